// Register reads and writes through 128-bit chunk records: value registers of any width and
// bit position, string registers in 16-character chunks, and merged registers handed on to
// the child that owns them.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "framework/skiv/SKIVBase.h"

namespace tq {

using ksnapi::SKIV_STATUS_ArgNotSupported;
using ksnapi::SKIV_STATUS_GeneralError;
using ksnapi::SKIV_STATUS_IllegalArgument;
using ksnapi::SKIV_STATUS_OK;
using ksnapi::SKIV_STATUS_PermissionDenied;

namespace {

constexpr size_t kStringChunk = 16;
// A plain string write function takes the text in numbered pieces of this many characters.
constexpr size_t kStringPiece = 14;
constexpr size_t kMaxStringPieces = 256;  // the piece number is one byte

bool isString(const SKIVBase::RegisterEntry& e) { return e.display == ksnapi::SKIV_REGTYPE_STRING; }

template <class B>
bool callable(const B& binding) {
    return binding.function != nullptr;
}

// The word array a value register needs: its words, the chunk's two and one more that the
// bit shift reads.
size_t wordsFor(const SKIVBase::RegisterEntry& e, uint32_t chunkWord) {
    const size_t own = (static_cast<size_t>(e.bitsWide) + 63) / 64 +
                       (static_cast<size_t>(e.lsbOffset) + 63) / 64 + 1;
    return std::max(own, static_cast<size_t>(chunkWord) + 3);
}

// Bytes a plain function moves for a value register.
size_t plainBytes(const SKIVBase::RegisterEntry& e) {
    return ((e.lsbOffset % 64) + static_cast<size_t>(e.bitsWide) + 7) / 8;
}

// Is `offset128` inside the register? Value registers have ceil(width / 128) chunks.
bool chunkInside(const SKIVBase::RegisterEntry& e, uint16_t offset128) {
    return static_cast<uint64_t>(offset128) * 128 < std::max<uint64_t>(e.bitsWide, 1);
}

// The width of the register that lies in chunk `offset128` (at most 128).
uint32_t chunkWidth(const SKIVBase::RegisterEntry& e, uint16_t offset128) {
    const uint64_t before = static_cast<uint64_t>(offset128) * 128;
    return e.bitsWide > before ? static_cast<uint32_t>(std::min<uint64_t>(e.bitsWide - before, 128))
                               : 0;
}

uint64_t lowBits(uint32_t n) { return n >= 64 ? ~uint64_t(0) : (uint64_t(1) << n) - 1; }

void shiftRight(uint64_t* words, size_t count, size_t from, uint32_t s) {
    if (s == 0) return;
    for (size_t i = from; i < count; ++i) {
        const uint64_t next = i + 1 < count ? words[i + 1] : 0;
        words[i] = (words[i] >> s) | (next << (64 - s));
    }
}

void wordsToBytes(uint64_t lo, uint64_t hi, uint8_t* bytes) {
    for (int i = 0; i < 8; ++i) {
        bytes[i] = static_cast<uint8_t>(lo >> (8 * i));
        bytes[8 + i] = static_cast<uint8_t>(hi >> (8 * i));
    }
}

}  // namespace

void SKIVBase::readRawWords(const RegisterEntry& e, uint64_t* words, size_t wordCount,
                            bool doSideEffects) {
    if (callable(e.readRegisterFunc)) {
        e.readRegisterFunc.function(e.readRegisterFunc.object, e.registerId, words, doSideEffects);
        return;
    }
    if (!callable(e.readFunc)) return;
    std::vector<uint8_t> buffer(wordCount * 8 + 16, 0);
    e.readFunc.function(e.readFunc.object, e.storage, buffer.data(), doSideEffects);
    const size_t n = std::min(plainBytes(e), wordCount * 8);
    for (size_t i = 0; i < n; ++i)
        words[i / 8] |= static_cast<uint64_t>(buffer[i]) << (8 * (i % 8));
}

SKIVReturn_t SKIVBase::refreshStringCache(uint32_t regNumber, bool doSideEffects) {
    const RegisterEntry& e = m_registerTable[regNumber];
    std::string& text = m_stringRegisterCache[regNumber];
    text.clear();
    if (callable(e.readStringFunc)) {
        e.readStringFunc.function(e.readStringFunc.object, e.registerId, text, doSideEffects);
        return SKIV_STATUS_OK;
    }
    if (callable(e.readFunc)) {
        uint8_t buffer[17] = {};
        e.readFunc.function(e.readFunc.object, e.storage, buffer, doSideEffects);
        buffer[16] = 0;
        const size_t probe = std::strlen(reinterpret_cast<char*>(buffer));
        if (probe != 15) {
            text.assign(reinterpret_cast<char*>(buffer), probe);
            return SKIV_STATUS_OK;
        }
        // 15 characters: the function hands the text out in numbered chunks; it overwrites
        // byte 15 (the chunk number) once there is nothing more.
        for (uint32_t k = 0; k < 256; ++k) {
            std::memset(buffer, 0, sizeof buffer);
            buffer[15] = static_cast<uint8_t>(k);
            e.readFunc.function(e.readFunc.object, e.storage, buffer, doSideEffects);
            buffer[16] = 0;
            if (buffer[15] != k) break;
            buffer[15] = 0;
            const size_t n = std::strlen(reinterpret_cast<char*>(buffer));
            text.append(reinterpret_cast<char*>(buffer), n);
            if (n < 15) break;
        }
        return SKIV_STATUS_OK;
    }
    if (!e.storage) return SKIV_STATUS_GeneralError;
    text = *static_cast<const std::string*>(e.storage);
    return SKIV_STATUS_OK;
}

SKIVReturn_t SKIVBase::readOwnRegister(ksnapi::SKIVReg_t& record, bool doSideEffects) {
    const RegisterEntry& e = m_registerTable[record.regNumber];
    if (e.attribute == ksnapi::SKIV_REG_WRITE_ONLY ||
        e.attribute == ksnapi::SKIV_REG_WRITE_ONLY_RESTRICTED)
        return SKIV_STATUS_PermissionDenied;

    if (isString(e)) {
        if (record.offset128 == 0) {
            const SKIVReturn_t status = refreshStringCache(record.regNumber, doSideEffects);
            if (status != SKIV_STATUS_OK) return status;
        }
        const std::string& text = m_stringRegisterCache[record.regNumber];
        std::memset(record.bytes, 0, sizeof record.bytes);
        // A chunk past the end of the text reads empty: that is how a reader finds the end.
        const size_t from = static_cast<size_t>(record.offset128) * kStringChunk;
        if (from < text.size())
            std::memcpy(record.bytes, text.data() + from,
                        std::min(kStringChunk, text.size() - from));
        return SKIV_STATUS_OK;
    }

    if (!chunkInside(e, record.offset128)) return SKIV_STATUS_ArgNotSupported;
    const uint32_t s = e.lsbOffset % 64;
    const size_t c = e.lsbOffset / 64 + 2 * static_cast<size_t>(record.offset128);
    std::vector<uint64_t> words(wordsFor(e, static_cast<uint32_t>(c)), 0);
    readRawWords(e, words.data(), words.size(), doSideEffects);
    shiftRight(words.data(), words.size(), c, s);
    const uint32_t width = chunkWidth(e, record.offset128);
    const uint64_t lo = words[c] & lowBits(std::min(width, 64u));
    const uint64_t hi = width > 64 ? words[c + 1] & lowBits(width - 64) : 0;
    wordsToBytes(lo, hi, record.bytes);
    return SKIV_STATUS_OK;
}

SKIVReturn_t SKIVBase::writeStringRegister(uint32_t regNumber, const ksnapi::SKIVReg_t& record,
                                           bool doSideEffects) {
    const RegisterEntry& e = m_registerTable[regNumber];
    std::string& text = m_stringRegisterCache[regNumber];
    // Chunks come in order: chunk k continues a text of exactly k full chunks.
    if (record.offset128 == 0)
        text.clear();
    else if (text.size() != static_cast<size_t>(record.offset128) * kStringChunk)
        return SKIV_STATUS_ArgNotSupported;
    const size_t n = strnlen(reinterpret_cast<const char*>(record.bytes), kStringChunk);
    text.append(reinterpret_cast<const char*>(record.bytes), n);
    if (n == kStringChunk) return SKIV_STATUS_OK;  // more follows

    if (callable(e.writeStringFunc)) {
        std::string value = text;
        e.writeStringFunc.function(e.writeStringFunc.object, e.registerId, value, doSideEffects);
        return SKIV_STATUS_OK;
    }
    if (callable(e.writeFunc)) {
        uint8_t buffer[16];
        if (text.size() < kStringChunk) {
            std::memset(buffer, 0, sizeof buffer);
            std::memcpy(buffer, text.data(), text.size());
            e.writeFunc.function(e.writeFunc.object, e.storage, buffer, doSideEffects);
            return SKIV_STATUS_OK;
        }
        if ((text.size() + kStringPiece - 1) / kStringPiece > kMaxStringPieces)
            return SKIV_STATUS_ArgNotSupported;
        for (size_t offset = 0; offset < text.size(); offset += kStringPiece) {
            std::memset(buffer, 0, sizeof buffer);
            std::memcpy(buffer, text.data() + offset, std::min(kStringPiece, text.size() - offset));
            buffer[14] = 0;
            buffer[15] = static_cast<uint8_t>(offset / kStringPiece);
            e.writeFunc.function(e.writeFunc.object, e.storage, buffer, doSideEffects);
        }
        return SKIV_STATUS_OK;
    }
    if (!e.storage) return SKIV_STATUS_GeneralError;
    *static_cast<std::string*>(e.storage) = text;
    return SKIV_STATUS_OK;
}

SKIVReturn_t SKIVBase::writeOwnRegister(const ksnapi::SKIVReg_t& record, bool doSideEffects) {
    const RegisterEntry& e = m_registerTable[record.regNumber];
    if (e.attribute == ksnapi::SKIV_REG_READ_ONLY ||
        e.attribute == ksnapi::SKIV_REG_READ_ONLY_RESTRICTED)
        return SKIV_STATUS_PermissionDenied;
    if (isString(e)) return writeStringRegister(record.regNumber, record, doSideEffects);

    if (!chunkInside(e, record.offset128)) return SKIV_STATUS_ArgNotSupported;
    const uint32_t s = e.lsbOffset % 64;
    const size_t c = e.lsbOffset / 64 + 2 * static_cast<size_t>(record.offset128);
    const uint32_t v = chunkWidth(e, record.offset128);

    uint64_t value[2] = {0, 0};
    for (uint32_t i = 0; i < (v + 7) / 8; ++i)
        value[i / 8] |= static_cast<uint64_t>(record.bytes[i]) << (8 * (i % 8));
    uint64_t mask[2] = {lowBits(std::min(v, 64u)), v > 64 ? lowBits(v - 64) : 0};
    value[0] &= mask[0];
    value[1] &= mask[1];
    if (s != 0) {
        value[1] = (value[1] << s) | (value[0] >> (64 - s));
        value[0] <<= s;
        mask[1] = (mask[1] << s) | (mask[0] >> (64 - s));
        mask[0] <<= s;
    }

    std::vector<uint64_t> words(wordsFor(e, static_cast<uint32_t>(c)), 0);
    // The bits the record leaves are read without side effects: a read with its own effect
    // (an index that steps on, a buffer that empties) would take the write somewhere else.
    readRawWords(e, words.data(), words.size(), false);
    for (int i = 0; i < 2; ++i) words[c + i] = (words[c + i] & ~mask[i]) | (value[i] & mask[i]);

    if (callable(e.writeRegisterFunc)) {
        e.writeRegisterFunc.function(e.writeRegisterFunc.object, e.registerId, words.data(),
                                     doSideEffects);
    } else if (callable(e.writeFunc)) {
        const size_t n = std::min(plainBytes(e), words.size() * 8);
        std::vector<uint8_t> buffer(words.size() * 8 + 16, 0);
        for (size_t i = 0; i < n; ++i)
            buffer[i] = static_cast<uint8_t>(words[i / 8] >> (8 * (i % 8)));
        e.writeFunc.function(e.writeFunc.object, e.storage, buffer.data(), doSideEffects);
    }
    return SKIV_STATUS_OK;
}

SKIVReturn_t SKIVBase::handOverRegisters(bool write, uint32_t first, uint32_t regCount,
                                         ksnapi::SKIVReg_t* reg, uint32_t* done,
                                         bool doSideEffects) {
    *done = 0;
    const uint32_t number = reg[first].regNumber;
    if (!m_merged || number >= m_registerOrigins.size() || !m_registerOrigins[number].child)
        return SKIV_STATUS_ArgNotSupported;
    ksnapi::SKIV* child = m_registerOrigins[number].child;
    // The records that follow and belong to the same child, whatever their order.
    std::vector<ksnapi::SKIVReg_t> records;
    for (uint32_t d = first; d < regCount; ++d) {
        const uint32_t n = reg[d].regNumber;
        if (n < m_registerTable.size() || n >= m_registerOrigins.size() ||
            m_registerOrigins[n].child != child)
            break;
        records.push_back(reg[d]);
        records.back().regNumber = m_registerOrigins[n].childIndex;
    }
    const uint32_t run = static_cast<uint32_t>(records.size());
    uint32_t count = 0;
    const SKIVReturn_t status =
        write ? child->SKIVRegWrite(run, records.data(), &count, doSideEffects)
              : child->SKIVRegRead(run, records.data(), &count, doSideEffects);
    count = std::min(count, run);
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t callerNumber = reg[first + k].regNumber;
        if (!write) reg[first + k] = records[k];
        reg[first + k].regNumber = callerNumber;
    }
    *done = count;
    if (count < run) return status != SKIV_STATUS_OK ? status : SKIV_STATUS_GeneralError;
    return SKIV_STATUS_OK;
}

SKIVReturn_t SKIVBase::SKIVRegRead(uint32_t regCount, ksnapi::SKIVReg_t* reg, uint32_t* numRegsRead,
                                   bool doSideEffects) {
    if (!reg || !numRegsRead) return SKIV_STATUS_IllegalArgument;
    *numRegsRead = 0;
    uint32_t d = 0;
    while (d < regCount) {
        if (reg[d].regNumber >= m_registerTable.size()) {
            uint32_t done = 0;
            const SKIVReturn_t status =
                handOverRegisters(false, d, regCount, reg, &done, doSideEffects);
            d += done;
            if (status != SKIV_STATUS_OK) {
                *numRegsRead = d;
                return status;
            }
            continue;
        }
        const SKIVReturn_t status = readOwnRegister(reg[d], doSideEffects);
        if (status != SKIV_STATUS_OK) {
            *numRegsRead = d;
            return status;
        }
        ++d;
    }
    *numRegsRead = regCount;
    return SKIV_STATUS_OK;
}

SKIVReturn_t SKIVBase::SKIVRegWrite(uint32_t regCount, ksnapi::SKIVReg_t* reg,
                                    uint32_t* numOfRegsWritten, bool doSideEffects) {
    if (!reg || !numOfRegsWritten) return SKIV_STATUS_IllegalArgument;
    *numOfRegsWritten = 0;
    uint32_t d = 0;
    while (d < regCount) {
        if (reg[d].regNumber >= m_registerTable.size()) {
            uint32_t done = 0;
            const SKIVReturn_t status =
                handOverRegisters(true, d, regCount, reg, &done, doSideEffects);
            d += done;
            if (status != SKIV_STATUS_OK) {
                *numOfRegsWritten = d;
                return status;
            }
            continue;
        }
        const SKIVReturn_t status = writeOwnRegister(reg[d], doSideEffects);
        if (status != SKIV_STATUS_OK) {
            *numOfRegsWritten = d;
            return status;
        }
        ++d;
    }
    m_callbackObj->refresh(ksnapi::SKIV_REFRESH_Registers);
    *numOfRegsWritten = regCount;
    return SKIV_STATUS_OK;
}

}  // namespace tq

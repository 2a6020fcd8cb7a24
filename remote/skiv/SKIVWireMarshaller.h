// The field and record encoding of the remote SKIV protocol, by protocol version, and the names
// of the call and callback codes.
//
// Versions are u32 numbers, major in the upper 16 bits (0x20000 is 2.0, 0x70001 is 7.1). All
// multi-byte fields are little-endian. A packet is read through a SKIVWireReader and written
// through a SKIVWireWriter; each cursor takes the marshaller's version and string limit once,
// when it is made, so a packet is never read or written in two layouts even when another thread
// changes the version meanwhile.
//
// Readers never pass the end of the payload: a field that does not fit marks the read failed,
// and every later read on that cursor consumes nothing and leaves its destination alone. Texts
// must end inside the member they are read into, and a count that cannot fit what is left fails
// before anything is allocated. Writers never pass the end of the caller's buffer: a field that
// does not fit marks the write overflowed (a writer over no buffer only counts bytes).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/SKIVRecords.h"
#include "host/SKIVTypes.h"
#include "remote/skiv/SKIVProfilingRecords.h"
#include "runtime/engine/SKIVSimulation.h"

// The version boundaries the layouts follow.
namespace SKIVWireVersion {
constexpr uint32_t k2_0 = 0x20000;  // exactly: 4-byte addresses, 14 callback enables
constexpr uint32_t k2_1 = 0x20001;  // from: caches, register display, group names
constexpr uint32_t k3_0 = 0x30000;  // above: 4-byte memory-space isCache
constexpr uint32_t k6_0 = 0x60000;  // from: new record forms
constexpr uint32_t k7_0 = 0x70000;  // from: string limit 1024
constexpr uint32_t k7_1 = 0x70001;  // from: sequence numbers in packet headers
}  // namespace SKIVWireVersion

struct SKIVWireLayout {
    uint32_t version = SKIVWireVersion::k2_0;
    uint32_t stringLimit = 64;
};

class SKIVWireReader {
  public:
    SKIVWireReader(const void* data, size_t size, SKIVWireLayout layout)
        : begin_(static_cast<const uint8_t*>(data)),
          pos_(begin_),
          end_(begin_ + size),
          layout_(layout) {}

    const SKIVWireLayout& layout() const { return layout_; }
    uint32_t version() const { return layout_.version; }
    bool failed() const { return failed_; }
    bool ok() const { return !failed_; }
    size_t position() const { return static_cast<size_t>(pos_ - begin_); }
    size_t remaining() const { return static_cast<size_t>(end_ - pos_); }
    const uint8_t* current() const { return pos_; }

    // The next n bytes, consumed; null (and the read failed) when fewer are left.
    const uint8_t* take(size_t n);
    // Fails the read (for callers that find a value they cannot accept).
    void fail() { failed_ = true; }

  private:
    const uint8_t* begin_;
    const uint8_t* pos_;
    const uint8_t* end_;
    SKIVWireLayout layout_;
    bool failed_ = false;
};

class SKIVWireWriter {
  public:
    // data null: counts the bytes the fields take, writes nothing.
    SKIVWireWriter(void* data, size_t capacity, SKIVWireLayout layout)
        : data_(static_cast<uint8_t*>(data)),
          capacity_(data ? capacity : SIZE_MAX),
          layout_(layout) {}

    const SKIVWireLayout& layout() const { return layout_; }
    uint32_t version() const { return layout_.version; }
    bool overflowed() const { return overflowed_; }
    bool ok() const { return !overflowed_; }
    size_t size() const { return size_; }
    uint8_t* data() const { return data_; }

    void put(const void* bytes, size_t n);
    void fill(uint8_t value, size_t n);
    // For a value no field can hold.
    void overflow() { overflowed_ = true; }

  private:
    bool room(size_t n);
    uint8_t* data_;
    size_t capacity_;
    size_t size_ = 0;
    SKIVWireLayout layout_;
    bool overflowed_ = false;
};

// Keeps the symbol texts that a register-description reader allocates; the record's symbol
// table points into it. Reading another description into the same store replaces them.
class SKIVWireSymbols {
  public:
    void assign(std::vector<std::string> texts);
    const char** table() { return pointers_.empty() ? nullptr : pointers_.data(); }
    size_t size() const { return texts_.size(); }

  private:
    std::vector<std::string> texts_;
    std::vector<const char*> pointers_;
};

class SKIVWireMarshaller {
  public:
    SKIVWireMarshaller() = default;
    SKIVWireMarshaller(const SKIVWireMarshaller&) = delete;
    SKIVWireMarshaller& operator=(const SKIVWireMarshaller&) = delete;

    // Stores the version and answers the string limit that goes with it (64 below 0x70000,
    // 1024 from it). The two change together for every other thread.
    uint32_t setVersion(uint32_t version);
    uint32_t version() const { return layout().version; }
    uint32_t stringLimit() const { return layout().stringLimit; }
    SKIVWireLayout layout() const;
    static uint32_t stringLimitFor(uint32_t version);

    SKIVWireReader reader(const void* data, size_t size) const { return {data, size, layout()}; }
    SKIVWireWriter writer(void* data, size_t capacity) const { return {data, capacity, layout()}; }

    // "major.minor" as a version: the text up to 1023 characters, split at the first '.',
    // each part's leading decimal digits (0 when none).
    static uint32_t versionFromText(const char* text);

    // Kind 0: a call code; kinds 1 and 2: a callback code. "Unknown Call Type" for any other
    // kind, "Unknown Call" for a code the table lacks.
    static const char* callName(uint32_t kind, uint32_t code);
    // The name of a packet from its four leading words: (kind, code) are words 2 and 3 behind
    // a sequence pair (first word 3), else words 0 and 1.
    static const char* packetName(const uint32_t (&header)[4]);
    // The same from the packet's bytes; words beyond the packet count as 0.
    static const char* packetName(const void* packet, size_t size);
    static constexpr uint32_t kCallNameCount = 103;
    static constexpr uint32_t kCallbackNameCount = 16;

    // --- Primitives ---
    static void readByte(SKIVWireReader& r, uint8_t& value);
    static void readBool(SKIVWireReader& r, bool& value);
    static void readU16(SKIVWireReader& r, uint16_t& value);
    static void readU32(SKIVWireReader& r, uint32_t& value);
    static void readU64(SKIVWireReader& r, uint64_t& value);
    // Address width: 4 bytes at exactly 0x20000 (upper half zero), else 8.
    static void readAddr(SKIVWireReader& r, uint64_t& value);
    static void readAddr(SKIVWireReader& r, int64_t& value);
    static void readRaw(SKIVWireReader& r, void* bytes, size_t n);
    // Present only from version `from`; below it nothing is read.
    static void readU32From(SKIVWireReader& r, uint32_t from, uint32_t& value);
    // A pair of u32.
    static void readU32Pair(SKIVWireReader& r, uint32_t& first, uint32_t& second);

    static void writeByte(SKIVWireWriter& w, uint8_t value);
    static void writeBool(SKIVWireWriter& w, bool value);
    static void writeU16(SKIVWireWriter& w, uint16_t value);
    static void writeU32(SKIVWireWriter& w, uint32_t value);
    static void writeU64(SKIVWireWriter& w, uint64_t value);
    static void writeAddr(SKIVWireWriter& w, uint64_t value);
    static void writeRaw(SKIVWireWriter& w, const void* bytes, size_t n);
    static void writeU32From(SKIVWireWriter& w, uint32_t from, uint32_t value);
    static void writeU32Pair(SKIVWireWriter& w, uint32_t first, uint32_t second);

    // --- Texts ---
    // The text is read at most `size` bytes from `text` (the member it lives in); null is the
    // empty text. Readers store the text, its terminator and zeros to the end of the member.
    //
    // Z: the characters and the terminator.
    static void writeTextZ(SKIVWireWriter& w, const char* text, size_t size = SIZE_MAX);
    // Z(N): at most N-1 characters and the terminator (N 0: only the terminator).
    static void writeTextZ(SKIVWireWriter& w, size_t n, const char* text, size_t size = SIZE_MAX);
    // F(N): the characters while fewer than N went out, then the terminator only if fewer
    // than N did.
    static void writeTextF(SKIVWireWriter& w, size_t n, const char* text, size_t size = SIZE_MAX);
    // P: u32 length + 1, the characters and the terminator.
    static void writeTextP(SKIVWireWriter& w, const char* text, size_t size = SIZE_MAX);
    // Z(L) at the writer's string limit, present only from 0x60000.
    static void writeTextLFrom6(SKIVWireWriter& w, const char* text, size_t size = SIZE_MAX);

    static void readTextZ(SKIVWireReader& r, char* member, size_t size);
    static void readTextZ(SKIVWireReader& r, size_t n, char* member, size_t size);
    static void readTextF(SKIVWireReader& r, size_t n, char* member, size_t size);
    static void readTextP(SKIVWireReader& r, std::string& text);
    // B(n): up to and including the terminator, at most n bytes (n bytes without one are the
    // whole text).
    static void readTextB(SKIVWireReader& r, size_t n, std::string& text);
    // A Z text of at most 1000 bytes, terminator included, as a copy of its own.
    static void readTextCopy(SKIVWireReader& r, std::string& text);
    static void readTextLFrom6(SKIVWireReader& r, char* member, size_t size);
    template <size_t N>
    static void readTextZ(SKIVWireReader& r, char (&member)[N]) {
        readTextZ(r, member, N);
    }

    // --- Records ---
    static void writeLocation(SKIVWireWriter& w, const ksnapi::SKIVLocation_t& v);
    static void writeFullAddress(SKIVWireWriter& w, const ksnapi::SKIVFullAddress_t& v);
    static void writeBptCondition(SKIVWireWriter& w, const ksnapi::SKIVBptCondition_t& v);
    static void writeBptRequest(SKIVWireWriter& w, const ksnapi::SKIVBptRequest_t& v);
    static void writeBptDescription(SKIVWireWriter& w, const ksnapi::SKIVBptDescription_t& v);
    static void writeTargetFeatures(SKIVWireWriter& w, const ksnapi::SKIVTargetFeatures_t& v);
    static void writeExecMode(SKIVWireWriter& w, const ksnapi::SKIVExecModeEntry_t& v);
    static void writeResetLevel(SKIVWireWriter& w, const ksnapi::SKIVResetLevelEntry_t& v);
    static void writeException(SKIVWireWriter& w, const ksnapi::SKIVException_t& v);
    static void writePipeStage(SKIVWireWriter& w, const ksnapi::SKIVPipeStage_t& v);
    static void writePipeStageField(SKIVWireWriter& w, const ksnapi::SKIVPipeStageField_t& v);
    static void writeMemSpace(SKIVWireWriter& w, const ksnapi::SKIVMemSpaceInfo_t& v);
    static void writeMemBlock(SKIVWireWriter& w, const ksnapi::SKIVMemBlockInfo_t& v);
    static void writeRegGroup(SKIVWireWriter& w, const ksnapi::SKIVRegGroup_t& v);
    static void writeRegDetails(SKIVWireWriter& w, const ksnapi::SKIVRegDetails_t& v);
    // From 0x20001: the count and that many Z texts (a missing text goes as the empty one).
    static void writeRegSymbols(SKIVWireWriter& w, const ksnapi::SKIVRegSymbols_t& v);
    static void writeRegInfo(SKIVWireWriter& w, const ksnapi::SKIVRegInfo_t& v);
    static void writeRegValue(SKIVWireWriter& w, const ksnapi::SKIVRegValue_t& v);
    static void writeCacheGeometry(SKIVWireWriter& w, const ksnapi::SKIVCacheGeometry_t& v);
    static void writeParameterInfo(SKIVWireWriter& w, const ksnapi::SKIVParameterInfo_t& v);
    static void writeParameterValue(SKIVWireWriter& w, const ksnapi::SKIVParameterValue_t& v);
    static void writeFactoryError(SKIVWireWriter& w, const ksnapi::SKIVFactoryErrorMessage_t& v);
    static void writeTargetInfo(SKIVWireWriter& w, const ksnapi::SKIVTargetInfo_t& v);
    static void writeSimulationInfo(SKIVWireWriter& w, const ksnapi::SKIVSimulationInfo_t& v);
    static void writeProfileSetup(SKIVWireWriter& w, const ksnapi::SKIVProfileSetupEntry_t& v);
    static void writeRegAccessCount(SKIVWireWriter& w, const ksnapi::SKIVRegAccessCount_t& v);
    static void writeMemAccessCount(SKIVWireWriter& w, const ksnapi::SKIVMemAccessCount_t& v);
    static void writeTraceEntry(SKIVWireWriter& w, const ksnapi::SKIVTraceEntry_t& v);
    static void writeInstructionResult(SKIVWireWriter& w, const ksnapi::SKIVInstructionResult_t& v);

    // Members a version's form does not carry keep what the caller put there.
    static void readLocation(SKIVWireReader& r, ksnapi::SKIVLocation_t& v);
    static void readFullAddress(SKIVWireReader& r, ksnapi::SKIVFullAddress_t& v);
    static void readBptCondition(SKIVWireReader& r, ksnapi::SKIVBptCondition_t& v);
    static void readBptRequest(SKIVWireReader& r, ksnapi::SKIVBptRequest_t& v);
    static void readBptDescription(SKIVWireReader& r, ksnapi::SKIVBptDescription_t& v);
    static void readTargetFeatures(SKIVWireReader& r, ksnapi::SKIVTargetFeatures_t& v);
    static void readExecMode(SKIVWireReader& r, ksnapi::SKIVExecModeEntry_t& v);
    static void readResetLevel(SKIVWireReader& r, ksnapi::SKIVResetLevelEntry_t& v);
    static void readException(SKIVWireReader& r, ksnapi::SKIVException_t& v);
    static void readPipeStage(SKIVWireReader& r, ksnapi::SKIVPipeStage_t& v);
    static void readPipeStageField(SKIVWireReader& r, ksnapi::SKIVPipeStageField_t& v);
    static void readMemSpace(SKIVWireReader& r, ksnapi::SKIVMemSpaceInfo_t& v);
    static void readMemBlock(SKIVWireReader& r, ksnapi::SKIVMemBlockInfo_t& v);
    static void readRegGroup(SKIVWireReader& r, ksnapi::SKIVRegGroup_t& v);
    static void readRegDetails(SKIVWireReader& r, ksnapi::SKIVRegDetails_t& v);
    // The texts go into `store`; v.symbols points into it.
    static void readRegSymbols(SKIVWireReader& r, ksnapi::SKIVRegSymbols_t& v,
                               SKIVWireSymbols& store);
    static void readRegInfo(SKIVWireReader& r, ksnapi::SKIVRegInfo_t& v, SKIVWireSymbols& store);
    static void readRegValue(SKIVWireReader& r, ksnapi::SKIVRegValue_t& v);
    static void readCacheGeometry(SKIVWireReader& r, ksnapi::SKIVCacheGeometry_t& v);
    static void readParameterInfo(SKIVWireReader& r, ksnapi::SKIVParameterInfo_t& v);
    static void readParameterValue(SKIVWireReader& r, ksnapi::SKIVParameterValue_t& v);
    static void readFactoryError(SKIVWireReader& r, ksnapi::SKIVFactoryErrorMessage_t& v);
    static void readTargetInfo(SKIVWireReader& r, ksnapi::SKIVTargetInfo_t& v);
    static void readSimulationInfo(SKIVWireReader& r, ksnapi::SKIVSimulationInfo_t& v);
    static void readProfileSetup(SKIVWireReader& r, ksnapi::SKIVProfileSetupEntry_t& v);
    static void readRegAccessCount(SKIVWireReader& r, ksnapi::SKIVRegAccessCount_t& v);
    static void readMemAccessCount(SKIVWireReader& r, ksnapi::SKIVMemAccessCount_t& v);
    static void readTraceEntry(SKIVWireReader& r, ksnapi::SKIVTraceEntry_t& v);
    static void readInstructionResult(SKIVWireReader& r, ksnapi::SKIVInstructionResult_t& v);

  private:
    // Version in the upper, string limit in the lower half: one value, so no thread sees a
    // version with the other one's limit.
    std::atomic<uint64_t> layout_{(uint64_t{SKIVWireVersion::k2_0} << 32) | 64};
};

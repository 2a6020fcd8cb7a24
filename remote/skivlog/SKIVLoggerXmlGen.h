// The XML writer of the SKIV call log: one file per logging proxy, named by the log name, the
// process id and ".xml". After every step the writer ends the file with a provisional closing
// (the end tag of the waiting call, or of the root) and flushes it, remembering where that
// closing starts so that the next step overwrites it: between steps the file on disk is whole
// XML. The file is written through one descriptor at tracked offsets and never truncated after
// opening; every rewrite is at least as long as the closing it replaces.
//
// Threads: the writer has no lock. Its owner calls it under the owner's lock only.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "host/SKIVRecords.h"
#include "host/SKIVTypes.h"

namespace SKIV2Logger {

// The head of a cache description, as the owner keeps it per memory space.
struct SKIVCacheGeometry {
    uint16_t cacheLineSize = 0;
    uint16_t cacheTagBits = 0;
    uint16_t associativity = 0;
    bool writeThrough = false;

    SKIVCacheGeometry() = default;
    SKIVCacheGeometry(uint16_t cacheLineSize, uint16_t cacheTagBits, uint16_t associativity,
                      bool writeThrough)
        : cacheLineSize(cacheLineSize),
          cacheTagBits(cacheTagBits),
          associativity(associativity),
          writeThrough(writeThrough) {}
};

using MemSpaceNames = std::map<uint32_t, std::string>;
using RegNames = std::map<uint32_t, std::string>;
using CacheInfos = std::map<uint32_t, SKIVCacheGeometry>;

class SKIVLoggerXmlGenBase {
  public:
    static constexpr const char* kVersionText = "SKIV 2.0";
    static constexpr const char* kNullText = "NULL";
    static constexpr const char* kEmptyName = "emptyIdent";
    static constexpr const char* kOpenFailedText = "SKIVLogger: Unable to open logfile \"%s\".\n";
    static constexpr const char* kOsErrorText = "    Error given by OS: %s\n";
    static constexpr unsigned kFactoryErrorCodes = 14;

    // `directory` is where the file goes; empty: the working directory.
    SKIVLoggerXmlGenBase(std::string logName, std::string version, std::string directory = "");
    virtual ~SKIVLoggerXmlGenBase();
    SKIVLoggerXmlGenBase(const SKIVLoggerXmlGenBase&) = delete;
    SKIVLoggerXmlGenBase& operator=(const SKIVLoggerXmlGenBase&) = delete;

    virtual void setProvisionalClosing(bool on);
    virtual void openLogFile();
    virtual void closeLogFile();
    virtual void writeProvisionalClosing(bool rootLevel, std::string_view name);
    virtual void beginCall(std::string_view name);
    virtual std::string resumeCall(uint32_t callNumber, std::string_view name);
    // What resumeCall writes, without handing back the name.
    void resumeCallRecord(uint32_t callNumber, std::string_view name);
    virtual void writeElapsedTime(std::string_view name, bool asElement);
    virtual void writeTag(std::string_view name, bool open, bool newline);
    virtual void writeCallStart(std::string_view name);
    virtual void writeCloseTag(std::string_view name);
    virtual void writeIndent(bool opening);
    virtual void writeNull(std::string_view name);
    virtual void writePointer(std::string_view name, const void* pointer);
    virtual void nextCallNumber() { ++m_callNumber; }
    virtual uint32_t getCallNumber() { return m_callNumber; }

    // A comment inside a step (the interrupted and continuing marks): what follows is written
    // after it, and no closing follows.
    void writeXmlComment(std::string_view text);
    // A comment as a step of its own, ending with the root's closing like every step. A call
    // waiting meanwhile is marked interrupted and returns in a second element.
    void writeComment(std::string_view text);

    // The file as opened ("" before openLogFile); whether output reaches it.
    const std::string& fileName() const { return m_fileName; }
    const std::string& rootName() const { return m_rootName; }
    bool isOpen() const { return m_fd >= 0 && !m_failed; }
    uint32_t depth() const { return m_depth; }

    // Position operations (nothing in the logger needs them; kept for completeness).
    uint64_t filePosition() const { return m_cursor; }
    uint64_t provisionalPosition() const { return m_provisionalPos; }
    void moveToProvisionalPosition();
    void recordProvisionalPosition();

    // --- Values: each one value element named `name` ---
    void writeUnsigned(std::string_view name, uint64_t value);
    void writeSigned(std::string_view name, int64_t value);
    void writeOptionalUnsigned(std::string_view name, const uint32_t* value);
    void writeOptionalUnsigned64(std::string_view name, const uint64_t* value);
    void writeHex(std::string_view name, uint64_t value, unsigned digits);
    void writeOptionalHex(std::string_view name, const uint64_t* value, unsigned digits);
    void writeBool(std::string_view name, bool value);
    void writeOptionalBool(std::string_view name, const bool* value);
    void writeString(std::string_view name, std::string_view text);
    // Reads at most maxLength bytes, up to the first NUL.
    void writeCString(std::string_view name, const char* text, size_t maxLength = SIZE_MAX);
    void writeOptionalString(std::string_view name, const std::string* text);
    void writeChar(std::string_view name, char c);
    void writeOptionalChar(std::string_view name, const char* c);
    void writeBits5(std::string_view name, uint32_t value);
    void writeOptionalBits5(std::string_view name, const uint64_t* value);
    void writeBytes16(std::string_view name, const uint8_t* bytes);

    // --- Arrays: a structured element holding one entry per value, or one null element ---
    void writeBoolArray(std::string_view name, const bool* values, uint32_t count);
    void writeCharArray(std::string_view name, const char* chars, uint32_t count);
    void writeUnsigned32Array(std::string_view name, const uint32_t* values, uint32_t count,
                              bool hex);
    void writeUnsigned64Array(std::string_view name, const uint64_t* values, uint32_t count,
                              bool hex);
    void writeByteArray(std::string_view name, const uint8_t* values, uint32_t count, bool hex);

    // --- Enumerations and flag sets ---
    void writeStatus(std::string_view name, ksnapi::SKIVReturn_t value);
    void writeExecModeNumber(std::string_view name, uint32_t value);
    void writeOptionalExecModeNumber(std::string_view name, const uint32_t* value);
    void writeValueDataType(std::string_view name, uint32_t value);
    void writeBptType(std::string_view name, uint32_t value);
    void writeBptConditionOperator(std::string_view name, uint32_t value);
    void writeBptConfigure(std::string_view name, uint32_t value);
    void writeExceptionAction(std::string_view name, uint32_t value);
    void writeFactoryErrorCode(std::string_view name, uint32_t value);
    void writeFactorySeverity(std::string_view name, uint32_t value);
    void writeMemReadWrite(std::string_view name, uint32_t value);
    void writeRegAccessAttribute(std::string_view name, uint32_t value);
    void writeRegDisplay(std::string_view name, uint32_t value);
    void writeRegType(std::string_view name, uint32_t value);
    void writeEndianness(std::string_view name, uint8_t value);
    void writeTargetFeatureBpts(std::string_view name, uint16_t value);
    void writeBptTriggerType(std::string_view name, uint32_t value);

    // --- Records of the debug interface ---
    void writeAddress(std::string_view name, const ksnapi::SKIVLocation_t& address);
    void writeFullAddress(std::string_view name, const ksnapi::SKIVFullAddress_t& address);
    void writeBptRequest(std::string_view name, const ksnapi::SKIVBptRequest_t* request);
    void writeFormalCondition(std::string_view name, const ksnapi::SKIVBptCondition_t& condition);
    void writeBptDescription(std::string_view name, const ksnapi::SKIVBptDescription_t& d);
    void writeBptDescriptionArray(std::string_view name, const ksnapi::SKIVBptDescription_t* d,
                                  uint32_t count);
    void writeExecMode(std::string_view name, const ksnapi::SKIVExecMode_t& mode);
    void writeExecModeArray(std::string_view name, const ksnapi::SKIVExecMode_t* modes,
                            uint32_t count);
    void writeResetLevel(std::string_view name, const ksnapi::SKIVResetLevel_t& level);
    void writeResetLevelArray(std::string_view name, const ksnapi::SKIVResetLevel_t* levels,
                              uint32_t count);
    void writeException(std::string_view name, const ksnapi::SKIVException_t& exception);
    void writeExceptionArray(std::string_view name, const ksnapi::SKIVException_t* exceptions,
                             uint32_t count);
    void writePipeStage(std::string_view name, const ksnapi::SKIVPipeStage_t& stage);
    void writePipeStageArray(std::string_view name, const ksnapi::SKIVPipeStage_t* stages,
                             uint32_t count);
    void writePipeStageField(std::string_view name, const ksnapi::SKIVPipeStageField_t& field);
    void writePipeStageFieldArray(std::string_view name, const ksnapi::SKIVPipeStageField_t* fields,
                                  uint32_t count);
    void writeParameterInfo(std::string_view name, const ksnapi::SKIVParameterInfo_t& info);
    void writeOptionalParameterInfo(std::string_view name, const ksnapi::SKIVParameterInfo_t* info);
    void writeParameterInfoArray(std::string_view name, const ksnapi::SKIVParameterInfo_t* infos,
                                 uint32_t count);
    void writeParameterValue(std::string_view name, const ksnapi::SKIVParameterValue_t& value);
    void writeParameterValueArray(std::string_view name, const ksnapi::SKIVParameterValue_t* values,
                                  uint32_t count);
    void writeFactoryErrorMessage(std::string_view name,
                                  const ksnapi::SKIVFactoryErrorMessage_t& message);
    void writeOptionalFactoryErrorMessage(std::string_view name,
                                          const ksnapi::SKIVFactoryErrorMessage_t* message);
    void writeMemSpaceInfo(const ksnapi::SKIVMemSpaceInfo_t& info);
    void writeMemSpaceInfoArray(std::string_view name, const ksnapi::SKIVMemSpaceInfo_t* infos,
                                uint32_t count);
    void writeMemBlockInfo(const ksnapi::SKIVMemBlockInfo_t& info);
    void writeMemBlockInfoArray(std::string_view name, const ksnapi::SKIVMemBlockInfo_t* infos,
                                uint32_t count);
    void writeOverlayIdArray(std::string_view name, const uint32_t* ids, uint32_t count);
    void writeCacheInfo(std::string_view name, const ksnapi::SKIVCacheInfo_t* info);
    void writeReg(std::string_view name, const ksnapi::SKIVReg_t& reg);
    void writeRegArray(std::string_view name, const ksnapi::SKIVReg_t* regs, uint32_t count);
    void writeRegGroup(const ksnapi::SKIVRegGroup_t& group);
    void writeRegGroupArray(std::string_view name, const ksnapi::SKIVRegGroup_t* groups,
                            uint32_t count);
    void writeRegInfo(const ksnapi::SKIVRegInfo_t& info);
    void writeRegInfoArray(std::string_view name, const ksnapi::SKIVRegInfo_t* infos,
                           uint32_t count);
    void writeRegDetails(std::string_view name, const ksnapi::SKIVRegDetails_t& details);
    void writeRegSymbols(std::string_view name, const ksnapi::SKIVRegSymbols_t& symbols);
    void writeTargetFeatures(std::string_view name, const ksnapi::SKIVTargetFeatures_t* features);
    void writeTargetInfo(std::string_view name, const ksnapi::SKIVTargetInfo_t& info);
    void writeOptionalTargetInfo(std::string_view name, const ksnapi::SKIVTargetInfo_t* info);

    // --- The texts, for the forms and for tests ---
    // The name rule: letters and '_' anywhere, digits, '-' and '.' after the first byte,
    // every other byte '_'; empty: "emptyIdent".
    static std::string xmlName(std::string_view name);
    // The escaping of values: the five XML specials as entities, other bytes outside 0x20..0x7E
    // as "\x" and two hexadecimal digits.
    static std::string escaped(std::string_view text);
    // An elapsed time as seconds and six digits of microseconds, with " s".
    static std::string elapsedText(uint64_t nanoseconds);
    // "0x" and the value in lower-case hexadecimal, at least `digits` digits.
    static std::string hexText(uint64_t value, unsigned digits);
    const std::string& factoryErrorName(uint32_t code) const { return m_factoryErrorNames[code]; }

  protected:
    void setTables(const MemSpaceNames* spaces, const RegNames* regs) {
        if (spaces) m_memSpaceNames = spaces;
        if (regs) m_regNames = regs;
    }
    // Writes at the cursor; the usual case appends to what is pending.
    void put(std::string_view text) {
        if (m_append) {
            memcpy(m_pending.grow(text.size()), text.data(), text.size());
            m_cursor += text.size();
        } else {
            putAt(text);
        }
    }
    void putName(std::string_view name);
    // The indentation of a tag at the current depth: the depth's for a start tag, one level
    // less for an end tag.
    size_t indentWidth(bool opening) const {
        uint32_t groups = opening ? m_depth : (m_depth > 0 ? m_depth - 1 : 0);
        return static_cast<size_t>(groups) * 4;
    }
    void indent(bool opening);
    void putEscaped(std::string_view text);
    void putUnsigned(uint64_t value);
    void putHex(uint64_t value, unsigned digits);
    void flush();
    void seek(uint64_t position) {
        m_cursor = position;
        // Nothing pending: what follows starts a new run of pending bytes there.
        if (m_pending.empty()) m_pendingBase = position;
        refreshAppend();
    }
    void refreshAppend() { m_append = m_live && m_cursor == m_pendingBase + m_pending.size(); }
    // One value element whose value is already formatted (escaped where it must be).
    void valueElement(std::string_view name, std::string_view value);
    void openStruct(std::string_view name) { writeTag(name, true, true); }
    void closeStruct(std::string_view name) { writeTag(name, false, true); }
    void writeEnum(std::string_view name, uint32_t value, const char* const* names, uint32_t count,
                   const char* invalidText);
    // At most `most` bytes formatted by fill(char* out), which returns the end of what it
    // wrote, go out at the cursor: in place at the end of what is pending, or through scratch
    // where the cursor is elsewhere. Defined, and used, with the writer only.
    template <class Fill>
    void emit(size_t most, Fill&& fill);
    // A value element: the start tag, at most `most` bytes of value formatted by fill, and the
    // end tag copied from the start tag's name.
    template <class Fill>
    void element(std::string_view name, size_t most, Fill&& fill);
    uint32_t threadId();
    uint64_t now() const;

    std::string m_logName;
    std::string m_version;
    std::string m_directory;
    // The closing written last: the root's, the waiting call's or none.
    const std::string* m_lastClosing = &m_noClosing;
    bool m_provisional = true;
    uint64_t m_provisionalPos = 0;
    uint32_t m_callNumber = 0;
    uint32_t m_depth = 0;
    std::string m_recordName;
    bool m_callOpen = false;
    uint64_t m_startTime = 0;
    std::vector<std::string> m_factoryErrorNames;
    const MemSpaceNames* m_memSpaceNames = nullptr;
    const RegNames* m_regNames = nullptr;

  private:
    // Bytes not yet written, kept without the string's per-append bookkeeping.
    struct Pending {
        std::vector<char> bytes;
        size_t used = 0;
        size_t size() const { return used; }
        bool empty() const { return used == 0; }
        const char* data() const { return bytes.data(); }
        char* at(size_t offset) { return bytes.data() + offset; }
        void clear() { used = 0; }
        void truncate(size_t length) { used = length; }
        // Room for at least n more bytes at the end, not yet counted; commit counts them.
        char* room(size_t n) {
            if (used + n > bytes.size()) bytes.resize(std::max(bytes.size() * 2, used + n + 4096));
            return bytes.data() + used;
        }
        void commit(size_t n) { used += n; }
        // Room for n more bytes at the end; the caller fills them.
        char* grow(size_t n) {
            char* p = room(n);
            used += n;
            return p;
        }
    };

    bool callClosingLast() const {
        return m_lastClosing != &m_rootClosing && *m_lastClosing != m_rootClosing;
    }
    void writeElapsedTimeAt(std::string_view name, bool asElement);
    void putAt(std::string_view text);
    void flushPending();
    void setLive() {
        m_live = m_fd >= 0 && !m_failed;
        refreshAppend();
    }

    std::string m_fileName;
    std::string m_rootName;
    std::string m_rootClosing;
    // The closing of a waiting call, kept for the name it was made for.
    std::string m_callClosing;
    std::string m_callClosingName;
    bool m_callClosingMade = false;
    const std::string m_noClosing;
    int m_fd = -1;
    bool m_failed = false;
    bool m_live = false;    // output reaches the file
    bool m_append = false;  // live, and the cursor is at the end of what is pending
    // Output not yet written: m_pending holds the bytes from offset m_pendingBase on; the next
    // write goes to m_cursor.
    Pending m_pending;
    uint64_t m_pendingBase = 0;
    uint64_t m_cursor = 0;
    std::vector<char> m_scratch;
};

// The thread-stamped variant with the owner's name tables.
class SKIVLoggerXmlGenRunBase : public SKIVLoggerXmlGenBase {
  public:
    using SKIVLoggerXmlGenBase::SKIVLoggerXmlGenBase;

    void writeCallStart(std::string_view name) override { writeCallStartWithThread(name, 0); }
    virtual void writeCallStartWithThread(std::string_view name, uint64_t disassemblerAddress);
    // Begins the record of a call and returns its number.
    virtual uint32_t beginCallRecord(std::string_view name);

    void setMemSpaceNames(const MemSpaceNames* names) { setTables(names, nullptr); }
    void setRegNames(const RegNames* names) { setTables(nullptr, names); }
    void setCacheInfos(const CacheInfos* infos) { m_cacheInfos = infos; }

  private:
    const CacheInfos* m_cacheInfos = nullptr;
};

// The writer the call-logging proxy owns.
class SKIV2LoggerXmlGenRun : public SKIVLoggerXmlGenRunBase {
  public:
    explicit SKIV2LoggerXmlGenRun(std::string logName, std::string directory = "")
        : SKIVLoggerXmlGenRunBase(std::move(logName), kVersionText, std::move(directory)) {}
    ~SKIV2LoggerXmlGenRun() override = default;
    void setProvisionalClosing(bool on) override {
        SKIVLoggerXmlGenRunBase::setProvisionalClosing(on);
    }
};

// The compact variant: the call element on one line, no thread id, no name tables.
class SKIV2LoggerXmlGenConnect : public SKIVLoggerXmlGenBase {
  public:
    explicit SKIV2LoggerXmlGenConnect(std::string logName, std::string directory = "")
        : SKIVLoggerXmlGenBase(std::move(logName), kVersionText, std::move(directory)) {}
    ~SKIV2LoggerXmlGenConnect() override = default;
    void setProvisionalClosing(bool on) override {
        SKIVLoggerXmlGenBase::setProvisionalClosing(on);
    }
    void writeCallStart(std::string_view name) override;
};

}  // namespace SKIV2Logger

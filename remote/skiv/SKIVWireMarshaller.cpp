#include "remote/skiv/SKIVWireMarshaller.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// Indexed by code; null where the code has no name.
constexpr uint32_t kCallTableSize = 172;
struct CallNames {
    const char* names[kCallTableSize] = {};
    constexpr CallNames() {
        const char* const first[] = {"LORV_XFACE_ADDREF",
                                     "LORV_XFACE_RELEASE",
                                     "LORV_XFACE_GETFEATURES",
                                     "LORV_XFACE_GETERROR",
                                     "LORV_XFACE_ADDCALLBACK",
                                     "LORV_XFACE_REMOVECALLBACK",
                                     "LORV_XFACE_BYPASS",
                                     "LORV_BPT_GETLIST",
                                     "LORV_BPT_SET",
                                     "LORV_BPT_CLEAR",
                                     "LORV_BPT_CONFIGURE",
                                     "LORV_EXEC_GETMODES",
                                     "LORV_EXEC_GETRESETLEVELS",
                                     "LORV_EXEC_SETMODE",
                                     "LORV_EXEC_GETMODE",
                                     "LORV_EXEC_SINGLESTEP",
                                     "LORV_EXEC_RESET",
                                     "LORV_EXEC_CONTINUE",
                                     "LORV_EXEC_STOP",
                                     "LORV_EXEC_GETEXCEPTIONS",
                                     "LORV_EXEC_ASSERTEXCEPTION",
                                     "LORV_EXEC_GETPIPESTAGES",
                                     "LORV_MEM_GETSPACES",
                                     "LORV_MEM_GETBLOCKS",
                                     "LORV_MEM_WRITE",
                                     "LORV_MEM_READ",
                                     "LORV_MEM_GETOVERLAYS",
                                     "LORV_REG_GETGROUPS",
                                     "LORV_REG_GETMAP",
                                     "LORV_REG_GETCOMPOUND",
                                     "LORV_REG_WRITE",
                                     "LORV_REG_READ",
                                     "LORV_PROFILE_SETUP",
                                     "LORV_PROFILE_CONTROL",
                                     "LORV_PROFILE_TRACECONTROL",
                                     "LORV_PROFILE_GETEXECUTION",
                                     "LORV_PROFILE_GETMEMORY",
                                     "LORV_PROFILE_GETTRACE"};
        const char* const caches[] = {"LORV_CACHE_GETINFO", "LORV_CACHE_READ", "LORV_CACHE_WRITE"};
        const char* const later[] = {"LORV_GET_PARAMETERS",
                                     "LORV_SET_PARAMETERS",
                                     "LORV_SEMI_HOSTING_GET_INPUT_CHANNELS",
                                     "LORV_SEMI_HOSTING_SEND_INPUT",
                                     "LORV_CONSOLE_GET_CHANNELS",
                                     "LORV_CONSOLE_NOTIFY_INPUT",
                                     "LORV_EXEC_TO",
                                     "LORV_EXEC_WHILE",
                                     "LORV_EXEC_GET_PIPE_STAGE_FIELDS",
                                     "LORV_EXEC_SET_APPLICATION",
                                     "LORV_EXEC_SET_APPLICATION_PARAMETERS",
                                     "LORV_EXEC_GET_INSTRUCTION_COUNT",
                                     "LORV_EXEC_GET_CYCLE_COUNT",
                                     "LORV_GET_PC",
                                     "LORV_GET_PC2",
                                     "LORV_VIRTUAL_TO_PHYSICAL",
                                     "LORV_PHYSICAL_TO_VIRTUAL",
                                     "LORV_PROFILE_GET_REG_ACCESSES",
                                     "LORV_PROFILE_SET_REG_ACCESSES",
                                     "LORV_PROFILE_GET_MEM_ACCESSES",
                                     "LORV_PROFILE_SET_MEM_ACCESSES",
                                     "LORV_PROFILE_GET_ADDR_EXECUTION_FREQUENCY",
                                     "LORV_PROFILE_SET_ADDR_EXECUTION_FREQUENCY",
                                     "LORV_GET_NUMBER_OF_INSTRUCTIONS",
                                     "LORV_PROFILE_INIT_INSTRUCTION_RESULT_ARRAY",
                                     "LORV_PROFILE_GET_INSTRUCTION_EXECUTION_FREQUENCY",
                                     "LORV_PROFILE_SET_INSTRUCTION_EXECUTION_FREQUENCY",
                                     "LORV_GET_DISASSEMBLER"};
        const char* const last[] = {"SKIV_BPT_READ",
                                    "SKIV_EXEC_GET_LOADED_APPLICATIONS",
                                    "SKIV_EXEC_LOAD_APPLICATION",
                                    "SKIV_EXEC_UNLOAD_APPLICATION",
                                    "SKIV_GET_COMMITED_PCS",
                                    "SKIV_GET_PARAMETER_INFO",
                                    "SKIV_GET_PARAMETER_VALUES",
                                    "SKIV_GET_TARGET_INFO",
                                    "SKIV_SKIVRegisterProfileResourceAccess",
                                    "SKIVUnregisterProfileResourceAccess",
                                    "SKIVProfileRegisterCallBack",
                                    "SKIVProfileUnregisterCallBack",
                                    "SKIVPROFILINGCBS_profileResourceAccess",
                                    "SKIVPROFILINGCBS_profileRegisterHazard",
                                    "SKIVDISASM_GetType",
                                    "SKIVDISASM_GetModeCount",
                                    "SKIVDISASM_GetModeNames",
                                    "SKIVDISASM_GetCurrentMode",
                                    "SKIVDISASM_GetSourceReferenceForAddress",
                                    "SKIVDISASM_GetAddressForSourceReference",
                                    "SKIVDISASM_GetDisassembly",
                                    "SKIVDISASM_GetInstructionType",
                                    "SKV_XFACE_CONNECT",
                                    "SKIV_SHUTDOWN",
                                    "SKIVBroker_GetSimulationInfos",
                                    "SKIVBroker_SelectSimulation",
                                    "SKIVSimulation_GetTargetInfos",
                                    "SKIVSimulation_Release",
                                    "SKIVErrorCallback_Error",
                                    "SKIVSimulationCallback_simMessage",
                                    "SKIVSimulationCallback_simShutdown",
                                    "SKIVSimulationCallback_simKilled",
                                    "SKIVSimulationFactory_GetParameterInfos",
                                    "SKIVSimulationFactory_Instantiate"};
        uint32_t code = 0;
        for (const char* name : first) names[code++] = name;
        code = 98;
        for (const char* name : caches) names[code++] = name;
        code = 102;
        for (const char* name : later) names[code++] = name;
        code = 138;
        for (const char* name : last) names[code++] = name;
    }
};
constexpr CallNames kCallNames;

constexpr const char* kCallbackNames[SKIVWireMarshaller::kCallbackNameCount] = {
    "SKIV_CB_AppliOpen",
    "SKIV_CB_AppliInput",
    "SKIV_CB_AppliOutput",
    "SKIV_CB_AppliClose",
    "SKIV_CB_String",
    "SKIV_CB_ModeChange",
    "SKIV_CB_Reset",
    "SKIV_CB_CycleTick",
    "SKIV_CB_KillInterface",
    "SKIV_CB_Bypass",
    "SKIV_CB_LookupSymbol",
    "SKIV_CB_DisasmNotifyModeChange",
    "SKIV_CB_DisasmNotifyFileChange",
    "SKIV_CB_Refresh",
    "SKIV_CB_ProfileResourceAccess",
    "SKIV_CB_ProfileRegisterHazard",
};

constexpr const char* kUnknownCall = "Unknown Call";
constexpr const char* kUnknownCallType = "Unknown Call Type";

uint64_t packLayout(uint32_t version, uint32_t limit) {
    return (static_cast<uint64_t>(version) << 32) | limit;
}

uint64_t loadLE(const uint8_t* p, size_t n) {
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
    return v;
}

void storeLE(SKIVWireWriter& w, uint64_t v, size_t n) {
    uint8_t bytes[8];
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(v >> (8 * i));
    w.put(bytes, n);
}

// The decimal value of the leading digits as the standard atoi reads them (blanks and a sign
// first), as the u32 the version arithmetic uses; out-of-range values saturate.
uint32_t leadingNumber(const std::string& text) {
    errno = 0;
    long long v = std::strtoll(text.c_str(), nullptr, 10);
    if (v > INT_MAX) v = INT_MAX;
    if (v < INT_MIN) v = INT_MIN;
    return static_cast<uint32_t>(static_cast<int32_t>(v));
}

size_t boundedLength(const char* text, size_t size) { return text ? strnlen(text, size) : 0; }

const uint8_t* findZero(const uint8_t* start, size_t window) {
    return window ? static_cast<const uint8_t*>(std::memchr(start, 0, window)) : nullptr;
}

// Stores `length` characters, the terminator and zeros to the end of the member.
void storeText(char* member, size_t size, const uint8_t* chars, size_t length) {
    std::memcpy(member, chars, length);
    std::memset(member + length, 0, size - length);
}

}  // namespace

// --- Cursors ---

const uint8_t* SKIVWireReader::take(size_t n) {
    if (failed_ || n > remaining()) {
        failed_ = true;
        return nullptr;
    }
    const uint8_t* p = pos_;
    pos_ += n;
    return p;
}

bool SKIVWireWriter::room(size_t n) {
    if (overflowed_ || n > capacity_ - size_) {
        overflowed_ = true;
        return false;
    }
    return true;
}

void SKIVWireWriter::put(const void* bytes, size_t n) {
    if (!room(n)) return;
    if (data_ && n) std::memcpy(data_ + size_, bytes, n);
    size_ += n;
}

void SKIVWireWriter::fill(uint8_t value, size_t n) {
    if (!room(n)) return;
    if (data_ && n) std::memset(data_ + size_, value, n);
    size_ += n;
}

void SKIVWireSymbols::assign(std::vector<std::string> texts) {
    texts_ = std::move(texts);
    pointers_.clear();
    pointers_.reserve(texts_.size());
    for (const std::string& t : texts_) pointers_.push_back(t.c_str());
}

// --- Version and names ---

uint32_t SKIVWireMarshaller::stringLimitFor(uint32_t version) {
    return version < SKIVWireVersion::k7_0 ? 64 : 1024;
}

uint32_t SKIVWireMarshaller::setVersion(uint32_t version) {
    const uint32_t limit = stringLimitFor(version);
    layout_.store(packLayout(version, limit), std::memory_order_release);
    return limit;
}

SKIVWireLayout SKIVWireMarshaller::layout() const {
    const uint64_t packed = layout_.load(std::memory_order_acquire);
    return {static_cast<uint32_t>(packed >> 32), static_cast<uint32_t>(packed)};
}

uint32_t SKIVWireMarshaller::versionFromText(const char* text) {
    if (!text) return 0;
    const std::string whole(text, strnlen(text, 1023));
    const size_t dot = whole.find('.');
    const uint32_t major = leadingNumber(whole.substr(0, dot));
    const uint32_t minor = dot == std::string::npos ? 0 : leadingNumber(whole.substr(dot + 1));
    return (major << 16) | minor;
}

const char* SKIVWireMarshaller::callName(uint32_t kind, uint32_t code) {
    const char* name = nullptr;
    if (kind == 0) {
        if (code < kCallTableSize) name = kCallNames.names[code];
    } else if (kind == 1 || kind == 2) {
        if (code < kCallbackNameCount) name = kCallbackNames[code];
    } else {
        return kUnknownCallType;
    }
    return name ? name : kUnknownCall;
}

const char* SKIVWireMarshaller::packetName(const uint32_t (&header)[4]) {
    return header[0] == 3 ? callName(header[2], header[3]) : callName(header[0], header[1]);
}

const char* SKIVWireMarshaller::packetName(const void* packet, size_t size) {
    uint32_t header[4] = {};
    const uint8_t* bytes = static_cast<const uint8_t*>(packet);
    for (size_t i = 0; i < 4 && (i + 1) * 4 <= size; ++i)
        header[i] = static_cast<uint32_t>(loadLE(bytes + 4 * i, 4));
    return packetName(header);
}

// --- Primitives ---

void SKIVWireMarshaller::readByte(SKIVWireReader& r, uint8_t& value) {
    if (const uint8_t* p = r.take(1)) value = *p;
}

void SKIVWireMarshaller::readBool(SKIVWireReader& r, bool& value) {
    if (const uint8_t* p = r.take(1)) value = *p != 0;
}

void SKIVWireMarshaller::readU16(SKIVWireReader& r, uint16_t& value) {
    if (const uint8_t* p = r.take(2)) value = static_cast<uint16_t>(loadLE(p, 2));
}

void SKIVWireMarshaller::readU32(SKIVWireReader& r, uint32_t& value) {
    if (const uint8_t* p = r.take(4)) value = static_cast<uint32_t>(loadLE(p, 4));
}

void SKIVWireMarshaller::readU64(SKIVWireReader& r, uint64_t& value) {
    if (const uint8_t* p = r.take(8)) value = loadLE(p, 8);
}

void SKIVWireMarshaller::readAddr(SKIVWireReader& r, uint64_t& value) {
    const size_t n = r.version() == SKIVWireVersion::k2_0 ? 4 : 8;
    if (const uint8_t* p = r.take(n)) value = loadLE(p, n);
}

void SKIVWireMarshaller::readAddr(SKIVWireReader& r, int64_t& value) {
    uint64_t v = static_cast<uint64_t>(value);
    readAddr(r, v);
    value = static_cast<int64_t>(v);
}

void SKIVWireMarshaller::readRaw(SKIVWireReader& r, void* bytes, size_t n) {
    if (const uint8_t* p = r.take(n))
        if (n) std::memcpy(bytes, p, n);
}

void SKIVWireMarshaller::readU32From(SKIVWireReader& r, uint32_t from, uint32_t& value) {
    if (r.version() >= from) readU32(r, value);
}

void SKIVWireMarshaller::readU32Pair(SKIVWireReader& r, uint32_t& first, uint32_t& second) {
    readU32(r, first);
    readU32(r, second);
}

void SKIVWireMarshaller::writeByte(SKIVWireWriter& w, uint8_t value) { w.put(&value, 1); }
void SKIVWireMarshaller::writeBool(SKIVWireWriter& w, bool value) { writeByte(w, value ? 1 : 0); }
void SKIVWireMarshaller::writeU16(SKIVWireWriter& w, uint16_t value) { storeLE(w, value, 2); }
void SKIVWireMarshaller::writeU32(SKIVWireWriter& w, uint32_t value) { storeLE(w, value, 4); }
void SKIVWireMarshaller::writeU64(SKIVWireWriter& w, uint64_t value) { storeLE(w, value, 8); }

void SKIVWireMarshaller::writeAddr(SKIVWireWriter& w, uint64_t value) {
    storeLE(w, value, w.version() == SKIVWireVersion::k2_0 ? 4 : 8);
}

void SKIVWireMarshaller::writeRaw(SKIVWireWriter& w, const void* bytes, size_t n) {
    w.put(bytes, n);
}

void SKIVWireMarshaller::writeU32From(SKIVWireWriter& w, uint32_t from, uint32_t value) {
    if (w.version() >= from) writeU32(w, value);
}

void SKIVWireMarshaller::writeU32Pair(SKIVWireWriter& w, uint32_t first, uint32_t second) {
    writeU32(w, first);
    writeU32(w, second);
}

// --- Texts ---

void SKIVWireMarshaller::writeTextZ(SKIVWireWriter& w, const char* text, size_t size) {
    w.put(text, boundedLength(text, size));
    writeByte(w, 0);
}

void SKIVWireMarshaller::writeTextZ(SKIVWireWriter& w, size_t n, const char* text, size_t size) {
    const size_t length = boundedLength(text, size);
    const size_t most = n ? n - 1 : 0;
    w.put(text, length < most ? length : most);
    writeByte(w, 0);
}

void SKIVWireMarshaller::writeTextF(SKIVWireWriter& w, size_t n, const char* text, size_t size) {
    const size_t length = boundedLength(text, size);
    if (length >= n) {
        w.put(text, n);
        return;
    }
    w.put(text, length);
    writeByte(w, 0);
}

void SKIVWireMarshaller::writeTextP(SKIVWireWriter& w, const char* text, size_t size) {
    const size_t length = boundedLength(text, size);
    if (length >= UINT32_MAX) {
        w.overflow();  // not to be told in a u32 length
        return;
    }
    writeU32(w, static_cast<uint32_t>(length + 1));
    w.put(text, length);
    writeByte(w, 0);
}

void SKIVWireMarshaller::writeTextLFrom6(SKIVWireWriter& w, const char* text, size_t size) {
    if (w.version() >= SKIVWireVersion::k6_0) writeTextZ(w, w.layout().stringLimit, text, size);
}

void SKIVWireMarshaller::readTextZ(SKIVWireReader& r, char* member, size_t size) {
    readTextZ(r, size, member, size);
}

void SKIVWireMarshaller::readTextZ(SKIVWireReader& r, size_t n, char* member, size_t size) {
    if (r.failed()) return;
    // The terminator must come within n bytes, within the payload and inside the member.
    size_t window = n < r.remaining() ? n : r.remaining();
    if (window > size) window = size;
    const uint8_t* start = r.current();
    const uint8_t* zero = findZero(start, window);
    if (!zero) {
        r.fail();
        return;
    }
    const size_t length = static_cast<size_t>(zero - start);
    storeText(member, size, start, length);
    r.take(length + 1);
}

void SKIVWireMarshaller::readTextF(SKIVWireReader& r, size_t n, char* member, size_t size) {
    if (r.failed()) return;
    const size_t window = n < r.remaining() ? n : r.remaining();
    const uint8_t* start = r.current();
    const uint8_t* zero = findZero(start, window);
    size_t length, consumed;
    if (zero) {
        length = static_cast<size_t>(zero - start);
        consumed = length + 1;
    } else if (window == n) {
        length = consumed = n;  // the full field, sent without terminator
    } else {
        r.fail();  // the payload ends inside the field
        return;
    }
    if (size == 0 || length > size - 1) {
        r.fail();
        return;
    }
    storeText(member, size, start, length);
    r.take(consumed);
}

void SKIVWireMarshaller::readTextP(SKIVWireReader& r, std::string& text) {
    uint32_t n = 0;
    readU32(r, n);
    if (r.failed()) return;
    const uint8_t* p = r.take(n);  // fails before allocating when n bytes are not there
    if (r.failed()) return;
    if (n == 0) {
        text.clear();
        return;
    }
    text.assign(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), n));
}

void SKIVWireMarshaller::readTextB(SKIVWireReader& r, size_t n, std::string& text) {
    if (r.failed()) return;
    const size_t window = n < r.remaining() ? n : r.remaining();
    const uint8_t* start = r.current();
    const uint8_t* zero = findZero(start, window);
    size_t length, consumed;
    if (zero) {
        length = static_cast<size_t>(zero - start);
        consumed = length + 1;
    } else if (window == n) {
        length = consumed = n;
    } else {
        r.fail();
        return;
    }
    if (length)
        text.assign(reinterpret_cast<const char*>(start), length);
    else
        text.clear();
    r.take(consumed);
}

void SKIVWireMarshaller::readTextCopy(SKIVWireReader& r, std::string& text) {
    constexpr size_t kCopyLimit = 1000;
    if (r.failed()) return;
    const size_t window = kCopyLimit < r.remaining() ? kCopyLimit : r.remaining();
    const uint8_t* start = r.current();
    const uint8_t* zero = findZero(start, window);
    if (!zero) {
        r.fail();
        return;
    }
    const size_t length = static_cast<size_t>(zero - start);
    text.assign(reinterpret_cast<const char*>(start), length);
    r.take(length + 1);
}

void SKIVWireMarshaller::readTextLFrom6(SKIVWireReader& r, char* member, size_t size) {
    if (r.version() >= SKIVWireVersion::k6_0) readTextZ(r, r.layout().stringLimit, member, size);
}

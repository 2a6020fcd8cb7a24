// The logging proxy: construction, the parameter file, the call window, and the 52 operations.
// Each operation is the common sequence of logged(): begin the record (and the before-call
// items when asked), a provisional closing, the target's call without the lock, then resume,
// the after-call items, the end tag and the root's closing.
#include "remote/skivlog/SKIVLogger.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "remote/skivlog/SKIVCallbackLogger.h"

namespace SKIV2Logger {

using namespace ksnapi;

namespace {

// Table M: the keys of the parameter file, by SKIV method id.
const char* const kMethodKeys[SKIVLogger::kMethods] = {"SKIVGetParameters",
                                                       "SKIVSetParameters",
                                                       "SKIVXfaceGetFeature",
                                                       "SKIVXfaceGetError",
                                                       "SKIVXfaceAddCallback",
                                                       "SKIVXfaceRemoveCallback",
                                                       "SKIVXfaceBypass",
                                                       "SKIVBptGetList",
                                                       "SKIVBptSet",
                                                       "SKIVBptClear",
                                                       "SKIVBptConfigure",
                                                       "SKIVExecGetModes",
                                                       "SKIVExecGetResetLevels",
                                                       "SKIVExecSetMode",
                                                       "SKIVExecGetMode",
                                                       "SKIVExecSingleStep",
                                                       "SKIVExecReset",
                                                       "SKIVExecContinue",
                                                       "SKIVExecStop",
                                                       "SKIVExecGetExeptions",
                                                       "SKIVExecAssertException",
                                                       "SKIVExecGetPipeStages",
                                                       "SKIVExecGetPipeStageFields",
                                                       "SKIVGetInstructionCount",
                                                       "SKIVGetCycleCount",
                                                       "SKIVRegGetGroups",
                                                       "SKIVRegGetMap",
                                                       "SKIVRegGetCompound",
                                                       "SKIVRegWrite",
                                                       "SKIVRegRead",
                                                       "SKIVGetPC",
                                                       "SKIVGetPC_bool",
                                                       "SKIVMemGetSpaces",
                                                       "SKIVMemGetBlocks",
                                                       "SKIVMemWrite",
                                                       "SKIVMemRead",
                                                       "SKIVMemGetOverlays",
                                                       "SKIVGetCacheInfo",
                                                       "SKIVCacheRead",
                                                       "SKIVCacheWrite",
                                                       "SKIVVirtualToPhysical",
                                                       "SKIVPhysicalToVirtual",
                                                       "SKIVGetDisassembler",
                                                       "SKIV_ObtainInterface",
                                                       "SKIVExecGetLoadedApplication",
                                                       "SKIVGetParameterInfo",
                                                       "SKIVGetParameterValues",
                                                       "SKIV_GetTargetInfo",
                                                       "SKIVBptRead",
                                                       "SKIVExecLoadApplication",
                                                       "SKIVExecUnloadApplication",
                                                       "SKIVGetCommitedPCs"};
// Table D and table C.
const char* const kDisassemblerKeys[SKIVLogger::kDisassemblerMethods] = {
    "GetType",
    "GetModeCount",
    "GetModeNames",
    "GetCurrentMode",
    "GetDisassembly",
    "GetSourceReferenceForAddress",
    "GetAddressForSourceReference",
    "RecuieveModeName",
    "RecieveSourceReference",
    "RecieveDisassembly",
    "SKIVDISASSEMBLER_ObtainInterface",
    "GetInstructionType"};
const char* const kCallbackKeys[SKIVLogger::kCallbackMethods] = {"AppliOpen",
                                                                 "AppliInput",
                                                                 "AppliOutput",
                                                                 "AppliClose",
                                                                 "ModeChange",
                                                                 "Reset",
                                                                 "CycleTick",
                                                                 "KillInterface",
                                                                 "Bypass",
                                                                 "LookupSymbol",
                                                                 "DoString",
                                                                 "Refresh",
                                                                 "SKIVCALLBACK_ObtainInterface"};

enum MethodId : unsigned {
    kGetParameters = 0,
    kSetParameters,
    kXfaceGetFeature,
    kXfaceGetError,
    kXfaceAddCallback,
    kXfaceRemoveCallback,
    kXfaceBypass,
    kBptGetList,
    kBptSet,
    kBptClear,
    kBptConfigure,
    kExecGetModes,
    kExecGetResetLevels,
    kExecSetMode,
    kExecGetMode,
    kExecSingleStep,
    kExecReset,
    kExecContinue,
    kExecStop,
    kExecGetExceptions,
    kExecAssertException,
    kExecGetPipeStages,
    kExecGetPipeStageFields,
    kGetInstructionCount,
    kGetCycleCount,
    kRegGetGroups,
    kRegGetMap,
    kRegGetCompound,
    kRegWrite,
    kRegRead,
    kGetPC,
    kGetPCBool,
    kMemGetSpaces,
    kMemGetBlocks,
    kMemWrite,
    kMemRead,
    kMemGetOverlays,
    kGetCacheInfo,
    kCacheRead,
    kCacheWrite,
    kVirtualToPhysical,
    kPhysicalToVirtual,
    kGetDisassembler,
    kObtainInterface,
    kExecGetLoadedApplication,
    kGetParameterInfo,
    kGetParameterValues,
    kGetTargetInfo,
    kBptRead,
    kExecLoadApplication,
    kExecUnloadApplication,
    kGetCommitedPCs
};

constexpr const char* kUnknownCacheText = "unknown ChacheInfo";

// An item's name put together on the stack: every call writes several, and most are longer
// than a string holds without the heap. The items' names with their suffixes stay under 64
// characters.
class ItemName {
  public:
    explicit ItemName(std::string_view base) { append(base); }
    ItemName& append(std::string_view part) {
        const size_t n = std::min(part.size(), sizeof m_text - m_length);
        std::memcpy(m_text + m_length, part.data(), n);
        m_length += n;
        return *this;
    }
    operator std::string_view() const { return {m_text, m_length}; }

  private:
    char m_text[96];
    size_t m_length = 0;
};

// An item's name: plain before the call, with its direction after it.
struct Names {
    bool after;
    ItemName operator()(const char* base, const char* direction) const {
        ItemName name(base);
        if (after) name.append(direction);
        return name;
    }
};

// An array item bounded by its capacity and, after the call, by the count the target
// reported: the name (with its count suffix) and how many entries to write.
struct Bound {
    ItemName name;
    uint32_t count;
};
Bound bound(bool after, const char* base, const char* direction, uint32_t desired,
            const uint32_t* actual) {
    if (!after) return {ItemName(base), desired};
    ItemName name(base);
    name.append(direction);
    if (!actual) return {name, 0};
    if (*actual <= desired) return {name.append("[actualNumber]"), *actual};
    return {name.append("[desiredNumber]"), desired};
}

// atoi's reading of the rest of a line (blanks, a sign, digits), kept to 32 bits: strtol's
// value clamped to the signed range, then taken as unsigned.
uint32_t boundValue(const std::string& rest) {
    long value = std::strtol(rest.c_str(), nullptr, 10);
    value = std::max<long>(INT32_MIN, std::min<long>(INT32_MAX, value));
    return static_cast<uint32_t>(static_cast<int32_t>(value));
}

}  // namespace

SKIVLogger::SKIVLogger(SKIV* target, std::string logName, std::string parameterFile,
                       std::string directory)
    : m_target(target) {
    if (!target) throw SKIVLoggerException(kUninitialisedText);
    for (unsigned i = 0; i < kMethods; ++i) m_methodIds[kMethodKeys[i]] = i;
    for (unsigned i = 0; i < kDisassemblerMethods; ++i)
        m_disassemblerMethodIds[kDisassemblerKeys[i]] = i;
    for (unsigned i = 0; i < kCallbackMethods; ++i) m_callbackMethodIds[kCallbackKeys[i]] = i;
    m_logMethod.fill(true);
    m_logDisassemblerMethod.fill(true);
    m_logCallbackMethod.fill(true);
    readParameterFile(parameterFile);
    m_xmlGen = std::make_unique<SKIV2LoggerXmlGenRun>(std::move(logName), std::move(directory));
    m_xmlGen->setMemSpaceNames(&m_memSpaceNames);
    m_xmlGen->setRegNames(&m_regNames);
    m_xmlGen->setCacheInfos(&m_cacheInfos);
    m_xmlGen->openLogFile();
}

SKIVLogger::~SKIVLogger() {
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        m_xmlGen->closeLogFile();
    }
    if (m_deleteTarget && m_target) delete m_target;
    // Without the lock: a callback logger withdraws its registrations from the target as it
    // goes, under the target's own lock.
    m_disassemblerLoggers.clear();
    m_callbackLoggers.clear();
    m_ownedCallbackLoggers.clear();
}

void SKIVLogger::readParameterFile(const std::string& name) {
    if (name.empty()) return;
    std::ifstream in(name, std::ios::binary);
    if (!in) {
        fprintf(stderr, kParameterFileText, name.c_str());
        fflush(stderr);
        return;
    }
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line[0] == '#') continue;
        if (size_t at = line.find("fromCallNo="); at != std::string::npos) {
            m_fromCallNo = boundValue(line.substr(at + 11));
            continue;
        }
        if (size_t at = line.find("toCallNo="); at != std::string::npos) {
            m_toCallNo = boundValue(line.substr(at + 9));
            continue;
        }
        if (line.empty() || line[0] == ' ') continue;
        if (auto it = m_methodIds.find(line); it != m_methodIds.end()) {
            m_logMethod[it->second] = false;
        } else if (auto d = m_disassemblerMethodIds.find(line);
                   d != m_disassemblerMethodIds.end()) {
            m_logDisassemblerMethod[d->second] = false;
        } else if (auto c = m_callbackMethodIds.find(line); c != m_callbackMethodIds.end()) {
            m_logCallbackMethod[c->second] = false;
        } else {
            printf("%s%s\n", line.c_str(), kInvalidLineText);
            fflush(stdout);
        }
    }
}

bool SKIVLogger::isInCallWindow(uint32_t n) const {
    if (m_fromCallNo == m_toCallNo) return true;
    if (m_toCallNo < m_fromCallNo) return n >= m_fromCallNo;
    return n >= m_fromCallNo && n <= m_toCallNo;
}

void SKIVLogger::setMethods(std::initializer_list<unsigned> ids, bool on) {
    for (unsigned id : ids) m_logMethod[id] = on;
}
void SKIVLogger::setLogAllMethods(bool on) { m_logMethod.fill(on); }
void SKIVLogger::setLogParameterMethods(bool on) {
    setMethods({kGetParameters, kSetParameters, kGetParameterInfo, kGetParameterValues}, on);
}
void SKIVLogger::setLogInterfaceMethods(bool on) {
    setMethods({2, 3, 4, 5, 6, kGetTargetInfo}, on);
}
void SKIVLogger::setLogBreakpointMethods(bool on) { setMethods({7, 8, 9, 10, kBptRead}, on); }
void SKIVLogger::setLogExecutionMethods(bool on) {
    for (unsigned id = 11; id <= 24; ++id) m_logMethod[id] = on;
    setMethods({kExecGetLoadedApplication, kExecLoadApplication, kExecUnloadApplication}, on);
}
void SKIVLogger::setLogRegisterMethods(bool on) {
    setMethods({25, 26, 27, 28, 29, 30, 31, kGetCommitedPCs}, on);
}
void SKIVLogger::setLogMemoryMethods(bool on) { setMethods({32, 33, 34, 35, 36}, on); }
void SKIVLogger::setLogCacheMethods(bool on) { setMethods({37, 38, 39}, on); }
void SKIVLogger::setLogTranslationMethods(bool on) { setMethods({40, 41}, on); }
void SKIVLogger::setLogDisassemblerMethods(bool on) {
    m_logMethod[kGetDisassembler] = on;
    m_logDisassemblerMethod.fill(on);
}
void SKIVLogger::setLogObtainInterface(bool on) { m_logMethod[kObtainInterface] = on; }

void SKIVLogger::writeComment(const std::string& text) {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    m_xmlGen->writeComment(text);
}

size_t SKIVLogger::callbackLoggerCount() {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return m_callbackLoggers.size();
}

// items(after, result): the before-call items (after false, result null) or the after-call
// items with the target's result.
template <class Items, class Call>
auto SKIVLogger::logged(unsigned id, const char* record, bool hasInputs, Items&& items,
                        Call&& call) {
    const std::string_view name(record);
    uint32_t n;
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        n = m_xmlGen->beginCallRecord(name);
        if (hasInputs && m_logMethod[id] && isInCallWindow(n) && m_logParameters) {
            m_xmlGen->writeTag("in_params", true, true);
            items(false, static_cast<const decltype(call())*>(nullptr));
            m_xmlGen->writeTag("in_params", false, true);
        }
        m_xmlGen->writeProvisionalClosing(false, name);
    }
    auto result = call();
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        m_xmlGen->resumeCallRecord(n, name);
        if (m_logMethod[id] && isInCallWindow(n)) items(true, &result);
        m_xmlGen->writeTag(name, false, true);
        m_xmlGen->writeProvisionalClosing(true, "");
    }
    return result;
}

// The "return" of a status.
#define QN_RETURN_STATUS \
    if (after) w.writeStatus("return", *result)

CAInterface* SKIVLogger::ObtainInterface(if_name_t name, if_rev_t minRevision,
                                         if_rev_t* revisionOut) {
    auto& w = *m_xmlGen;
    return logged(
        kObtainInterface, "SKIV.CAInterface.ObtainInterface", true,
        [&](bool after, CAInterface* const*) {
            Names n{after};
            w.writeCString(n("ifName", "[in]"), name);
            w.writeUnsigned(n("minRev", "[in]"), minRevision);
            w.writeOptionalUnsigned(n("actualRev", "[out]"), revisionOut);
        },
        [&]() -> CAInterface* {
            CAInterface* answer = m_target->ObtainInterface(name, minRevision, revisionOut);
            if (name && std::strcmp(name, SKIV::IFNAME()) == 0 && minRevision == 0)
                return static_cast<SKIV*>(this);
            return answer;
        });
}

SKIVReturn_t SKIVLogger::SKIVXfaceGetFeatures(SKIVTargetFeatures_t* features) {
    auto& w = *m_xmlGen;
    return logged(
        kXfaceGetFeature, "SKIVXfaceGetFeatures", true,
        [&](bool after, const SKIVReturn_t* result) {
            w.writeTargetFeatures(Names{after}("features", "[out]"), features);
            QN_RETURN_STATUS;
        },
        [&] { return m_target->SKIVXfaceGetFeatures(features); });
}

SKIVReturn_t SKIVLogger::SKIVXfaceGetError(uint32_t maxMessageLength, uint32_t* actualMessageLength,
                                           char* errorMessage) {
    auto& w = *m_xmlGen;
    return logged(
        kXfaceGetError, "SKIVXfaceGetError", true,
        [&](bool after, const SKIVReturn_t* result) {
            Names n{after};
            w.writeUnsigned(n("maxMessageLength", "[in]"), maxMessageLength);
            w.writeOptionalUnsigned(n("actualMessageLength", "[out]"), actualMessageLength);
            w.writeCString(n("errorMessage", "[out]"), errorMessage, maxMessageLength);
            QN_RETURN_STATUS;
        },
        [&] {
            return m_target->SKIVXfaceGetError(maxMessageLength, actualMessageLength, errorMessage);
        });
}

SKIVReturn_t SKIVLogger::SKIVXfaceAddCallback(SKIVCallbackObj* callback, const char* enable) {
    auto& w = *m_xmlGen;
    auto items = [&](bool after, const SKIVReturn_t* result) {
        Names n{after};
        w.writePointer(n("callback", "[in]"), callback);
        w.writeCharArray(n("enable", "[in]"), enable, SKIV_CB_Last);
        QN_RETURN_STATUS;
    };
    uint32_t number;
    SKIVCallbackObj* handed = nullptr;
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        number = m_xmlGen->beginCallRecord("SKIVXfaceAddCallback");
        if (m_logMethod[kXfaceAddCallback] && isInCallWindow(number) && m_logParameters) {
            w.writeTag("in_params", true, true);
            items(false, nullptr);
            w.writeTag("in_params", false, true);
        }
        w.writeProvisionalClosing(false, "SKIVXfaceAddCallback");
        for (SKIVCallbackLogger* logger : m_callbackLoggers)
            if (logger->wrapped() == callback) handed = logger;
        if (!handed && callback) {
            m_ownedCallbackLoggers.push_back(std::make_unique<SKIVCallbackLogger>(this, callback));
            m_callbackLoggers.push_back(m_ownedCallbackLoggers.back().get());
            handed = m_callbackLoggers.back();
        }
    }
    SKIVReturn_t status = m_target->SKIVXfaceAddCallback(handed, enable);
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    std::string name = w.resumeCall(number, "SKIVXfaceAddCallback");
    if (m_logMethod[kXfaceAddCallback] && isInCallWindow(number)) items(true, &status);
    w.writeTag(name, false, true);
    w.writeProvisionalClosing(true, "");
    return status;
}

SKIVReturn_t SKIVLogger::SKIVXfaceRemoveCallback(SKIVCallbackObj* callback) {
    auto& w = *m_xmlGen;
    auto items = [&](bool after, const SKIVReturn_t* result) {
        w.writePointer(Names{after}("callback", "[in]"), callback);
        QN_RETURN_STATUS;
    };
    uint32_t number;
    SKIVCallbackLogger* found = nullptr;
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        number = w.beginCallRecord("SKIVXfaceRemoveCallback");
        if (m_logMethod[kXfaceRemoveCallback] && isInCallWindow(number) && m_logParameters) {
            w.writeTag("in_params", true, true);
            items(false, nullptr);
            w.writeTag("in_params", false, true);
        }
        w.writeProvisionalClosing(false, "SKIVXfaceRemoveCallback");
        for (SKIVCallbackLogger* logger : m_callbackLoggers)
            if (logger->wrapped() == callback) found = logger;
    }
    SKIVReturn_t status = m_target->SKIVXfaceRemoveCallback(found);
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (found)
        m_callbackLoggers.erase(
            std::find(m_callbackLoggers.begin(), m_callbackLoggers.end(), found));
    std::string name = w.resumeCall(number, "SKIVXfaceRemoveCallback");
    if (m_logMethod[kXfaceRemoveCallback] && isInCallWindow(number)) items(true, &status);
    w.writeTag(name, false, true);
    w.writeProvisionalClosing(true, "");
    return status;
}

SKIVReturn_t SKIVLogger::SKIVXfaceBypass(uint32_t commandLength, const char* command,
                                         uint32_t maxResponseLength, char* response) {
    auto& w = *m_xmlGen;
    return logged(
        kXfaceBypass, "SKIVXfaceBypass", true,
        [&](bool after, const SKIVReturn_t* result) {
            Names n{after};
            w.writeUnsigned(n("commandLength", "[in]"), commandLength);
            w.writeCString(n("command", "[in]"), command, commandLength);
            w.writeUnsigned(n("maxResponseLength", "[in]"), maxResponseLength);
            w.writeCString(n("response", "[out]"), response, maxResponseLength);
            QN_RETURN_STATUS;
        },
        [&] {
            return m_target->SKIVXfaceBypass(commandLength, command, maxResponseLength, response);
        });
}

SKIVReturn_t SKIVLogger::SKIVGetTargetInfo(SKIVTargetInfo_t* targetInfo) {
    auto& w = *m_xmlGen;
    return logged(
        kGetTargetInfo, "SKIVGetTargetInfo", true,
        [&](bool after, const SKIVReturn_t* result) {
            w.writeOptionalTargetInfo(Names{after}("targetInfo", "[out]"), targetInfo);
            QN_RETURN_STATUS;
        },
        [&] { return m_target->SKIVGetTargetInfo(targetInfo); });
}

SKIVReturn_t SKIVLogger::SKIVGetParameters(uint32_t startIndex, uint32_t desiredNumOfParams,
                                           uint32_t* actualNumOfParams,
                                           SKIVParameterInfo_t* params) {
    auto& w = *m_xmlGen;
    return logged(
        kGetParameters, "SKIVGetParameters", true,
        [&](bool after, const SKIVReturn_t* result) {
            // No direction suffixes after the call.
            w.writeUnsigned("startIndex", startIndex);
            w.writeUnsigned("desiredNumOfParams", desiredNumOfParams);
            w.writeOptionalUnsigned("actualNumOfParams", actualNumOfParams);
            Bound b = bound(after, "params", "", desiredNumOfParams, actualNumOfParams);
            w.writeParameterInfoArray(b.name, params, b.count);
            QN_RETURN_STATUS;
        },
        [&] {
            return m_target->SKIVGetParameters(startIndex, desiredNumOfParams, actualNumOfParams,
                                               params);
        });
}

SKIVReturn_t SKIVLogger::SKIVGetParameterInfo(const char* parameterName,
                                              SKIVParameterInfo_t* param) {
    auto& w = *m_xmlGen;
    return logged(
        kGetParameterInfo, "SKIVGetParameterInfo", true,
        [&](bool after, const SKIVReturn_t* result) {
            Names n{after};
            w.writeCString(n("parameterName", "[in]"), parameterName);
            w.writeOptionalParameterInfo(n("param", "[out]"), param);
            QN_RETURN_STATUS;
        },
        [&] { return m_target->SKIVGetParameterInfo(parameterName, param); });
}

SKIVReturn_t SKIVLogger::SKIVGetParameterValues(uint32_t parameterCount,
                                                uint32_t* actualNumOfParamsRead,
                                                SKIVParameterValue_t* values) {
    auto& w = *m_xmlGen;
    return logged(
        kGetParameterValues, "SKIVGetParameterValues", true,
        [&](bool after, const SKIVReturn_t* result) {
            Names n{after};
            w.writeUnsigned(n("parameterCount", "[in]"), parameterCount);
            w.writeOptionalUnsigned(n("actualNumOfParamsRead", "[out]"), actualNumOfParamsRead);
            Bound b =
                bound(after, "paramValuesOut", "[out]", parameterCount, actualNumOfParamsRead);
            w.writeParameterValueArray(b.name, values, b.count);
            QN_RETURN_STATUS;
        },
        [&] {
            return m_target->SKIVGetParameterValues(parameterCount, actualNumOfParamsRead, values);
        });
}

SKIVReturn_t SKIVLogger::SKIVSetParameters(uint32_t parameterCount,
                                           SKIVParameterValue_t* parameters,
                                           SKIVFactoryErrorMessage_t* error) {
    auto& w = *m_xmlGen;
    return logged(
        kSetParameters, "SKIVSetParameters", true,
        [&](bool after, const SKIVReturn_t* result) {
            w.writeUnsigned(Names{after}("parameterCount", "[in]"), parameterCount);
            w.writeParameterValueArray("parameters", parameters, parameterCount);
            w.writeOptionalFactoryErrorMessage("error", error);
            QN_RETURN_STATUS;
        },
        [&] { return m_target->SKIVSetParameters(parameterCount, parameters, error); });
}

// The list operations that share one shape: start, desired, actual and the array.
#define QN_LIST_OPERATION(ID, RECORD, START, DESIRED, ACTUAL, ARRAY, FORM, CALL) \
    auto& w = *m_xmlGen;                                                         \
    return logged(                                                               \
        ID, RECORD, true,                                                        \
        [&](bool after, const SKIVReturn_t* result) {                            \
            Names n{after};                                                      \
            w.writeUnsigned(n(#START, "[in]"), START);                           \
            w.writeUnsigned(n(#DESIRED, "[in]"), DESIRED);                       \
            w.writeOptionalUnsigned(n(#ACTUAL, "[out]"), ACTUAL);                \
            Bound b = bound(after, #ARRAY, "[out]", DESIRED, ACTUAL);            \
            w.FORM(b.name, ARRAY, b.count);                                      \
            QN_RETURN_STATUS;                                                    \
        },                                                                       \
        [&] { return m_target->CALL(START, DESIRED, ACTUAL, ARRAY); })

SKIVReturn_t SKIVLogger::SKIVExecGetModes(uint32_t startModeIndex, uint32_t desiredNumOfModes,
                                          uint32_t* actualNumOfModes, SKIVExecMode_t* execModes) {
    QN_LIST_OPERATION(kExecGetModes, "SKIVExecGetModes", startModeIndex, desiredNumOfModes,
                      actualNumOfModes, execModes, writeExecModeArray, SKIVExecGetModes);
}

SKIVReturn_t SKIVLogger::SKIVExecGetResetLevels(uint32_t startResetLevelIndex,
                                                uint32_t desiredNumOfResetLevels,
                                                uint32_t* actualNumOfResetLevels,
                                                SKIVResetLevel_t* resetLevels) {
    QN_LIST_OPERATION(kExecGetResetLevels, "SKIVExecGetResetLevels", startResetLevelIndex,
                      desiredNumOfResetLevels, actualNumOfResetLevels, resetLevels,
                      writeResetLevelArray, SKIVExecGetResetLevels);
}

SKIVReturn_t SKIVLogger::SKIVExecSetMode(uint32_t execMode) {
    auto& w = *m_xmlGen;
    return logged(
        kExecSetMode, "SKIVExecSetMode", true,
        [&](bool after, const SKIVReturn_t* result) {
            w.writeExecModeNumber(Names{after}("execMode", "[in]"), execMode);
            QN_RETURN_STATUS;
        },
        [&] { return m_target->SKIVExecSetMode(execMode); });
}

SKIVReturn_t SKIVLogger::SKIVExecGetMode(uint32_t* execMode) {
    auto& w = *m_xmlGen;
    return logged(
        kExecGetMode, "SKIVExecGetMode", true,
        [&](bool after, const SKIVReturn_t* result) {
            w.writeOptionalExecModeNumber(Names{after}("execMode", "[out]"), execMode);
            QN_RETURN_STATUS;
        },
        [&] { return m_target->SKIVExecGetMode(execMode); });
}

SKIVReturn_t SKIVLogger::SKIVExecSingleStep(uint32_t instructionCount, bool stepCycle,
                                            bool stepOver) {
    auto& w = *m_xmlGen;
    return logged(
        kExecSingleStep, "SKIVExecSingleStep", true,
        [&](bool after, const SKIVReturn_t* result) {
            Names n{after};
            w.writeUnsigned(n("instructionCount", "[in]"), instructionCount);
            w.writeUnsigned(n("stepCycle", "[in]"), stepCycle ? 1 : 0);
            w.writeUnsigned(n("stepOver", "[in]"), stepOver ? 1 : 0);
            QN_RETURN_STATUS;
        },
        [&] { return m_target->SKIVExecSingleStep(instructionCount, stepCycle, stepOver); });
}

SKIVReturn_t SKIVLogger::SKIVExecReset(uint32_t resetLevel) {
    auto& w = *m_xmlGen;
    return logged(
        kExecReset, "SKIVExecReset", true,
        [&](bool after, const SKIVReturn_t* result) {
            w.writeUnsigned(Names{after}("resetLevel0", "[in]"), resetLevel);
            QN_RETURN_STATUS;
        },
        [&] { return m_target->SKIVExecReset(resetLevel); });
}

SKIVReturn_t SKIVLogger::SKIVExecContinue() {
    auto& w = *m_xmlGen;
    return logged(
        kExecContinue, "SKIVExecContinue", false,
        [&](bool after, const SKIVReturn_t* result) { QN_RETURN_STATUS; },
        [&] { return m_target->SKIVExecContinue(); });
}

SKIVReturn_t SKIVLogger::SKIVExecStop() {
    auto& w = *m_xmlGen;
    return logged(
        kExecStop, "SKIVExecStop", false,
        [&](bool after, const SKIVReturn_t* result) { QN_RETURN_STATUS; },
        [&] { return m_target->SKIVExecStop(); });
}

SKIVReturn_t SKIVLogger::SKIVExecGetExceptions(uint32_t startExceptionIndex,
                                               uint32_t desiredNumOfExceptions,
                                               uint32_t* actualNumOfExceptions,
                                               SKIVException_t* exceptions) {
    QN_LIST_OPERATION(kExecGetExceptions, "SKIVExecGetExceptions", startExceptionIndex,
                      desiredNumOfExceptions, actualNumOfExceptions, exceptions,
                      writeExceptionArray, SKIVExecGetExceptions);
}

SKIVReturn_t SKIVLogger::SKIVExecAssertException(uint32_t exception, SKIVExceptionAction_t action) {
    auto& w = *m_xmlGen;
    return logged(
        kExecAssertException, "SKIVExecAssertException", true,
        [&](bool after, const SKIVReturn_t* result) {
            Names n{after};
            w.writeUnsigned(n("exception", "[in]"), exception);
            w.writeExceptionAction(n("action", "[in]"), action);
            QN_RETURN_STATUS;
        },
        [&] { return m_target->SKIVExecAssertException(exception, action); });
}

SKIVReturn_t SKIVLogger::SKIVExecGetPipeStages(uint32_t startPipeStageIndex,
                                               uint32_t desiredNumOfPipeStages,
                                               uint32_t* actualNumOfPipeStages,
                                               SKIVPipeStage_t* pipeStages) {
    QN_LIST_OPERATION(kExecGetPipeStages, "SKIVExecGetPipeStages", startPipeStageIndex,
                      desiredNumOfPipeStages, actualNumOfPipeStages, pipeStages,
                      writePipeStageArray, SKIVExecGetPipeStages);
}

SKIVReturn_t SKIVLogger::SKIVExecGetPipeStageFields(uint32_t startPipeStageFieldIndex,
                                                    uint32_t desiredNumOfPipeStageFields,
                                                    uint32_t* actualNumOfPipeStageFields,
                                                    SKIVPipeStageField_t* pipeStageFields) {
    QN_LIST_OPERATION(kExecGetPipeStageFields, "SKIVExecGetPipeStageFields",
                      startPipeStageFieldIndex, desiredNumOfPipeStageFields,
                      actualNumOfPipeStageFields, pipeStageFields, writePipeStageFieldArray,
                      SKIVExecGetPipeStageFields);
}

SKIVReturn_t SKIVLogger::SKIVExecLoadApplication(const char* filename, bool loadData, bool verbose,
                                                 const char* parameters) {
    auto& w = *m_xmlGen;
    return logged(
        kExecLoadApplication, "SKIVExecLoadApplication", true,
        [&](bool after, const SKIVReturn_t* result) {
            Names n{after};
            w.writeCString(n("filename", "[in]"), filename);
            w.writeBool(n("loadData", "[in]"), loadData);
            w.writeBool(n("verbose", "[in]"), verbose);
            w.writeCString(n("parameters", "[in]"), parameters);
            QN_RETURN_STATUS;
        },
        [&] { return m_target->SKIVExecLoadApplication(filename, loadData, verbose, parameters); });
}

SKIVReturn_t SKIVLogger::SKIVExecUnloadApplication(const char* filename) {
    auto& w = *m_xmlGen;
    return logged(
        kExecUnloadApplication, "SKIVExecUnloadApplication", true,
        [&](bool after, const SKIVReturn_t* result) {
            w.writeCString(Names{after}("filename", "[in]"), filename);
            QN_RETURN_STATUS;
        },
        [&] { return m_target->SKIVExecUnloadApplication(filename); });
}

SKIVReturn_t SKIVLogger::SKIVExecGetLoadedApplications(uint32_t startIndex,
                                                       uint32_t desiredNumberOfApplications,
                                                       uint32_t* actualReturned, char* filenamesOut,
                                                       uint32_t filenameLength, char* parametersOut,
                                                       uint32_t parametersLength) {
    auto& w = *m_xmlGen;
    return logged(
        kExecGetLoadedApplication, "SKIVExecGetLoadedApplications", true,
        [&](bool after, const SKIVReturn_t* result) {
            Names n{after};
            w.writeUnsigned(n("startIndex", "[in]"), startIndex);
            w.writeUnsigned(n("desiredNumberOfApplications", "[in]"), desiredNumberOfApplications);
            w.writeOptionalUnsigned(n("actualNumberOfApplicatiosReturneWriteut", "[out]"),
                                    actualReturned);
            w.writeCString(n("filenamesOut", "[out]"), filenamesOut, filenameLength);
            if (!after) w.writeUnsigned("filenameLength", filenameLength);
            w.writeCString(n("parametersOut", "[out]"), parametersOut, parametersLength);
            w.writeUnsigned(n("parametersLength", "[in]"), parametersLength);
            QN_RETURN_STATUS;
        },
        [&] {
            return m_target->SKIVExecGetLoadedApplications(
                startIndex, desiredNumberOfApplications, actualReturned, filenamesOut,
                filenameLength, parametersOut, parametersLength);
        });
}

SKIVReturn_t SKIVLogger::SKIVGetInstructionCount(uint64_t* instructionCount) {
    auto& w = *m_xmlGen;
    return logged(
        kGetInstructionCount, "SKIVGetInstructionCount", true,
        [&](bool after, const SKIVReturn_t* result) {
            w.writeOptionalUnsigned64(Names{after}("instructionCount", "[out]"), instructionCount);
            QN_RETURN_STATUS;
        },
        [&] { return m_target->SKIVGetInstructionCount(instructionCount); });
}

SKIVReturn_t SKIVLogger::SKIVGetCycleCount(uint64_t* cycleCount, bool systemCycles) {
    auto& w = *m_xmlGen;
    return logged(
        kGetCycleCount, "SKIVGetCycleCount", true,
        [&](bool after, const SKIVReturn_t* result) {
            Names n{after};
            w.writeOptionalUnsigned64(n("cycleCount", "[out]"), cycleCount);
            w.writeBool(n("systemCycles", "[in]"), systemCycles);
            QN_RETURN_STATUS;
        },
        [&] { return m_target->SKIVGetCycleCount(cycleCount, systemCycles); });
}

SKIVReturn_t SKIVLogger::SKIVRegGetGroups(uint32_t groupIndex, uint32_t desiredNumOfRegGroups,
                                          uint32_t* actualNumOfRegGroups, SKIVRegGroup_t* reg) {
    QN_LIST_OPERATION(kRegGetGroups, "SKIVRegGetGroups", groupIndex, desiredNumOfRegGroups,
                      actualNumOfRegGroups, reg, writeRegGroupArray, SKIVRegGetGroups);
}

SKIVReturn_t SKIVLogger::SKIVRegGetMap(uint32_t groupID, uint32_t startRegisterIndex,
                                       uint32_t desiredNumOfRegisters,
                                       uint32_t* actualNumOfRegisters, SKIVRegInfo_t* reg) {
    auto& w = *m_xmlGen;
    return logged(
        kRegGetMap, "SKIVRegGetMap", true,
        [&](bool after, const SKIVReturn_t* result) {
            Names n{after};
            w.writeUnsigned(n("groupID", "[in]"), groupID);
            w.writeUnsigned(n("startRegisterIndex", "[in]"), startRegisterIndex);
            w.writeUnsigned(n("desiredNumOfRegisters", "[in]"), desiredNumOfRegisters);
            w.writeOptionalUnsigned(n("actualNumOfRegisters", "[out]"), actualNumOfRegisters);
            Bound b = bound(after, "reg", "[out]", desiredNumOfRegisters, actualNumOfRegisters);
            w.writeRegInfoArray(b.name, reg, b.count);
            QN_RETURN_STATUS;
        },
        [&] {
            SKIVReturn_t status = m_target->SKIVRegGetMap(
                groupID, startRegisterIndex, desiredNumOfRegisters, actualNumOfRegisters, reg);
            // Kept whatever the flags say, before the record resumes.
            std::lock_guard<std::recursive_mutex> hold(m_lock);
            if (reg && actualNumOfRegisters) {
                uint32_t count = std::min(*actualNumOfRegisters, desiredNumOfRegisters);
                for (uint32_t i = 0; i < count; ++i)
                    m_regNames[reg[i].regNumber] = recordText(reg[i].name);
            }
            return status;
        });
}

SKIVReturn_t SKIVLogger::SKIVRegGetCompound(uint32_t reg, uint32_t componentIndex,
                                            uint32_t desiredNumOfComponents,
                                            uint32_t* actualNumOfcomponents, uint32_t* components) {
    auto& w = *m_xmlGen;
    return logged(
        kRegGetCompound, "SKIVRegGetCompound", true,
        [&](bool after, const SKIVReturn_t* result) {
            Names n{after};
            w.writeUnsigned(n("reg", "[in]"), reg);
            w.writeUnsigned(n("componentIndex", "[in]"), componentIndex);
            w.writeUnsigned(n("desiredNumOfComponents", "[in]"), desiredNumOfComponents);
            w.writeOptionalUnsigned(n("actualNumOfcomponents", "[out]"), actualNumOfcomponents);
            Bound b =
                bound(after, "components", "[out]", desiredNumOfComponents, actualNumOfcomponents);
            w.writeUnsigned32Array(b.name, components, b.count, false);
            QN_RETURN_STATUS;
        },
        [&] {
            return m_target->SKIVRegGetCompound(reg, componentIndex, desiredNumOfComponents,
                                                actualNumOfcomponents, components);
        });
}

#define QN_REG_OPERATION(ID, RECORD, DONE, CALL)                                \
    auto& w = *m_xmlGen;                                                        \
    return logged(                                                              \
        ID, RECORD, true,                                                       \
        [&](bool after, const SKIVReturn_t* result) {                           \
            Names n{after};                                                     \
            w.writeUnsigned(n("regCount", "[in]"), regCount);                   \
            Bound b = bound(after, "reg", "[in/out]", regCount, DONE);          \
            w.writeRegArray(b.name, reg, b.count);                              \
            w.writeOptionalUnsigned(n(#DONE, "[out]"), DONE);                   \
            w.writeUnsigned(n("doSideEffects", "[in]"), doSideEffects ? 1 : 0); \
            QN_RETURN_STATUS;                                                   \
        },                                                                      \
        [&] { return m_target->CALL(regCount, reg, DONE, doSideEffects); })

SKIVReturn_t SKIVLogger::SKIVRegWrite(uint32_t regCount, SKIVReg_t* reg, uint32_t* numOfRegsWritten,
                                      bool doSideEffects) {
    QN_REG_OPERATION(kRegWrite, "SKIVRegWrite", numOfRegsWritten, SKIVRegWrite);
}

SKIVReturn_t SKIVLogger::SKIVRegRead(uint32_t regCount, SKIVReg_t* reg, uint32_t* numRegsRead,
                                     bool doSideEffects) {
    QN_REG_OPERATION(kRegRead, "SKIVRegRead", numRegsRead, SKIVRegRead);
}

uint64_t SKIVLogger::SKIVGetPC(bool* is_virtual) {
    auto& w = *m_xmlGen;
    return logged(
        kGetPCBool, "SKIVGetPC", true,
        [&](bool after, const uint64_t* result) {
            w.writeOptionalBool(Names{after}("is_virtual", "[out]"), is_virtual);
            if (after) w.writeHex("return", *result, 16);
        },
        [&] { return m_target->SKIVGetPC(is_virtual); });
}

uint64_t SKIVLogger::SKIVGetPC() {
    auto& w = *m_xmlGen;
    return logged(
        kGetPC, "SKIVGetPC", false,
        [&](bool after, const uint64_t* result) {
            if (after) w.writeHex("return", *result, 16);
        },
        [&] { return m_target->SKIVGetPC(); });
}

SKIVReturn_t SKIVLogger::SKIVGetCommitedPCs(uint32_t startIndex, uint32_t desiredCount,
                                            uint32_t* actualCount, uint64_t* pcs) {
    auto& w = *m_xmlGen;
    return logged(
        kGetCommitedPCs, "SKIVCommitedPCs", true,
        [&](bool after, const SKIVReturn_t* result) {
            Names n{after};
            w.writeUnsigned(n("startIndex", "[in]"), startIndex);
            w.writeUnsigned(n("desiredCount", "[in]"), desiredCount);
            w.writeOptionalUnsigned(n("actualCount", "[out]"), actualCount);
            Bound b = bound(after, "pcs", "[out]", desiredCount, actualCount);
            w.writeUnsigned64Array(b.name, pcs, b.count, false);
            QN_RETURN_STATUS;
        },
        [&] { return m_target->SKIVGetCommitedPCs(startIndex, desiredCount, actualCount, pcs); });
}

SKIVReturn_t SKIVLogger::SKIVMemGetSpaces(uint32_t startMemSpaceIndex,
                                          uint32_t desiredNumOfMemSpaces,
                                          uint32_t* actualNumOfMemSpaces,
                                          SKIVMemSpaceInfo_t* memSpaces) {
    auto& w = *m_xmlGen;
    return logged(
        kMemGetSpaces, "SKIVMemGetSpaces", true,
        [&](bool after, const SKIVReturn_t* result) {
            Names n{after};
            w.writeUnsigned(n("startMemSpaceIndex", "[in]"), startMemSpaceIndex);
            w.writeUnsigned(n("desiredNumOfMemSpaces", "[in]"), desiredNumOfMemSpaces);
            w.writeOptionalUnsigned(n("actualNumOfMemSpaces", "[out]"), actualNumOfMemSpaces);
            Bound b =
                bound(after, "memSpaces", "[out]", desiredNumOfMemSpaces, actualNumOfMemSpaces);
            w.writeMemSpaceInfoArray(b.name, memSpaces, b.count);
            QN_RETURN_STATUS;
        },
        [&] {
            SKIVReturn_t status = m_target->SKIVMemGetSpaces(
                startMemSpaceIndex, desiredNumOfMemSpaces, actualNumOfMemSpaces, memSpaces);
            std::lock_guard<std::recursive_mutex> hold(m_lock);
            if (memSpaces && actualNumOfMemSpaces) {
                uint32_t count = std::min(*actualNumOfMemSpaces, desiredNumOfMemSpaces);
                for (uint32_t i = 0; i < count; ++i)
                    m_memSpaceNames[memSpaces[i].memSpaceId] =
                        recordText(memSpaces[i].memSpaceName);
            }
            return status;
        });
}

SKIVReturn_t SKIVLogger::SKIVMemGetBlocks(uint32_t memorySpace, uint32_t memBlockIndex,
                                          uint32_t desiredNumOfMemBlocks,
                                          uint32_t* actualNumOfMemBlocks,
                                          SKIVMemBlockInfo_t* memBlocks) {
    auto& w = *m_xmlGen;
    return logged(
        kMemGetBlocks, "SKIVMemGetBlocks", true,
        [&](bool after, const SKIVReturn_t* result) {
            Names n{after};
            w.writeUnsigned(n("memorySpace", "[in]"), memorySpace);
            w.writeUnsigned(n("memBlockIndex", "[in]"), memBlockIndex);
            w.writeUnsigned(n("desiredNumOfMemBlocks", "[in]"), desiredNumOfMemBlocks);
            w.writeOptionalUnsigned(n("actualNumOfMemBlocks", "[out]"), actualNumOfMemBlocks);
            Bound b =
                bound(after, "memBlocks", "[out]", desiredNumOfMemBlocks, actualNumOfMemBlocks);
            w.writeMemBlockInfoArray(b.name, memBlocks, b.count);
            QN_RETURN_STATUS;
        },
        [&] {
            return m_target->SKIVMemGetBlocks(memorySpace, memBlockIndex, desiredNumOfMemBlocks,
                                              actualNumOfMemBlocks, memBlocks);
        });
}

SKIVReturn_t SKIVLogger::SKIVMemWrite(SKIVAddrComplete_t startAddress, uint32_t unitsToWrite,
                                      uint32_t unitSizeInBytes, const uint8_t* data,
                                      uint32_t* actualNumOfUnitsWritten, uint8_t doSideEffects) {
    auto& w = *m_xmlGen;
    return logged(
        kMemWrite, "SKIVMemWrite", true,
        [&](bool after, const SKIVReturn_t* result) {
            Names n{after};
            w.writeFullAddress(n("startAddress", "[in]"), startAddress);
            w.writeUnsigned(n("unitsToWrite", "[in]"), unitsToWrite);
            w.writeUnsigned(n("unitSizeInBytes", "[in]"), unitSizeInBytes);
            w.writeByteArray(n("data", "[in]"), data, unitsToWrite, true);
            w.writeOptionalUnsigned(n("actualNumOfUnitsWritten", "[out]"), actualNumOfUnitsWritten);
            w.writeUnsigned(n("doSideEffects", "[in]"), doSideEffects ? 1 : 0);
            QN_RETURN_STATUS;
        },
        [&] {
            return m_target->SKIVMemWrite(startAddress, unitsToWrite, unitSizeInBytes, data,
                                          actualNumOfUnitsWritten, doSideEffects);
        });
}

SKIVReturn_t SKIVLogger::SKIVMemRead(SKIVAddrComplete_t startAddress, uint32_t unitsToRead,
                                     uint32_t unitSizeInBytes, uint8_t* data,
                                     uint32_t* actualNumOfUnitsRead, uint8_t doSideEffects) {
    auto& w = *m_xmlGen;
    return logged(
        kMemRead, "SKIVMemRead", true,
        [&](bool after, const SKIVReturn_t* result) {
            Names n{after};
            w.writeFullAddress(n("startAddress", "[in]"), startAddress);
            w.writeUnsigned(n("unitsToRead", "[in]"), unitsToRead);
            w.writeUnsigned(n("unitSizeInBytes", "[in]"), unitSizeInBytes);
            // One byte per counted unit, whatever the unit size.
            Bound b = bound(after, "data", "[out]", unitsToRead, actualNumOfUnitsRead);
            w.writeByteArray(b.name, data, b.count, true);
            w.writeOptionalUnsigned(n("actualNumOfUnitsRead", "[out]"), actualNumOfUnitsRead);
            w.writeUnsigned(n("doSideEffects", "[in]"), doSideEffects ? 1 : 0);
            QN_RETURN_STATUS;
        },
        [&] {
            return m_target->SKIVMemRead(startAddress, unitsToRead, unitSizeInBytes, data,
                                         actualNumOfUnitsRead, doSideEffects);
        });
}

SKIVReturn_t SKIVLogger::SKIVMemGetOverlays(uint32_t activeOverlayIndex,
                                            uint32_t desiredNumOfActiveOverlays,
                                            uint32_t* actualNumOfActiveOverlays,
                                            uint32_t* overlays) {
    auto& w = *m_xmlGen;
    return logged(
        kMemGetOverlays, "SKIVGetOverlays", true,
        [&](bool after, const SKIVReturn_t* result) {
            Names n{after};
            w.writeUnsigned(n("activeOverlayIndex", "[in]"), activeOverlayIndex);
            w.writeUnsigned(n("desiredNumOfActiveOverlays", "[in]"), desiredNumOfActiveOverlays);
            w.writeOptionalUnsigned(n("actualNumOfActiveOverlays", "[out]"),
                                    actualNumOfActiveOverlays);
            Bound b = bound(after, "overlays", "[out]", desiredNumOfActiveOverlays,
                            actualNumOfActiveOverlays);
            w.writeOverlayIdArray(b.name, overlays, b.count);
            QN_RETURN_STATUS;
        },
        [&] {
            return m_target->SKIVMemGetOverlays(activeOverlayIndex, desiredNumOfActiveOverlays,
                                                actualNumOfActiveOverlays, overlays);
        });
}

SKIVReturn_t SKIVLogger::SKIVBptGetList(uint32_t startIndex, uint32_t desiredNumOfBpts,
                                        uint32_t* actualNumOfBpts,
                                        SKIVBptDescription_t* breakpoints) {
    QN_LIST_OPERATION(kBptGetList, "SKIVBptGetList", startIndex, desiredNumOfBpts, actualNumOfBpts,
                      breakpoints, writeBptDescriptionArray, SKIVBptGetList);
}

SKIVReturn_t SKIVLogger::SKIVBptRead(uint32_t breakpointId, SKIVBptRequest_t* requestOut) {
    auto& w = *m_xmlGen;
    return logged(
        kBptRead, "SKIVBptRead", true,
        [&](bool after, const SKIVReturn_t* result) {
            Names n{after};
            w.writeUnsigned(n("breakpointId", "[in]"), breakpointId);
            w.writeBptRequest(n("requestOut", "[out]"), requestOut);
            QN_RETURN_STATUS;
        },
        [&] { return m_target->SKIVBptRead(breakpointId, requestOut); });
}

SKIVReturn_t SKIVLogger::SKIVBptSet(SKIVBptRequest_t* request, uint32_t* breakpoint) {
    auto& w = *m_xmlGen;
    return logged(
        kBptSet, "SKIVBptSet", true,
        [&](bool after, const SKIVReturn_t* result) {
            Names n{after};
            w.writeBptRequest(n("request", "[in]"), request);
            w.writeOptionalUnsigned(n("breakpoint", "[out]"), breakpoint);
            QN_RETURN_STATUS;
        },
        [&] { return m_target->SKIVBptSet(request, breakpoint); });
}

SKIVReturn_t SKIVLogger::SKIVBptClear(uint32_t breakpointId) {
    auto& w = *m_xmlGen;
    return logged(
        kBptClear, "SKIVBptClear", true,
        [&](bool after, const SKIVReturn_t* result) {
            w.writeUnsigned(Names{after}("breakpointId", "[in]"), breakpointId);
            QN_RETURN_STATUS;
        },
        [&] { return m_target->SKIVBptClear(breakpointId); });
}

SKIVReturn_t SKIVLogger::SKIVBptConfigure(uint32_t breakpointId, SKIVBptConfigure_t configuration) {
    auto& w = *m_xmlGen;
    return logged(
        kBptConfigure, "SKIVBptConfigure", true,
        [&](bool after, const SKIVReturn_t* result) {
            Names n{after};
            w.writeUnsigned(n("breakpointId", "[in]"), breakpointId);
            w.writeBptConfigure(n("configuration", "[in]"), configuration);
            QN_RETURN_STATUS;
        },
        [&] { return m_target->SKIVBptConfigure(breakpointId, configuration); });
}

SKIVReturn_t SKIVLogger::SKIVGetCacheInfo(uint32_t memSpaceID, SKIVCacheInfo_t* cacheInfo) {
    auto& w = *m_xmlGen;
    return logged(
        kGetCacheInfo, "SKIVGetCacheInfo", true,
        [&](bool after, const SKIVReturn_t* result) {
            Names n{after};
            w.writeUnsigned(n("memSpaceID", "[in]"), memSpaceID);
            w.writeCacheInfo(n("cacheInfo", "[out]"), cacheInfo);
            QN_RETURN_STATUS;
        },
        [&] {
            SKIVReturn_t status = m_target->SKIVGetCacheInfo(memSpaceID, cacheInfo);
            std::lock_guard<std::recursive_mutex> hold(m_lock);
            if (cacheInfo)
                m_cacheInfos[memSpaceID] =
                    SKIVCacheGeometry(cacheInfo->cacheLineSize, cacheInfo->cacheTagBits,
                                      cacheInfo->associativity, cacheInfo->writeThrough);
            return status;
        });
}

// The cache operations: data and tag bytes are never written, only "unknown ChacheInfo"
// while the space's geometry is unknown.
#define QN_CACHE_OPERATION(ID, RECORD, LINES, DONE, DATADIR, CALL)                   \
    auto& w = *m_xmlGen;                                                             \
    bool known;                                                                      \
    {                                                                                \
        std::lock_guard<std::recursive_mutex> hold(m_lock);                          \
        known = m_cacheInfos.count(addr.location.spaceId) != 0;                      \
    }                                                                                \
    return logged(                                                                   \
        ID, RECORD, true,                                                            \
        [&](bool after, const SKIVReturn_t* result) {                                \
            Names n{after};                                                          \
            w.writeFullAddress(n("addr", "[in]"), addr);                             \
            w.writeUnsigned(n(#LINES, "[in]"), LINES);                               \
            if (!after || DONE) {                                                    \
                uint32_t count = after ? std::min(LINES, *DONE) : LINES;             \
                if (!known) {                                                        \
                    w.writeString(n("data", DATADIR), kUnknownCacheText);            \
                    w.writeString(n("tags", DATADIR), kUnknownCacheText);            \
                }                                                                    \
                w.writeBoolArray(n("is_dirty", "[out]"), is_dirty, count);           \
                w.writeBoolArray(n("is_valid", "[out]"), is_valid, count);           \
            }                                                                        \
            w.writeOptionalUnsigned(n(#DONE, "[out]"), DONE);                        \
            w.writeBool(n("doSideEffects", "[in]"), doSideEffects);                  \
            QN_RETURN_STATUS;                                                        \
        },                                                                           \
        [&] {                                                                        \
            return m_target->CALL(addr, LINES, data, tags, is_dirty, is_valid, DONE, \
                                  doSideEffects);                                    \
        })

SKIVReturn_t SKIVLogger::SKIVCacheRead(SKIVAddrComplete_t addr, uint32_t linesToRead, uint8_t* data,
                                       uint8_t* tags, bool* is_dirty, bool* is_valid,
                                       uint32_t* numLinesRead, bool doSideEffects) {
    QN_CACHE_OPERATION(kCacheRead, "SKIVCacheRead", linesToRead, numLinesRead, "[out]",
                       SKIVCacheRead);
}

SKIVReturn_t SKIVLogger::SKIVCacheWrite(SKIVAddrComplete_t addr, uint32_t linesToWrite,
                                        const uint8_t* data, const uint8_t* tags,
                                        const bool* is_dirty, const bool* is_valid,
                                        uint32_t* numLinesWritten, bool doSideEffects) {
    QN_CACHE_OPERATION(kCacheWrite, "SKIVCacheWrite", linesToWrite, numLinesWritten, "[in]",
                       SKIVCacheWrite);
}

SKIVDisassembler* SKIVLogger::SKIVGetDisassembler() {
    auto& w = *m_xmlGen;
    bool due;
    uint32_t number = 0;
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        due = m_logMethod[kGetDisassembler] && isInCallWindow(w.getCallNumber() + 1);
        if (due) {
            number = w.beginCallRecord("SKIVGetDisassembler");
            w.writeProvisionalClosing(false, "SKIVGetDisassembler");
        }
    }
    SKIVDisassembler* d = m_target->SKIVGetDisassembler();
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (due) {
        std::string name = w.resumeCall(number, "SKIVGetDisassembler");
        w.writePointer("return", d);
        w.writeTag(name, false, true);
        w.writeProvisionalClosing(true, "");
    }
    if (!d) return nullptr;
    auto& logger = m_disassemblerLoggers[d];
    if (!logger) {
        logger = std::make_unique<SKIVDisassemblerLogger>(d, this);
        m_lastDisassemblerLogger = logger.get();
    }
    return logger.get();
}

SKIVAddrComplete_t SKIVLogger::SKIVVirtualToPhysical(SKIVAddrComplete_t vaddr) {
    auto& w = *m_xmlGen;
    return logged(
        kVirtualToPhysical, "SKIV.VirtualToPhysical", true,
        [&](bool after, const SKIVAddrComplete_t* result) {
            w.writeFullAddress(Names{after}("vaddr", "[in]"), vaddr);
            if (after) w.writeFullAddress("return", *result);
        },
        [&] { return m_target->SKIVVirtualToPhysical(vaddr); });
}

SKIVAddrComplete_t SKIVLogger::SKIVPhysicalToVirtual(SKIVAddrComplete_t paddr) {
    auto& w = *m_xmlGen;
    return logged(
        kPhysicalToVirtual, "SKIV.PhysicalToVirtual", true,
        [&](bool after, const SKIVAddrComplete_t* result) {
            w.writeFullAddress(Names{after}("paddr", "[in]"), paddr);
            if (after) w.writeFullAddress("return", *result);
        },
        [&] { return m_target->SKIVPhysicalToVirtual(paddr); });
}

}  // namespace SKIV2Logger

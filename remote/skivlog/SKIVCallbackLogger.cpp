// The callback and disassembler loggers: each call a record of its own in the proxy's log,
// then passed on unchanged. Texts and buffers are read within their given lengths.
#include "remote/skivlog/SKIVCallbackLogger.h"

#include <cstdio>
#include <mutex>
#include <string>

#include "remote/skivlog/SKIVLogger.h"

namespace SKIV2Logger {

using namespace ksnapi;

namespace {

std::string suffixed(bool after, const char* base, const char* direction) {
    return after ? std::string(base) + direction : std::string(base);
}

// Runs a call for a result type R, or for void (held as an int that nobody writes).
template <class Call>
auto hold(Call& call) {
    if constexpr (std::is_void_v<decltype(call())>) {
        call();
        return 0;
    } else {
        return call();
    }
}

enum CallbackId : unsigned {
    kAppliOpen = 0,
    kAppliInput,
    kAppliOutput,
    kAppliClose,
    kModeChange,
    kReset,
    kCycleTick,
    kKillInterface,
    kBypass,
    kLookupSymbol,
    kDoString,
    kRefresh,
    kObtain
};
enum DisassemblerId : unsigned {
    kGetType = 0,
    kGetModeCount,
    kGetModeNames,
    kGetCurrentMode,
    kGetDisassembly,
    kGetSourceReferenceForAddress,
    kGetAddressForSourceReference,
    kReceiveModeName,
    kReceiveSourceReference,
    kReceiveDisassembly,
    kDisassemblerObtain,
    kGetInstructionType
};

}  // namespace

// --- Callback logger ---

template <class Items, class Call>
auto SKIVCallbackLogger::logged(unsigned id, const char* name, bool hasItems, Items&& items,
                                Call&& call) {
    SKIV2LoggerXmlGenRun& w = m_proxy->writer();
    uint32_t n;
    {
        std::lock_guard<std::recursive_mutex> lock(m_proxy->lock());
        n = w.beginCallRecord(name);
        if (hasItems && m_proxy->logCallback(id) && m_proxy->isInCallWindow(n) &&
            m_proxy->isLoggingParameters()) {
            w.writeTag("in_params", true, true);
            items(false, nullptr);
            w.writeTag("in_params", false, true);
        }
        w.writeProvisionalClosing(false, name);
    }
    auto result = hold(call);
    std::lock_guard<std::recursive_mutex> lock(m_proxy->lock());
    std::string closing = w.resumeCall(n, name);
    if (hasItems && m_proxy->logCallback(id) && m_proxy->isInCallWindow(n)) items(true, &result);
    w.writeTag(closing, false, true);
    w.writeProvisionalClosing(true, "");
    return result;
}

CAInterface* SKIVCallbackLogger::ObtainInterface(if_name_t name, if_rev_t minRevision,
                                                 if_rev_t* revisionOut) {
    SKIV2LoggerXmlGenRun& w = m_proxy->writer();
    return logged(
        kObtain, "SKIV.CAInterface.ObtainInterface", true,
        [&](bool after, CAInterface* const*) {
            w.writeString(suffixed(after, "ifName", "[in]"), name ? name : "");
            w.writeUnsigned(suffixed(after, "minRev", "[in]"), minRevision);
            w.writeOptionalUnsigned(suffixed(after, "actualRev", "[out]"), revisionOut);
        },
        [&] { return m_wrapped->ObtainInterface(name, minRevision, revisionOut); });
}

uint32_t SKIVCallbackLogger::appliOpen(const char* sFileName, const char* mode) {
    SKIV2LoggerXmlGenRun& w = m_proxy->writer();
    return logged(
        kAppliOpen, "SKIVCallbackObj.appliOpen", true,
        [&](bool after, const uint32_t* result) {
            w.writeCString(suffixed(after, "sFileName", "[in]"), sFileName);
            w.writeCString(suffixed(after, "mode", "[in]"), mode);
            if (after) w.writeUnsigned("return", *result);
        },
        [&] { return m_wrapped->appliOpen(sFileName, mode); });
}

void SKIVCallbackLogger::appliInput(uint32_t streamId, uint32_t count, uint32_t* actualCount,
                                    char* buffer) {
    SKIV2LoggerXmlGenRun& w = m_proxy->writer();
    logged(
        kAppliInput, "SKIVCallbackObj.appliInput", true,
        [&](bool after, const int*) {
            w.writeUnsigned(suffixed(after, "streamId", "[in]"), streamId);
            w.writeUnsigned(suffixed(after, "count", "[in]"), count);
            w.writeOptionalUnsigned(suffixed(after, "actualCount", "[out]"), actualCount);
            w.writeCString(suffixed(after, "buffer", "[out]"), buffer, count);
        },
        [&] { m_wrapped->appliInput(streamId, count, actualCount, buffer); });
}

void SKIVCallbackLogger::appliOutput(uint32_t streamId, uint32_t count, uint32_t* actualCount,
                                     const char* buffer) {
    SKIV2LoggerXmlGenRun& w = m_proxy->writer();
    logged(
        kAppliOutput, "SKIVCallbackObj.appliOutput", true,
        [&](bool after, const int*) {
            w.writeUnsigned(suffixed(after, "streamId", "[in]"), streamId);
            w.writeUnsigned(suffixed(after, "count", "[in]"), count);
            w.writeOptionalUnsigned(suffixed(after, "actualCount", "[out]"), actualCount);
            w.writeCString(suffixed(after, "buffer", "[out]"), buffer, count);
        },
        [&] { m_wrapped->appliOutput(streamId, count, actualCount, buffer); });
}

uint32_t SKIVCallbackLogger::appliClose(uint32_t streamID) {
    SKIV2LoggerXmlGenRun& w = m_proxy->writer();
    return logged(
        kAppliClose, "SKIVCallbackObj.appliClose", true,
        [&](bool after, const uint32_t* result) {
            w.writeUnsigned(suffixed(after, "streamID", "[in]"), streamID);
            if (after) w.writeUnsigned("return", *result);
        },
        [&] { return m_wrapped->appliClose(streamID); });
}

void SKIVCallbackLogger::doString(const char* stringArg) {
    SKIV2LoggerXmlGenRun& w = m_proxy->writer();
    logged(
        kDoString, "SKIVCallbackObj.doString", true,
        [&](bool after, const int*) {
            w.writeCString(suffixed(after, "stringArg", "[in]"), stringArg);
        },
        [&] { m_wrapped->doString(stringArg); });
}

void SKIVCallbackLogger::modeChange(uint32_t newMode, uint32_t bptNumber) {
    SKIV2LoggerXmlGenRun& w = m_proxy->writer();
    logged(
        kModeChange, "SKIVCallbackObj.modeChange", true,
        [&](bool after, const int*) {
            w.writeExecModeNumber(suffixed(after, "newMode", "[in]"), newMode);
            w.writeUnsigned(suffixed(after, "bptNumber", "[in]"), bptNumber);
        },
        [&] { m_wrapped->modeChange(newMode, bptNumber); });
}

void SKIVCallbackLogger::reset(uint32_t resetLevel) {
    SKIV2LoggerXmlGenRun& w = m_proxy->writer();
    logged(
        kReset, "SKIVCallbackObj.reset", true,
        [&](bool after, const int*) {
            w.writeUnsigned(suffixed(after, "resetLevel", "[in]"), resetLevel);
        },
        [&] { m_wrapped->reset(resetLevel); });
}

void SKIVCallbackLogger::cycleTick() {
    logged(
        kCycleTick, "SKIVCallbackObj.cycleTick", false, [](bool, const int*) {},
        [&] { m_wrapped->cycleTick(); });
}

void SKIVCallbackLogger::killInterface() {
    logged(
        kKillInterface, "SKIVCallbackObj.killInterface", false, [](bool, const int*) {},
        [&] { m_wrapped->killInterface(); });
}

uint32_t SKIVCallbackLogger::bypass(uint32_t commandLength, const char* command,
                                    uint32_t maxResponseLength, char* response) {
    SKIV2LoggerXmlGenRun& w = m_proxy->writer();
    return logged(
        kBypass, "SKIVCallbackObj.bypass", true,
        [&](bool after, const uint32_t* result) {
            w.writeUnsigned(suffixed(after, "commandLength", "[in]"), commandLength);
            w.writeCString(suffixed(after, "command", "[in]"), command, commandLength);
            w.writeUnsigned(suffixed(after, "maxResponseLength", "[in]"), maxResponseLength);
            w.writeCString(suffixed(after, "response", "[out]"), response, maxResponseLength);
            if (after) w.writeUnsigned("return", *result);
        },
        [&] { return m_wrapped->bypass(commandLength, command, maxResponseLength, response); });
}

uint32_t SKIVCallbackLogger::lookupSymbol(uint32_t symbolLength, const char* symbol,
                                          uint32_t maxResponseLength, char* response) {
    SKIV2LoggerXmlGenRun& w = m_proxy->writer();
    return logged(
        kLookupSymbol, "SKIVCallbackObj.lookupSymbol", true,
        [&](bool after, const uint32_t* result) {
            w.writeUnsigned(suffixed(after, "symbolLength", "[in]"), symbolLength);
            w.writeCString(suffixed(after, "symbol", "[in]"), symbol, symbolLength);
            w.writeUnsigned(suffixed(after, "maxResponseLength", "[in]"), maxResponseLength);
            w.writeCString(suffixed(after, "response", "[out]"), response, maxResponseLength);
            if (after) w.writeUnsigned("return", *result);
        },
        [&] { return m_wrapped->lookupSymbol(symbolLength, symbol, maxResponseLength, response); });
}

void SKIVCallbackLogger::refresh(uint32_t refreshReason) {
    SKIV2LoggerXmlGenRun& w = m_proxy->writer();
    logged(
        kRefresh, "SKIVCallbackObj.refresh", true,
        [&](bool after, const int*) {
            w.writeUnsigned(suffixed(after, "refreshReason", "[in]"), refreshReason);
        },
        [&] { m_wrapped->refresh(refreshReason); });
}

void SKIVCallbackLogger::setLogAllCallbacks(bool on) {
    for (unsigned id = 0; id < SKIVLogger::kCallbackMethods; ++id)
        m_proxy->setLogCallbackFlag(id, on);
}
void SKIVCallbackLogger::setLogApplicationCallbacks(bool on) {
    for (unsigned id : {kAppliOpen, kAppliInput, kAppliOutput, kAppliClose, kDoString})
        m_proxy->setLogCallbackFlag(id, on);
}
void SKIVCallbackLogger::setLogExecutionCallbacks(bool on) {
    for (unsigned id : {kModeChange, kReset, kCycleTick, kKillInterface})
        m_proxy->setLogCallbackFlag(id, on);
}
void SKIVCallbackLogger::setLogQueryCallbacks(bool on) {
    for (unsigned id : {kBypass, kLookupSymbol}) m_proxy->setLogCallbackFlag(id, on);
}
void SKIVCallbackLogger::setLogCallback(unsigned id, bool on) {
    m_proxy->setLogCallbackFlag(id, on);
}

// --- Disassembler logger ---

std::string SKIVDisassemblerLogger::disassemblerTypeText(uint32_t value) {
    static const char* const names[] = {
        "SKIV_DISASSEMBLER_TYPE_STANDARD", "SKIV_DISASSEMBLER_TYPE_STANDARD",
        "SKIV_DISASSEMBLER_TYPE_SOURCELEVEL", "SKIV_DISASSEMBLER_TYPE_INTERPRETER"};
    if (value < 4) return names[value];
    char text[64];
    snprintf(text, sizeof text, "Invalid disassembler type: 0x%x\n", value);
    return text;
}

std::string SKIVDisassemblerLogger::disassemblerStatusText(uint32_t value) {
    static const char* const names[] = {
        "SKIV_DISASSEMBLER_STATUS_OK", "SKIV_DISASSEMBLER_STATUS_NO_INSTRUCTION",
        "SKIV_DISASSEMBLER_STATUS_ILLEGAL_ADDRESS", "SKIV_DISASSEMBLER_STATUS_ERROR"};
    if (value < 4) return names[value];
    char text[64];
    snprintf(text, sizeof text, "Invalid disassembler status value: 0x%x\n", value);
    return text;
}

std::string SKIVDisassemblerLogger::instructionTypeText(uint32_t value) {
    static const char* const names[] = {"SKIV_DISASSEMBLER_INSTRUCTION_TYPE_NOCALL",
                                        "SKIV_DISASSEMBLER_INSTRUCTION_TYPE_CALL"};
    if (value < 2) return names[value];
    char text[64];
    snprintf(text, sizeof text, "Invalid disassembler instruction type: 0x%x", value);
    return text;
}

// whole: the record is written only when due, decided once before anything is written.
template <class Items, class Call>
auto SKIVDisassemblerLogger::logged(unsigned id, const char* name, bool whole, Items&& items,
                                    Call&& call) {
    SKIV2LoggerXmlGenRun& w = m_proxy->writer();
    const uint64_t address = reinterpret_cast<uintptr_t>(m_wrapped);
    bool record = true;
    uint32_t n = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(m_proxy->lock());
        if (whole)
            record = m_proxy->logDisassembler(id) && m_proxy->isInCallWindow(w.getCallNumber() + 1);
        if (record) {
            w.beginCall(name);
            w.nextCallNumber();
            w.writeCallStartWithThread(name, address);
            n = w.getCallNumber();
            if (m_proxy->logDisassembler(id) && m_proxy->isInCallWindow(n) &&
                m_proxy->isLoggingParameters()) {
                w.writeTag("in_params", true, true);
                items(false, nullptr);
                w.writeTag("in_params", false, true);
            }
            w.writeProvisionalClosing(false, name);
        }
    }
    auto result = hold(call);
    std::lock_guard<std::recursive_mutex> lock(m_proxy->lock());
    if (record) {
        std::string closing = w.resumeCall(n, name);
        if (m_proxy->logDisassembler(id) && m_proxy->isInCallWindow(n)) items(true, &result);
        w.writeTag(closing, false, true);
        w.writeProvisionalClosing(true, "");
    }
    return result;
}

CAInterface* SKIVDisassemblerLogger::ObtainInterface(if_name_t name, if_rev_t minRevision,
                                                     if_rev_t* revisionOut) {
    SKIV2LoggerXmlGenRun& w = m_proxy->writer();
    return logged(
        kDisassemblerObtain, "SKIV.CAInterface.ObtainInterface", false,
        [&](bool, CAInterface* const*) {
            w.writeString("ifName", name ? name : "");
            w.writeUnsigned("minRev", minRevision);
            w.writeOptionalUnsigned("actualRev", revisionOut);
        },
        [&] { return m_wrapped->ObtainInterface(name, minRevision, revisionOut); });
}

uint32_t SKIVDisassemblerLogger::GetType() {
    SKIV2LoggerXmlGenRun& w = m_proxy->writer();
    return logged(
        kGetType, "SKIVDisassembler.GetType", false,
        [&](bool after, const uint32_t* result) {
            if (after) w.writeString("return", disassemblerTypeText(*result));
        },
        [&] { return m_wrapped->GetType(); });
}

uint32_t SKIVDisassemblerLogger::GetModeCount() {
    SKIV2LoggerXmlGenRun& w = m_proxy->writer();
    return logged(
        kGetModeCount, "SKIVDisassembler.GetModeCount", false,
        [&](bool after, const uint32_t* result) {
            if (after) w.writeUnsigned("return", *result);
        },
        [&] { return m_wrapped->GetModeCount(); });
}

void SKIVDisassemblerLogger::GetModeNames(SKIVDisassemblerCB* callback) {
    SKIV2LoggerXmlGenRun& w = m_proxy->writer();
    {
        std::lock_guard<std::recursive_mutex> lock(m_proxy->lock());
        m_callback = callback;
    }
    logged(
        kGetModeNames, "SKIVDisassembler.GetModeNames", false,
        [&](bool after, const int*) {
            w.writePointer(suffixed(after, "callback", "[out]"), callback);
        },
        [&] { m_wrapped->GetModeNames(static_cast<SKIVDisassemblerCB*>(this)); });
}

uint32_t SKIVDisassemblerLogger::GetCurrentMode() {
    SKIV2LoggerXmlGenRun& w = m_proxy->writer();
    return logged(
        kGetCurrentMode, "SKIVDisassembler.GetCurrentMode", false,
        [&](bool after, const uint32_t* result) {
            if (after) w.writeUnsigned("return", *result);
        },
        [&] { return m_wrapped->GetCurrentMode(); });
}

SKIVReturn_t SKIVDisassemblerLogger::GetSourceReferenceForAddress(SKIVDisassemblerCB* callback,
                                                                  SKIVLocation_t address) {
    SKIV2LoggerXmlGenRun& w = m_proxy->writer();
    {
        std::lock_guard<std::recursive_mutex> lock(m_proxy->lock());
        m_callback = callback;
    }
    return logged(
        kGetSourceReferenceForAddress, "SKIVDisassembler.GetSourceReferenceForAddress", false,
        [&](bool after, const SKIVReturn_t* result) {
            w.writePointer(suffixed(after, "callback", "[in]"), callback);
            w.writeAddress(suffixed(after, "address", "[out]"), address);
            if (after) w.writeString("return", disassemblerStatusText(*result));
        },
        [&] {
            return m_wrapped->GetSourceReferenceForAddress(static_cast<SKIVDisassemblerCB*>(this),
                                                           address);
        });
}

SKIVReturn_t SKIVDisassemblerLogger::GetAddressForSourceReference(const char* sourceFile,
                                                                  uint32_t sourceLine,
                                                                  SKIVLocation_t* address) {
    SKIV2LoggerXmlGenRun& w = m_proxy->writer();
    return logged(
        kGetAddressForSourceReference, "SKIVDisassembler.GetAddressForSourceReference", false,
        [&](bool after, const SKIVReturn_t* result) {
            w.writeCString(suffixed(after, "sourceFile", "[in]"), sourceFile);
            w.writeUnsigned(suffixed(after, "sourceLine", "[in]"), sourceLine);
            if (address)
                w.writeAddress(suffixed(after, "address", "[out]"), *address);
            else
                w.writeNull(suffixed(after, "address", "[out]"));
            if (after) w.writeString("return", disassemblerStatusText(*result));
        },
        [&] { return m_wrapped->GetAddressForSourceReference(sourceFile, sourceLine, address); });
}

SKIVReturn_t SKIVDisassemblerLogger::GetDisassembly(SKIVDisassemblerCB* callback,
                                                    SKIVLocation_t address,
                                                    SKIVLocation_t* nextAddr, uint32_t mode,
                                                    uint32_t desiredCount) {
    SKIV2LoggerXmlGenRun& w = m_proxy->writer();
    {
        std::lock_guard<std::recursive_mutex> lock(m_proxy->lock());
        m_callback = callback;
    }
    return logged(
        kGetDisassembly, "SKIVDisassembler.GetDisassembly", true,
        [&](bool after, const SKIVReturn_t* result) {
            w.writePointer(suffixed(after, "callback", "[in]"), callback);
            w.writeAddress(suffixed(after, "address", "[in]"), address);
            if (nextAddr)
                w.writeAddress(suffixed(after, "nextAddr", "[out]"), *nextAddr);
            else
                w.writeNull(suffixed(after, "nextAddr", "[out]"));
            w.writeUnsigned(suffixed(after, "mode", "[in]"), mode);
            w.writeUnsigned(suffixed(after, "desiredCount", "[in]"), desiredCount);
            if (after) w.writeString("return", disassemblerStatusText(*result));
        },
        [&] {
            return m_wrapped->GetDisassembly(static_cast<SKIVDisassemblerCB*>(this), address,
                                             nextAddr, mode, desiredCount);
        });
}

SKIVReturn_t SKIVDisassemblerLogger::GetInstructionType(SKIVLocation_t address,
                                                        uint32_t* insn_type) {
    SKIV2LoggerXmlGenRun& w = m_proxy->writer();
    return logged(
        kGetInstructionType, "SKIVDisassembler.GetInstructionType", false,
        [&](bool after, const SKIVReturn_t* result) {
            w.writeAddress(suffixed(after, "address", "[in]"), address);
            if (insn_type)
                w.writeString(suffixed(after, "insn_type", "[out]"),
                              instructionTypeText(*insn_type));
            else
                w.writeNull(suffixed(after, "insn_type", "[out]"));
            if (after) w.writeString("return", disassemblerStatusText(*result));
        },
        [&] { return m_wrapped->GetInstructionType(address, insn_type); });
}

// Results with no callback stored are logged and dropped.
void SKIVDisassemblerLogger::ReceiveModeName(uint32_t mode, const char* modename) {
    SKIV2LoggerXmlGenRun& w = m_proxy->writer();
    logged(
        kReceiveModeName, "SKIVDisassemblerCB.ReceiveModeName", false,
        [&](bool after, const int*) {
            w.writeUnsigned(suffixed(after, "mode", "[in]"), mode);
            w.writeCString(suffixed(after, "modename", "[out]"), modename);
        },
        [&] {
            if (SKIVDisassemblerCB* to = m_callback.load()) to->ReceiveModeName(mode, modename);
        });
}

void SKIVDisassemblerLogger::ReceiveSourceReference(SKIVLocation_t addr, const char* sourceFile,
                                                    uint32_t sourceLine) {
    SKIV2LoggerXmlGenRun& w = m_proxy->writer();
    logged(
        kReceiveSourceReference, "SKIVDisassemblerCB.ReceiveSourceReference", false,
        [&](bool after, const int*) {
            w.writeAddress(suffixed(after, "addr", "[in]"), addr);
            w.writeCString(suffixed(after, "sourceFile", "[out]"), sourceFile);
            w.writeUnsigned(suffixed(after, "sourceLine", "[in]"), sourceLine);
        },
        [&] {
            if (SKIVDisassemblerCB* to = m_callback.load())
                to->ReceiveSourceReference(addr, sourceFile, sourceLine);
        });
}

void SKIVDisassemblerLogger::ReceiveDisassembly(SKIVLocation_t addr, const char* opcodes,
                                                const char* disassembly) {
    SKIV2LoggerXmlGenRun& w = m_proxy->writer();
    logged(
        kReceiveDisassembly, "SKIVDisassemblerCB.ReceiveDisassembly", true,
        [&](bool after, const int*) {
            w.writeAddress(suffixed(after, "addr", "[in]"), addr);
            w.writeCString(suffixed(after, "opcodes", "[out]"), opcodes);
            w.writeCString(suffixed(after, "disassembly", "[out]"), disassembly);
        },
        [&] {
            if (SKIVDisassemblerCB* to = m_callback.load())
                to->ReceiveDisassembly(addr, opcodes, disassembly);
        });
}

void SKIVDisassemblerLogger::setLogAllDisassemblerCalls(bool on) {
    for (unsigned id = 0; id < SKIVLogger::kDisassemblerMethods; ++id)
        m_proxy->setLogDisassemblerFlag(id, on);
}
void SKIVDisassemblerLogger::setLogDisassemblerCall(unsigned id, bool on) {
    m_proxy->setLogDisassemblerFlag(id, on);
}

}  // namespace SKIV2Logger

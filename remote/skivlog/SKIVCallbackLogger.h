// The loggers the proxy hands over in place of a debugger's callback object and of a target's
// disassembler: each call is recorded in the proxy's log, under its lock and numbering, and
// passed on unchanged.
#pragma once

#include <atomic>
#include <cstdint>

#include "framework/skiv/SKIVCallbackRegistrations.h"
#include "host/SKIV.h"

namespace SKIV2Logger {

class SKIVLogger;

// Also a tq::SKIVCallbackRegistrations, so that a target's debug base that holds it drops the
// registration when the logger goes with its proxy.
class SKIVCallbackLogger : public ksnapi::SKIVCallbackObj, public tq::SKIVCallbackRegistrations {
  public:
    SKIVCallbackLogger(SKIVLogger* proxy, ksnapi::SKIVCallbackObj* wrapped)
        : m_proxy(proxy), m_wrapped(wrapped) {}
    ~SKIVCallbackLogger() override { withdrawAll(); }

    ksnapi::SKIVCallbackObj* wrapped() const { return m_wrapped; }

    ksnapi::CAInterface* ObtainInterface(ksnapi::if_name_t name, ksnapi::if_rev_t minRevision,
                                         ksnapi::if_rev_t* revisionOut) override;
    uint32_t appliOpen(const char* sFileName, const char* mode) override;
    void appliInput(uint32_t streamId, uint32_t count, uint32_t* actualCount,
                    char* buffer) override;
    void appliOutput(uint32_t streamId, uint32_t count, uint32_t* actualCount,
                     const char* buffer) override;
    uint32_t appliClose(uint32_t streamID) override;
    void doString(const char* stringArg) override;
    void modeChange(uint32_t newMode, uint32_t bptNumber) override;
    void reset(uint32_t resetLevel) override;
    void cycleTick() override;
    void killInterface() override;
    uint32_t bypass(uint32_t commandLength, const char* command, uint32_t maxResponseLength,
                    char* response) override;
    uint32_t lookupSymbol(uint32_t symbolLength, const char* symbol, uint32_t maxResponseLength,
                          char* response) override;
    void refresh(uint32_t refreshReason) override;

    // Switches of the proxy's callback flags.
    void setLogAllCallbacks(bool on);
    void setLogApplicationCallbacks(bool on);
    void setLogExecutionCallbacks(bool on);
    void setLogQueryCallbacks(bool on);
    void setLogCallback(unsigned id, bool on);

  private:
    template <class Items, class Call>
    auto logged(unsigned id, const char* name, bool hasItems, Items&& items, Call&& call);

    SKIVLogger* m_proxy;
    ksnapi::SKIVCallbackObj* m_wrapped;
};

// Both the disassembler handed to the debugger and the callback the target's disassembler
// reports into; results are relayed to the debugger's callback stored last.
class SKIVDisassemblerLogger : public ksnapi::SKIVDisassembler, public ksnapi::SKIVDisassemblerCB {
  public:
    SKIVDisassemblerLogger(ksnapi::SKIVDisassembler* wrapped, SKIVLogger* proxy)
        : m_wrapped(wrapped), m_proxy(proxy) {}
    ~SKIVDisassemblerLogger() override = default;

    ksnapi::CAInterface* ObtainInterface(ksnapi::if_name_t name, ksnapi::if_rev_t minRevision,
                                         ksnapi::if_rev_t* revisionOut) override;
    uint32_t GetType() override;
    uint32_t GetModeCount() override;
    void GetModeNames(ksnapi::SKIVDisassemblerCB* callback) override;
    uint32_t GetCurrentMode() override;
    ksnapi::SKIVReturn_t GetSourceReferenceForAddress(ksnapi::SKIVDisassemblerCB* callback,
                                                      ksnapi::SKIVLocation_t address) override;
    ksnapi::SKIVReturn_t GetAddressForSourceReference(const char* sourceFile, uint32_t sourceLine,
                                                      ksnapi::SKIVLocation_t* address) override;
    ksnapi::SKIVReturn_t GetDisassembly(ksnapi::SKIVDisassemblerCB* callback,
                                        ksnapi::SKIVLocation_t address,
                                        ksnapi::SKIVLocation_t* nextAddr, uint32_t mode,
                                        uint32_t desiredCount) override;
    ksnapi::SKIVReturn_t GetInstructionType(ksnapi::SKIVLocation_t address,
                                            uint32_t* insn_type) override;
    void ReceiveModeName(uint32_t mode, const char* modename) override;
    void ReceiveSourceReference(ksnapi::SKIVLocation_t addr, const char* sourceFile,
                                uint32_t sourceLine) override;
    void ReceiveDisassembly(ksnapi::SKIVLocation_t addr, const char* opcodes,
                            const char* disassembly) override;

    void setLogAllDisassemblerCalls(bool on);
    void setLogDisassemblerCall(unsigned id, bool on);

    // The enumeration texts of this logger's items.
    static std::string disassemblerTypeText(uint32_t value);
    static std::string disassemblerStatusText(uint32_t value);
    static std::string instructionTypeText(uint32_t value);

  private:
    template <class Items, class Call>
    auto logged(unsigned id, const char* name, bool whole, Items&& items, Call&& call);

    ksnapi::SKIVDisassembler* m_wrapped;
    SKIVLogger* m_proxy;
    // Set by the calls that take a callback, read while the target delivers results outside
    // the proxy's lock, possibly while another thread stores its own.
    std::atomic<ksnapi::SKIVDisassemblerCB*> m_callback{nullptr};
};

}  // namespace SKIV2Logger

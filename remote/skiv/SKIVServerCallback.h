// One client's callback registration on a SKIV server: the target callbacks and the profiling
// callbacks the server passes on become callback packets on the client's channel; those that
// return data wait for the client's reply and decode it.
//
// Threads: called inside the server's fan-out, under the server lock, on the thread that raised
// the callback. Flag 1 and the name change on the receiver thread under the same lock.
#pragma once

#include <cstdint>
#include <string>

#include "framework/skiv/SKIVProfilingCallbacks.h"
#include "host/SKIV.h"
#include "remote/skiv/SKIVClientLink.h"

namespace ksnapi {

class SKIVServerCallback : public SKIVCallbackObj, public SKIVProfilingCallbacks {
  public:
    static constexpr size_t kEnableCount = 16;

    // enable: 16 bytes, one per callback code. A client of version 0x70000 or below gets
    // application input requests only once it accepted application input (flag 1 cleared).
    SKIVServerCallback(const SKIVWireMarshaller& marshaller, IChannel* channel, ICallSender* sender,
                       const uint8_t* enable);

    CAInterface* ObtainInterface(if_name_t, if_rev_t, if_rev_t*) override { return nullptr; }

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
    // Sent whatever the flags say; the channel is disconnected right after.
    void killInterface() override;
    uint32_t bypass(uint32_t commandLength, const char* command, uint32_t maxResponseLength,
                    char* response) override;
    uint32_t lookupSymbol(uint32_t symbolLength, const char* symbol, uint32_t maxResponseLength,
                          char* response) override;
    // Below 0x70000 a client receives a mode change to stop (0, 0) instead.
    void refresh(uint32_t refreshReason) override;

    void profileResourceAccess(const char* name, uint32_t value) override;
    void profileRegisterHazard(const SKIVRegisterHazard_t* hazard) override;

    IChannel* getChannel() const { return m_link.channel(); }
    uint32_t getVersion() const { return m_version; }
    bool isEnabled(uint32_t code) const { return code < kEnableCount && m_enable[code]; }
    void setEnabled(uint32_t code, bool on) {
        if (code < kEnableCount) m_enable[code] = on ? 1 : 0;
    }
    const std::string& getName() const { return m_name; }
    void setName(const std::string& name) { m_name = name; }

  private:
    SKIVClientLink m_link;
    uint32_t m_version;
    const SKIVWireMarshaller& m_marshaller;
    uint8_t m_enable[kEnableCount];
    std::string m_name;
};

}  // namespace ksnapi

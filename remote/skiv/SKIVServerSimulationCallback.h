// One client's simulation-callback registration: messages, the shutdown request and the end of
// the simulation become callback packets on the client's channel, each as its enable byte says.
#pragma once

#include <cstdint>

#include "remote/skiv/SKIVClientLink.h"
#include "runtime/engine/SKIVSimulation.h"

namespace ksnapi {

class SKIVServerSimulationCallback : public SKIVSimulationCallback {
  public:
    // enable: 3 bytes (simMessage, simShutdown, simKilled).
    SKIVServerSimulationCallback(const SKIVWireMarshaller& marshaller, IChannel* channel,
                                 ICallSender* sender, uint64_t handle, const uint8_t* enable);

    CAInterface* ObtainInterface(if_name_t, if_rev_t, if_rev_t*) override { return nullptr; }
    void simMessage(const char* message) override;
    void simShutdown() override;
    void simKilled() override;

    IChannel* getChannel() const { return m_channel; }
    uint64_t getHandle() const { return m_handle; }

  private:
    const SKIVWireMarshaller& m_marshaller;
    IChannel* m_channel;
    SKIVClientLink m_link;
    uint64_t m_handle;
    uint8_t m_enable[3];
};

}  // namespace ksnapi

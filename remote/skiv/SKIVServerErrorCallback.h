// One client's error-callback registration: the simulation's errors become callback packets on
// the client's channel, carrying the client's own handle of its error-callback object.
#pragma once

#include <cstdint>

#include "remote/skiv/SKIVClientLink.h"
#include "runtime/engine/SKIVSimulation.h"

namespace ksnapi {

class SKIVServerErrorCallback : public SKIVErrorCallback {
  public:
    SKIVServerErrorCallback(const SKIVWireMarshaller& marshaller, IChannel* channel,
                            ICallSender* sender, uint64_t handle);

    CAInterface* ObtainInterface(if_name_t, if_rev_t, if_rev_t*) override { return nullptr; }
    // Always sent.
    void Error(uint32_t first, uint32_t second, uint32_t third, const char* message) override;

    IChannel* getChannel() const { return m_channel; }
    uint64_t getHandle() const { return m_handle; }

  private:
    const SKIVWireMarshaller& m_marshaller;
    IChannel* m_channel;
    SKIVClientLink m_link;
    uint64_t m_handle;
};

}  // namespace ksnapi

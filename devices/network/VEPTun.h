// The network tap back end: the guest's ethernet bridged to a tap interface of the host.
// interfaceName names an existing tap interface (made beforehand, e.g. with `ip tuntap add`);
// open attaches to it through /dev/net/tun. The back-end thread waits in poll for a frame or
// for the wake descriptor, so a stop returns at once; guest frames are written before
// sendFrame returns.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "devices/network/VEPBackend.h"

namespace smsc {

class VEPTun : public VEPBackend {
  public:
    static constexpr uint32_t kReadBytes = 65568;
    static constexpr const char* kDevicePath = "/dev/net/tun";

    VEPTun(tq::SimulationContext* context, HostBridgeComponent* owner, std::string interfaceName,
           VirtualEthernetPort* port, uint32_t offload);
    ~VEPTun() override;

    // Always true: a frame the interface cannot take now is lost, as on a busy wire.
    bool sendFrame(const uint8_t* data, uint64_t length, uint32_t* written) override;
    void runOnce() override;
    void wake() override;
    // False, silently, when the name is no interface; with an error when it is no tap.
    bool open() override;
    // The tap keeps no offload settings: the word stays 0.
    bool setOffload(uint32_t value) override;

    const std::string& name() const { return interfaceName; }

  private:
    void closeDevice();

    std::string interfaceName;
    int device = -1;
    int wakeEvent = -1;
    std::unique_ptr<uint8_t[]> readBuffer;
};

}  // namespace smsc

// The host bridge's user-mode network back end: the guest gets a private IPv4 subnet with a
// gateway, a DHCP server, a DNS relay and address translation onto ordinary host sockets. The
// guest's frames go through guestRing to the back-end thread, where the stack
// (UserNetProxy::Stack) handles them and the world (UserNetWorld) waits on the host sockets.
//
// sendFrame, open, prepare, wake, the state queries and the destructor run on the simulation
// thread; runOnce, and with it the world and the stack, on the back-end thread. guestRing is
// the only thing both touch while the thread runs; world and stack are made, configured and
// destroyed only while it is stopped.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "devices/network/FrameRing.h"
#include "devices/network/VEPBackend.h"
#include "devices/network/usernet/Stack.h"
#include "devices/network/usernet/UserNetConfig.h"
#include "devices/network/usernet/UserNetWorld.h"

namespace smsc {

class UserNet : public VEPBackend {
  public:
    static constexpr uint64_t kLargestFrame = 65568;
    // Warnings waiting for the simulation thread; later ones are dropped.
    static constexpr size_t kQueuedWarnings = 16;

    UserNet(tq::SimulationContext* context, HostBridgeComponent* owner, std::string subnet,
            std::string ports, std::string options, VirtualEthernetPort* port, uint32_t offload);
    ~UserNet() override;

    bool sendFrame(const uint8_t* data, uint64_t length, uint32_t* written) override;
    void runOnce() override;
    void prepare() override;
    void wake() override;
    bool open() override;
    std::string listeningPorts() const override { return getActualPorts(); }

    std::string getActualPorts() const { return actualPorts; }
    // Where the host's DNS servers and search list are read at each start.
    void setResolverFile(const std::string& path) { resolverFile = path; }
    const std::vector<std::string>& options() const { return optionList; }

    // Simulation thread, the thread stopped: what the stack and world are now (tests).
    UserNetProxy::Stack* stack() const { return stack_.get(); }
    UserNetWorld* world() const { return world_.get(); }

    // Simulation thread.
    void report(int level, const std::string& text);
    // Back-end thread: shown on the simulation thread soon after.
    void queueWarning(const std::string& text);

  protected:
    void simulationWork() override;

  private:
    void configure();
    void forwardPorts(uint32_t network);

    FrameRing guestRing;
    std::unique_ptr<UserNetWorld> world_;
    std::unique_ptr<UserNetProxy::Stack> stack_;
    int wakeEvent = -1;
    std::string subnetSpecifier;
    std::string portSpecifier;
    std::string actualPorts;
    std::vector<std::string> optionList;
    std::string resolverFile = usernet::kResolverFile;

    std::mutex warningsLock;
    std::vector<std::string> warnings;
};

}  // namespace smsc

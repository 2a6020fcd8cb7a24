// The controller on the bus bench with the real host bridge in user-mode networking: the
// controller's reset starts the back end, guest frames go in through the controller's
// registers and the answers are read from packet memory. Also a UDP echo server on
// 127.0.0.1 that the test starts on a port of the host's choosing.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "devices/network/HostBridge.h"
#include "devices/network/usernet/UserNet.h"
#include "tests/ethernet/EthernetBench.h"
#include "tests/usernet/Frames.h"

namespace usernetrig {

using frames::Bytes;

struct BridgeSettings {
    std::string subnet;  // empty: the parameter is left out
    std::string ports;
    std::string options = "net.host_loopback=on";
    std::string resolverFile;  // empty: one with no servers
};

struct UserNetRig {
    explicit UserNetRig(const BridgeSettings& settings = BridgeSettings());
    ~UserNetRig();

    smsc::UserNet* backend() const;
    frames::Mac guestMac() const;
    // Resets the controller, which restarts the back end.
    void restart() { rig.reset(); }
    void transmit(const Bytes& frame);
    // Runs the simulation's queue until a frame that `match` accepts lands in packet memory
    // (frames it refuses are consumed); empty after `limit`.
    Bytes await(const std::function<bool(const Bytes&)>& match,
                std::chrono::milliseconds limit = std::chrono::seconds(5));
    // Every frame that lands within `window`.
    std::vector<Bytes> collect(std::chrono::milliseconds window);
    // An ARP request for the gateway from the guest at `ip`, and its answer awaited.
    bool announce(const std::string& ip = "172.20.51.1");

    ethbench::Rig rig;
    std::unique_ptr<smsc::HostBridgeComponent> bridge;
    std::string resolverPath;
};

// Sends every datagram back to its sender from 127.0.0.1:<port>.
class UdpEcho {
  public:
    UdpEcho();
    ~UdpEcho();
    uint16_t port() const { return bound; }
    // Datagrams received so far and the length of the last one.
    int received() const { return count.load(); }
    size_t lastLength() const { return last.load(); }
    uint16_t lastPeerPort() const { return peerPort.load(); }

  private:
    void run();
    int handle = -1;
    int stopper = -1;
    uint16_t bound = 0;
    std::atomic<int> count{0};
    std::atomic<size_t> last{0};
    std::atomic<uint16_t> peerPort{0};
    std::thread thread;
};

// Holds 127.0.0.1 TCP ports [first, first + count) bound and listening; 0 when no such run of
// free ports was found (the port after the run is free when it was made).
class HeldPorts {
  public:
    explicit HeldPorts(int count);
    ~HeldPorts();
    uint16_t first() const { return base; }

  private:
    std::vector<int> handles;
    uint16_t base = 0;
};

}  // namespace usernetrig

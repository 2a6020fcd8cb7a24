// The host side of the host bridge: one back-end thread that repeats the back end's pass
// (runOnce) until told to stop, and the hand-back of host frames to the guest through a
// FrameRing and an asynchronous signal whose callback, on the simulation thread, delivers
// every queued frame through the bridge's "eth" port ("sendToMaster").
//
// start, stop, deliverFrames and the destructor run on the simulation thread; runOnce and
// postToSimulation on the back-end thread. A derived back end stops the thread in its own
// destructor, before its members go.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "devices/network/FrameRing.h"
#include "framework/glue/PortAdaptors.h"
#include "framework/tq/port/AsyncSignal.h"

namespace tq {
class SimulationContext;
}

namespace smsc {

class HostBridgeComponent;
using VirtualEthernetPort = KDR_TQB2_QXEv8M_QKT_NMS::VirtualEthernet_EA;

class VEPBackend {
  public:
    VEPBackend(tq::SimulationContext* context, HostBridgeComponent* owner,
               VirtualEthernetPort* port, uint32_t offload);
    virtual ~VEPBackend();
    VEPBackend(const VEPBackend&) = delete;
    VEPBackend& operator=(const VEPBackend&) = delete;

    // A guest frame; the bytes are the caller's for the call only. False: not taken.
    virtual bool sendFrame(const uint8_t* data, uint64_t length, uint32_t* written) = 0;
    // One pass of the back-end thread; one that waits returns when woken or stopping.
    virtual void runOnce() = 0;
    // Before each new thread.
    virtual void prepare() {}
    // Makes a waiting pass return.
    virtual void wake() {}
    virtual bool open() { return true; }
    virtual bool setOffload(uint32_t value) {
        offload = value;
        return true;
    }
    virtual uint32_t getAuxiliaryState() { return 0; }
    // MAC in the low 48 bits, first byte lowest; 0: none.
    virtual uint64_t getGuestMacAddress() { return 0; }
    // The ports the back end actually listens on, for the bridge's debug register.
    virtual std::string listeningPorts() const { return ""; }

    // Stops a running thread, prepares, starts a new one.
    void start();
    // Joins the thread and discards what it queued; nothing at all when idle.
    void stop();
    bool threadRunning() const { return thread.joinable(); }
    uint32_t getOffload() const { return offload; }

    // Back-end thread: copies the frame into the ring and raises the signal. False (the frame
    // is lost) when the ring has no room or the frame is empty.
    bool postToSimulation(const uint8_t* data, uint32_t length);
    // Simulation thread: every queued frame, those posted meanwhile included.
    void deliverFrames();

    FrameRing& frames() { return ring; }

  protected:
    // Back-end thread: has simulationWork run on the simulation thread soon.
    void signalSimulation() { async.async_control.signal(); }
    // Simulation thread, before the queued frames are delivered.
    virtual void simulationWork() {}
    bool stopping() const { return stopRequested.load(std::memory_order_acquire); }

    HostBridgeComponent* owner;
    VirtualEthernetPort* port;
    uint32_t offload;

  private:
    void passLoop();

    std::thread thread;
    tq::AsyncSignal async;
    FrameRing ring;
    std::atomic<bool> stopRequested{false};
};

}  // namespace smsc

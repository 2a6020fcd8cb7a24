// Terminals: the far end of a UART's serial port. `RawTerminal` hands the bytes the UART sends
// to a TCP client and the client's bytes to the UART, through the two rings of its `SocketIO`,
// whose thread does all socket work. It adds no protocol of its own.
//
// Threads: the four behaviours, construction, the control behaviours and destruction run on
// the simulation thread and touch only a ring and a few flags (no lock, no system call; a byte
// sent is a store into the ring and the publication of its write count). The
// CTS and lost-data flags are also used by the socket thread (a handler's connect step), so
// they are atomics.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <type_traits>

#include "devices/terminal/SocketIO.h"
#include "framework/glue/PortAdaptors.h"
#include "framework/tq/component/Component.h"

namespace terminal {

using SerialData = KDR_TQB2_QXEv8M_QKT_NMS::SerialData_EA;

// The abstract terminal component.
class Terminal : public tq::GroupComponent {
  public:
    using tq::GroupComponent::GroupComponent;
    virtual SerialData& getSerialPort() = 0;
};

class RawTerminal : public Terminal {
  public:
    static constexpr uint32_t kRingSize = 16384;
    // What dataReceive answers when nothing is waiting.
    static constexpr uint16_t kNoCharacter = 0x1000;
    // Line byte bits.
    static constexpr uint8_t kClearToSend = 1u << 1;
    static constexpr uint8_t kStartedLines = 0x0E;
    // The UART's line (bit 4) that is up while its receive register is full: the client's
    // bytes wait in the receive ring (and, once it is full, in the connection) meanwhile.
    static constexpr uint8_t kHoldInput = 1u << 4;
    static constexpr const char* kLostData =
        "%s: warning: lost data because CTS flow control was disabled (now enabling CTS flow "
        "control)";

    explicit RawTerminal(const std::string& instanceName);
    // Stops and joins the socket thread before anything it uses goes.
    ~RawTerminal() override;

    SerialData& getSerialPort() override { return serialPort; }

    // The behaviours; dataTransmit and dataReceive reach these through forwarders, so a
    // subclass's overrides receive the UART's calls.
    // A full ring never refuses a character: the oldest waiting one goes instead. Below the
    // producer's limit a character is two stores; the rest is out of line (a tail call).
    virtual void dataTransmit(uint16_t data) {
        if (socketIO.transmitRing.hasRoomBelowLimit())
            socketIO.transmitRing.putBelowLimit(static_cast<uint8_t>(data));
        else
            transmitAtLimit(data);
    }
    // Nothing while the UART holds its input.
    virtual uint16_t dataReceive();
    void signalsSet(uint8_t lines);
    // CTS is high below the producer's limit whatever the flag says; the flag and the other
    // side are looked at only at the limit.
    uint8_t signalsGet() {
        if (!socketIO.transmitRing.hasRoomBelowLimit()) return signalsGetAtLimit();
        if (!(lineSignals & kClearToSend))
            lineSignals = static_cast<uint8_t>(lineSignals | kClearToSend);
        return lineSignals;
    }

    // Switching it on after a byte was lost warns once (unless quiet). Either thread.
    void setCtsFlowControl(bool on);
    bool ctsFlowControlOn() const { return ctsFlowControl.load(std::memory_order_acquire); }
    bool hasLostData() const { return lostData.load(std::memory_order_acquire); }
    // Quiet for the terminal and its listener; before `start`.
    void setQuiet(bool on);

    SocketIO& getSocketIO() { return socketIO; }
    const SocketIO& getSocketIO() const { return socketIO; }

  protected:
    // Makes the first port search, starts the socket thread, publishes "serial" and binds init
    // and terminate. Called once, by the most derived constructor when its own set-up is
    // complete.
    void start();
    // Stops the socket thread and waits for it (a subclass whose handler the thread uses
    // calls this before the handler goes).
    void stopSocketThread();
    // A final class binds forwarders of its own type, before init: they reach its overrides
    // without a virtual call (one call fewer on the UART's path for every character).
    template <class T>
    void useForwardersOf() {
        static_assert(std::is_final_v<T>, "a further override would be missed");
        transmitForwarder = &forwardTransmit<T>;
        receiveForwarder = &forwardReceive<T>;
    }

  private:
    void transmitAtLimit(uint16_t data);
    uint8_t signalsGetAtLimit();
    void bindSerialBehaviours();
    void requestSocketStop() { socketIO.requestStop(); }
    template <class T>
    static void forwardTransmit(void* self, uint16_t data) {
        static_cast<T*>(static_cast<RawTerminal*>(self))->dataTransmit(data);
    }
    template <class T>
    static uint16_t forwardReceive(void* self) {
        return static_cast<T*>(static_cast<RawTerminal*>(self))->dataReceive();
    }

    void (*transmitForwarder)(void*, uint16_t) = &forwardTransmit<RawTerminal>;
    uint16_t (*receiveForwarder)(void*) = &forwardReceive<RawTerminal>;

    std::thread socketThread;
    uint8_t lineSignals = 0;
    SerialData serialPort;
    std::atomic<bool> ctsFlowControl{false};
    std::atomic<bool> lostData{false};
    SocketIO socketIO;
    bool quiet = false;
    bool behavioursBound = false;
};

}  // namespace terminal

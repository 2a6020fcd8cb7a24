// The network side of a terminal: a listening TCP socket on the first free port of a search, at
// most one client, and the loop of the terminal's socket thread that moves bytes between the
// client and two rings. The simulation side touches no socket: it puts bytes into
// `transmitRing` and takes them from `receiveRing`. What a connection needs beyond moving bytes
// (a protocol's negotiation) is up to the installed event handler.
//
// Threads: `run` and every handler call run on the socket thread. The handler, the start port
// and the quiet flag are set before the thread starts; so is the first port search when the
// owner makes it itself (`openListener` before the thread starts, on the owner's thread, so
// that the terminals of one platform take their ports in the order they are built). `stop`,
// the port and the connected state are atomics read across threads. A stop request also wakes
// the thread from its waits, so that it ends at once instead of at its next time-out; what the
// transmit ring still holds then goes to a connected client before the thread ends (within
// kDrainMs, for a client that does not read).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "devices/terminal/ByteRing.h"

namespace terminal {

class SocketIO {
  public:
    static constexpr const char* kListening = "%s: Listening for serial connection on port %d\n";
    static constexpr const char* kRemoteAllowed =
        "%s: remote connections are allowed: anyone who can reach port %d can use this "
        "terminal\n";
    // Set and not "0": listen on every local address instead of loopback only.
    static constexpr const char* kAllowRemoteVariable = "TARVEX_TERMINAL_ALLOW_REMOTE";
    static constexpr uint32_t kPortCandidates = 1000;
    static constexpr int kBacklog = 2;
    static constexpr uint32_t kChunk = 4096;
    static constexpr int kAcceptWaitMs = 1000;
    static constexpr long kConnectedWaitNs = 500000;
    // After a send, how long the thread gathers bytes towards a whole chunk (and watches an
    // empty ring) before it sends what there is (or waits in poll again).
    static constexpr int kGatherUs = 50;
    // How long it stays sending before it looks at the connection again.
    static constexpr int kSendingUs = 500;
    // How often it looks at the ring meanwhile.
    static constexpr int kLookUs = 4;
    // How long, once a stop is requested, the thread goes on sending what the transmit ring
    // holds (and the handler owes) to a client that takes it slowly or not at all.
    static constexpr int kDrainMs = 2000;

    class EventHandler {
      public:
        virtual ~EventHandler() = default;
        // Right after a client was accepted.
        virtual void onConnect(int clientSocket) { (void)clientSocket; }
        // Before the client socket is closed.
        virtual void onDisconnect() {}
        // How many bytes from the start of the buffer (rewritten in place if need be) to keep.
        virtual uint32_t filterReceived(uint8_t* buffer, uint32_t count) {
            (void)buffer;
            return count;
        }
        // Called only for a handler whose filtersTransmit is true (the others' bytes go from
        // the ring to the socket without a copy): sends the `count` waiting bytes, a copy in
        // `buffer` that the handler may rewrite, its own way (changed, escaped, some held back)
        // and returns how many of them are done with; the rest is offered again. Called with
        // nothing waiting while the handler owes bytes.
        virtual uint32_t transmit(int clientSocket, uint8_t* buffer, uint32_t count);
        virtual bool filtersTransmit() const { return false; }
        // True while bytes of the handler's own must reach the client before any more of the
        // ring's: the thread waits for the socket to take more and calls transmit.
        virtual bool owesBytes() const { return false; }
        // True while the handler takes no more of the client's bytes (it owes the client too
        // much already): they wait in the connection meanwhile.
        virtual bool holdsInput() const { return false; }
    };

    SocketIO(const std::string& name, uint32_t ringSize);
    // Closes no socket of the connection: the thread closes its own before it ends, and is
    // joined before this.
    ~SocketIO();
    SocketIO(const SocketIO&) = delete;
    SocketIO& operator=(const SocketIO&) = delete;

    // Null installs the default handler (which does nothing).
    void setHandler(EventHandler* handler);
    void setStartPort(uint16_t port) { startPort = port; }
    void setQuiet(bool on) { quiet = on; }
    bool isConnected() const { return connected.load(std::memory_order_acquire); }
    uint16_t getPort() const { return port.load(std::memory_order_acquire); }
    // Either thread; wakes the socket thread.
    void requestStop();
    bool stopRequested() const { return stop.load(std::memory_order_acquire); }
    // The port search: listens on the first free port from the start port on. Made by the
    // thread when nothing listens yet; the owner may make the first one before the thread starts.
    void openListener();
    // The socket thread's body.
    void run();
    // Waits up to `ms` for `fd` to be readable; false on a time-out, an error or a stop request
    // (which ends the wait at once). For handlers that wait for their client.
    bool waitReadable(int fd, int ms) const;

    ByteRing receiveRing;   // client -> simulation
    ByteRing transmitRing;  // simulation -> client

  private:
    bool tryListen(uint32_t candidate);
    void acceptPending();
    void disconnectClient();
    void pollPass();
    void receiveFromClient();
    // True when bytes left.
    bool sendToClient();
    // Sends what the simulation puts into the ring for as long as it keeps coming.
    void sendWhileSending();
    // After the stop: sends what the ring holds and the handler owes, within kDrainMs.
    void drainToClient();
    // Sleeps up to `ms`, waking early once a stop is requested.
    void pause(int ms);

    std::string name;
    EventHandler defaultHandler;
    EventHandler* handler;
    int listenSocket = -1;
    std::atomic<uint16_t> port{0};
    uint16_t startPort = 0;
    std::atomic<bool> stop{false};
    // Readable once a stop is requested (an eventfd, never read): every wait includes it.
    int wakeFd = -1;
    int clientSocket = -1;
    std::atomic<bool> connected{false};
    bool quiet = false;
    bool allowRemote = false;
    bool remoteWarned = false;
    uint8_t chunk[kChunk];
};

}  // namespace terminal

// Feeds a received byte stream to one end of an Orvi TCP connection: an adapter over one end
// of a connected socket pair, the bytes written into the other end, and the adapter driven as
// its worker would drive it until it makes no more progress.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "debug/orvi/transport/OrviRpcAdapterTcp.h"
#include "debug/orvi/transport/OrviTcpSocket.h"
#include "debug/orvi/transport/OrviTcpSocketSet.h"
#include "protocol/orvi/OrviInterface.h"
#include "protocol/orvi/OrviLogger.h"
#include "protocol/orvi/OrviMessage.h"
#include "protocol/orvi/OrviRequestContext.h"

namespace fuzzorvi {

using namespace orvi::r0master;
using namespace orvi::impl;

// Takes what the connection delivers; answers requests, so that answers are sent as well.
class Sink : public OrviConnectionInterface, public OrviInterface {
  public:
    uint64_t registerChannel(OrviInterface* receiver) override {
        adapter = receiver;
        return 3;
    }
    void unregisterChannel(uint64_t) override {}
    OrviErrorCode processAsyncMessages(bool) override {
        return E_current_thread_does_not_have_a_message_queue;
    }
    OrviInterface* getOrviInterface() override { return this; }
    OrviErrorCode orviHandleMessage(const uint64_t* m) override {
        ++delivered;
        if (adapter && getMessageKind(m) == 0xE0) {
            OrviRequestContext c(m);
            adapter->orviHandleMessage(c.setResultNull().data());
        }
        return E_ok;
    }
    void* obtainInterface(uint64_t, const std::string&) override { return nullptr; }
    OrviInterface* adapter = nullptr;
    size_t delivered = 0;
};

struct SocketPair {
    SocketPair() {
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) != 0)
            fds[0] = fds[1] = -1;
    }
    ~SocketPair() {
        if (fds[1] >= 0) ::close(fds[1]);
    }
    // Writes what fits; the rest is dropped (inputs are kept below the socket buffer).
    void write(const std::string& bytes) {
        size_t at = 0;
        while (at < bytes.size()) {
            ssize_t n = ::send(fds[1], bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
            if (n <= 0) break;
            at += size_t(n);
        }
    }
    // Reads away what the adapter sent, so that its sends never block.
    void drain() {
        char buffer[65536];
        while (::recv(fds[1], buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
        }
    }
    int fds[2];
};

// One end of a connection over a socket pair, with the logger quiet. feed() writes the input
// after the start its first byte picks out of starts, then ends the stream, as a peer that
// leaves after sending would.
struct FedConnection {
    FedConnection()
        : socket(logger(), 0, pair.fds[0], kLoopback, 1), set(logger(), 0), adapter(logger()) {}
    static const OrviLogger& logger() {
        static const OrviLogger instance("fuzz");
        static const bool quiet = [] {
            return std::freopen("/dev/null", "w", stdout) != nullptr;
        }();
        (void)quiet;
        return instance;
    }
    bool usable() const { return pair.fds[0] >= 0; }
    template <size_t N>
    void feed(const char* const (&starts)[N], const uint8_t* data, size_t size) {
        pair.write(std::string(starts[data[0] % N]) +
                   std::string(reinterpret_cast<const char*>(data + 1), size - 1));
        ::shutdown(pair.fds[1], SHUT_WR);
    }
    // Ends the adapter as its worker does when the connection goes.
    ~FedConnection() {
        adapter.setState(OrviRpcAdapterTcp::closed);
        adapter.failPendingRequests();
    }

    static constexpr uint8_t kLoopback[4] = {127, 0, 0, 1};
    SocketPair pair;
    OrviTcpSocket socket;
    OrviTcpSocketSet set;
    Sink sink;
    OrviRpcAdapterTcp adapter;
};

}  // namespace fuzzorvi

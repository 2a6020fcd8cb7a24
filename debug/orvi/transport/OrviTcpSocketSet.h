#pragma once
// Lets one thread wait until something happens on any of a list of sockets, or until another
// thread wakes it. The wake-up also tells the waiter that a sender left data in a send buffer:
// the next wait then asks for writability of that socket.
//
// The poll list is kept between waits and rebuilt only when the set changes; after a wait the
// set tells which sockets were ready, so that the owner serves only those (an idle connection
// costs one poll entry and nothing else).
#include <poll.h>

#include <cstdint>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "debug/orvi/core/OrviErrorCode.h"
#include "debug/orvi/core/OrviLogger.h"

namespace orvi {
namespace impl {

class OrviTcpSocket;

class OrviTcpSocketSet {
  public:
    static constexpr uint32_t kNoTimeLimit = ~uint32_t(0);

    // Throws OrviErrorExceptionCString (E_socket_error) when the wake-up event cannot be made.
    OrviTcpSocketSet(const r0master::OrviLogger& logger, uint32_t verbose);
    // Closes the event; never closes a socket.
    ~OrviTcpSocketSet();
    OrviTcpSocketSet(const OrviTcpSocketSet&) = delete;
    OrviTcpSocketSet& operator=(const OrviTcpSocketSet&) = delete;

    void add(OrviTcpSocket* socket);
    void remove(OrviTcpSocket* socket);
    size_t size() const;
    // E_ok (something happened or woken), E_timeout or E_socket_error.
    r0master::OrviErrorCode waitForEvent(uint32_t timeoutMs);
    // Any thread.
    void stopWaitForEvent();
    // After a wait, on the waiting thread: whether the socket had something to report (data,
    // an end, an error, room for pending data, or a connection to accept). Only compared: a
    // socket removed since may still be named.
    bool wasReady(const OrviTcpSocket* socket) const { return ready_.count(socket) != 0; }
    bool anyReady() const { return !ready_.empty(); }
    // After a wait: whether the host reported the socket hung up or failed (POLLHUP, POLLERR).
    bool wasHungUp(const OrviTcpSocket* socket) const { return hungUp_.count(socket) != 0; }
    void setVerbose(uint32_t verbose) { verbose_ = verbose; }

  private:
    mutable std::mutex listMutex_;
    std::vector<OrviTcpSocket*> sockets_;
    bool changed_ = true;
    // The waiting thread's own: the poll list (entry 0 the wake-up event, then one per socket
    // in the order of polled_) and what the last wait found ready.
    std::vector<pollfd> fds_;
    std::vector<OrviTcpSocket*> polled_;
    std::unordered_set<const OrviTcpSocket*> ready_;
    std::unordered_set<const OrviTcpSocket*> hungUp_;
    const r0master::OrviLogger& logger_;
    uint32_t verbose_;
    int wakeFd_ = -1;
};

}  // namespace impl
}  // namespace orvi

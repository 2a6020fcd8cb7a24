#pragma once
// Lets one thread wait until something happens on any of a list of sockets, or until another
// thread wakes it. The wake-up also tells the waiter that a sender left data in a send buffer:
// the next wait then asks for writability of that socket.
//
// The sockets stay registered with the host's event queue (epoll) from add to remove, and the
// host reports only the sockets that are ready. A socket tells its set when its handle or
// interest changes (from any thread); before each wait the set looks again at those sockets
// only and changes a registration only where it changed: an idle connection costs a wait
// nothing at all.
#include <sys/epoll.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "protocol/orvi/OrviErrorCode.h"
#include "protocol/orvi/OrviLogger.h"

namespace orvi {
namespace impl {

class OrviTcpSocket;
struct OrviTcpSocketChanges;

class OrviTcpSocketSet {
  public:
    static constexpr uint32_t kNoTimeLimit = ~uint32_t(0);

    // Throws OrviErrorExceptionCString (E_socket_error) when the wake-up event or the event
    // queue cannot be made.
    OrviTcpSocketSet(const r0master::OrviLogger& logger, uint32_t verbose);
    // Closes the event and the queue; never closes a socket.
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
    // The same sockets as a list, in the order the host reported them.
    const std::vector<const OrviTcpSocket*>& readySockets() const { return readyList_; }
    // After a wait: whether the host reported the socket hung up or failed.
    bool wasHungUp(const OrviTcpSocket* socket) const { return hungUp_.count(socket) != 0; }
    void setVerbose(uint32_t verbose) { verbose_ = verbose; }

  private:
    // A socket as registered: its handle and interest at the last look (fd -1: not registered).
    struct Entry {
        uint64_t key = 0;
        int fd = -1;
        uint32_t events = 0;
    };

    // Under listMutex_: reads the socket's handle and interest and brings the registration in
    // line with them.
    void refresh(OrviTcpSocket* socket, Entry& entry);

    mutable std::mutex listMutex_;
    std::unordered_map<OrviTcpSocket*, Entry> entries_;
    std::unordered_map<uint64_t, OrviTcpSocket*> byKey_;
    // Sockets changed since the last wait (its mutex is taken after listMutex_ and after a
    // socket's locks), and the waiting thread's copy.
    std::shared_ptr<OrviTcpSocketChanges> changes_;
    std::vector<OrviTcpSocket*> looking_;
    uint64_t nextKey_ = 1;  // 0 is the wake-up event
    // The waiting thread's own: the host's answers and what the last wait found ready.
    std::vector<epoll_event> events_;
    std::unordered_set<const OrviTcpSocket*> ready_;
    std::vector<const OrviTcpSocket*> readyList_;
    std::unordered_set<const OrviTcpSocket*> hungUp_;
    const r0master::OrviLogger& logger_;
    uint32_t verbose_;
    int wakeFd_ = -1;
    int queueFd_ = -1;
};

}  // namespace impl
}  // namespace orvi

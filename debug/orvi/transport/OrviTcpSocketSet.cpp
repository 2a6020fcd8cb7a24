#include "debug/orvi/transport/OrviTcpSocketSet.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "debug/orvi/transport/OrviTcpSocket.h"
#include "protocol/orvi/OrviErrorException.h"

namespace orvi {
namespace impl {

using namespace r0master;

OrviTcpSocketSet::OrviTcpSocketSet(const OrviLogger& logger, uint32_t verbose)
    : changes_(std::make_shared<OrviTcpSocketChanges>()), logger_(logger), verbose_(verbose) {
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    queueFd_ = ::epoll_create1(EPOLL_CLOEXEC);
    epoll_event wake{};
    wake.events = EPOLLIN;
    wake.data.u64 = 0;
    if (wakeFd_ < 0 || queueFd_ < 0 || ::epoll_ctl(queueFd_, EPOLL_CTL_ADD, wakeFd_, &wake) != 0) {
        if (wakeFd_ >= 0) ::close(wakeFd_);
        if (queueFd_ >= 0) ::close(queueFd_);
        throw OrviErrorExceptionCString(E_socket_error, "OrviTcpSocketSet: Error creating event.");
    }
}

OrviTcpSocketSet::~OrviTcpSocketSet() {
    {
        // Sockets still watched may outlive the set: what they note from now on goes nowhere.
        std::lock_guard<std::mutex> changes(changes_->mutex);
        changes_->open = false;
        changes_->changed.clear();
    }
    ::close(queueFd_);
    ::close(wakeFd_);
}

void OrviTcpSocketSet::add(OrviTcpSocket* socket) {
    std::lock_guard<std::mutex> guard(listMutex_);
    Entry& entry = entries_[socket];
    if (entry.key) return;
    entry.key = nextKey_++;
    byKey_[entry.key] = socket;
    socket->watch(changes_);
    // Looked at before the next wait: registered with the host there.
    changes_->note(socket);
}

void OrviTcpSocketSet::remove(OrviTcpSocket* socket) {
    std::lock_guard<std::mutex> guard(listMutex_);
    auto it = entries_.find(socket);
    if (it == entries_.end()) return;
    // Only a handle that is still the socket's own is taken out: a closed one left the queue
    // with its closing, and its number may belong to another socket by now.
    if (it->second.fd >= 0 && socket->getHandle() == it->second.fd)
        ::epoll_ctl(queueFd_, EPOLL_CTL_DEL, it->second.fd, nullptr);
    byKey_.erase(it->second.key);
    entries_.erase(it);
    // No change is noted after this; one noted before is forgotten: the set never looks at the
    // socket again.
    socket->unwatch(changes_.get());
    std::lock_guard<std::mutex> changes(changes_->mutex);
    changes_->changed.erase(std::remove(changes_->changed.begin(), changes_->changed.end(), socket),
                            changes_->changed.end());
}

size_t OrviTcpSocketSet::size() const {
    std::lock_guard<std::mutex> guard(listMutex_);
    return entries_.size();
}

void OrviTcpSocketSet::refresh(OrviTcpSocket* socket, Entry& entry) {
    const int fd = socket->getHandle();
    uint32_t want = 0;
    if (fd >= 0) {
        // Data to read, or a connection to accept when listening; not while the owner holds
        // the socket's reading back (an end or failure is reported all the same). The send
        // direction only while data waits.
        const bool listening = socket->isListening();
        if (listening || !socket->isReceivePaused()) want = EPOLLIN;
        if (!listening && socket->hasPendingSendData()) want |= EPOLLOUT;
    }
    // Every idle socket comes here on every wait: nothing more to do for one that stayed as
    // it was.
    if (fd == entry.fd && (fd < 0 || want == entry.events)) return;
    epoll_event e{};
    e.events = want;
    e.data.u64 = entry.key;
    if (fd != entry.fd) {
        // A new handle (or the first): the old one, if any, left the queue when it was closed.
        // A socket closed since the last wait is reported ready, as the host no longer can.
        if (fd < 0 && ready_.insert(socket).second) readyList_.push_back(socket);
        entry.fd = fd;
        entry.events = want;
        if (fd >= 0 && ::epoll_ctl(queueFd_, EPOLL_CTL_ADD, fd, &e) != 0 && errno == EEXIST)
            ::epoll_ctl(queueFd_, EPOLL_CTL_MOD, fd, &e);
    } else {
        entry.events = want;
        ::epoll_ctl(queueFd_, EPOLL_CTL_MOD, fd, &e);
    }
}

OrviErrorCode OrviTcpSocketSet::waitForEvent(uint32_t timeoutMs) {
    ready_.clear();
    readyList_.clear();
    hungUp_.clear();
    {
        // Under the list mutex: a socket removed by another thread is not touched after.
        std::lock_guard<std::mutex> guard(listMutex_);
        {
            // A change noted from here on is looked at before the wait after this one.
            std::lock_guard<std::mutex> changes(changes_->mutex);
            looking_.swap(changes_->changed);
        }
        for (OrviTcpSocket* socket : looking_) {
            auto it = entries_.find(socket);
            if (it != entries_.end()) refresh(socket, it->second);
        }
        looking_.clear();
        events_.resize(entries_.size() + 1);
    }
    if (verbose_ > 2)
        logger_.orviLogInfo(
            "OrviTcpSocketSet::waitForEvent(): configuring WSAWaitForMultipleEvents()\n");
    // Sockets closed since the last wait are news already: no waiting for more.
    if (!readyList_.empty()) timeoutMs = 0;
    const auto start = std::chrono::steady_clock::now();
    int n;
    for (;;) {
        int wait = -1;
        if (timeoutMs != kNoTimeLimit) {
            auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - start)
                               .count();
            wait =
                elapsed >= timeoutMs ? 0 : int(std::min<uint64_t>(timeoutMs - elapsed, 0x7FFFFFFF));
        }
        n = ::epoll_wait(queueFd_, events_.data(), int(events_.size()), wait);
        if (n >= 0 || errno != EINTR) break;
    }
    int index = -1;
    bool woken = false;
    if (n > 0) {
        std::lock_guard<std::mutex> guard(listMutex_);
        for (int i = 0; i < n; ++i) {
            // Copied out: the host's event record is packed.
            const uint64_t key = events_[i].data.u64;
            const uint32_t happened = events_[i].events;
            if (key == 0) {
                woken = true;
                continue;
            }
            // A socket removed since the events were collected is gone from the keys.
            auto it = byKey_.find(key);
            if (it == byKey_.end()) continue;
            if (ready_.insert(it->second).second) readyList_.push_back(it->second);
            if (happened & (EPOLLHUP | EPOLLERR)) hungUp_.insert(it->second);
        }
        index = woken ? 0 : 1;
    }
    if (verbose_ > 2)
        logger_.orviLogInfo(
            "OrviTcpSocketSet::waitForEvent(): WSAWaitForMultipleEvents() done. index=%d)\n",
            index);
    if (n < 0) {
        if (verbose_ > 2) logger_.orviLogInfo("OrviTcpSocketSet::waitForEvent(): E_socket_error\n");
        return E_socket_error;
    }
    if (n == 0 && readyList_.empty()) {
        if (verbose_ > 2) logger_.orviLogInfo("OrviTcpSocketSet::waitForEvent(): E_timeout\n");
        return E_timeout;
    }
    if (woken) {
        uint64_t count;
        ssize_t r = ::read(wakeFd_, &count, sizeof count);
        (void)r;
        if (verbose_ > 1)
            logger_.orviLogInfo(
                "OrviTcpSocketSet::waitForEvent(): woken up by stopWaitForEvent()\n");
    }
    return E_ok;
}

void OrviTcpSocketSet::stopWaitForEvent() {
    if (verbose_ > 1) logger_.orviLogInfo("OrviTcpSocketSet::stopWaitForEvent()\n");
    uint64_t one = 1;
    ssize_t r = ::write(wakeFd_, &one, sizeof one);
    (void)r;
}

}  // namespace impl
}  // namespace orvi

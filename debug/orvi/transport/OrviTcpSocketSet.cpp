#include "debug/orvi/transport/OrviTcpSocketSet.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "debug/orvi/core/OrviErrorException.h"
#include "debug/orvi/transport/OrviTcpSocket.h"

namespace orvi {
namespace impl {

using namespace r0master;

OrviTcpSocketSet::OrviTcpSocketSet(const OrviLogger& logger, uint32_t verbose)
    : logger_(logger), verbose_(verbose) {
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd_ < 0)
        throw OrviErrorExceptionCString(E_socket_error, "OrviTcpSocketSet: Error creating event.");
}

OrviTcpSocketSet::~OrviTcpSocketSet() {
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

void OrviTcpSocketSet::add(OrviTcpSocket* socket) {
    std::lock_guard<std::mutex> guard(listMutex_);
    if (std::find(sockets_.begin(), sockets_.end(), socket) == sockets_.end()) {
        sockets_.push_back(socket);
        changed_ = true;
    }
}

void OrviTcpSocketSet::remove(OrviTcpSocket* socket) {
    std::lock_guard<std::mutex> guard(listMutex_);
    auto it = std::find(sockets_.begin(), sockets_.end(), socket);
    if (it != sockets_.end()) {
        sockets_.erase(it);
        changed_ = true;
    }
}

size_t OrviTcpSocketSet::size() const {
    std::lock_guard<std::mutex> guard(listMutex_);
    return sockets_.size();
}

OrviErrorCode OrviTcpSocketSet::waitForEvent(uint32_t timeoutMs) {
    ready_.clear();
    hungUp_.clear();
    {
        // Under the list mutex: a socket removed by another thread is not touched after.
        std::lock_guard<std::mutex> guard(listMutex_);
        if (changed_) {
            changed_ = false;
            polled_ = sockets_;
            fds_.assign(polled_.size() + 1, pollfd{-1, 0, 0});
            fds_[0] = pollfd{wakeFd_, POLLIN, 0};
        }
        // Handles change when a socket closes; the send direction only while data waits.
        for (size_t i = 0; i < polled_.size(); ++i) {
            OrviTcpSocket* s = polled_[i];
            pollfd& p = fds_[i + 1];
            p.fd = s->getHandle();  // negative: ignored by poll
            // Data to read, or a connection to accept when listening; not while the owner holds
            // the socket's reading back (an end or failure is reported all the same).
            const bool listening = s->isListening();
            p.events = (listening || !s->isReceivePaused()) ? POLLIN : 0;
            if (p.fd >= 0 && !listening && s->hasPendingSendData()) p.events |= POLLOUT;
            p.revents = 0;
        }
    }
    fds_[0].revents = 0;
    std::vector<pollfd>& fds = fds_;
    if (verbose_ > 2)
        logger_.orviLogInfo(
            "OrviTcpSocketSet::waitForEvent(): configuring WSAWaitForMultipleEvents()\n");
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
        n = ::poll(fds.data(), fds.size(), wait);
        if (n >= 0 || errno != EINTR) break;
    }
    int index = -1;
    if (n > 0) {
        index = (fds[0].revents & POLLIN) ? 0 : 1;
        for (size_t i = 0; i < polled_.size(); ++i)
            if (fds[i + 1].fd >= 0 && fds[i + 1].revents) {
                ready_.insert(polled_[i]);
                if (fds[i + 1].revents & (POLLHUP | POLLERR)) hungUp_.insert(polled_[i]);
            }
    }
    if (verbose_ > 2)
        logger_.orviLogInfo(
            "OrviTcpSocketSet::waitForEvent(): WSAWaitForMultipleEvents() done. index=%d)\n",
            index);
    if (n < 0) {
        if (verbose_ > 2) logger_.orviLogInfo("OrviTcpSocketSet::waitForEvent(): E_socket_error\n");
        return E_socket_error;
    }
    if (n == 0) {
        if (verbose_ > 2) logger_.orviLogInfo("OrviTcpSocketSet::waitForEvent(): E_timeout\n");
        return E_timeout;
    }
    if (index == 0) {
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

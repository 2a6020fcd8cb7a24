#include "host/OwnListeners.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <mutex>
#include <set>

namespace {

std::mutex& guard() {
    static std::mutex m;
    return m;
}

// Handles, at most one entry per descriptor number.
std::set<int>& handles() {
    static std::set<int> s;
    return s;
}

}  // namespace

void OwnListeners::add(int handle) {
    if (handle < 0) return;
    std::lock_guard<std::mutex> lock(guard());
    handles().insert(handle);
}

void OwnListeners::remove(int handle) {
    std::lock_guard<std::mutex> lock(guard());
    handles().erase(handle);
}

bool OwnListeners::serves(uint32_t address, uint32_t port, bool local) {
    const bool self = ntohl(address) >> 24 == 0;
    std::lock_guard<std::mutex> lock(guard());
    for (const int h : handles()) {
        // Asked of the socket itself: a descriptor whose server closed it without a word, or
        // that now holds something else, is no listener of that port.
        int listening = 0;
        socklen_t n = sizeof listening;
        if (getsockopt(h, SOL_SOCKET, SO_ACCEPTCONN, &listening, &n) != 0 || !listening) continue;
        sockaddr_in bound{};
        n = sizeof bound;
        if (getsockname(h, reinterpret_cast<sockaddr*>(&bound), &n) != 0 ||
            bound.sin_family != AF_INET || ntohs(bound.sin_port) != port)
            continue;
        const uint32_t at = bound.sin_addr.s_addr;
        if (at == address || (local && at == htonl(INADDR_ANY)) || (self && ntohl(at) >> 24 == 127))
            return true;
    }
    return false;
}

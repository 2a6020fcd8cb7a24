// The listening sockets of this program's own servers (debug servers, terminals, forwarded
// ports), so that traffic the program relays for a simulated guest never reaches them.
//
// A server adds its socket once it listens and removes it before closing it. Any thread.
#pragma once

#include <cstdint>

class OwnListeners {
  public:
    static void add(int handle);
    static void remove(int handle);
    // True when a connection to address:port (network order, host order) would reach one of
    // them: a listener bound to that address, or to every address of a host that `address` is
    // one of (`local`).
    static bool serves(uint32_t address, uint32_t port, bool local);
};

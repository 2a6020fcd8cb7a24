// One HTTP exchange on the host's loopback, on a thread of its own: the request kept, a short
// page answered ("hello from the host"), the connection closed. What the networked example's
// image talks to in the tests.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace boardfw {

class OneShotHttpServer {
  public:
    // On 127.0.0.1:port, or on a free port of the loopback when port is 0.
    explicit OneShotHttpServer(uint16_t port = 0);
    ~OneShotHttpServer();
    OneShotHttpServer(const OneShotHttpServer&) = delete;
    OneShotHttpServer& operator=(const OneShotHttpServer&) = delete;

    // Ends the server; the request it read, if any.
    std::string finish();

    bool ok = false;  // listening
    int port = 0;     // the port it listens on

  private:
    void serve();

    int listener_ = -1;
    std::atomic<bool> stop_{false};
    std::string request_;
    std::thread thread_;
};

}  // namespace boardfw

// What the network benchmarks share: blocking loopback client calls and a plain TCP echo server
// (one poll thread that serves the ready connections), the baseline a debug server's round trip
// is measured against.
#pragma once

#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

namespace benchnet {

// A connected client socket to 127.0.0.1:port with TCP_NODELAY; throws on failure.
int connectLoopback(int port);
// Whole buffers or an exception.
void sendAll(int fd, const void* data, size_t size);
void receiveAll(int fd, void* data, size_t size);

// Echoes whatever arrives on any of its connections; port is its listening port.
class EchoServer {
  public:
    EchoServer();
    ~EchoServer();
    EchoServer(const EchoServer&) = delete;
    EchoServer& operator=(const EchoServer&) = delete;
    int port = 0;

  private:
    void run();
    int listener_ = -1;
    int stop_ = -1;
    std::vector<int> clients_;
    std::thread thread_;
};

}  // namespace benchnet

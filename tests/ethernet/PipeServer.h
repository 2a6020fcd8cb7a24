// The packet pipe's far end for tests: pipe_server.py run with python3 (no shell), listening
// on 127.0.0.1 port 0. Commands go to its standard input; the packets the client sent come
// back as lines on its standard output.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace ethbench {

class PipeServer {
  public:
    PipeServer();
    ~PipeServer();
    PipeServer(const PipeServer&) = delete;
    PipeServer& operator=(const PipeServer&) = delete;

    bool started() const { return port != 0; }
    void command(const std::string& line);
    // Sends "sync" and waits for its answer: everything commanded before it has been sent.
    bool sync();
    // The next packet the client sent, in order; empty when none came within `limit`.
    std::vector<uint8_t> packet(std::chrono::milliseconds limit = std::chrono::seconds(5));
    // True once the client's stream ended, within `limit`.
    bool clientClosed(std::chrono::milliseconds limit = std::chrono::seconds(5));

    uint16_t port = 0;

  private:
    // The next line of output, "" when none within `limit`.
    bool readLine(std::string& line, std::chrono::milliseconds limit);
    bool waitFor(const std::string& word, std::chrono::milliseconds limit);

    pid_t child = -1;
    int toServer = -1;
    int fromServer = -1;
    std::string pending;
    std::deque<std::vector<uint8_t>> packets;
    bool ended = false;
};

std::string hex(const std::vector<uint8_t>& bytes);

}  // namespace ethbench

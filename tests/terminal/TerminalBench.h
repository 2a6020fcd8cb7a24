// Test bench of the terminals: a terminal with the UART's side of "serial" as a bare port (or a
// real UART on real SystemC time in front of it), loopback clients, and python3 helper
// programs of this folder run beside the test.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "devices/terminal/TelnetTerminal.h"
#include "framework/tq/component/TQControlProtocol.h"
#include "tests/platform_uart/UartBench.h"

namespace terminal_bench {

using namespace std::chrono_literals;

// Parameters of a terminal that starts nothing and prints nothing, plus the given ones.
tq::Params quietParams(std::initializer_list<std::pair<const char*, std::string>> extra = {});

// A terminal with the UART's side of its serial port and a parent on "$control".
class TerminalUnderTest {
  public:
    explicit TerminalUnderTest(const tq::Params& params,
                               const std::string& name = "top:telnetterminal0", bool init = true);
    void init() { parent.init(); }
    // Waits until the listener has bound a port; 0 when it did not within the time.
    uint16_t waitForPort(std::chrono::milliseconds timeout = 10s);

    std::unique_ptr<terminal::TelnetTerminal> terminal;
    KDR_TQB2_QXEv8M_QKT_NMS::SerialData_EA uartSide;
    tq::TQControlProtocol parent;
};

// A blocking loopback client with time-outs.
class Client {
  public:
    Client() = default;
    ~Client();
    bool connect(uint16_t port, const char* address = "127.0.0.1");
    // A small receive buffer (set before connect) makes a slow reader hold the sender back.
    void setReceiveBuffer(int bytes) { receiveBuffer_ = bytes; }
    bool send(const std::string& bytes);
    // What arrives within the time (stops early once `count` bytes are there).
    std::string receive(size_t count, std::chrono::milliseconds timeout = 5s);
    // True when the peer closed (or reset) the connection within the time.
    bool closedByPeer(std::chrono::milliseconds timeout = 5s);
    void close();
    int fd() const { return fd_; }

  private:
    int fd_ = -1;
    int receiveBuffer_ = 0;
};

// A program started beside the test, its standard output and error kept in a file.
class Process {
  public:
    Process(const std::vector<std::string>& argv);
    ~Process();
    bool started() const { return pid_ > 0; }
    // True when it ended within the time (its exit status in `status`).
    bool waitExit(std::chrono::milliseconds timeout, int* status = nullptr);
    std::string output() const;

  private:
    pid_t pid_ = -1;
    std::string outputPath_;
};

// A program started beside the test with its standard output and error read as they come (a
// simulator run, say); killed with the object if it is still running.
class LiveProgram {
  public:
    // `env` on top of the test's environment; an empty value unsets a variable.
    LiveProgram(const std::vector<std::string>& argv,
                const std::map<std::string, std::string>& env = {});
    ~LiveProgram();
    LiveProgram(const LiveProgram&) = delete;
    LiveProgram& operator=(const LiveProgram&) = delete;
    bool started() const { return pid_ > 0; }
    // Reads until the regular expression matches in the stream (true; the match in `match`) or
    // the time is up or the stream has ended.
    bool waitForOut(const std::string& pattern, std::chrono::milliseconds timeout,
                    std::string* match = nullptr);
    bool waitForErr(const std::string& pattern, std::chrono::milliseconds timeout,
                    std::string* match = nullptr);
    // Reads both streams to their end and collects the exit status (128 + signal); -1 when the
    // program did not end within the time (it is killed then).
    int wait(std::chrono::milliseconds timeout);

    std::string out, err;

  private:
    bool waitFor(const std::string& stream, const std::string& pattern,
                 std::chrono::milliseconds timeout, std::string* match);
    // One round of reading, until the deadline at most; false when both streams have ended.
    bool pump(std::chrono::steady_clock::time_point deadline);

    pid_t pid_ = -1;
    int outFd_ = -1, errFd_ = -1;
};

// A folder of the test's own, removed with the object.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    static std::string read(const std::string& path);
    static bool exists(const std::string& path);

  private:
    std::string path_;
};

// Listening sockets of the test on 127.0.0.1 over a run of ports, bound the way the terminal
// binds (SO_REUSEADDR): a port whose only user is a closed connection waiting out its time (an
// earlier run's client, which the terminal could bind again) is held too. A port someone else
// listens on cannot be held, and is busy for the terminal as well.
class HeldPorts {
  public:
    HeldPorts(uint16_t first, uint32_t count);
    ~HeldPorts() { release(); }
    HeldPorts(const HeldPorts&) = delete;
    HeldPorts& operator=(const HeldPorts&) = delete;
    void release();

  private:
    std::vector<int> fds_;
};

// The path of a helper program in this folder.
std::string script(const std::string& name);

// A real UART on real SystemC time joined to a real terminal.
class UartTerminalRig {
  public:
    explicit UartTerminalRig(const tq::Params& terminalParams,
                             const std::string& name = "top:telnetterminal0");
    // Writes the UART's Data register once its holding register is free, and runs until the
    // character has left.
    void transmit(uint8_t c);
    void transmit(const std::string& text);
    // Runs the UART, taking each character it receives, until `count` have come or the time
    // is up.
    std::string receive(size_t count, std::chrono::milliseconds timeout);
    // Runs the UART for a while in host time, taking what it receives.
    std::string runFor(std::chrono::milliseconds duration) { return receive(SIZE_MAX, duration); }

    uart_bench::UartRig uart;
    std::unique_ptr<terminal::TelnetTerminal> terminal;
    tq::TQControlProtocol parent;
};

}  // namespace terminal_bench

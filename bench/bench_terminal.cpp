// Bytes from a UART to a terminal's loopback client against a plain loop on loopback, in the
// same run: 64 MiB through the serial port's dataTransmit (one call per byte, waiting while CTS
// is low, as a UART that honours CTS does) to a client that reads and checks them, then the
// same bytes written in 4096-byte chunks to a plain loopback socket read by the same client.
// The counters give both rates in MB/s and their ratio; a lost or changed byte fails the run.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "bench/support/LoopbackEcho.h"
#include "devices/terminal/TelnetTerminal.h"
#include "framework/tq/component/TQControlProtocol.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint64_t kBytes = 64ull << 20;

uint8_t pattern(uint64_t i) { return static_cast<uint8_t>(i ^ (i >> 8)); }

// Reads kBytes from the connection and checks each; true when all came right.
bool readAndCheck(int fd) {
    static thread_local uint8_t buffer[1 << 16];
    uint64_t at = 0;
    while (at < kBytes) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return false;
        for (ssize_t k = 0; k < n; ++k)
            if (buffer[k] != pattern(at + k)) return false;
        at += uint64_t(n);
    }
    return true;
}

double terminalSeconds(bool& ok, uint64_t& ctsWaits) {
    tq::Params params;
    params["mode"] = "raw";
    params["start_telnet"] = "0";
    params["quiet"] = "1";
    params["start_port"] = "0";
    terminal::TelnetTerminal term("bench:telnetterminal0", nullptr, params);
    KDR_TQB2_QXEv8M_QKT_NMS::SerialData_EA uart;
    tq::TQControlProtocol parent;
    uart.connectTo(term.findPort("serial"));
    parent.connectTo(term.findPort("$control"));
    parent.init();
    while (term.getSocketIO().getPort() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const int fd = benchnet::connectLoopback(term.getSocketIO().getPort());
    while (!term.ctsFlowControlOn()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    bool received = false;
    const auto start = Clock::now();
    std::thread reader([&] { received = readAndCheck(fd); });
    for (uint64_t i = 0; i < kBytes; ++i) {
        if (!(uart.signalsGet() & terminal::RawTerminal::kClearToSend)) {
            ++ctsWaits;
            while (!(uart.signalsGet() & terminal::RawTerminal::kClearToSend))
                std::this_thread::yield();
        }
        uart.dataTransmit(pattern(i));
    }
    reader.join();
    const std::chrono::duration<double> d = Clock::now() - start;
    ::close(fd);
    ok = ok && received && !term.hasLostData();
    return d.count();
}

double plainSeconds(bool& ok) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length) != 0)
        throw std::runtime_error("no listener");
    const int client = benchnet::connectLoopback(ntohs(a.sin_port));
    const int server = ::accept(listener, nullptr, nullptr);
    bool received = false;
    uint8_t chunk[4096];
    const auto start = Clock::now();
    std::thread reader([&] { received = readAndCheck(client); });
    for (uint64_t i = 0; i < kBytes; i += sizeof chunk) {
        for (uint32_t k = 0; k < sizeof chunk; ++k) chunk[k] = pattern(i + k);
        benchnet::sendAll(server, chunk, sizeof chunk);
    }
    reader.join();
    const std::chrono::duration<double> d = Clock::now() - start;
    ::close(server);
    ::close(client);
    ::close(listener);
    ok = ok && received;
    return d.count();
}

void BM_TerminalTransmitVersusPlainLoop(benchmark::State& state) {
    double terminalTotal = 0, plainTotal = 0;
    bool ok = true;
    uint64_t ctsWaits = 0;
    for (auto _ : state) {
        // Alternately, so that a change of load on the machine meets both.
        terminalTotal += terminalSeconds(ok, ctsWaits);
        plainTotal += plainSeconds(ok);
    }
    if (!ok) state.SkipWithError("bytes were lost or changed");
    const double megabytes = double(state.iterations()) * double(kBytes) / 1e6;
    state.counters["terminal_MBps"] = megabytes / terminalTotal;
    state.counters["plain_MBps"] = megabytes / plainTotal;
    state.counters["ratio"] = plainTotal / terminalTotal;
    state.counters["cts_waits"] = double(ctsWaits) / double(state.iterations());
}

BENCHMARK(BM_TerminalTransmitVersusPlainLoop)
    ->Iterations(5)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

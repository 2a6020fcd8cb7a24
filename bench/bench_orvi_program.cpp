// A debugger's round trip to the real program: the test platform started with its Orvi server,
// a client written with plain socket calls on loopback sending memory_read (4 bytes of cpu0's
// memory, through the engine's hand-over: a parked simulation's reads are served on the network
// thread, other requests on the simulation thread) and instance_ping,
// one request at a time, against a plain TCP echo of frames of the same size that holds no other
// connection. With 0 and 63 idle (handshaken, registered) debuggers on the server. Five rounds,
// interleaved; the median and the range of the ratios are printed (goal: at most 2).
// Pin it for the ratio: taskset -c N bench_orvi_program (the program inherits the CPU set).
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/support/LoopbackEcho.h"
#include "tests/program/RunningProgram.h"
#include "tests/support/OrviWireClient.h"
#include "tests/support/RunProgram.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRoundTrips = 2000;
constexpr int kRounds = 5;
const std::string kPortText = "Orvi server started listening to port ";

// One connection's frames, read from a buffer of what arrived.
struct Connection {
    explicit Connection(uint16_t port) : fd(benchnet::connectLoopback(port)) {}
    ~Connection() { ::close(fd); }

    void sendText(const char* text, size_t n) { benchnet::sendAll(fd, text, n); }
    // Bytes until `n` are buffered.
    void fill(size_t n) {
        while (buffer.size() - start < n) {
            char chunk[4096];
            const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
            if (got <= 0) throw std::runtime_error("the server closed the connection");
            buffer.append(chunk, size_t(got));
        }
    }
    // The handshake's answer: up to the blank line.
    void readHeader() {
        size_t end;
        while ((end = buffer.find("\r\n\r\n", start)) == std::string::npos) fill(buffer.size() + 1);
        start = end + 4;
    }
    // One "OrviJson:<length>:<text>\n" frame; its text.
    std::string readFrame() {
        size_t colon;
        while ((colon = buffer.find(':', start + 9)) == std::string::npos)
            fill(buffer.size() - start + 1);
        const size_t length = std::strtoul(buffer.c_str() + start + 9, nullptr, 10);
        const size_t body = colon + 1;
        fill(body - start + length + 1);
        std::string text = buffer.substr(body, length);
        start = body + length + 1;
        if (start > 65536) {
            buffer.erase(0, start);
            start = 0;
        }
        return text;
    }
    // A request with the next id of this caller; the answer's text.
    std::string call(const char* method, const std::string& params) {
        char frame[512];
        char body[448];
        const int n = std::snprintf(
            body, sizeof body, "{\"jsonrpc\":\"2.0\",\"id\":%llu,\"method\":\"%s\",\"params\":%s}",
            static_cast<unsigned long long>((caller << 32) | ++serial), method, params.c_str());
        const int f = std::snprintf(frame, sizeof frame, "OrviJson:%d:%s\n", n, body);
        sendText(frame, size_t(f));
        lastFrameSize = size_t(f);
        return readFrame();
    }

    int fd;
    std::string buffer;
    size_t start = 0;
    uint64_t caller = 0;
    uint64_t serial = 0;
    size_t lastFrameSize = 0;
};

struct Program {
    Program() {
        program = std::make_unique<qntest::RunningProgram>(
            qntest::testPlatformPath(),
            std::vector<std::string>{"--orvi-server", "--print-port-number"},
            std::map<std::string, std::string>{{"SYSTEMC_DISABLE_COPYRIGHT_MESSAGE", "1"},
                                               {"ZYL_DISABLE_ANALYTICS", "1"},
                                               {"ORVI_START_SERVER", ""},
                                               {"ORVI_ALLOW_REMOTE_CONNECTION", ""},
                                               {"ORVI_GLOBAL_INSTANCE_LOG_MESSAGES", ""},
                                               {"ORVI_TCP_SERVER_VERBOSE", ""}});
        if (!program->waitForOutput(kPortText, 60) || !program->waitForOutput("\n", 5))
            throw std::runtime_error("no Orvi server: " + program->out + program->err);
        port = uint16_t(
            std::atoi(program->out.c_str() + program->out.find(kPortText) + kPortText.size()));
    }
    ~Program() {
        program->signal(SIGTERM);
        program->wait(10);
    }
    std::unique_ptr<qntest::RunningProgram> program;
    uint16_t port = 0;
};

// A debugger that registered and knows cpu0's instance.
std::unique_ptr<Connection> debugger(uint16_t port, uint64_t* cpu) {
    auto c = std::make_unique<Connection>(port);
    const std::string hello = "CONNECT / OrviRpc/1.0\r\nSupported-Formats: OrviJson\r\n\r\n";
    c->sendText(hello.data(), hello.size());
    c->readHeader();
    const std::string reg =
        c->call("instanceRegistry_registerInstance",
                "{\"instId\":0,\"instName\":\"bench.debugger\",\"uniquify\":true}");
    c->caller = qntest::jsonNumberAfter(reg, "instId");
    const std::string list = c->call("instanceRegistry_getList", "{\"instId\":0}");
    const size_t at = list.find(".cpu0\"");
    if (at == std::string::npos) throw std::runtime_error("no cpu0: " + list);
    *cpu = qntest::jsonNumberAfter(list.substr(list.rfind('{', at)), "instId");
    return c;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void measure(benchmark::State& state, const char* method, bool memoryRead) {
    const int idle = int(state.range(0));
    Program p;
    uint64_t cpu = 0;
    std::vector<std::unique_ptr<Connection>> idlers;
    for (int i = 0; i < idle; ++i) idlers.push_back(debugger(p.port, &cpu));
    std::unique_ptr<Connection> c = debugger(p.port, &cpu);
    const std::string params =
        memoryRead ? "{\"instId\":" + std::to_string(cpu) +
                         ",\"spaceId\":0,\"address\":256,\"byteWidth\":4,\"count\":1}"
                   : std::string("{\"instId\":1,\"payload\":\"bench\"}");
    const std::string first = c->call(method, params);
    if (first.find("\"result\"") == std::string::npos) {
        state.SkipWithError(("no answer: " + first).c_str());
        return;
    }
    benchnet::EchoServer echo;
    const int echoFd = benchnet::connectLoopback(echo.port);
    std::vector<char> frame(c->lastFrameSize, 'x');
    std::vector<double> orviUs, echoUs, ratios;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            auto t0 = Clock::now();
            for (int i = 0; i < kRoundTrips; ++i) c->call(method, params);
            const double orvi =
                std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
            t0 = Clock::now();
            for (int i = 0; i < kRoundTrips; ++i) {
                benchnet::sendAll(echoFd, frame.data(), frame.size());
                benchnet::receiveAll(echoFd, frame.data(), frame.size());
            }
            const double plain =
                std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
            orviUs.push_back(orvi / kRoundTrips);
            echoUs.push_back(plain / kRoundTrips);
            ratios.push_back(orvi / plain);
        }
    }
    ::close(echoFd);
    const auto range = std::minmax_element(ratios.begin(), ratios.end());
    state.counters["orvi_us"] = median(orviUs);
    state.counters["echo_us"] = median(echoUs);
    state.counters["ratio"] = median(ratios);
    std::printf(
        "%s, %d idle: %.2f us against an echo's %.2f us; ratio median %.2f, range %.2f-%.2f"
        " (goal <= 2)\n",
        method, idle, median(orviUs), median(echoUs), median(ratios), *range.first, *range.second);
}

void BM_MemoryRead(benchmark::State& state) { measure(state, "memory_read", true); }
void BM_InstancePing(benchmark::State& state) { measure(state, "instance_ping", false); }

}  // namespace

BENCHMARK(BM_MemoryRead)->Arg(0)->Arg(63)->ArgName("idle")->Iterations(1)->UseRealTime();
BENCHMARK(BM_InstancePing)->Arg(0)->Arg(63)->ArgName("idle")->Iterations(1)->UseRealTime();

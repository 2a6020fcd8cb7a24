// What one large HTTP JSON-RPC body costs the Orvi server in memory, in the same run for a body
// of small numbers ({"pad":[0,0,...]}, as a memory_write of a block as a number array sends)
// and for a string body of the same size: the rise of the process's resident size over the
// body's size, from sending the body until its answer has arrived (sampled every millisecond;
// the client's copy of the body is made before, so it is not counted). A number body whose
// message form would pass the largest message is refused before its numbers are read; the
// one of 64 MB is taken.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "bench/support/LoopbackEcho.h"
#include "debug/orvi/OrviGlobalInstance.h"
#include "protocol/orvi/OrviCallAdapter.h"
#include "protocol/orvi/OrviInstance.h"

namespace {

using namespace orvi::r0master;
using namespace benchnet;

size_t residentBytes() {
    long pages = 0, resident = 0;
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return 0;
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
    return size_t(resident) * size_t(::sysconf(_SC_PAGESIZE));
}

std::string body(bool numbers, size_t size) {
    const std::string head =
        "{\"jsonrpc\":\"2.0\",\"id\":7,\"method\":\"instanceRegistry_getList\",\"params\":{"
        "\"instId\":0,\"pad\":";
    const std::string tail = numbers ? "]}}" : "\"}}";
    std::string text = head + (numbers ? "[" : "\"");
    const size_t fill = size - text.size() - tail.size();
    if (numbers) {
        text.reserve(size);
        for (size_t i = 0; i + 1 < fill; i += 2) text += "0,";
        text += fill % 2 ? "0" : "";
        if (text.back() == ',') text.back() = ' ';
    } else {
        text.append(fill, 'a');
    }
    return text + tail;
}

// Reads until the answer's whole body has arrived (its Content-Length).
std::string readAnswer(int fd) {
    std::string in;
    char chunk[65536];
    for (;;) {
        const size_t head = in.find("\r\n\r\n");
        if (head != std::string::npos) {
            const size_t at = in.find("Content-Length: ");
            if (at != std::string::npos && at < head &&
                in.size() >= head + 4 + std::stoul(in.substr(at + 16)))
                return in;
        }
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return in;
        in.append(chunk, size_t(n));
    }
}

void BM_LargeBodyMemory(benchmark::State& state) {
    const bool numbers = state.range(0) == 0;
    const size_t size = size_t(state.range(1)) << 20;
    OrviGlobalInstance global;
    uint16_t port = 0;
    global.getOwnInstance().getThrowingCallAdapter().tcpServer_start(41000, 48999, port);
    const std::string text = body(numbers, size);
    const std::string request =
        "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(text.size()) +
        "\r\n\r\n" + text;
    double rise = 0;
    bool refused = false;
    for (auto _ : state) {
        const size_t before = residentBytes();
        std::atomic<bool> done{false};
        std::atomic<size_t> peak{before};
        std::thread sampler([&] {
            while (!done.load()) {
                peak = std::max(peak.load(), residentBytes());
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        const int fd = connectLoopback(port);
        sendAll(fd, request.data(), request.size());
        const std::string answer = readAnswer(fd);
        ::close(fd);
        done = true;
        sampler.join();
        refused = answer.find("too large") != std::string::npos;
        rise = std::max(rise, double(peak.load() - std::min(peak.load(), before)));
    }
    state.counters["body_MB"] = double(text.size()) / 1e6;
    state.counters["rise_MB"] = rise / 1e6;
    state.counters["rise_per_body_byte"] = rise / double(text.size());
    state.counters["refused"] = refused;
    global.getOwnInstance().getThrowingCallAdapter().tcpServer_stop();
}
BENCHMARK(BM_LargeBodyMemory)
    ->Args({0, 250})
    ->Args({0, 64})
    ->Args({1, 250})
    ->ArgNames({"string", "MB"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

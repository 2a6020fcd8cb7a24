/*
 * Builds request frames, exchanges them one at a time over a blocking socket, and times a memory
 * read against a plain echo of the same request. Both sides make the same number of round trips in
 * every iteration, and the fastest iteration of each is kept, so the two minima may come from
 * different iterations.
 */
#include "bench/support/SkivRoundTrip.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "bench/support/LoopbackEcho.h"

namespace benchnet {

std::vector<uint8_t> skivFrame(std::initializer_list<uint32_t> words, const std::string& tail) {
    // Four bytes are held back for the length, which does not count itself: the read request below
    // has eight words and one tail byte, so its length is 33 and the frame is 37 bytes.
    std::vector<uint8_t> f(4);
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i) f.push_back(uint8_t(w >> (8 * i)));
    f.insert(f.end(), tail.begin(), tail.end());
    const uint32_t n = uint32_t(f.size() - 4);
    std::memcpy(f.data(), &n, 4);
    return f;
}

std::vector<uint8_t> skivRoundTrip(int fd, const std::vector<uint8_t>& request) {
    sendAll(fd, request.data(), request.size());
    uint32_t n = 0;
    receiveAll(fd, &n, 4);
    std::vector<uint8_t> reply(n);
    receiveAll(fd, reply.data(), n);
    return reply;
}

void raceMemReadAgainstEcho(benchmark::State& state, int skivFd, int echoPort, int roundTrips) {
    using Clock = std::chrono::steady_clock;
    const std::string version = "LORV_VERSION 7.0";
    // The length sent is 17: the 16 characters and the terminating zero. Four more zero bytes
    // follow it.
    skivRoundTrip(skivFd, skivFrame({0, 6, uint32_t(version.size() + 1)},
                                    version + '\0' + std::string(4, '\0')));
    const int echoFd = connectLoopback(echoPort);
    // Kind 0, code 25; address: overlay, space, 8-byte address; 4 units of 1 byte; side effects.
    const std::vector<uint8_t> read = skivFrame({0, 25, 0, 0, 0, 0, 4, 1}, std::string(1, '\0'));
    // Bytes 12 to 15 are the memory's contents, 1, 2, 3, 4.
    const std::vector<uint8_t> expected = {0, 0, 0, 0, 25, 0, 0, 0, 4, 0,
                                           0, 0, 1, 2, 3,  4, 0, 0, 0, 0};
    // Checked before any timing; after SkipWithError the loop below runs no iterations, but the
    // code after it still does and closes the echo connection.
    if (skivRoundTrip(skivFd, read) != expected) state.SkipWithError("unexpected reply");
    // The echo returns as many bytes as were sent, so the answer has the request's size, not the
    // reply's.
    std::vector<uint8_t> answer(read.size());

    double skivSeconds = 1e9, echoSeconds = 1e9;
    for (auto _ : state) {
        auto start = Clock::now();
        for (int i = 0; i < roundTrips; ++i) skivRoundTrip(skivFd, read);
        skivSeconds =
            std::min(skivSeconds, std::chrono::duration<double>(Clock::now() - start).count());
        start = Clock::now();
        for (int i = 0; i < roundTrips; ++i) {
            sendAll(echoFd, read.data(), read.size());
            receiveAll(echoFd, answer.data(), answer.size());
        }
        echoSeconds =
            std::min(echoSeconds, std::chrono::duration<double>(Clock::now() - start).count());
    }
    state.counters["skiv_us"] = skivSeconds / roundTrips * 1e6;
    state.counters["echo_us"] = echoSeconds / roundTrips * 1e6;
    state.counters["ratio"] = skivSeconds / echoSeconds;
    ::close(echoFd);
}

}  // namespace benchnet

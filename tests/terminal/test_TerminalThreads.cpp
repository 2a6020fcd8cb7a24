// ctest-labels: threads
// The UART's side and the socket thread at once: a producer that floods a full ring (dropping
// the oldest bytes: it does not honour CTS) while a client drains it. Whatever arrives is in order,
// no byte comes twice, and the newest byte always reaches the client.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/Eventually.h"
#include "tests/terminal/TerminalBench.h"

namespace {

using namespace terminal_bench;

// Sequence numbers of 21 bits in three bytes, the first with a marker bit that no other byte
// has: byte j of the stream belongs to number j / 3.
// 6 MB: well beyond what the loopback socket buffers hold.
constexpr uint32_t kCount = 2000000;
uint8_t sentByte(uint64_t j) {
    const uint32_t i = static_cast<uint32_t>(j / 3);
    switch (j % 3) {
        case 0:
            return static_cast<uint8_t>(0x80 | (i >> 14));
        case 1:
            return static_cast<uint8_t>((i >> 7) & 0x7F);
        default:
            return static_cast<uint8_t>(i & 0x7F);
    }
}

// Where the received bytes at r start a run that identifies its place in the stream (two whole
// consecutive numbers): that place, or -1.
int64_t anchorAt(const std::string& got, size_t r) {
    if (r + 6 > got.size()) return -1;
    const auto* b = reinterpret_cast<const uint8_t*>(got.data()) + r;
    for (int k : {0, 3})
        if (!(b[k] & 0x80) || (b[k + 1] & 0x80) || (b[k + 2] & 0x80)) return -1;
    const auto value = [&](int k) {
        return (uint32_t(b[k] & 0x7F) << 14) | (uint32_t(b[k + 1]) << 7) | b[k + 2];
    };
    if (value(3) != value(0) + 1 || value(0) >= kCount) return -1;
    return 3 * int64_t(value(0));
}

TEST(TerminalThreads, FloodedRingDeliversInOrderWithoutRepeats) {
    TerminalUnderTest t(quietParams({{"mode", "raw"}}));
    Client c;
    c.setReceiveBuffer(4096);
    ASSERT_TRUE(c.connect(t.waitForPort()));
    ASSERT_TRUE(qntest::eventually([&] { return t.terminal->getSocketIO().isConnected(); }));

    constexpr uint64_t kBytes = 3ull * kCount;
    std::atomic<bool> produced{false};
    std::thread producer([&] {
        for (uint64_t j = 0; j < kBytes; ++j) t.uartSide.dataTransmit(sentByte(j));
        produced = true;
    });
    std::string got;
    const auto lastArrived = [&] {
        if (got.size() < 3) return false;
        for (uint64_t k = 1; k <= 3; ++k)
            if (static_cast<uint8_t>(got[got.size() - k]) != sentByte(kBytes - k)) return false;
        return true;
    };
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // Slowly while the producer runs, so that the ring overflows, however fast each side is.
    while (!(produced && lastArrived()) && std::chrono::steady_clock::now() < end) {
        got += c.receive(produced ? 1 << 20 : 1024, std::chrono::milliseconds(100));
        if (!produced) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    producer.join();
    // Nothing may follow the last byte.
    got += c.receive(1, std::chrono::milliseconds(300));
    ASSERT_TRUE(lastArrived()) << got.size();
    EXPECT_TRUE(t.terminal->hasLostData());
    EXPECT_LT(got.size(), kBytes);

    // The received bytes are the sent stream with gaps cut out: each run either identifies its
    // place (which never goes back) or fits, byte by byte, before the next such run.
    uint64_t cur = 0;
    size_t r = 0;
    while (r < got.size()) {
        const int64_t j = anchorAt(got, r);
        if (j >= 0) {
            ASSERT_GE(uint64_t(j), cur) << "a byte came twice or out of order at " << r;
            uint64_t k = uint64_t(j);
            while (r < got.size() && k < kBytes && static_cast<uint8_t>(got[r]) == sentByte(k))
                ++r, ++k;
            cur = k;
            continue;
        }
        size_t next = r + 1;
        int64_t limit = -1;
        for (; next < got.size() && (limit = anchorAt(got, next)) < 0; ++next) {
        }
        const uint64_t bound = limit < 0 ? kBytes : uint64_t(limit);
        for (; r < next; ++r) {
            while (cur < bound && sentByte(cur) != static_cast<uint8_t>(got[r])) ++cur;
            ASSERT_LT(cur, bound) << "byte " << r << " fits nowhere in order";
            ++cur;
        }
    }
    EXPECT_EQ(cur, kBytes);
}

// The thread that collects a started program reports its failure while the simulation goes
// on, and stays away from a terminal that has gone before the program failed.
TEST(TerminalThreads, ProgramEndsAreSeenBesideTheSimulation) {
    const tq::Params failing = quietParams(
        {{"mode", "raw"}, {"start_telnet", "1"}, {"terminal_command", "sh -c \"exit 2\" %port"}});
    {
        TerminalUnderTest t(failing);
        t.waitForPort();
        t.uartSide.dataTransmit('a');
        for (int i = 0; i < 200 && t.terminal->launchFailure().empty(); ++i) {
            t.uartSide.dataTransmit('b');
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_TRUE(qntest::eventually([&] { return !t.terminal->launchFailure().empty(); }));
    }
    for (int round = 0; round < 5; ++round) {
        TerminalUnderTest t(failing);
        t.waitForPort();
        t.uartSide.dataTransmit('a');
    }
    // The programs of the terminals gone end meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
}

}  // namespace

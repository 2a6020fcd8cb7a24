// ctest-labels: threads
// A large frame arriving in small pieces arrives whole and leaves nothing behind; the reading
// side's CPU time is printed, for the first and the last quarter of the pieces.
#include <time.h>

#include "tests/orvi_transport/TransportTestSupport.h"

using namespace transporttest;

namespace {

double threadCpuSeconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

TEST(OrviLargeFrames, A64MiBFrameIn4KiBPiecesArrivesWhole) {
    ServerBench bench;
    bench.connectWith("OrviU64Json");
    ASSERT_TRUE(bench.adapter.isConnected());
    bench.pair.clientReceiveUntil([](const std::string& s) { return s.size() >= 10; }, 500);

    const std::string payload(64u << 20, 'p');
    const std::string frame = u64Frame(makeRequest("big", 4, 77, [&](OrviU64JsonWriterScope& p) {
        p.addMember(OrviU64JsonKey("payload"), payload);
    }));
    constexpr size_t kPiece = 4096;
    // The pumps of the server side alone are timed: the client's sends are not its work.
    // The piece that completes the frame also pays for decoding the whole message: it is
    // counted apart from the quarters.
    double serverSeconds = 0, firstQuarter = 0, lastQuarter = 0, lastPiece = 0;
    for (size_t at = 0; at < frame.size(); at += kPiece) {
        bench.pair.clientSend(frame.substr(at, kPiece));
        const double start = threadCpuSeconds();
        bench.pump();
        const double spent = threadCpuSeconds() - start;
        serverSeconds += spent;
        if (at + kPiece >= frame.size())
            lastPiece = spent;
        else if (at < frame.size() / 4)
            firstQuarter += spent;
        else if (at >= frame.size() / 4 * 3)
            lastQuarter += spent;
    }
    ASSERT_TRUE(bench.pumpUntil([&] { return bench.hub.count() == 1; }, 10000));
    const Words got = bench.hub.message(0);
    EXPECT_EQ(got.size() * 8 + 17, frame.size());
    EXPECT_EQ(bench.pair.server->getNumberOfReceivedBytes(), 0u);
    // The cost is a figure, not a pass mark: the sanitizer builds and a loaded machine vary it
    // too much for a bound. Copying the buffer once per piece would grow the last quarter's
    // share far beyond the first's.
    std::printf(
        "64 MiB frame in 4 KiB pieces: %.3f s of CPU on the reading side (first quarter "
        "%.3f s, last %.3f s, the completing piece with the decoding %.3f s)\n",
        serverSeconds, firstQuarter, lastQuarter, lastPiece);
}

}  // namespace

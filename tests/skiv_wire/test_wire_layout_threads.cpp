// ctest-labels: threads
// The version and the string limit change as one value: a thread that encodes while another
// switches the version never sees a version with the other version's limit, and a packet is
// written in one layout throughout.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "remote/skiv/SKIVWireMarshaller.h"

namespace {

TEST(WireLayoutThreads, VersionAndLimitChangeTogether) {
    SKIVWireMarshaller m;
    std::atomic<bool> stop{false};
    std::thread switcher([&] {
        const uint32_t versions[] = {0x20000, 0x6FFFF, 0x70000, 0x70001, 0x60000};
        for (int i = 0; i < 200000; ++i) m.setVersion(versions[i % 5]);
        stop = true;
    });
    char name[1024];
    std::memset(name, 'n', 200);
    name[200] = 0;
    std::vector<uint8_t> buffer(2048);
    long mismatches = 0, packets = 0;
    while (!stop) {
        const SKIVWireLayout l = m.layout();
        if (l.stringLimit != SKIVWireMarshaller::stringLimitFor(l.version)) ++mismatches;
        // One packet: an address and a bounded text, both in the writer's one layout.
        SKIVWireWriter w = m.writer(buffer.data(), buffer.size());
        SKIVWireMarshaller::writeAddr(w, 1);
        SKIVWireMarshaller::writeTextZ(w, w.layout().stringLimit, name, sizeof name);
        const size_t expected =
            (w.version() == 0x20000 ? 4 : 8) + (w.layout().stringLimit == 64 ? 64 : 201);
        if (w.size() != expected ||
            w.layout().stringLimit != SKIVWireMarshaller::stringLimitFor(w.version()))
            ++mismatches;
        ++packets;
    }
    switcher.join();
    EXPECT_EQ(mismatches, 0);
    EXPECT_GT(packets, 0);
}

}  // namespace

// The latency of a memory slave's storage as its requester sees it, on the shared bench with the
// scheduler mapping on the real SystemC kernel: the per-byte latency the slave is given in seconds
// becomes scheduler ticks, every memory access adds its bytes times that latency to the
// generator's accumulator, and a direct-access grant reports the per-byte latencies.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <systemc>
#include <vector>

#include "framework/tq/component/ComponentRegistry.h"
#include "framework/tq/component/SimulationContext.h"
#include "host/InterfaceRegistry.h"
#include "runtime/ReportHandler.h"
#include "runtime/SchedulerMapping.h"
#include "tests/bus_bench/BusBench.h"
#include "tests/support/SchedulerContext.h"

namespace test_slave_latency {

using busbench::BusBench;

using qntest::SchedulerContext;

TEST(SlaveLatency, ReachesTheRequesterInSchedulerTicks) {
    SchedulerContext simulation;
    BusBench::Options options;
    options.context = &simulation;
    BusBench b(options);

    // 2 ns and 3 ns per byte over [0x4000, 0x6000); the rest of the slave has none.
    const double resolution = sc_core::sc_get_time_resolution().to_seconds();
    const uint64_t R = std::llround(2e-9 / resolution);
    const uint64_t W = std::llround(3e-9 / resolution);
    ASSERT_GT(R, 0u);
    std::vector<uint8_t> host(0x2000, 0);
    b.ram0->control().provideReadWriteStorageEx(0x4000, 0x6000, host.data(), 2e-9, 3e-9);

    pv::TransactionGenerator* g = b.generator;
    uint8_t data[64] = {};
    struct Case {
        const char* what;
        bool read;
        uint64_t address;
        int32_t log2Width;
        uint32_t beats;  // 0: a single access
        bool debug;
        uint64_t added;
    };
    const Case cases[] = {
        {"32-bit read", true, 0x4010, 2, 0, false, 4 * R},
        {"64-bit read", true, 0x5FF8, 3, 0, false, 8 * R},
        {"16-bit write", false, 0x4020, 1, 0, false, 2 * W},
        {"read of 4 beats of 4 bytes", true, 0x4100, 2, 4, false, 16 * R},
        {"write of 2 beats of 8 bytes", false, 0x4200, 3, 2, false, 16 * W},
        {"debug read", true, 0x4300, 2, 0, true, 4 * R},
        {"debug write", false, 0x4300, 2, 0, true, 4 * W},
        {"read outside the slow storage", true, 0x100, 2, 0, false, 0},
        {"write outside the slow storage", false, 0x6000, 2, 0, false, 0},
    };
    // The requester sets the accumulator; accesses only ever add to it.
    g->setLatency(5);
    uint64_t total = 5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint64_t before = g->getLatency();
        bool ok;
        if (c.beats)
            ok = c.read ? g->readBurst(c.address, data, c.log2Width, c.beats, c.debug, nullptr)
                        : g->writeBurst(c.address, data, c.log2Width, c.beats, c.debug, nullptr);
        else
            ok = c.read ? g->read(c.address, c.log2Width, data, c.debug, nullptr)
                        : g->write(c.address, c.log2Width, data, c.debug, nullptr);
        EXPECT_TRUE(ok);
        EXPECT_EQ(g->getLatency() - before, c.added);
        total += c.added;
    }
    EXPECT_EQ(g->getLatency(), total);

    // A grant carries the per-byte latencies; outside the slow storage there are none.
    pv::RequestHead head;
    pv::DirectAccessInfo info;
    ASSERT_TRUE(g->getDirectAccess(true, nullptr, &head, 0x4800, &info));
    EXPECT_EQ(info.access, pv::DirectAccessInfo::ACCESS_READ_WRITE);
    EXPECT_EQ(info.read_latency, R);
    EXPECT_EQ(info.write_latency, W);
    ASSERT_TRUE(g->getDirectAccess(false, nullptr, &head, 0x5800, &info));
    EXPECT_EQ(info.write_latency, W);
    ASSERT_TRUE(g->getDirectAccess(true, nullptr, &head, 0x800, &info));
    EXPECT_EQ(info.read_latency, 0u);
    EXPECT_EQ(info.write_latency, 0u);
}

}  // namespace test_slave_latency

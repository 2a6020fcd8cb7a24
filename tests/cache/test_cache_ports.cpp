// The cache's three port protocols: behaviour order, and unbound behaviours answering zero.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/cache/ports/CachePorts.h"

namespace {

// Copies the names into strings in the order in which the port lists its behaviours, so that whole
// lists can be compared.
std::vector<std::string> behaviour_names(const tq::Port& port) {
    std::vector<std::string> names;
    for (const auto& b : port.getBehaviours()) names.emplace_back(b.name);
    return names;
}

TEST(CachePorts, BehavioursInProtocolOrder) {
    pv::PVCacheMaintenance maintenance;
    const std::vector<std::string> m = behaviour_names(maintenance);
    // Stops the test on a wrong count, because the fixed indices below need all 25 names. With 25,
    // back() is m[24].
    ASSERT_EQ(m.size(), 25u);
    EXPECT_EQ(m.front(), "clean_all");
    EXPECT_EQ(m[10], "preload");
    EXPECT_EQ(m[12], "setLockDown");
    EXPECT_EQ(m[22], "cacheSizeOverride");
    EXPECT_EQ(m.back(), "setBitmapOfDownstreamPortsThatIsDomainBoundaryForReallyNonShared");
    pv::PVCache_DebugRamPort debug_ram;
    EXPECT_EQ(behaviour_names(debug_ram),
              (std::vector<std::string>{"getConfig", "peekLine", "pokeLine", "getDeferredActions",
                                        "getAttribute"}));
    pv::CacheLatencyPort latency;
    EXPECT_EQ(behaviour_names(latency), (std::vector<std::string>{"setLatency", "getLatency"}));
}

TEST(CachePorts, UnboundBehavioursReportAndAnswerZero) {
    pv::PVCacheMaintenance maintenance;
    pv::PVCache_DebugRamPort debug_ram;
    pv::CacheLatencyPort latency;
    const std::string banner = "*** Call to undefined behaviour:\n";
    // Runs one call with both output streams captured and hands its answer back. The report must
    // start at position 0 of the error stream, which rfind with a start of 0 checks without
    // searching further. The captured standard output is fetched just to end the capture.
    const auto reports = [&banner](auto call) {
        testing::internal::CaptureStdout();  // the connector's own description
        testing::internal::CaptureStderr();
        const auto result = call();
        const std::string err = testing::internal::GetCapturedStderr();
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(err.rfind(banner, 0), 0u) << err;
        return result;
    };
    uint64_t ticks = 5;
    EXPECT_EQ(
        reports([&] { return maintenance.preload(pv::MemoryAttributes{}, 0x40, false, ticks); }),
        pv::Tx_Result::Undefined);
    // An unbound preload leaves the caller's tick count at 5.
    EXPECT_EQ(ticks, 5u);
    EXPECT_FALSE(reports([&] { return maintenance.find_in_cache(pv::MemoryAttributes{}, 0x40); }));
    EXPECT_EQ(reports([&] { return maintenance.getLockDown(); }), 0u);
    EXPECT_EQ(reports([&] { return debug_ram.getDeferredActions(); }), nullptr);
    EXPECT_EQ(
        reports([&] { return debug_ram.getAttribute(pv::PVCache_DebugRamPort::LinesInUse, 0); }),
        0u);
    EXPECT_EQ(reports([&] { return latency.getLatency(pv::CacheLatencyPort::HitLatency); }), 0u);
    // The capture is written out by hand because clean_all returns nothing, and the helper stores
    // its call's result in a variable, which cannot be of type void.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    maintenance.clean_all();
    EXPECT_EQ(testing::internal::GetCapturedStderr().rfind(banner, 0), 0u);
    testing::internal::GetCapturedStdout();
}

}  // namespace

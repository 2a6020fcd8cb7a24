// Which busy lines a lookup waits for (cooperative SystemC threads against a slow memory): a
// write-back from above does not wait for a line that is busy only for an ordinary operation
// (here the clean of the line, its write-back on its way), while an ordinary access waits for a
// line whose write-back is on its way (CacheInFlight, CacheReadHits).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/cache_bench/TrafficHelpers.h"

namespace {

using cachebench::CacheBench;
using cachebench::Options;
using cachebench::traffic;
using cachebench::TrafficMemory;
using cachebench::with_flags;
using TA = pv::TransactionAttributes;
using pv::Tx_Result;

constexpr uint32_t kInnerShareable = 1u << 8;
const char* const kWaitsChildVariable = "CACHE_LOOKUP_WAITS_CHILD";

// Run in a child (a lookup that waited the wrong way would spin without giving up the thread,
// so the parent judges by what the child printed; the alarm ends a child that spins).
TEST(CacheLookupWaitsChild, WriteBackDuringAClean) {
    if (!std::getenv(kWaitsChildVariable)) GTEST_SKIP() << "run by CacheLookupWaits.* in a child";
    alarm(60);
    Options o = traffic(4, 2);
    o.params["reentrancy_support"] = "on";
    CacheBench b(o);
    TrafficMemory& m = *b.memory;
    const TA line = with_flags(cachebench::kWriteBack | kInnerShareable);
    // The line held unique and dirty, every byte 0x11.
    cache::gcache_core& e = b.cache->core();
    const auto [tag, set] = e.geometry.tag_and_entries(line, 0x100);
    e.install_entry(set.first, true, true, tag, line);
    std::memset(e.ram.data(set.first), 0x11, 64);
    // Whole-line writes of line 0x100 take 10 ns: the clean's write-back keeps the line busy.
    m.hook = [](const TrafficMemory::Access& a) {
        if (!a.read && a.address == 0x100 && a.bytes.size() == 64)
            sc_core::wait(10, sc_core::SC_NS);
    };
    bool cleaned = false, written = false;
    clocktest::at(0, [&] {
        const TA cmo = with_flags(0xFF | kInnerShareable | TA::CACHE_MAINTENANCE);
        EXPECT_EQ(
            cachebench::access(b, 0, true, 0x100, cmo, nullptr, 3, 0, nullptr, ACE::CleanShared),
            Tx_Result::OK);
        cleaned = true;
    });
    clocktest::at(1000, [&] {  // 1 ns later: a write-back of the line from above
        uint8_t d[4] = {0x33, 0x33, 0x33, 0x33};
        EXPECT_EQ(cachebench::access(b, 0, false, 0x100, line, d, 2, 1, nullptr, ACE::WriteBack),
                  Tx_Result::OK);
        written = true;
    });
    sc_core::sc_start(1, sc_core::SC_US);
    m.hook = nullptr;
    EXPECT_TRUE(cleaned && written);
    b.cache->maintenance.clean_all();
    std::fprintf(stderr, "<memory %08x>\n", m.word(0x100));
}

TEST(CacheLookupWaits, AWriteBackDoesNotWaitForALineBusyForAnOrdinaryOperation) {
    const std::string out = cachebench::output_of(
        std::string(kWaitsChildVariable) + "=1 /proc/" + std::to_string(getpid()) +
        "/exe --gtest_filter=CacheLookupWaitsChild.WriteBackDuringAClean 2>&1");
    EXPECT_NE(out.find("<memory 33333333>"), std::string::npos) << out;
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}

}  // namespace

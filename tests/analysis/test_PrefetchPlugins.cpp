// The instruction and data prefetchers against stub caches that record every call.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "analysis/plugins/DataPrefetchPlugin.h"
#include "analysis/plugins/InstPrefetchPlugin.h"

namespace {

// Checks both prefetchers through the calls they make on stub caches. The stubs answer from
// `present` and do not add to it on a prefetch, so a test decides what hits by inserting line
// bases. Instruction handlers take reports through OnInstruction and end with Release. Data
// handlers need a Reset before their first access, which the fixture's make() does; TearDown then
// releases and deletes them while the cache still exists.
struct Call {
    char kind;  // 'I' IsLinePresent, 'P' PrefetchLine
    uint64_t address;
    uint64_t context;
    uint32_t level;
    bool operator==(const Call& o) const {
        return kind == o.kind && address == o.address && context == o.context && level == o.level;
    }
};

std::ostream& operator<<(std::ostream& os, const Call& c) {
    return os << c.kind << "(0x" << std::hex << c.address << std::dec << ", " << c.context << ", "
              << c.level << ")";
}

// Lines of 64 bytes; a line is present when its base is in `present`.
struct InstCache : InstPrefetchCacheInterface {
    std::set<uint64_t> present;
    std::vector<Call> calls;
    bool IsLinePresent(uint64_t a, int32_t c) override {
        calls.push_back({'I', a, uint64_t(c), 0});
        return present.count(a & ~uint64_t(63)) != 0;
    }
    bool PrefetchLine(uint64_t a, int32_t c) override {
        calls.push_back({'P', a, uint64_t(c), 0});
        return true;
    }
};

// 7 is the context make() gives to CreateHandler, and it is expected back in every call.
Call I(uint64_t a) { return {'I', a, 7, 0}; }
Call P(uint64_t a) { return {'P', a, 7, 0}; }

struct InstFixture : ::testing::Test {
    InstCache cache;
    InstPrefetchPlugin plugin;
    InstPrefetchHandler* make(int32_t depth) {
        return dynamic_cast<InstPrefetchHandler*>(plugin.CreateHandler(&cache, depth, 7, 64));
    }
};

// Alignment comes before the length is added: 0x1002 drops to 0x1000 and gives 0x1004, not 0x1006.
// With nextGiven set, `next` is aligned for nextIsa instead, and no length is added.
TEST_F(InstFixture, SuccessorIsAlignedToItsInstructionSet) {
    struct Case {
        uint64_t address;
        int32_t isa;
        uint64_t next;
        int32_t nextIsa;
        uint8_t nextGiven;
        uint64_t expected;
    } cases[] = {
        {0x1000, 0, 0, 0, 0, 0x1004},       // A32 in sequence
        {0x1002, 4, 0, 0, 0, 0x1004},       // A64 aligned down first
        {0x1000, 0, 0x2003, 1, 1, 0x2002},  // given Wendle successor
        {0x3001, 2, 0, 0, 0, 0x3002},       // Ruzo stays unaligned
        {0x4003, 5, 0, 9, 0, 0x4004},       // nextIsa is not read in sequence
    };
    for (const auto& c : cases) {
        auto* h = make(0);
        h->OnInstruction(c.address, c.isa, c.next, c.nextIsa, c.nextGiven, 0, 0);
        EXPECT_EQ(h->lastRecord().next, c.expected) << std::hex << c.address;
        h->Release();
    }
}

// No earlier successor exists to walk from, however high the address. Depth 1 means a window of
// two lines, the successor's and the one after it.
TEST_F(InstFixture, FirstReportOnlyLooksAhead) {
    auto* h = make(1);
    h->OnInstruction(0x100000, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(cache.calls, (std::vector<Call>{I(0x100004), P(0x100004), I(0x100044), P(0x100044)}));
    h->Release();
}

// The second report first walks the gap from the old successor, 4, up to the new address, 0x140 =
// 320. Depth 2 gives windows of three lines. The line at 260, right after the window, is neither
// queried nor fetched.
TEST_F(InstFixture, WalkFetchesAWindowAndSkipsTheLineAfterIt) {
    auto* h = make(2);
    cache.present = {0x0};
    h->OnInstruction(0x0, 0, 0, 0, 0, 0, 0);  // look-ahead at 4: present
    cache.calls.clear();
    h->OnInstruction(0x140, 0, 0, 0, 0, 0, 0);
    // Walk from 4: present; 68 missing -> window 68, 132, 196; resume at 68 + 4 * 64 = 324,
    // beyond 0x140. Then the look-ahead at 0x144.
    EXPECT_EQ(cache.calls,
              (std::vector<Call>{I(4), I(68), P(68), I(132), P(132), I(196), P(196), I(0x144),
                                 P(0x144), I(0x184), P(0x184), I(0x1C4), P(0x1C4)}));
    h->Release();
}

// The old successor, 0x1004, lies above 0x800, so there is no gap to walk. The look-ahead finds
// 0x804 present and ends after that one query, although depth 3 would allow four lines.
TEST_F(InstFixture, BackwardJumpAndPresentSuccessorDoNothingMore) {
    auto* h = make(3);
    h->OnInstruction(0x1000, 0, 0, 0, 0, 0, 0);
    cache.calls.clear();
    cache.present = {0x800};
    h->OnInstruction(0x800, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(cache.calls, (std::vector<Call>{I(0x804)}));
    h->Release();
}

TEST_F(InstFixture, WalksStopWhereTheAddressWouldWrap) {
    // Four lines below the wrap. Depth 5 would take six, but only four fit, each with a query and
    // a prefetch: eight calls.
    const uint64_t top = 0xFFFFFFFFFFFFFF00;
    auto* h = make(5);
    h->OnInstruction(top, 0, 0, 0, 0, 0, 0);  // window at top + 4: four lines fit
    EXPECT_EQ(cache.calls.size(), 8u);
    cache.calls.clear();
    for (uint64_t line = top; line != 0; line += 64) cache.present.insert(line);
    // The walk queries the four present lines and the look-ahead at top + 0xFC makes the fifth
    // call. A wrapped address would be small and fail the check on `top`.
    h->OnInstruction(top + 0xF8, 0, 0, 0, 0, 0, 0);  // the walk from top + 4 ends at the top
    EXPECT_EQ(cache.calls.size(), 5u);
    for (const auto& c : cache.calls) EXPECT_GE(c.address, top) << c;
    h->Release();
}

// The last instruction of the address space has no successor: no look-ahead at 0, and the next
// report does not walk up from 0.
TEST_F(InstFixture, LastInstructionOfTheAddressSpaceHasNoSuccessor) {
    struct Case {
        int32_t isa;
        // Each address is one instruction length below the wrap, 4, 2 and 1 bytes, so adding the
        // length gives 0.
        uint64_t address;
    } cases[] = {{0, 0xFFFFFFFFFFFFFFFC}, {1, 0xFFFFFFFFFFFFFFFE}, {2, 0xFFFFFFFFFFFFFFFF}};
    for (const auto& c : cases) {
        cache.calls.clear();
        auto* h = make(2);
        h->OnInstruction(c.address, c.isa, 0, 0, 0, 0, 0);
        // The streamed operands are evaluated only when the check fails, so front() is not called
        // on an empty vector.
        EXPECT_TRUE(cache.calls.empty()) << c.isa << ": " << cache.calls.front();
        h->OnInstruction(0x1000, 0, 0, 0, 0, 0, 0);
        EXPECT_EQ(cache.calls, (std::vector<Call>{I(0x1004), P(0x1004), I(0x1044), P(0x1044),
                                                  I(0x1084), P(0x1084)}))
            << c.isa;
        // In sequence again: the walk goes on from the new successor.
        cache.calls.clear();
        cache.present = {0x1000};
        // The walk finds 0x1004 present, and its next step, 0x1044, is past 0x1008. The look-ahead
        // at 0x100C falls in the same present line, so nothing is fetched.
        h->OnInstruction(0x1008, 0, 0, 0, 0, 0, 0);
        EXPECT_EQ(cache.calls, (std::vector<Call>{I(0x1004), I(0x100C)})) << c.isa;
        cache.present.clear();
        h->Release();
    }
}

// The third report shows that nextIsa is checked as well once nextGiven is set. An ignored report
// leaves the record untouched, so `next` is still 0.
TEST_F(InstFixture, UnknownInstructionSetIsIgnored) {
    auto* h = make(1);
    h->OnInstruction(0x1000, 6, 0, 0, 0, 0, 0);
    h->OnInstruction(0x1000, -1, 0, 0, 0, 0, 0);
    h->OnInstruction(0x1000, 0, 0x2000, 6, 1, 0, 0);
    EXPECT_TRUE(cache.calls.empty());
    EXPECT_EQ(h->lastRecord().next, 0u);
    h->Release();
}

// A line size of 0 would keep a walk in place and a negative one would send it backwards; a
// negative depth is refused too. The caller gets a null handler.
TEST_F(InstFixture, RefusesLinesThatCannotAdvance) {
    EXPECT_EQ(plugin.CreateHandler(&cache, 1, 0, 0), nullptr);
    EXPECT_EQ(plugin.CreateHandler(&cache, 1, 0, -64), nullptr);
    EXPECT_EQ(plugin.CreateHandler(&cache, -1, 0, 64), nullptr);
}

// Lines of 64 bytes; a line is present when its base is in `present`.
struct DataCache : DataPrefetchCacheInterface {
    uint32_t levels = 2;
    std::set<uint64_t> present;
    std::vector<Call> prefetches;
    int presenceQueries = 0;
    uint32_t LevelCount() override { return levels; }
    bool IsLinePresent(uint64_t a, uint64_t, uint32_t) override {
        ++presenceQueries;
        return present.count(a & ~uint64_t(63)) != 0;
    }
    bool PrefetchLine(uint64_t a, uint64_t c, uint32_t level) override {
        prefetches.push_back({'P', a, c, level});
        return true;
    }
};

DataPrefetchPlugin::ParameterValues values(std::vector<std::pair<uint32_t, int64_t>> list) {
    DataPrefetchPlugin::ParameterValues v;
    for (auto [id, value] : list) v[id] = ksnapi::SKIVParameterValue_t(id, 3, value);
    return v;
}

struct DataFixture : ::testing::Test {
    DataCache cache;
    std::vector<ExampleDataPrefetcher*> handlers;
    void SetUp() override { std::srand(1); }
    // Release prints statistics, so stdout is captured to keep them out of the test output. It
    // does not free the handler, hence the delete.
    void TearDown() override {
        ::testing::internal::CaptureStdout();
        for (auto* h : handlers) {
            h->Release();
            delete h;
        }
        ::testing::internal::GetCapturedStdout();
    }
    // The plugin is destroyed on return while the handler lives on until TearDown, so a handler
    // must not refer back to its plugin.
    ExampleDataPrefetcher* make(DataPrefetchPlugin::ParameterValues v = {}) {
        DataPrefetchPlugin plugin("DataPrefetch.DataPrefetch", std::move(v));
        auto* h = dynamic_cast<ExampleDataPrefetcher*>(plugin.CreateHandler(&cache));
        handlers.push_back(h);
        h->Reset();
        return h;
    }
};

constexpr uint64_t L = 0x10000;
// Tests put this line in `present`. Accessing it gives the prefetcher a turn to issue without
// adding a miss to the stride tables.
constexpr uint64_t kHit = 0x900000;

// The first miss makes an entry, the second records stride 64 and the third confirms it. Nothing
// is sent yet, because issuing comes before the tables are updated; the hit that follows sends the
// first prefetch. The stream's slot is chosen at random, so it is found by its valid flag.
TEST_F(DataFixture, ThreeMissesAtOneStrideStartAStream) {
    cache.present = {kHit};
    auto* h = make();
    for (uint64_t a : {L, L + 64, L + 128}) h->OnAccess(4, false, a, 5);
    EXPECT_TRUE(cache.prefetches.empty());
    const auto& s = h->Streams();
    int valid = 0;
    for (const auto& st : s) {
        if (!st.valid) continue;
        ++valid;
        EXPECT_EQ(st.start, L + 128);
        EXPECT_EQ(st.next, L + 192);
        EXPECT_EQ(st.remaining, 4u);
        EXPECT_EQ(st.stride, 64);
        EXPECT_EQ(st.context, 5u);
    }
    EXPECT_EQ(valid, 1);
    h->OnAccess(4, false, kHit, 5);
    EXPECT_EQ(cache.prefetches, (std::vector<Call>{{'P', L + 192, 5, 0xFFFF}}));
}

TEST_F(DataFixture, DescendingStride) {
    cache.present = {kHit};
    auto* h = make();
    // Half-way into the page, so the descending run and its prefetch at m - 64 stay inside it.
    const uint64_t m = L + 0x800;
    for (uint64_t a : {m + 128, m + 64, m}) h->OnAccess(4, false, a, 0);
    h->OnAccess(4, false, kHit, 0);
    EXPECT_EQ(cache.prefetches, (std::vector<Call>{{'P', m - 64, 0, 0xFFFF}}));
}

// Twelve hits push the training misses out of the history. The next misses bring it to one, two
// and three, which still issue, and then to four, which does not. The stream can send 100 and
// needs 15 here, from L + 192 to L + 1088, so neither its count nor its page end stops it first.
TEST_F(DataFixture, HistoryLetsThreeMissesInARowIssueAndNotTheFourth) {
    cache.present = {kHit};
    auto* h = make(values({{DataPrefetchPlugin::kPfInitialNumber, 100}}));
    for (uint64_t a : {L, L + 64, L + 128}) h->OnAccess(4, false, a, 0);
    for (int i = 0; i < 12; ++i) h->OnAccess(4, false, kHit, 0);
    std::vector<uint64_t> issued;
    for (uint64_t page = 1; page <= 4; ++page) {  // far apart: no stream grows from them
        const uint64_t before = h->PrefetchesIssued();
        h->OnAccess(4, false, 0x100000 * page, 0);
        issued.push_back(h->PrefetchesIssued() - before);
    }
    EXPECT_EQ(issued, (std::vector<uint64_t>{1, 1, 1, 0}));
}

// L + 196 is in the prefetched line but is not the prefetched address, so it is no prefetch hit.
// The line is inserted by hand because the stub does not fill it.
TEST_F(DataFixture, HitsCountOnTheExactAddressAndOutliveReset) {
    cache.present = {kHit};
    auto* h = make();
    for (uint64_t a : {L, L + 64, L + 128}) h->OnAccess(4, false, a, 0);
    h->OnAccess(4, false, kHit, 0);  // prefetches L + 192
    cache.present.insert(L + 192);
    h->OnAccess(4, false, L + 196, 0);
    EXPECT_EQ(h->PrefetchHits(), 0u);
    h->Reset();
    EXPECT_EQ(h->RecentPrefetches().count(L + 192), 1u);
    h->OnAccess(4, false, L + 192, 0);
    EXPECT_EQ(h->PrefetchHits(), 1u);
}

// In the first case the stream starts at L + 0xF80, sends L + 0xFC0 and would go on at L + 0x1000,
// in the next page. In the second its single prefetch is used up. Four hits give each stream three
// more chances, and still only one prefetch is expected.
TEST_F(DataFixture, StreamStopsAtItsPageEndOrItsLastPrefetch) {
    struct Case {
        uint64_t first;
        int64_t initial;
        uint64_t prefetched;
    } cases[] = {
        {L + 0xF00, 1000, L + 0xFC0},  // next leaves the page
        {L + 0x400, 1, L + 0x4C0},     // remaining reaches 0
    };
    for (const auto& c : cases) {
        cache.prefetches.clear();
        cache.present = {kHit};
        auto* h = make(values({{DataPrefetchPlugin::kPfInitialNumber, c.initial}}));
        for (uint64_t a : {c.first, c.first + 64, c.first + 128}) h->OnAccess(4, false, a, 0);
        for (int i = 0; i < 4; ++i) h->OnAccess(4, false, kHit, 0);
        EXPECT_EQ(cache.prefetches, (std::vector<Call>{{'P', c.prefetched, 0, 0xFFFF}}));
        // A hit on the stopped stream's line still raises its remaining count.
        const uint32_t k = h->RecentPrefetches().at(c.prefetched);
        const uint64_t before = h->Streams()[k].remaining;
        cache.present.insert(c.prefetched);
        h->OnAccess(4, false, c.prefetched, 0);
        EXPECT_EQ(h->Streams()[k].remaining, before + 1);
        EXPECT_FALSE(h->Streams()[k].valid);
    }
}

// One prefetch counts once whether it becomes no call or two, and its address is tracked either
// way.
TEST_F(DataFixture, AllLevelsWithNoLevelsCountsAndTracksOnly) {
    for (uint32_t levels : {0u, 2u}) {
        cache.levels = levels;
        cache.prefetches.clear();
        cache.present = {kHit};
        auto* h = make(values({{DataPrefetchPlugin::kPrefetchAllLevels, 1}}));
        for (uint64_t a : {L, L + 64, L + 128}) h->OnAccess(4, false, a, 3);
        h->OnAccess(4, false, kHit, 3);
        EXPECT_EQ(h->PrefetchesIssued(), 1u);
        EXPECT_EQ(h->RecentPrefetches().count(L + 192), 1u);
        std::vector<Call> expected;
        for (uint32_t level = 0; level < levels; ++level)
            expected.push_back({'P', L + 192, 3, level});
        EXPECT_EQ(cache.prefetches, expected) << levels;
    }
}

TEST_F(DataFixture, AccessBeforeResetDoesNothing) {
    // Built by hand because make() would call Reset. The handler still goes into `handlers` so
    // that TearDown deletes it.
    DataPrefetchPlugin plugin("p", {});
    auto* h = dynamic_cast<ExampleDataPrefetcher*>(plugin.CreateHandler(&cache));
    handlers.push_back(h);
    h->OnAccess(4, false, L, 0);
    EXPECT_EQ(cache.presenceQueries, 0);
}

TEST_F(DataFixture, TrackerCountIs64WithoutAValue) {
    EXPECT_EQ(make()->TrackerCount(), 64u);
    EXPECT_EQ(make(values({{DataPrefetchPlugin::kPfTrackerCount, 100}}))->TrackerCount(), 100u);
}

TEST_F(DataFixture, OutOfRangeValuesAreClampedWithALine) {
    ::testing::internal::CaptureStderr();
    auto* h = make(values({{DataPrefetchPlugin::kLfbEntries, 0},
                           {DataPrefetchPlugin::kHistoryLength, 64},
                           {DataPrefetchPlugin::kPfCount, 2000}}));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("DataPrefetch.DataPrefetch: lfb_entries=0 out of 1..1024, using 1\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("history_length=64 out of 1..63, using 63\n"), std::string::npos) << err;
    EXPECT_NE(err.find("pf_count=2000 out of 1..1024, using 1024\n"), std::string::npos) << err;
    EXPECT_EQ(h->AccessStreams().size(), 1u);
    EXPECT_EQ(h->Streams().size(), 1024u);
    // Sixteen misses in sixteen pages: with a single entry, each one has to replace the last,
    // which exercises the smallest table.
    for (uint64_t a = 0; a < 0x10000; a += 0x1000) h->OnAccess(4, false, a, 0);
}

// `cores` is a bit mask indexed by the core number modulo 64: 0xFFFF covers 0 to 15, so core 64
// maps to bit 0 and binds, while core 80 maps to bit 16 and does not. Cluster and subcluster must
// both match as well.
TEST(DataPrefetchPlugin, BindsToCore) {
    DataPrefetchPlugin plugin("p", values({{DataPrefetchPlugin::kCluster, 1},
                                           {DataPrefetchPlugin::kSubcluster, 2},
                                           {DataPrefetchPlugin::kCores, 0xFFFF}}));
    struct Case {
        uint32_t cluster, subcluster, core;
        bool binds;
    } cases[] = {{1, 2, 0, true},   {1, 2, 15, true}, {1, 2, 16, false}, {1, 2, 64, true},
                 {1, 2, 80, false}, {0, 2, 0, false}, {1, 0, 0, false}};
    for (const auto& c : cases)
        EXPECT_EQ(plugin.BindsToCore(c.cluster, c.subcluster, c.core), c.binds) << c.core;
    DataPrefetchPlugin none("p", {});
    EXPECT_FALSE(none.BindsToCore(0, 0, 0));  // a missing `cores` reads as 0
}

TEST(DataPrefetchPlugin, ReleasePrintsTheStatisticsAndKeepsTheHandler) {
    DataCache cache;
    DataPrefetchPlugin plugin("DataPrefetch.DataPrefetch", {});
    auto* h = plugin.CreateHandler(&cache);
    ::testing::internal::CaptureStdout();
    // Works without a Reset, and the handler still belongs to the caller afterwards.
    h->Release();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "DataPrefetch.DataPrefetch: 0 prefetches issued\n"
              "DataPrefetch.DataPrefetch: 0 hits detected on recent prefetches\n");
    delete h;
}

}  // namespace

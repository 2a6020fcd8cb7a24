// Read hits with other transactions in flight, and the hit's bookkeeping: a load of a line whose
// write-back is on its way waits for it and then finds the line gone; a hit with nothing else in
// flight still counts and checks attributes as every hit does, and one asking for more than the
// bytes (a grant, a tag operation) or with a deferred action waiting gets all of it.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "framework/pv/metadata/MetadataOperations.h"
#include "tests/cache_bench/TrafficHelpers.h"

namespace {

using cachebench::CacheBench;
using cachebench::Options;
using cachebench::read32;
using cachebench::traffic;
using cachebench::TrafficMemory;
using cachebench::write32;
using pv::Tx_Result;

TEST(CacheReadHits, ALoadWaitsForTheWriteBackOfItsLineAndFetchesItAgain) {
    for (const char* mode : {"on", "cacheglobal"}) {
        SCOPED_TRACE(mode);
        // Two ways in one set: the load's line stays where it is while its write-back is out.
        Options o = traffic(1, 2);
        o.params["reentrancy_support"] = mode;
        CacheBench b(o);
        TrafficMemory& m = *b.memory;
        uint32_t v = 0;
        ASSERT_EQ(write32(b, 0x100, 0x11111111), Tx_Result::OK);  // way 0, dirty
        ASSERT_EQ(read32(b, 0x200, v), Tx_Result::OK);            // way 1, clean
        ASSERT_EQ(read32(b, 0x100, v), Tx_Result::OK);            // a hit: nothing in flight
        ASSERT_EQ(v, 0x11111111u);
        const size_t before = m.seen.size();
        // The write-back of line 0x100 takes 10 ns to answer.
        sc_core::sc_time written_back;
        m.hook = [&](const TrafficMemory::Access& a) {
            if (a.read || a.address != 0x100) return;
            sc_core::wait(10, sc_core::SC_NS);
            written_back = sc_core::sc_time_stamp();
        };
        // Way 1 locked: the next miss takes way 0 and so writes line 0x100 back.
        b.cache->set_lock_down(0x2);
        bool a_done = false, b_done = false;
        sc_core::sc_time loaded;
        clocktest::at(0, [&] {
            uint32_t x = 0;
            EXPECT_EQ(read32(b, 0x300, x), Tx_Result::OK);  // evicts line 0x100
            a_done = true;
        });
        clocktest::at(1000, [&] {  // 1 ns later, while the write-back is on its way
            uint32_t x = 0;
            EXPECT_EQ(read32(b, 0x104, x), Tx_Result::OK);
            EXPECT_EQ(x, 0u);
            loaded = sc_core::sc_time_stamp();
            b_done = true;
        });
        sc_core::sc_start(1, sc_core::SC_US);
        m.hook = nullptr;
        ASSERT_TRUE(a_done && b_done);
        // The load was not answered from the leaving line: it waited for the write-back.
        EXPECT_GE(loaded, written_back);
        // ... and brought the line in again after it.
        bool wrote = false, fetched_after = false;
        for (size_t i = before; i < m.seen.size(); ++i) {
            const TrafficMemory::Access& a = m.seen[i];
            if (!a.read && a.address == 0x100) wrote = true;
            if (a.read && a.address == 0x100 && wrote && a.operation == ACE::ReadNoSnoop)
                fetched_after = true;
        }
        EXPECT_TRUE(wrote);
        EXPECT_TRUE(fetched_after);
        b.cache->set_lock_down(0);
    }
}

TEST(CacheReadHits, AHitAloneCountsAndChecksAsEveryHit) {
    CacheBench b(traffic(1, 2));
    uint32_t v = 0;
    ASSERT_EQ(write32(b, 0x100, 0x12345678), Tx_Result::OK);
    const auto& stats = b.cache->core().stats;
    const uint64_t hits = stats.read_hits;
    const uint64_t operations = stats.operations[ACE::ReadNoSnoop];
    const size_t seen = b.memory->seen.size();
    ASSERT_EQ(read32(b, 0x100, v), Tx_Result::OK);
    EXPECT_EQ(v, 0x12345678u);
    EXPECT_EQ(stats.read_hits, hits + 1);
    EXPECT_EQ(stats.operations[ACE::ReadNoSnoop], operations + 1);
    EXPECT_EQ(b.memory->seen.size(), seen);
    // The same line read with other attributes is a marked hit.
    const uint64_t mismatches = stats.attribute_mismatches;
    ASSERT_EQ(read32(b, 0x104, v, 0x3F), Tx_Result::OK);  // outer no-allocate
    EXPECT_EQ(stats.attribute_mismatches, mismatches + 1);
}

// A shareable load of a line held non-shareable is served from the line (the newest data is
// there) and marked as a hit with other attributes; nothing goes downstream.
TEST(CacheReadHits, AShareableLoadOfANonShareableLineIsAMismatchedHit) {
    CacheBench b(traffic(1, 2));
    TrafficMemory& m = *b.memory;
    uint32_t v = 0;
    ASSERT_EQ(write32(b, 0x100, 0x12345678), Tx_Result::OK);  // dirty, memory still 0
    const cache::engine_statistics& stats = b.cache->core().stats;
    const uint32_t hits = stats.read_hits, mismatches = stats.attribute_mismatches;
    const size_t before = m.seen.size();
    const uint32_t inner_shareable =
        cachebench::kWriteBack | (pv::TransactionAttributes::INNER_SHAREABLE
                                  << pv::TransactionAttributes::SHAREABILITY_SHIFT);
    ASSERT_EQ(read32(b, 0x100, v, inner_shareable), Tx_Result::OK);
    EXPECT_EQ(v, 0x12345678u);
    EXPECT_EQ(stats.read_hits, hits + 1);
    EXPECT_EQ(stats.attribute_mismatches, mismatches + 1);
    EXPECT_EQ(m.seen.size(), before);
}

// A read repeating the last hit (same attributes, operation and size, same line) is served
// without asking the lookup again: whatever changed in between must still show. Each row warms
// the line with two identical hits, changes one thing and reads once more.
TEST(CacheReadHits, ARepeatedHitSeesWhatChangedSinceTheLastOne) {
    constexpr uint32_t kNonSecure = pv::TransactionAttributes::NON_SECURE;
    struct Row {
        const char* what;
        int32_t log2;           // of the warming reads and the last one
        uint64_t last_address;  // of the last read
        std::function<void(CacheBench&)> change;
        std::function<void(CacheBench&, Tx_Result, uint64_t value, uint64_t latency)> check;
        bool watch_hits = false;  // a consumer of CACHE_READ_HIT attached before the last read
    };
    const Row rows[] = {
        {"nothing: counted as a hit and answered from the line", 2, 0x104, [](CacheBench&) {},
         [](CacheBench& b, Tx_Result r, uint64_t v, uint64_t) {
             EXPECT_EQ(r, Tx_Result::OK);
             EXPECT_EQ(v, 0x22222222u);
             EXPECT_EQ(b.cache->core().stats.read_hits, 3u);
             EXPECT_EQ(b.cache->core().stats.operations[ACE::ReadNoSnoop], 3u);
         }},
        {"a consumer of the hits attached", 2, 0x104, [](CacheBench&) {},
         [](CacheBench&, Tx_Result r, uint64_t v, uint64_t) {
             EXPECT_EQ(r, Tx_Result::OK);
             EXPECT_EQ(v, 0x22222222u);
         },
         true},
        {"the line written", 2, 0x104,
         [](CacheBench& b) { ASSERT_EQ(write32(b, 0x104, 0x33333333), Tx_Result::OK); },
         [](CacheBench&, Tx_Result r, uint64_t v, uint64_t) {
             EXPECT_EQ(r, Tx_Result::OK);
             EXPECT_EQ(v, 0x33333333u);
         }},
        {"the line dropped", 2, 0x104,
         [](CacheBench& b) { b.cache->core().invalidate_all_entries(false, nullptr); },
         [](CacheBench& b, Tx_Result r, uint64_t v, uint64_t) {
             // Fetched again: the dirty bytes were dropped, memory still holds zeros.
             EXPECT_EQ(r, Tx_Result::OK);
             EXPECT_EQ(v, 0u);
             EXPECT_EQ(b.cache->core().stats.read_misses_with_allocation, 1u);
         }},
        {"a hit latency set", 2, 0x104,
         [](CacheBench& b) { b.cache->core().latency.set(cache::latency_table::kHit, 7); },
         [](CacheBench&, Tx_Result r, uint64_t, uint64_t latency) {
             EXPECT_EQ(r, Tx_Result::OK);
             EXPECT_EQ(latency, 7u);
         }},
        {"the reset asserted", 2, 0x104, [](CacheBench& b) { b.drive_reset_in(tq::Signal::Set); },
         [](CacheBench& b, Tx_Result r, uint64_t, uint64_t) {
             EXPECT_EQ(r, Tx_Result::ABORT);
             b.drive_reset_in(tq::Signal::Clear);
         }},
        {"a copy of the line in the other world", 2, 0x104,
         [](CacheBench& b) {
             ASSERT_EQ(write32(b, 0x100, 0x44444444, kWriteBack | kNonSecure), Tx_Result::OK);
         },
         [](CacheBench& b, Tx_Result r, uint64_t v, uint64_t) {
             EXPECT_EQ(r, Tx_Result::OK);
             EXPECT_EQ(v, 0x22222222u);
             EXPECT_EQ(b.cache->core().stats.ns_s_dirty_hits, 1u);
         }},
        // The same shape of request, but its beat runs past the line: not a hit of one line.
        {"a beat across the line's end", 3, 0x13C, [](CacheBench&) {},
         [](CacheBench&, Tx_Result r, uint64_t, uint64_t) {
             EXPECT_EQ(r, Tx_Result::ALIGNMENTABORT);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        cachebench::Records hits;
        CacheBench b(traffic(1, 2));
        ASSERT_EQ(write32(b, 0x100, 0x11111111), Tx_Result::OK);
        ASSERT_EQ(write32(b, 0x104, 0x22222222), Tx_Result::OK);
        uint8_t d[8] = {};
        for (int i = 0; i < 2; ++i)
            ASSERT_EQ(cachebench::access(b, 0, true, 0x100, cachebench::with_flags(kWriteBack), d,
                                         row.log2, 1),
                      Tx_Result::OK);
        row.change(b);
        if (::testing::Test::HasFatalFailure()) return;
        if (row.watch_hits) hits.watch(b.cache->trace_sources().cache_read_hit, 0xF);
        uint8_t last[8] = {};
        uint64_t latency = 0;
        const Tx_Result r =
            cachebench::access(b, 0, true, row.last_address, cachebench::with_flags(kWriteBack),
                               last, row.log2, 1, nullptr, ACE::Default, &latency);
        uint64_t v = 0;
        std::memcpy(&v, last, 8);
        row.check(b, r, v, latency);
        EXPECT_EQ(hits.records.size(), row.watch_hits ? 1u : 0u);
    }
}

// A far atomic shaped like the plain hits before it (the same attributes but its kind, one
// 4-byte beat at the same line) is performed in the line, not answered as a repeat of them.
TEST(CacheReadHits, AFarAtomicShapedLikeTheLastHitIsPerformed) {
    using TA = pv::TransactionAttributes;
    CacheBench b(traffic(1, 2));
    ASSERT_EQ(write32(b, 0x100, 41), Tx_Result::OK);
    uint32_t v = 0;
    for (int i = 0; i < 2; ++i) ASSERT_EQ(read32(b, 0x100, v), Tx_Result::OK);
    const uint64_t hits = b.cache->core().stats.read_hits;
    const uint32_t one = 1;
    pv::FarAtomicRequest q;
    q.init(far_atomic::atomic_add, false, true, &one, 4);
    pv::UserPayloadBase payload;
    payload.kind = 2;
    payload.pointer = reinterpret_cast<uint64_t>(&q);
    TA a = cachebench::with_flags(cachebench::kWriteBack);
    a.userFlags = uint64_t(TA::KIND_FAR_ATOMIC) << TA::KIND_SHIFT;
    pv::RequestHead head;
    pv::RandomContextParams p;
    uint8_t scratch[4] = {};
    p.log2Width = 2;
    p.data = scratch;
    p.userPayload = &payload;
    ASSERT_EQ(b.upstream[0].random->read(&a, &head, 0x100, &p), Tx_Result::OK);
    EXPECT_EQ(q.getResponse(), Tx_Result::OK);
    EXPECT_EQ(b.cache->core().stats.read_hits, hits);
    ASSERT_EQ(read32(b, 0x100, v), Tx_Result::OK);
    EXPECT_EQ(v, 42u);
}

// The level whose memory type counts switched between two hits: a line of a type cached only at
// the old level is no longer served as a hit of the cache. The page spans the edge of the
// second port's window, so it goes through the cache whatever its type.
TEST(CacheReadHits, ARepeatedHitSeesTheCachedLevelChange) {
    CacheBench b(traffic(1, 2));
    b.cache->second_port_window_first = 0x180;
    b.cache->second_port_window_last = 0x1FFF;
    const bool inner = b.cache->core().attribute_policy.is_inner_cacheable;
    const uint32_t flags = inner ? 0x0Fu : 0xF0u;  // write-back allocating at this level only
    ASSERT_EQ(write32(b, 0x104, 0x22222222, flags), Tx_Result::OK);
    uint32_t v = 0;
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(read32(b, 0x104, v, flags), Tx_Result::OK);
        ASSERT_EQ(v, 0x22222222u);
    }
    const uint64_t hits = b.cache->core().stats.read_hits;
    b.cache->set_is_inner(!inner);
    ASSERT_EQ(read32(b, 0x104, v, flags), Tx_Result::OK);
    EXPECT_EQ(b.cache->core().stats.read_hits, hits);
    EXPECT_EQ(v, 0u);  // from memory: the dirty line is not of a cached type any more
}

// An operation answering every window with `answer`, counting what it is asked.
class AnsweringTags : public pv::MetaData::MetaDataOpInterface {
  public:
    explicit AnsweringTags(uint32_t a) : answer(a) { kind = GET; }
    bool appliesTo(const pv::TransactionRecord&) const override { return true; }
    uint32_t check(const pv::MetaData::TagWindow&) override {
        ++checks;
        return answer;
    }
    Tx_Result applyToWindow(const pv::MetaData::TagWindow&, Tx_Result r) override {
        ++applied;
        return r;
    }
    Tx_Result applyToAccess(pv::MetaData::TagStore&, const pv::TransactionRecord&, uint64_t,
                            Tx_Result r) override {
        ++applied;
        return r;
    }
    uint32_t answer;
    int checks = 0, applied = 0;
};

// A hit whose request asks for more than the bytes is served in full, both as the first hit of
// its shape and as a repeat of plain hits of the same shape (which are otherwise answered from
// what the last one found).
TEST(CacheReadHits, AHitAskingForMoreThanTheBytesGetsIt) {
    using pv::MetaData::MetaDataOpInterface;
    constexpr uint32_t kShared =
        cachebench::kWriteBack | (pv::TransactionAttributes::INNER_SHAREABLE
                                  << pv::TransactionAttributes::SHAREABILITY_SHIFT);
    struct Last {
        Tx_Result result;
        uint64_t value;
        pv::DirectAccessInfo grant;
        uint32_t entry;
    };
    struct Row {
        const char* what;
        uint32_t flags;
        std::function<void(pv::RandomContextParams&, pv::DirectAccessInfo&, AnsweringTags&)> ask;
        uint32_t tag_answer;
        std::function<void(CacheBench&, const Last&, const AnsweringTags&)> check;
    };
    const auto tags = [](pv::RandomContextParams& p, pv::DirectAccessInfo&, AnsweringTags& op) {
        p.metadataOp = reinterpret_cast<uintptr_t>(&op);
    };
    const auto grant = [](pv::RandomContextParams& p, pv::DirectAccessInfo& info, AnsweringTags&) {
        p.directAccessInfo = &info;
    };
    const auto granted = [](CacheBench& b, const Last& l, const AnsweringTags&) {
        EXPECT_EQ(l.result, Tx_Result::OK);
        EXPECT_EQ(l.value, 0x2222222211111111u);
        EXPECT_EQ(l.grant.pointer, b.cache->core().ram.data(l.entry));
        EXPECT_EQ(l.grant.first, 0x100u);
        EXPECT_EQ(l.grant.last, 0x13Fu);
        EXPECT_EQ(b.cache->core().stats.read_grants, 1u);
    };
    const Row rows[] = {
        {"a tag operation refusing the access", cachebench::kWriteBack, tags,
         MetaDataOpInterface::REFUSE,
         [](CacheBench&, const Last& l, const AnsweringTags& op) {
             EXPECT_EQ(l.result, Tx_Result::ABORT);
             EXPECT_EQ(l.value, 0xEEEEEEEEEEEEEEEEu);  // nothing moved
             EXPECT_EQ(op.checks, 1);
         }},
        {"a tag operation going on", cachebench::kWriteBack, tags, MetaDataOpInterface::GO_ON,
         [](CacheBench&, const Last& l, const AnsweringTags& op) {
             EXPECT_EQ(l.result, Tx_Result::OK);
             EXPECT_EQ(l.value, 0x2222222211111111u);
             EXPECT_EQ(op.checks, 1);
             EXPECT_EQ(op.applied, 1);
         }},
        {"a grant", cachebench::kWriteBack, grant, 0, granted},
        {"a grant of a shareable read", kShared, grant, 0, granted},
        {"a grant watching writes", cachebench::kWriteBack,
         [](pv::RandomContextParams& p, pv::DirectAccessInfo& info, AnsweringTags&) {
             p.directAccessInfo = &info;
             p.watchWrites = 1;
         },
         0,
         [&](CacheBench& b, const Last& l, const AnsweringTags& op) {
             granted(b, l, op);
             EXPECT_TRUE(b.cache->core().ram.tag(l.entry) & cache::cache_line_tag::WRITE_MONITORED);
         }},
    };
    for (const Row& row : rows) {
        for (int warm : {0, 2}) {
            SCOPED_TRACE(std::string(row.what) + (warm ? ", after plain hits" : ", first hit"));
            CacheBench b(traffic(1, 2));
            ASSERT_EQ(write32(b, 0x100, 0x11111111, row.flags), Tx_Result::OK);
            ASSERT_EQ(write32(b, 0x104, 0x22222222, row.flags), Tx_Result::OK);
            const pv::TransactionAttributes a = cachebench::with_flags(row.flags);
            for (int i = 0; i < warm; ++i) {
                uint8_t d[8] = {};
                ASSERT_EQ(cachebench::access(b, 0, true, 0x100, a, d, 3, 1), Tx_Result::OK);
            }
            uint8_t d[8];
            std::memset(d, 0xEE, 8);
            AnsweringTags op(row.tag_answer);
            Last l{};
            pv::RequestHead head;
            pv::RandomContextParams p;
            p.log2Width = 3;
            p.data = d;
            p.beats = 1;
            row.ask(p, l.grant, op);
            l.result = b.upstream[0].random->read(&a, &head, 0x100, &p);
            std::memcpy(&l.value, d, 8);
            cache::gcache_core& e = b.cache->core();
            const auto [tag, set] = e.geometry.tag_and_entries(0x100, row.flags);
            l.entry = e.find_entry(tag, set);
            ASSERT_NE(l.entry, cache::kNoEntry);
            row.check(b, l, op);
        }
    }
}

// What the cache defers until an access is done is done before the access returns, whichever
// way the access is served: a reservation another master's store or a linefill's eviction ends
// is signalled on exclusive_monitor_cleared by then, and an action waiting from before runs
// with the next hit.
TEST(CacheReadHits, DeferredActionsRunBeforeTheAccessReturns) {
    struct Flag {
        bool raised = false;
        void raise() { raised = true; }
    };
    struct Row {
        const char* what;
        uint32_t ways;
        std::function<void(CacheBench&, Flag&)> before;
        std::function<Tx_Result(CacheBench&)> access;
        bool cleared;  // master 5's reservation signalled
    };
    const auto load_exclusive = [](CacheBench& b, Flag&) {
        uint8_t d[4] = {};
        ASSERT_EQ(cachebench::access(
                      b, 0, true, 0x100,
                      cachebench::with_flags(
                          cachebench::kWriteBack | pv::TransactionAttributes::EXCLUSIVE, 5),
                      d, 2, 1),
                  Tx_Result::OK);
    };
    const Row rows[] = {
        {"another master's store into the reserved line", 2, load_exclusive,
         [](CacheBench& b) {
             uint8_t d[4] = {1, 2, 3, 4};
             return cachebench::access(b, 0, false, 0x104,
                                       cachebench::with_flags(cachebench::kWriteBack, 7), d, 2, 1);
         },
         true},
        {"a miss evicting the reserved line", 1, load_exclusive,
         [](CacheBench& b) {
             uint8_t d[4] = {};
             return cachebench::access(b, 0, true, 0x200,
                                       cachebench::with_flags(cachebench::kWriteBack, 7), d, 2, 1);
         },
         true},
        {"a hit with an action waiting", 2,
         [](CacheBench& b, Flag& f) {
             uint32_t v = 0;
             for (int i = 0; i < 2; ++i) ASSERT_EQ(read32(b, 0x100, v), Tx_Result::OK);
             b.cache->core().deferred_actions.push_member_call(&Flag::raise, &f);
         },
         [](CacheBench& b) {
             uint32_t v = 0;
             return read32(b, 0x100, v);
         },
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Options o = traffic(1, row.ways);
        o.params["enable_global_monitor_registers_and_tracker"] = "true";
        CacheBench b(o);
        Flag flag;
        row.before(b, flag);
        if (::testing::Test::HasFatalFailure()) return;
        b.cleared_seen.clear();
        EXPECT_EQ(row.access(b), Tx_Result::OK);
        EXPECT_EQ(b.cleared_seen, row.cleared ? std::vector<uint32_t>{5} : std::vector<uint32_t>{});
        if (!row.cleared) {
            EXPECT_TRUE(flag.raised);
        }
        EXPECT_TRUE(b.cache->core().deferred_actions.empty());
    }
}

}  // namespace

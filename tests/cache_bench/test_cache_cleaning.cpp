// Cleaning on the cache bench, with a recording memory behind the cache: the bus maintenance
// operations (CleanShared, CleanInvalid, CleanUnique) from an upstream master, with a scripted
// peer on another upstream port that answers the cache's snoops, and the clean behaviours of the
// maintenance port. Dirty lines must reach memory, clean lines stay, invalidated lines are
// fetched again.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "framework/cache/component/CacheMaintenance.h"
#include "framework/cache/print/CacheVerbosity.h"
#include "framework/cache/trace/CacheTrace.h"
#include "framework/pv/metadata/BusRequestText.h"
#include "tests/cache_bench/TrafficHelpers.h"

namespace test_cache_cleaning {

using cachebench::CacheBench;
using cachebench::Options;
using cachebench::Records;
using cachebench::traffic;
using cachebench::TrafficMemory;
using cachebench::with_flags;
using pv::Tx_Result;
using TA = pv::TransactionAttributes;
namespace tag = cache::cache_line_tag;

constexpr uint32_t NSH = 0, ISH = 1u << 8, OSH = 2u << 8, SYS = 3u << 8;
constexpr uint8_t DT = 0x01, PD = 0x04, SH = 0x08, WU = 0x10;

// A line as the coherent handlers would leave it: way 0 of its set, bytes `fill`.
uint32_t hold(CacheBench& b, uint64_t address, uint32_t shareability, bool dirty, bool unique,
              uint8_t fill) {
    cache::gcache_core& e = b.cache->core();
    const TA a = with_flags(0xFF | shareability);
    const auto [t, set] = e.geometry.tag_and_entries(a, address);
    e.install_entry(set.first, dirty, unique, t, a);
    std::memset(e.ram.data(set.first), fill, e.geometry.line_length);
    return set.first;
}

// A maintenance request of upstream port `port` (no data).
Tx_Result maintain(CacheBench& b, uint32_t port, uint32_t operation, uint64_t address,
                   uint32_t flags) {
    return cachebench::access(b, port, true, address, with_flags(flags | TA::CACHE_MAINTENANCE),
                              nullptr, 3, 0, nullptr, operation);
}

bool all_bytes(const std::vector<uint8_t>& bytes, uint8_t value) {
    for (uint8_t v : bytes)
        if (v != value) return false;
    return !bytes.empty();
}

// A CleanShared of eight bytes without beats from upstream port 0's random-context generator,
// with the flags and accumulated latency given; its head and parameters as they came back.
struct CleanSharedSent {
    Tx_Result result;
    pv::RequestHead head;
    pv::RandomContextParams params;
};
CleanSharedSent clean_shared(CacheBench& b, uint64_t address, uint32_t flags,
                             uint64_t latency = 0) {
    CleanSharedSent s;
    s.head.operation = ACE::CleanShared;
    s.params.log2Width = 3;
    s.params.beats = 0;
    s.params.latency = latency;
    const TA a = with_flags(flags);
    s.result = b.upstream[0].random->read(&a, &s.head, address, &s.params);
    return s;
}

// The peer passes the line dirty, filled with `fill`, with these attributes and flags.
void peer_passes(CacheBench& b, uint8_t flags, uint32_t attributes, uint8_t fill) {
    b.peer_answer = [=](uint32_t, ACE::SnoopRequest& r) {
        if (flags & DT) std::memset(r.data, fill, 64);
        r.setResponse(attributes, flags);
    };
}

Options with_peer() {
    Options o = traffic(4, 2);
    o.upstream_ports = 2;
    o.snooping_masters.set(1);
    return o;
}

// ---- this cache's own copy ----

TEST(CacheCleaning, BusMaintenanceOfTheCachesOwnCopy) {
    struct Case {
        const char* what;
        uint32_t operation;
        uint32_t line_shareability;
        bool dirty;
        int write_back;  // the operation written back, -1 for none
        bool valid_after, dirty_after;
    } cases[] = {
        {"CleanShared of a dirty nsh line", ACE::CleanShared, NSH, true, ACE::WriteNoSnoop, true,
         false},
        {"CleanShared of a dirty ish line", ACE::CleanShared, ISH, true, ACE::WriteClean, true,
         false},
        {"CleanShared of a clean osh line", ACE::CleanShared, OSH, false, -1, true, false},
        {"CleanShared of a dirty sys line", ACE::CleanShared, SYS, true, -1, true, true},
        {"CleanInvalid of a dirty osh line", ACE::CleanInvalid, OSH, true, ACE::WriteBack, false,
         false},
        {"CleanInvalid of a clean osh line", ACE::CleanInvalid, OSH, false, -1, false, false},
        {"CleanInvalid of a dirty sys line", ACE::CleanInvalid, SYS, true, -1, true, true},
        {"CleanUnique of a dirty ish line", ACE::CleanUnique, ISH, true, ACE::WriteBack, false,
         false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        CacheBench b(traffic(4, 2));
        TrafficMemory& m = *b.memory;
        Records eviction;
        eviction.watch(b.cache->trace_sources().eviction, 0xF);
        const uint32_t entry = hold(b, 0x140, k.line_shareability, k.dirty, true, 0xC5);
        // The request is of the line's domain.
        ASSERT_EQ(maintain(b, 0, k.operation, 0x148, 0xFF | k.line_shareability), Tx_Result::OK);

        cache::gcache_core& e = b.cache->core();
        size_t next = 0;
        if (k.write_back >= 0) {
            ASSERT_GE(m.seen.size(), 1u);
            const TrafficMemory::Access& w = m.seen[0];
            EXPECT_FALSE(w.read);
            EXPECT_EQ(w.operation, uint32_t(k.write_back));
            EXPECT_EQ(w.address, 0x140u);
            EXPECT_TRUE(all_bytes(w.bytes, 0xC5));
            EXPECT_EQ(w.bytes.size(), 64u);
            EXPECT_EQ(m.word(0x17C), 0xC5C5C5C5u);
            next = 1;
        }
        // Then the request itself, as it came.
        ASSERT_EQ(m.seen.size(), next + 1);
        EXPECT_EQ(m.seen[next].operation, k.operation);
        EXPECT_EQ(m.seen[next].address, 0x148u);
        EXPECT_EQ(e.ram.valid(entry), k.valid_after);
        if (k.valid_after) {
            EXPECT_EQ((e.ram.tag(entry) & tag::DIRTY) != 0, k.dirty_after);
        }
        // A clean line dropped by CleanInvalid is an EVICTION with CLEAN true.
        if (k.operation != ACE::CleanShared && !k.dirty && !k.valid_after) {
            ASSERT_EQ(eviction.records.size(), 1u);
            EXPECT_EQ(eviction.field(0, 13, 1), 1u);
        }
    }
}

TEST(CacheCleaning, DirtyLinesReachMemoryCleanOnesStayInvalidatedOnesAreFetchedAgain) {
    CacheBench b(traffic(4, 2));
    TrafficMemory& m = *b.memory;
    for (uint32_t i = 0; i < 0x400; ++i) m.bytes[i] = uint8_t(i);
    uint32_t v = 0;
    ASSERT_EQ(cachebench::write32(b, 0x104, 0xD1D1D1D1), Tx_Result::OK);  // fill, then dirty
    ASSERT_EQ(cachebench::read32(b, 0x208, v), Tx_Result::OK);            // clean
    ASSERT_EQ(m.seen.size(), 2u);

    // CleanShared: the dirty line is written and stays; a read of it hits.
    ASSERT_EQ(maintain(b, 0, ACE::CleanShared, 0x100, 0xFF), Tx_Result::OK);
    EXPECT_EQ(m.word(0x104), 0xD1D1D1D1u);
    EXPECT_EQ(m.count_operation(ACE::WriteNoSnoop), 1u);
    const size_t after_clean = m.seen.size();
    ASSERT_EQ(cachebench::read32(b, 0x104, v), Tx_Result::OK);
    EXPECT_EQ(v, 0xD1D1D1D1u);
    EXPECT_EQ(m.seen.size(), after_clean);
    // Clean now: a second CleanShared writes nothing.
    ASSERT_EQ(maintain(b, 0, ACE::CleanShared, 0x100, 0xFF), Tx_Result::OK);
    EXPECT_EQ(m.count_operation(ACE::WriteNoSnoop), 1u);

    // CleanInvalid of the clean line: no write, and the next read goes to memory.
    m.bytes[0x208] = 0x77;
    ASSERT_EQ(maintain(b, 0, ACE::CleanInvalid, 0x200, 0xFF), Tx_Result::OK);
    EXPECT_EQ(m.count_operation(ACE::WriteNoSnoop), 1u);
    ASSERT_EQ(cachebench::read32(b, 0x208, v), Tx_Result::OK);
    EXPECT_EQ(v & 0xFF, 0x77u);
    EXPECT_TRUE(m.seen.back().read);

    // CleanInvalid of a dirty line: written, then fetched again with the data it wrote.
    ASSERT_EQ(cachebench::write32(b, 0x108, 0xE2E2E2E2), Tx_Result::OK);
    ASSERT_EQ(maintain(b, 0, ACE::CleanInvalid, 0x100, 0xFF), Tx_Result::OK);
    EXPECT_EQ(m.word(0x108), 0xE2E2E2E2u);
    const size_t reads = m.count(true);
    ASSERT_EQ(cachebench::read32(b, 0x108, v), Tx_Result::OK);
    EXPECT_EQ(v, 0xE2E2E2E2u);
    EXPECT_EQ(m.count(true), reads + 1);
}

// A CleanShared with nothing of this cache's to write and nobody to snoop goes down as it came,
// on the upstream request's own record: while it is below, its line is ordered against other
// traffic as any request on its way down is (an incoming and an outgoing record over the line,
// the held line busy); it is counted, answers what memory answered with memory's latency and
// response word, and leaves the line as it was. The same whether the line is held or not, and
// for a shareable request when no upstream port takes snoops; whichever of the checker's views
// looks first, and when nothing looks while it is below (nothing is left behind).
TEST(CacheCleaning, ACleanSharedPassedOnHoldsItsLineWhileItIsBelow) {
    enum Look { kLists, kBusyBit, kNothing };
    struct Case {
        const char* what;
        bool held;
        uint32_t shareability;
        Tx_Result answer;
        uint32_t flags = TA::CACHE_MAINTENANCE;  // the request's own; below it is maintenance
        Look look = kLists;                      // what looks at the checker first while below
    } cases[] = {
        {"a clean nsh line", true, NSH, Tx_Result::OK},
        {"a clean osh line", true, OSH, Tx_Result::OK},
        {"a line not held", false, NSH, Tx_Result::OK},
        {"a clean line, memory aborting", true, NSH, Tx_Result::ABORT},
        {"a line not held, memory aborting", false, ISH, Tx_Result::DECODEABORT},
        {"a clean line, the request not marked maintenance", true, NSH, Tx_Result::OK, 0},
        {"a clean line, its busy bit looked at first", true, NSH, Tx_Result::OK,
         TA::CACHE_MAINTENANCE, kBusyBit},
        {"a clean line, nothing looking", true, NSH, Tx_Result::OK, TA::CACHE_MAINTENANCE,
         kNothing},
        {"a line not held, nothing looking", false, NSH, Tx_Result::ABORT, TA::CACHE_MAINTENANCE,
         kNothing},
    };
    constexpr uint64_t kResponse = uint64_t(SH) << 32 | 0x1234;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        CacheBench b(traffic(4, 2));
        TrafficMemory& m = *b.memory;
        m.latency = 7;
        m.read_response = kResponse;
        if (k.answer != Tx_Result::OK) m.failures.push_back({0x100, 0x1FF, k.answer, true, true});
        cache::gcache_core& e = b.cache->core();
        const uint32_t entry = k.held ? hold(b, 0x140, k.shareability, false, false, 0xC5) : 0;
        const uint64_t tag_before = k.held ? e.ram.tag(entry) : 0;
        const uint32_t counted = e.stats.operations[ACE::CleanShared];
        const simple_hazard_checker& h = e.hazard_checker;
        bool below = false;
        m.hook = [&](const TrafficMemory::Access& a) {
            if (a.operation != ACE::CleanShared) return;
            below = true;
            EXPECT_EQ(a.address, 0x148u);
            EXPECT_EQ(a.beats, 0u);
            EXPECT_EQ(a.attributes.flags & (TA::CACHE_MAINTENANCE | TA::DEBUG),
                      TA::CACHE_MAINTENANCE);
            EXPECT_EQ(a.attributes.flags & TA::SHAREABILITY_MASK, k.shareability);
            if (k.look == kNothing) return;
            if (k.look == kBusyBit) {
                EXPECT_TRUE(h.is_entry_busy(entry, ACE::CleanShared));
            }
            EXPECT_FALSE(h.quiescent());
            const auto* in = h.incomingOrdinary().active;
            const auto* out = h.outgoingDownstream().active;
            ASSERT_TRUE(in && out);
            EXPECT_EQ(in->range.first & tag::ADDRESS_56, 0x140u);
            EXPECT_EQ(in->range.last & tag::ADDRESS_56, 0x17Fu);
            EXPECT_EQ(out->range.first & tag::ADDRESS_56, 0x140u);
            EXPECT_EQ(out->range.last & tag::ADDRESS_56, 0x17Fu);
            EXPECT_EQ(out->op, uint32_t(ACE::CleanShared));
            if (k.held) {
                EXPECT_TRUE(h.is_entry_busy(entry, ACE::CleanShared));
            }
        };
        const CleanSharedSent s = clean_shared(b, 0x148, 0xFF | k.shareability | k.flags, 3);
        EXPECT_EQ(s.result, k.answer);

        EXPECT_TRUE(below);
        EXPECT_EQ(s.params.latency, 10u);
        EXPECT_EQ(s.params.snoopResponse, kResponse);
        EXPECT_EQ(s.head.operation, uint32_t(ACE::CleanShared));
        EXPECT_EQ(e.stats.operations[ACE::CleanShared], counted + 1);
        ASSERT_EQ(m.seen.size(), 1u);  // nothing written back, nothing fetched
        EXPECT_TRUE(h.incomingOrdinary().empty());
        EXPECT_TRUE(h.outgoingDownstream().empty());
        EXPECT_TRUE(h.quiescent());
        EXPECT_EQ(b.cache->imprecise_errors(), 0u);
        if (k.held) {
            EXPECT_FALSE(h.is_entry_busy(entry, ACE::CleanShared));
            EXPECT_EQ(e.ram.tag(entry), tag_before);
            EXPECT_EQ(e.ram.data(entry)[5], 0xC5);
        }
    }
}

// A CleanShared passed on to a memory that takes no part in it is answered as that memory
// answers it (once it has vouched for such requests, without the trip): counted, its line as
// it was, nothing left in the checker, the caller's record as after the trip; a held line or
// not, again and again.
TEST(CacheCleaning, ACleanSharedAMemoryTakesNoPartInIsAnsweredAsThatMemoryAnswers) {
    CacheBench b{Options{}};
    cache::gcache_core& e = b.cache->core();
    const uint32_t entry = hold(b, 0x140, NSH, false, false, 0xC5);
    const uint64_t tag_before = e.ram.tag(entry);
    const simple_hazard_checker& h = e.hazard_checker;
    for (const uint64_t address : {uint64_t(0x148), uint64_t(0x2040)}) {
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(testing::Message() << "round " << round << " at " << address);
            const uint32_t counted = e.stats.operations[ACE::CleanShared];
            const CleanSharedSent s = clean_shared(b, address, 0xFF | TA::CACHE_MAINTENANCE, 3);
            EXPECT_EQ(s.result, Tx_Result::OK);
            EXPECT_EQ(s.params.latency, 3u);
            EXPECT_EQ(s.params.snoopResponse, 0u);
            EXPECT_EQ(s.params.grantValid, 0);
            EXPECT_EQ(s.head.operation, uint32_t(ACE::CleanShared));
            EXPECT_EQ(e.stats.operations[ACE::CleanShared], counted + 1);
            EXPECT_TRUE(h.quiescent());
            EXPECT_FALSE(h.is_entry_busy(entry, ACE::CleanShared));
            EXPECT_EQ(e.ram.tag(entry), tag_before);
            EXPECT_EQ(e.ram.data(entry)[5], 0xC5);
            EXPECT_EQ(b.cache->imprecise_errors(), 0u);
        }
    }
}

// A CleanShared passed on goes down the port of its address: the second port inside its
// window, the first outside it, each alone and on nothing else's way.
TEST(CacheCleaning, ACleanSharedPassedOnTakesThePortOfItsAddress) {
    Options o = traffic(4, 2);
    o.downstream_ports = 2;
    CacheBench b(o);
    TrafficMemory second;
    ASSERT_TRUE(b.cache->downstream_port(1).connectTo(&second));
    b.cache->second_port_window_first = 0x80000;
    b.cache->second_port_window_last = 0x8FFFF;
    hold(b, 0x80040, NSH, false, false, 0x11);
    hold(b, 0x140, NSH, false, false, 0x22);
    // Held lines and lines not held, inside and outside the window.
    struct Case {
        uint64_t address;
        bool second_port;
    } cases[] = {{0x80048, true}, {0x140, false}, {0x8F000, true}, {0x90000, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.address);
        b.memory->seen.clear();
        second.seen.clear();
        EXPECT_EQ(clean_shared(b, k.address, 0xFF | TA::CACHE_MAINTENANCE).result, Tx_Result::OK);
        TrafficMemory& below = k.second_port ? second : *b.memory;
        const TrafficMemory& other = k.second_port ? *b.memory : second;
        ASSERT_EQ(below.seen.size(), 1u);
        EXPECT_EQ(below.seen[0].operation, uint32_t(ACE::CleanShared));
        EXPECT_EQ(below.seen[0].address, k.address);
        EXPECT_TRUE(other.seen.empty());
    }
}

// A CleanShared that arrives while another one is below (here from inside memory's answer to
// the first) finds the first one's records and leaves them standing: the first one's line is
// still ordered against other traffic once the second has gone, and both give everything back.
TEST(CacheCleaning, ACleanSharedArrivingWhileAnotherIsBelowLeavesTheOthersRecords) {
    CacheBench b(traffic(4, 2));
    TrafficMemory& m = *b.memory;
    cache::gcache_core& e = b.cache->core();
    const uint32_t first = hold(b, 0x140, NSH, false, false, 0xC5);
    const uint32_t second = hold(b, 0x1C0, NSH, false, false, 0xD6);
    const simple_hazard_checker& h = e.hazard_checker;
    auto clean = [&](uint64_t address) {
        return clean_shared(b, address, 0xFF | NSH | TA::CACHE_MAINTENANCE).result;
    };
    uint32_t below = 0;
    m.hook = [&](const TrafficMemory::Access& x) {
        if (x.operation != ACE::CleanShared || below++ != 0) return;
        EXPECT_EQ(clean(0x1C8), Tx_Result::OK);
        EXPECT_FALSE(h.is_entry_busy(second, ACE::CleanShared));
        EXPECT_TRUE(h.is_entry_busy(first, ACE::CleanShared));
        const auto* in = h.incomingOrdinary().active;
        const auto* out = h.outgoingDownstream().active;
        ASSERT_TRUE(in && out);
        EXPECT_EQ(in->range.first & tag::ADDRESS_56, 0x140u);
        EXPECT_EQ(out->range.first & tag::ADDRESS_56, 0x140u);
        EXPECT_FALSE(in->next || out->next);
    };
    EXPECT_EQ(clean(0x148), Tx_Result::OK);
    EXPECT_EQ(below, 2u);
    EXPECT_EQ(e.stats.operations[ACE::CleanShared], 2u);
    EXPECT_TRUE(h.quiescent());
    EXPECT_FALSE(h.is_entry_busy(first, ACE::CleanShared));
}

// ---- the peers ----

TEST(CacheCleaning, CleanSharedMissWritesThePeersDirtyDataByTheEvictionPolicy) {
    constexpr uint32_t kPeerFlags = 0x000A0A5A | TA::CACHE_MAINTENANCE;
    struct Case {
        uint32_t policy;
        uint32_t memory_types;  // the low byte the WriteClean carries
    } cases[] = {{0, 0x66}, {1, kPeerFlags & 0xFF}, {2, 0xFF}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.policy);
        Options o = with_peer();
        o.params["cmo_eviction_attributes_policy"] = std::to_string(k.policy);
        CacheBench b(o);
        TrafficMemory& m = *b.memory;
        peer_passes(b, DT | PD, kPeerFlags, 0xAB);
        ASSERT_EQ(maintain(b, 0, ACE::CleanShared, 0x180, 0x33 | ISH), Tx_Result::OK);

        ASSERT_EQ(b.peer_snoops.size(), 1u);
        const CacheBench::PeerSnoop& s = b.peer_snoops[0];
        EXPECT_EQ(s.port, 1u);
        EXPECT_EQ(s.operation, uint32_t(ACE::CleanShared));
        EXPECT_EQ(s.range.first, 0x180u);
        EXPECT_EQ(s.range.last, 0x1BFu);
        EXPECT_EQ(s.shareability, 1u);
        EXPECT_EQ(s.originating_operation, uint32_t(ACE::CleanShared));

        ASSERT_EQ(m.seen.size(), 2u);
        const TrafficMemory::Access& w = m.seen[0];
        EXPECT_EQ(w.operation, uint32_t(ACE::WriteClean));
        EXPECT_EQ(w.address, 0x180u);
        EXPECT_TRUE(all_bytes(w.bytes, 0xAB));
        EXPECT_EQ(w.attributes.flags & 0xFF, k.memory_types);
        EXPECT_EQ(w.attributes.flags & TA::CACHE_MAINTENANCE, 0u);
        if (k.policy == 1) {
            EXPECT_EQ(w.attributes.flags & 0xFFFF, kPeerFlags & 0xFFFF);
        }
        EXPECT_EQ(m.word(0x1BC), 0xABABABABu);
        EXPECT_EQ(m.seen[1].operation, uint32_t(ACE::CleanShared));
        // The phantom entry the data passed through is free again; nothing is held.
        cache::gcache_core& e = b.cache->core();
        EXPECT_FALSE(e.ram.valid(e.first_phantom_entry()));
        EXPECT_EQ(e.valid_lines(false) + e.valid_lines(true), 0u);
        EXPECT_EQ(e.stats.snoops_issued, 1u);
    }
}

TEST(CacheCleaning, WhomTheCacheSnoops) {
    struct Case {
        const char* what;
        uint32_t port;   // the requester
        uint32_t flags;  // its shareability
        uint32_t operation;
        bool line_unique;  // a line held before, unique or not
        bool held;
        size_t snoops;
    } cases[] = {
        {"a shareable request snoops the other port", 0, ISH, ACE::CleanShared, false, false, 1},
        {"a non-shareable one never does", 0, NSH, ACE::CleanShared, false, false, 0},
        {"nor a system one", 0, SYS, ACE::CleanInvalid, false, false, 0},
        {"the requester itself is not snooped", 1, OSH, ACE::CleanInvalid, false, false, 0},
        {"CleanUnique hitting a unique line snoops nobody", 0, ISH, ACE::CleanUnique, true, true,
         0},
        {"CleanUnique hitting a shared line snoops the others", 0, ISH, ACE::CleanUnique, false,
         true, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        CacheBench b(with_peer());
        if (k.held) hold(b, 0x100, ISH, false, k.line_unique, 0x11);
        ASSERT_EQ(maintain(b, k.port, k.operation, 0x100, 0xFF | k.flags), Tx_Result::OK);
        EXPECT_EQ(b.peer_snoops.size(), k.snoops);
        const uint32_t snooped =
            k.operation == ACE::CleanShared ? ACE::CleanShared : ACE::CleanInvalid;
        if (k.snoops) {
            EXPECT_EQ(b.peer_snoops[0].operation, snooped);
        }
        // Nothing passed dirty: only the request reaches memory.
        ASSERT_EQ(b.memory->seen.size(), 1u);
        EXPECT_EQ(b.memory->seen[0].operation, k.operation);
    }
}

TEST(CacheCleaning, CleanInvalidOfACleanLineDropsItThenTheDirtyPeerLineIsWrittenBack) {
    CacheBench b(with_peer());
    TrafficMemory& m = *b.memory;
    Records eviction;
    eviction.watch(b.cache->trace_sources().eviction, 0xF);
    const uint32_t entry = hold(b, 0x40, OSH, false, false, 0x22);
    peer_passes(b, DT | PD | WU, 0x2FF, 0x9C);
    ASSERT_EQ(maintain(b, 0, ACE::CleanInvalid, 0x40, 0xFF | OSH), Tx_Result::OK);
    cache::gcache_core& e = b.cache->core();
    EXPECT_FALSE(e.ram.valid(entry));
    ASSERT_EQ(eviction.records.size(), 1u);
    EXPECT_EQ(eviction.field(0, 13, 1), 1u);  // CLEAN true: no write of the clean line
    ASSERT_EQ(b.peer_snoops.size(), 1u);
    EXPECT_EQ(b.peer_snoops[0].operation, uint32_t(ACE::CleanInvalid));
    ASSERT_EQ(m.seen.size(), 2u);
    EXPECT_EQ(m.seen[0].operation, uint32_t(ACE::WriteBack));
    EXPECT_TRUE(all_bytes(m.seen[0].bytes, 0x9C));
    EXPECT_EQ(m.seen[0].attributes.flags & 0xFF, 0x66u);
    EXPECT_EQ(m.seen[1].operation, uint32_t(ACE::CleanInvalid));
    EXPECT_EQ(e.valid_lines(false) + e.valid_lines(true), 0u);
}

TEST(CacheCleaning, CleanUniqueMarksWhatThePeersContradict) {
    // A peer's dirty copy beside our dirty one, and a peer's unique copy beside ours: the line
    // is marked either way (the reports need verbosity 2, checked in a child below), and the
    // peer's dirty data leaves with the request's own attributes.
    CacheBench b(with_peer());
    TrafficMemory& m = *b.memory;
    hold(b, 0x100, ISH, true, false, 0x01);
    peer_passes(b, DT | PD | WU, 0x2FF, 0x5E);
    ASSERT_EQ(maintain(b, 0, ACE::CleanUnique, 0x100, 0xFF | ISH), Tx_Result::OK);
    cache::gcache_core& e = b.cache->core();
    EXPECT_EQ(e.stats.attribute_mismatches, 1u);  // the first finding only
    ASSERT_EQ(m.seen.size(), 3u);
    EXPECT_EQ(m.seen[0].operation, uint32_t(ACE::WriteBack));  // our copy
    EXPECT_TRUE(all_bytes(m.seen[0].bytes, 0x01));
    EXPECT_EQ(m.seen[1].operation, uint32_t(ACE::WriteBack));  // the peer's
    EXPECT_TRUE(all_bytes(m.seen[1].bytes, 0x5E));
    EXPECT_EQ(m.seen[1].attributes.flags & 0xFF, 0xFFu);
    EXPECT_EQ(m.seen[2].operation, uint32_t(ACE::CleanUnique));

    hold(b, 0x200, ISH, false, false, 0x02);
    peer_passes(b, WU, 0, 0);
    ASSERT_EQ(maintain(b, 0, ACE::CleanUnique, 0x200, 0xFF | ISH), Tx_Result::OK);
    EXPECT_EQ(e.stats.attribute_mismatches, 2u);
    EXPECT_EQ(e.stats.reports, 0u);
}

TEST(CacheCleaning, WhereTheDomainEndsHere) {
    // Neither broadcast: the domain ends here for inner and outer shareable requests.
    CacheBench b(traffic(4, 2));
    for (uint32_t s = 0; s < 3; ++s) b.drive_broadcast(s, tq::Signal::Clear);
    hold(b, 0x100, ISH, true, false, 0x3A);
    ASSERT_EQ(maintain(b, 0, ACE::CleanUnique, 0x100, 0xFF | ISH), Tx_Result::OK);
    // Our dirty copy is written back (as non-shareable data at the boundary); the request
    // itself goes no further.
    TrafficMemory& m = *b.memory;
    ASSERT_EQ(m.seen.size(), 1u);
    EXPECT_EQ(m.seen[0].operation, uint32_t(ACE::WriteNoSnoop));
    EXPECT_EQ(m.seen[0].attributes.flags & TA::SHAREABILITY_MASK, 0u);
    // Without broadcast maintenance a shareable CleanShared has nothing to do past here.
    ASSERT_EQ(maintain(b, 0, ACE::CleanShared, 0x200, 0xFF | OSH), Tx_Result::OK);
    EXPECT_EQ(m.seen.size(), 1u);
}

// ---- the maintenance port ----

TEST(CacheCleaning, CleanAllAndCleanAndInvalidateAll) {
    for (bool invalidate : {false, true}) {
        SCOPED_TRACE(invalidate);
        CacheBench b(traffic(4, 2));
        TrafficMemory& m = *b.memory;
        uint32_t v = 0;
        ASSERT_EQ(cachebench::write32(b, 0x000, 0xA0A0A0A0), Tx_Result::OK);
        ASSERT_EQ(cachebench::write32(b, 0x0C0, 0xA1A1A1A1), Tx_Result::OK);
        ASSERT_EQ(cachebench::read32(b, 0x040, v), Tx_Result::OK);
        const size_t fills = m.seen.size();
        if (invalidate)
            b.cache->maintenance.clean_and_invalidate_all();
        else
            b.cache->maintenance.clean_all();
        // The two dirty lines are written, the clean one is not.
        ASSERT_EQ(m.seen.size(), fills + 2);
        EXPECT_EQ(m.word(0x000), 0xA0A0A0A0u);
        EXPECT_EQ(m.word(0x0C0), 0xA1A1A1A1u);
        cache::gcache_core& e = b.cache->core();
        EXPECT_EQ(e.valid_lines(false), invalidate ? 0u : 3u);
        // Kept lines hit; dropped ones are fetched again.
        for (uint64_t a : {0x000u, 0x040u, 0x0C0u})
            ASSERT_EQ(cachebench::read32(b, a, v), Tx_Result::OK);
        EXPECT_EQ(m.seen.size(), fills + 2 + (invalidate ? 3 : 0));
        EXPECT_EQ(v, 0xA1A1A1A1u);
        // A second clean finds nothing dirty.
        b.cache->maintenance.clean_all();
        EXPECT_EQ(m.count(false), 2u);
    }
}

TEST(CacheCleaning, CleanByAddressTouchesOnlyItsLineInItsWorld) {
    CacheBench b(traffic(4, 2));
    TrafficMemory& m = *b.memory;
    ASSERT_EQ(cachebench::write32(b, 0x100, 0xB0B0B0B0), Tx_Result::OK);
    ASSERT_EQ(cachebench::write32(b, 0x140, 0xB1B1B1B1), Tx_Result::OK);
    const size_t fills = m.seen.size();
    cache::gcache_core& e = b.cache->core();
    b.cache->maintenance.clean_by_addr(0x13C, true);  // the other world: nothing
    EXPECT_EQ(m.seen.size(), fills);
    b.cache->maintenance.clean_by_addr(0x13C, false);
    ASSERT_EQ(m.seen.size(), fills + 1);
    EXPECT_EQ(m.seen.back().address, 0x100u);
    EXPECT_EQ(e.valid_lines(false), 2u);
    b.cache->maintenance.clean_and_invalidate_by_addr(0x140, false);
    ASSERT_EQ(m.seen.size(), fills + 2);
    EXPECT_EQ(m.word(0x140), 0xB1B1B1B1u);
    EXPECT_EQ(e.valid_lines(false), 1u);
    b.cache->maintenance.clean_and_invalidate_by_addr(0x100, false);  // clean now: dropped
    EXPECT_EQ(m.seen.size(), fills + 2);
    EXPECT_EQ(e.valid_lines(false), 0u);
}

TEST(CacheCleaning, CleanBySetWayLetters) {
    struct Case {
        const char* what;
        bool ns_line, dirty, non_secure_only, invalidate;
        char letter;
        bool written, valid_after;
    } cases[] = {
        {"secure dirty line, non-secure only", false, true, true, false, 'D', false, true},
        {"secure clean line, non-secure only", false, false, true, false, 'C', false, true},
        {"non-secure dirty line", true, true, true, false, 'x', true, true},
        {"clean line", false, false, false, false, 'X', false, true},
        {"clean and invalidate a dirty line", false, true, false, true, 'I', true, false},
        {"clean and invalidate a clean line", true, false, false, true, 'I', false, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        CacheBench b(traffic(4, 2));
        TrafficMemory& m = *b.memory;
        Records setway;
        setway.watch(b.cache->trace_sources().maintenance_clean_set_way, 0x7);
        cache::gcache_core& e = b.cache->core();
        const TA a = with_flags(0xFF | (k.ns_line ? TA::NON_SECURE : 0));
        const auto [t, set] = e.geometry.tag_and_entries(a, 0x0C0);  // set 3
        e.install_entry(set.first + 1, k.dirty, true, t, a);
        if (k.invalidate)
            b.cache->maintenance.clean_and_invalidate_by_set_way(3, 1, k.non_secure_only);
        else
            b.cache->maintenance.clean_by_set_way(3, 1, k.non_secure_only);
        ASSERT_EQ(setway.records.size(), 1u);
        EXPECT_EQ(setway.field(0, 0, 4), 7u);
        EXPECT_EQ(char(setway.field(0, 5, 1)), k.letter);
        EXPECT_EQ(m.count(false), k.written ? 1u : 0u);
        EXPECT_EQ(e.ram.valid(7), k.valid_after);
        EXPECT_EQ(e.stats.set_way_cleans, 1u);
        // Out of range: nothing, not even a trace.
        b.cache->maintenance.clean_by_set_way(4, 0, false);
        b.cache->maintenance.clean_and_invalidate_by_set_way(0, 2, false);
        EXPECT_EQ(setway.records.size(), 1u);
    }
}

TEST(CacheCleaning, AFailedWriteBackIsAnImpreciseErrorAndTheCleanGoesOn) {
    CacheBench b(traffic(4, 2));
    TrafficMemory& m = *b.memory;
    Records imprecise;
    imprecise.watch(b.cache->trace_sources().imprecise_abort, 0xF);
    ASSERT_EQ(cachebench::write32(b, 0x000, 1), Tx_Result::OK);
    ASSERT_EQ(cachebench::write32(b, 0x040, 2), Tx_Result::OK);
    m.failures.push_back({0x000, 0x03F, Tx_Result::DECODEABORT, false, true});
    const size_t pulses = b.imprecise_seen.size();
    b.cache->maintenance.clean_all();
    ASSERT_EQ(imprecise.records.size(), 1u);
    EXPECT_EQ(imprecise.field(0, 0, 8), 0x000u);
    EXPECT_EQ(imprecise.field(0, 13, 1), 1u);  // DECERR
    EXPECT_EQ(m.word(0x040), 2u);              // the next line was still written
    ASSERT_EQ(b.imprecise_seen.size(), pulses + 2);
    EXPECT_EQ(b.imprecise_seen[pulses], tq::Signal::Set);
    EXPECT_EQ(b.imprecise_seen[pulses + 1], tq::Signal::Clear);
    // The failed line counts as cleaned: a second clean writes nothing.
    m.failures.clear();
    const size_t writes = m.count(false);
    b.cache->maintenance.clean_all();
    EXPECT_EQ(m.count(false), writes);
}

TEST(CacheCleaning, AStoreDuringACleanWaitsForItsWriteBack) {
    // The line stays dirty for a store made while its clean's write-back is on its way: the
    // store waits for the clean, so its data is not lost when the line is marked clean.
    for (int how : {0, 1, 2}) {
        const char* const kHow[] = {"CleanShared from the bus", "clean_by_addr", "clean_all"};
        SCOPED_TRACE(kHow[how]);
        Options o = traffic(4, 2);
        o.params["reentrancy_support"] = "on";
        CacheBench b(o);
        TrafficMemory& m = *b.memory;
        ASSERT_EQ(cachebench::write32(b, 0x100, 0x11111111), Tx_Result::OK);
        m.hook = [](const TrafficMemory::Access& a) {
            if (!a.read && a.address == 0x100) sc_core::wait(10, sc_core::SC_NS);
        };
        bool cleaned = false, stored = false;
        clocktest::at(0, [&] {
            if (how == 0)
                EXPECT_EQ(maintain(b, 0, ACE::CleanShared, 0x100, 0xFF), Tx_Result::OK);
            else if (how == 1)
                b.cache->maintenance.clean_by_addr(0x100, false);
            else
                b.cache->maintenance.clean_all();
            cleaned = true;
        });
        clocktest::at(1000, [&] {
            EXPECT_EQ(cachebench::write32(b, 0x104, 0x22222222), Tx_Result::OK);
            stored = true;
        });
        sc_core::sc_start(1, sc_core::SC_US);
        ASSERT_TRUE(cleaned && stored);
        m.hook = nullptr;
        b.cache->maintenance.clean_all();
        EXPECT_EQ(m.word(0x100), 0x11111111u);
        EXPECT_EQ(m.word(0x104), 0x22222222u);
    }
}

TEST(CacheCleaning, SnoopRefusingPortsAreNotSnoopedAndTheSetIsTraced) {
    CacheBench b(with_peer());
    Records changes;
    changes.watch(b.cache->trace_sources().change_upstream_disabled_ports, 0xF);
    b.cache->maintenance.enableUpstreamAcceptsSnoopRequests(1, false);
    b.cache->maintenance.enableUpstreamAcceptsSnoopRequests(1, false);    // no change
    b.cache->maintenance.enableUpstreamAcceptsSnoopRequests(300, false);  // ignored
    EXPECT_EQ(changes.records.size(), 1u);
    ASSERT_EQ(maintain(b, 0, ACE::CleanShared, 0x100, 0xFF | ISH), Tx_Result::OK);
    EXPECT_TRUE(b.peer_snoops.empty());
    b.cache->maintenance.enableUpstreamAcceptsSnoopRequests(1, true);
    EXPECT_EQ(changes.records.size(), 2u);
    ASSERT_EQ(maintain(b, 0, ACE::CleanShared, 0x100, 0xFF | ISH), Tx_Result::OK);
    EXPECT_EQ(b.peer_snoops.size(), 1u);
}

TEST(CacheCleaning, FindInCacheAnswersForHeldLinesOfActiveWorlds) {
    CacheBench b(traffic(4, 2));
    pv::PVCacheMaintenance& m = b.cache->maintenance;
    uint32_t v = 0;
    ASSERT_EQ(cachebench::read32(b, 0x104, v), Tx_Result::OK);
    EXPECT_TRUE(m.find_in_cache(with_flags(0xFF), 0x13C));
    EXPECT_FALSE(m.find_in_cache(with_flags(0xFF | TA::NON_SECURE), 0x13C));  // other world
    EXPECT_FALSE(m.find_in_cache(with_flags(0xFF), 0x140));
    m.setEnabled(false, false);
    EXPECT_FALSE(m.find_in_cache(with_flags(0xFF), 0x13C));
    m.setEnabled(true, false);
    b.drive_reset_in(tq::Signal::Set);
    EXPECT_FALSE(m.find_in_cache(with_flags(0xFF), 0x13C));
    b.drive_reset_in(tq::Signal::Clear);
}

TEST(CacheCleaning, IsInnerChoosesTheMemoryTypeThatCountsForPagesRoutedBefore) {
    // Inner type 3 (no allocation hints) under outer type 0xF: not cacheable for an inner cache,
    // cacheable for an outer one, also on a page routed around the cache before the change.
    CacheBench b(traffic(4, 2));
    TrafficMemory& m = *b.memory;
    uint32_t v = 0;
    ASSERT_EQ(cachebench::read32(b, 0x100, v, 0xF3), Tx_Result::OK);
    ASSERT_EQ(m.seen.size(), 1u);
    EXPECT_EQ(m.seen[0].bytes.size(), 4u);  // around the cache
    b.cache->maintenance.setIsInner(false);
    ASSERT_EQ(cachebench::read32(b, 0x100, v, 0xF3), Tx_Result::OK);
    ASSERT_EQ(m.seen.size(), 2u);
    EXPECT_EQ(m.seen[1].bytes.size(), 64u);  // a linefill
    EXPECT_TRUE(b.cache->maintenance.find_in_cache(with_flags(0xF3), 0x100));
}

TEST(CacheCleaning, DomainSettersReachTheCache) {
    CacheBench b(traffic(4, 2));
    b.cache->maintenance.setBitmapOfUpstreamPortsThatTreatNonSharedAsShared(0x5);
    b.cache->maintenance.setBitmapOfDownstreamPortsThatIsDomainBoundaryForReallyNonShared(0x3);
    b.cache->maintenance.enableLocalDVMMessageProcessing(false);
    EXPECT_EQ(b.cache->non_shared_as_shared_ports, 0x5u);
    EXPECT_EQ(b.cache->core().domain.really_non_shared_boundary_ports(), 0x3u);
    auto& layer = dynamic_cast<PVCache::zero_and_non_zero_layer&>(*b.cache);
    EXPECT_FALSE(layer.local_dvm_messages_processed);
}

// ---- messages, in a child process per level ----

const char* const kChild = "CACHE_CLEANING_CHILD";

TEST(CacheCleaningChild, ProvokeMessages) {
    if (!std::getenv(kChild)) GTEST_SKIP() << "run by CacheCleaning.Messages in a child";
    {
        CacheBench b(with_peer());
        hold(b, 0x100, ISH, true, false, 0x01);
        peer_passes(b, DT | PD | WU, 0x2FF, 0x5E);
        std::fprintf(stderr, "<dirty>");
        maintain(b, 0, ACE::CleanUnique, 0x100, 0xFF | ISH);
        hold(b, 0x200, ISH, false, false, 0x02);
        peer_passes(b, WU, 0, 0);
        std::fprintf(stderr, "<unique>");
        maintain(b, 0, ACE::CleanUnique, 0x200, 0xFF | ISH);
    }
    CacheBench b(traffic(4, 2));
    b.drive_reset_in(tq::Signal::Set);
    std::fprintf(stderr, "<reset>");
    b.cache->maintenance.clean_all();
    b.cache->maintenance.clean_and_invalidate_all();
    b.cache->maintenance.clean_by_addr(0xABC, true);
    b.cache->maintenance.clean_and_invalidate_by_addr(0x40, false);
    b.cache->maintenance.clean_by_set_way(1, 0, false);
    b.cache->maintenance.clean_and_invalidate_by_set_way(2, 1, true);
    uint64_t latency = 0;
    b.cache->maintenance.preload(with_flags(0xFF | TA::NON_SECURE), 0x1234, true, latency);
    b.cache->maintenance.find_in_cache(with_flags(0xFF), 0x40);
}

std::string attributes_text(const TA& a) {
    std::ostringstream os;
    pv::MetaData::printRequestAttributes(os, a);
    return os.str();
}

std::string run_child(const char* level) {
    return cachebench::run_test_in_child(kChild, "CacheCleaningChild.ProvokeMessages", level);
}

TEST(CacheCleaning, MessagesByVerbosity) {
    const std::string note = cache::maintenance_server::kMaybeCleanAndInvalidate;
    const std::string in_reset =
        "<reset>"
        "\n\n*** ERROR: Cache top.cache received a 'clean all request' whilst it was in "
        "reset!\n\n"
        "\n\n*** ERROR: Cache top.cache received an 'clean-and-invalidate-all' whilst it was in "
        "reset! This implies that the core is not\nin reset whilst the cache is?\n"
        "\n\n*** ERROR: Cache top.cache received a 'clean all by addr' ns-0000000000000abc "
        "whilst it was in reset!\n" +
        note +
        "\n\n*** ERROR: Cache top.cache received an 'clean-and-invalidate-by-address' "
        " s-0000000000000040 whilst it was in reset!\n\n"
        "\n\n*** ERROR: Cache top.cache received a 'clean all by set-way' set = 1, way = 0 "
        "whilst it was in reset!\n" +
        note +
        "\n\n*** ERROR: Cache top.cache received an 'clean-and-invalidate-by-set-way' set = 2, "
        "way = 1 whilst it was in reset!\n" +
        note + "\n\n*** ERROR: Cache top.cache received a preload request for " +
        attributes_text(with_flags(0xFF | TA::NON_SECURE)) +
        " to 0x0000000000001234 (and make it unique) whilst it was in reset!\n\n"
        "\n\n*** ERROR: Cache top.cache received a 'find_in_cache' for " +
        attributes_text(with_flags(0xFF)) + " to 0x0000000000000040 whilst it was in reset!\n\n";
    const std::string reports =
        "<dirty>top.cache-entry0 [ s-0000000000000100,  s-0000000000000100]: CleanUnique "
        "claimed that this line was Dirty.\n"
        "However, the upstream system claimed that it also had a Dirty copy.\n"
        "This means that the system's coherent state has been corrupted in some\n"
        "way.  Typically this is by mixed attributes, or by poorly entering and\n"
        "leaving the coherency domain.  Data corruption may occur.\n"
        "<unique>top.cache-entry0 [ s-0000000000000200,  s-0000000000000200]: CleanUnique "
        "claimed that this line was Unique to it.\n"
        "However, we still had a copy and this means that the system's coherent state\n"
        "has been corrupted in some way.  Typically this is by mixed attributes, or\n"
        "by poorly entering and leaving the coherency domain.  Data corruption may occur.\n";
    EXPECT_EQ(run_child("0"), "<dirty><unique><reset>");
    EXPECT_EQ(run_child("1"), "<dirty><unique>" + in_reset);
    EXPECT_EQ(run_child("2"), reports + in_reset);
}

}  // namespace test_cache_cleaning

// The coherent writes on the cache bench, with a recording memory behind the cache and a
// scripted peer on upstream port 1 answering the cache's snoops: the WriteUnique family
// (hits of unique and shared lines, allocating and non-allocating misses, where the coherency
// domain ends), and the write-backs of an upstream cache (WriteBack and WriteClean hitting,
// allocating, passed on). Each case checks the line left behind, what the peers were asked,
// what reached memory and the markings; the reports' texts are checked in a child process.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "framework/cache/print/CacheVerbosity.h"
#include "framework/cache/trace/CacheTrace.h"
#include "tests/cache_bench/TrafficHelpers.h"

namespace test_cache_coherent_writes {

using cachebench::CacheBench;
using cachebench::Options;
using cachebench::Records;
using cachebench::traffic;
using cachebench::TrafficMemory;
using cachebench::with_flags;
using pv::Tx_Result;
using TA = pv::TransactionAttributes;
namespace tag = cache::cache_line_tag;

constexpr uint32_t NSH = 0, ISH = 1u << 8;
constexpr uint8_t DT = 0x01, ERR = 0x02, PD = 0x04, WU = 0x10;
constexpr uint32_t kWB = 0xFF;      // write-back, read- and write-allocate
constexpr uint32_t kWT = 0xEE;      // write-through, allocating (cacheable with supports_wt)
constexpr uint32_t kRA = 0x77;      // write-back, read-allocate only: cacheable, no allocation
constexpr uint32_t kDevice = 0x00;  // may not be modified on the way

// Line states: what the tag says, or absent.
enum State { I, UC, UD, SC, SD };
const char* const kStateNames[] = {"I", "UC", "UD", "SC", "SD"};

// A line held in way `way` of its set, filled with `fill`.
uint32_t hold(CacheBench& b, uint64_t address, State s, uint8_t fill, uint32_t way = 0,
              uint32_t flags = kWB | ISH) {
    cache::gcache_core& e = b.cache->core();
    const TA a = with_flags(flags);
    const auto [t, set] = e.geometry.tag_and_entries(a, address);
    const uint32_t entry = set.first + way;
    e.install_entry(entry, s == UD || s == SD, s == UC || s == UD, t, a);
    std::memset(e.ram.data(entry), fill, e.geometry.line_length);
    return entry;
}

State state_of(CacheBench& b, uint64_t address) {
    cache::gcache_core& e = b.cache->core();
    const TA a = with_flags(kWB);
    const auto [t, set] = e.geometry.tag_and_entries(a, address);
    const uint32_t entry = e.find_entry(t, set);
    if (entry == cache::kNoEntry) return I;
    const uint64_t g = e.ram.tag(entry);
    const bool u = (g & tag::UNIQUE) != 0, d = (g & tag::DIRTY) != 0;
    return u ? (d ? UD : UC) : (d ? SD : SC);
}

uint8_t line_byte(CacheBench& b, uint64_t address) {
    cache::gcache_core& e = b.cache->core();
    const auto [t, set] = e.geometry.tag_and_entries(with_flags(kWB), address);
    const uint32_t entry = e.find_entry(t, set);
    return entry == cache::kNoEntry ? 0 : e.ram.data(entry)[address & 63];
}

// A write of `bytes` bytes of `value` from upstream port 0 as `operation`.
Tx_Result write_as(CacheBench& b, uint32_t operation, uint64_t address, uint32_t flags,
                   uint32_t bytes, uint8_t value, bool exclusive = false) {
    std::vector<uint8_t> data(bytes, value);
    const int32_t log2 = bytes >= 8 ? 3 : 2;
    const uint32_t beats = bytes >= 8 ? bytes / 8 : 1;
    return cachebench::access(b, 0, false, address,
                              with_flags(flags | (exclusive ? TA::EXCLUSIVE : 0)), data.data(),
                              log2, beats, nullptr, operation);
}

std::vector<uint32_t> operations(const TrafficMemory& m) {
    std::vector<uint32_t> ops;
    for (const TrafficMemory::Access& a : m.seen) ops.push_back(a.operation);
    return ops;
}

std::vector<uint32_t> snooped(const CacheBench& b) {
    std::vector<uint32_t> ops;
    for (const CacheBench::PeerSnoop& s : b.peer_snoops) ops.push_back(s.operation);
    return ops;
}

// The peer answers with `first` the first time, with `later` after that; data it passes is
// bytes of `fill`.
void peer_answers(CacheBench& b, uint8_t first, uint8_t later, uint8_t fill) {
    auto calls = std::make_shared<int>(0);
    b.peer_answer = [=](uint32_t, ACE::SnoopRequest& r) {
        const uint8_t f = (*calls)++ == 0 ? first : later;
        if ((f & DT) && r.data) std::memset(r.data, fill, 64);
        r.setResponse(0, f);
    };
}

Options with_peer(bool write_through = false) {
    Options o = traffic(4, 2);
    o.upstream_ports = 2;
    o.snooping_masters.set(1);
    if (write_through) o.params["supports_wt"] = "true";
    return o;
}

void end_domain_here(CacheBench& b) {
    for (uint32_t s = 0; s < 3; ++s) b.drive_broadcast(s, tq::Signal::Clear);
}

// ---- the WriteUnique family ----

TEST(CacheCoherentWrites, WriteUniqueFamily) {
    using V = std::vector<uint32_t>;
    constexpr uint32_t CI = ACE::CleanInvalid, RU = ACE::ReadUnique, CU = ACE::CleanUnique,
                       WUq = ACE::WriteUnique, WBk = ACE::WriteBack, WNS = ACE::WriteNoSnoop;
    // clang-format off
    struct Case {
        const char* what;
        State line;
        uint32_t flags;
        uint8_t first, later;  // the peer's answers
        bool domain_ends_here;
        bool exclusive;
        Tx_Result result;
        State after;
        V snoops;      // what the peer was asked
        V downstream;  // what reached memory
        uint32_t mismatches;
        bool peer_line_written;  // the peer's dirty line (bytes 0x9C) reached memory
    } cases[] = {
        {"a unique clean hit is written in place", UC, kWB | ISH, 0, 0, false, false,
         Tx_Result::OK, UD, {}, {}, 0, false},
        {"a shared clean hit snoops once and takes ownership below", SC, kWB | ISH, 0, 0, false,
         false, Tx_Result::OK, UD, {CI}, {CU}, 0, false},
        {"no CleanUnique where the domain ends here", SC, kWB | ISH, 0, 0, true, false,
         Tx_Result::OK, UD, {CI}, {}, 0, false},
        {"a peer passing dirty data makes the line dirty and sends it round again", SC,
         kWB | ISH, DT | PD, 0, false, false, Tx_Result::OK, UD, {CI, CI}, {CU, CU}, 0, false},
        // Marked, so looked up again, where the lookup finds the mark and marks once more.
        {"a peer dirty beside our dirty line: marked, our data kept", SD, kWB | ISH, DT | PD, 0,
         false, false, Tx_Result::OK, UD, {CI, CI}, {CU, CU}, 2, false},
        {"a peer claiming a unique copy beside ours: marked", SC, kWB | ISH, WU, 0, false, false,
         Tx_Result::OK, UD, {CI, CI}, {CU, CU}, 2, false},
        {"an exclusive miss is refused before anything is asked", I, kWB | ISH, 0, 0, false,
         true, Tx_Result::EXCLUSIVEABORT, I, {}, {}, 0, false},
        {"an allocating miss without a peer's copy reads the line unique", I, kWB | ISH, 0, 0,
         false, false, Tx_Result::OK, UD, {RU}, {RU}, 0, false},
        {"a peer's shared copy is upgraded below", I, kWB | ISH, DT | PD, 0, false, false,
         Tx_Result::OK, UD, {RU}, {CU}, 0, false},
        {"a peer's unique copy needs no upgrade", I, kWB | ISH, DT | WU, 0, false, false,
         Tx_Result::OK, UD, {RU}, {}, 0, false},
        {"nor where the domain ends here", I, kWB | ISH, DT, 0, true, false, Tx_Result::OK, UD,
         {RU}, {}, 0, false},
        {"a failing peer's data is not installed", I, kWB | ISH, DT | ERR, 0, false, false,
         Tx_Result::ABORT, I, {RU}, {}, 0, false},
        {"a non-allocating miss with clean peers is passed on", I, kRA | ISH, 0, 0, false, false,
         Tx_Result::OK, I, {CI}, {WUq}, 0, false},
        {"a peer's dirty line is written back, then the write passed on", I, kRA | ISH, DT | PD,
         0, false, false, Tx_Result::OK, I, {CI}, {WBk, WUq}, 0, true},
        {"where the domain ends here the write joins the peer's line", I, kRA | ISH, DT | PD, 0,
         true, false, Tx_Result::OK, I, {CI}, {WNS}, 0, true},
        {"memory that may not be modified snoops nobody", I, kDevice | ISH, DT | PD, 0, false,
         false, Tx_Result::OK, I, {}, {WUq}, 0, false},
    };
    // clang-format on
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        CacheBench b(with_peer());
        TrafficMemory& m = *b.memory;
        if (k.domain_ends_here) end_domain_here(b);
        if (k.line != I) hold(b, 0x100, k.line, 0x11);
        peer_answers(b, k.first, k.later, 0x9C);
        cache::gcache_core& e = b.cache->core();
        EXPECT_EQ(write_as(b, ACE::WriteUnique, 0x108, k.flags, 4, 0x5A, k.exclusive), k.result);
        EXPECT_EQ(state_of(b, 0x100), k.after) << kStateNames[state_of(b, 0x100)];
        EXPECT_EQ(snooped(b), k.snoops);
        EXPECT_EQ(operations(m), k.downstream);
        EXPECT_EQ(e.stats.attribute_mismatches, k.mismatches);
        if (k.after != I) {
            EXPECT_EQ(line_byte(b, 0x108), 0x5A);
            // The rest of the line: ours when we held it, else the peer's or memory's.
            const uint8_t rest = k.line != I ? 0x11 : (k.first & DT) ? 0x9C : 0x00;
            EXPECT_EQ(line_byte(b, 0x100), rest);
        }
        if (k.peer_line_written) {
            EXPECT_EQ(m.bytes[0x100], 0x9C);
            // The write itself is in memory, over the peer's line, either way.
            EXPECT_EQ(m.word(0x108), 0x5A5A5A5Au);
            EXPECT_EQ(m.seen[0].bytes.size(), 64u);
        }
        if (k.snoops.size() && k.snoops[0] == RU) {
            EXPECT_EQ(b.peer_snoops[0].range.first, 0x100u);
            EXPECT_EQ(b.peer_snoops[0].range.last, 0x13Fu);
        }
        // No phantom entry is left behind.
        EXPECT_FALSE(e.ram.valid(e.first_phantom_entry()));
    }
}

TEST(CacheCoherentWrites, ALineTakenAwayDuringTheUpgradeIsSoughtAgain) {
    // The first CleanUnique below finds the line gone (a snoop from below, played here by the
    // memory): the write does not land in a line it no longer holds, it starts over.
    using V = std::vector<uint32_t>;
    constexpr uint32_t CI = ACE::CleanInvalid, RU = ACE::ReadUnique, CU = ACE::CleanUnique;
    // clang-format off
    struct Case {
        const char* what;
        State line;
        uint8_t peer;  // its first answer; none after
        V snoops, downstream;
    } cases[] = {
        {"a shared hit misses on its second look and fills unique", SC, 0, {CI, RU}, {CU, RU}},
        {"a miss upgrading a peer's copy takes a new victim", I, DT, {RU, RU}, {CU, RU}},
    };
    // clang-format on
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        CacheBench b(with_peer());
        TrafficMemory& m = *b.memory;
        if (k.line != I) hold(b, 0x100, k.line, 0x11);
        peer_answers(b, k.peer, 0, 0x9C);
        cache::gcache_core& e = b.cache->core();
        bool taken = false;
        m.before = [&](const TrafficMemory::Access& a) {
            if (a.operation != ACE::CleanUnique || taken) return;
            taken = true;
            const auto [t, set] = e.geometry.tag_and_entries(with_flags(kWB), 0x100);
            const uint32_t entry = e.find_entry(t, set);
            ASSERT_NE(entry, cache::kNoEntry);
            e.invalidate_entry(entry);
        };
        m.bytes[0x100] = 0x42;
        ASSERT_EQ(write_as(b, ACE::WriteUnique, 0x108, kWB | ISH, 4, 0x5A), Tx_Result::OK);
        EXPECT_TRUE(taken);
        EXPECT_EQ(snooped(b), k.snoops);
        EXPECT_EQ(operations(m), k.downstream);
        EXPECT_EQ(state_of(b, 0x100), UD);
        EXPECT_EQ(line_byte(b, 0x108), 0x5A);
        EXPECT_EQ(line_byte(b, 0x100), 0x42);  // read again from below
        EXPECT_EQ(e.valid_lines(false) + e.valid_lines(true), 1u);
    }
}

TEST(CacheCoherentWrites, ARefusedUpgradeLeavesTheLineSharedAndTheWriteUnmade) {
    // Ownership refused below: the line may still be held elsewhere, so it does not become
    // unique and the write is answered with the refusal, in neither the line nor memory.
    // clang-format off
    struct Case {
        const char* what;
        State line;
        uint8_t peer;  // its answer to the first snoop
        uint8_t kept;  // the line's bytes afterwards
    } cases[] = {
        {"a shared hit", SC, 0, 0x11},
        {"a miss a peer fills with a shared copy", I, DT, 0x9C},
    };
    // clang-format on
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        CacheBench b(with_peer());
        TrafficMemory& m = *b.memory;
        if (k.line != I) hold(b, 0x100, k.line, 0x11);
        peer_answers(b, k.peer, 0, 0x9C);
        m.failures.push_back({0x100, 0x13F, Tx_Result::DECODEABORT, true, false});
        EXPECT_EQ(write_as(b, ACE::WriteUnique, 0x108, kWB | ISH, 4, 0x5A), Tx_Result::DECODEABORT);
        EXPECT_EQ(operations(m), std::vector<uint32_t>{ACE::CleanUnique});
        EXPECT_EQ(state_of(b, 0x100), SC) << kStateNames[state_of(b, 0x100)];
        EXPECT_EQ(line_byte(b, 0x108), k.kept);
        EXPECT_EQ(m.word(0x108), 0u);
        // Granted the next time: the line is still shared, so its peers are asked again.
        m.failures.clear();
        const size_t asked = b.peer_snoops.size();
        EXPECT_EQ(write_as(b, ACE::WriteUnique, 0x108, kWB | ISH, 4, 0x5A), Tx_Result::OK);
        EXPECT_EQ(state_of(b, 0x100), UD);
        EXPECT_EQ(line_byte(b, 0x108), 0x5A);
        ASSERT_EQ(b.peer_snoops.size(), asked + 1);
        EXPECT_EQ(b.peer_snoops[asked].operation, uint32_t(ACE::CleanInvalid));
    }
}

TEST(CacheCoherentWrites, TheOperationsOfTheFamilyAndTheirCounters) {
    // PseudoWriteOnce (a shareable WriteNoSnoop or Default write) is served the same way and
    // counted under no operation of its own.
    for (uint32_t op : {uint32_t(ACE::WriteUnique), uint32_t(ACE::WriteLineUnique),
                        uint32_t(ACE::WriteNoSnoop), uint32_t(ACE::Default)}) {
        SCOPED_TRACE(op);
        CacheBench b(with_peer());
        hold(b, 0x100, SC, 0x11);
        hold(b, 0x140, UC, 0x22);
        cache::gcache_core& e = b.cache->core();
        ASSERT_EQ(write_as(b, op, 0x100, kWB | ISH, 64, 0x33), Tx_Result::OK);
        ASSERT_EQ(write_as(b, op, 0x140, kWB | ISH, 64, 0x44), Tx_Result::OK);
        ASSERT_EQ(write_as(b, op, 0x180, kWB | ISH, 64, 0x55), Tx_Result::OK);
        ASSERT_EQ(write_as(b, op, 0x1C0, kRA | ISH, 64, 0x66), Tx_Result::OK);
        const cache::coherent_write_statistics& s = e.write_stats;
        EXPECT_EQ(s.hits_shared, 1u);
        EXPECT_EQ(s.hits_unique, 1u);
        EXPECT_EQ(s.misses_allocated, 1u);
        EXPECT_EQ(s.misses_not_allocated_clean, 1u);
        const bool own = op == ACE::WriteUnique || op == ACE::WriteLineUnique;
        EXPECT_EQ(e.stats.operations[ACE::WriteUnique] + e.stats.operations[ACE::WriteLineUnique],
                  own ? 4u : 0u);
        EXPECT_EQ(e.stats.operations[ACE::WriteNoSnoop], 0u);
        for (uint64_t a : {0x100u, 0x140u, 0x180u}) EXPECT_EQ(state_of(b, a), UD);
    }
}

TEST(CacheCoherentWrites, WriteThroughHitsPassTheWriteOn) {
    CacheBench b(with_peer(true));
    hold(b, 0x100, SC, 0x11);
    ASSERT_EQ(write_as(b, ACE::WriteUnique, 0x104, kWT | ISH, 4, 0xA5), Tx_Result::OK);
    EXPECT_EQ(operations(*b.memory), (std::vector<uint32_t>{ACE::CleanUnique, ACE::WriteUnique}));
    EXPECT_EQ(state_of(b, 0x100), UC);
    EXPECT_EQ(line_byte(b, 0x104), 0xA5);
    EXPECT_EQ(b.memory->word(0x104), 0xA5A5A5A5u);
}

TEST(CacheCoherentWrites, ThePeersDirtyDataMakesTheSharedLineDirtyOnce) {
    CacheBench b(with_peer());
    Records dirty;
    dirty.watch(b.cache->trace_sources().entry_set_dirty, 0x3);
    const uint32_t entry = hold(b, 0x100, SC, 0x11);
    peer_answers(b, DT | PD, 0, 0x11);
    ASSERT_EQ(write_as(b, ACE::WriteUnique, 0x100, kWB | ISH, 4, 0x5A), Tx_Result::OK);
    // Once by the peer's dirty data; the write then finds it dirty already.
    ASSERT_EQ(dirty.records.size(), 1u);
    EXPECT_EQ(dirty.field(0, 0, 4), entry);
    EXPECT_EQ(dirty.field(0, 4, 1), 1u);
    EXPECT_EQ(b.cache->core().write_stats.hits_shared, 2u);
}

TEST(CacheCoherentWrites, AFailedDownstreamWriteOfAPeersLineIsAnImpreciseAbort) {
    for (bool ends_here : {false, true}) {
        SCOPED_TRACE(ends_here);
        CacheBench b(with_peer());
        Records imprecise;
        imprecise.watch(b.cache->trace_sources().imprecise_abort, 0xF);
        if (ends_here) end_domain_here(b);
        peer_answers(b, DT | PD, 0, 0x9C);
        b.memory->failures.push_back({0x100, 0x13F, Tx_Result::ABORT, false, true});
        const Tx_Result r = write_as(b, ACE::WriteUnique, 0x108, kRA | ISH, 4, 0x5A);
        ASSERT_EQ(imprecise.records.size(), 1u);
        EXPECT_EQ(imprecise.field(0, 0, 8), 0x100u);
        // Where the write joined the line that write is its only one, and its failure the
        // answer; otherwise the write passed on fails as well.
        EXPECT_EQ(r, Tx_Result::ABORT);
        EXPECT_EQ(b.memory->count(false), ends_here ? 1u : 2u);
    }
}

TEST(CacheCoherentWrites, ANonAllocatingWriteTakesTheTimeOfEveryWriteMadeForIt) {
    // A memory taking 7 ticks an access: the master's latency is that of every write that went
    // down on its behalf.
    // clang-format off
    struct Case {
        const char* what;
        uint8_t peer;
        bool ends_here;
        uint64_t latency;
    } cases[] = {
        {"clean peers: the write passed on",             0,       false, 7},
        {"the peer's line written back, then the write", DT | PD, false, 7 + 7},
        {"the write joined the peer's line",             DT | PD, true,  7},
        {"joined in a cache without storage",            DT | PD, true,  7},
    };
    // clang-format on
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Options o = with_peer();
        if (std::string(k.what).find("without storage") != std::string::npos) o.sets = 0;
        CacheBench b(o);
        b.memory->latency = 7;
        if (k.ends_here) end_domain_here(b);
        peer_answers(b, k.peer, 0, 0x9C);
        uint8_t data[4] = {0x5A, 0x5A, 0x5A, 0x5A};
        uint64_t latency = 0;
        EXPECT_EQ(cachebench::access(b, 0, false, 0x108, with_flags(kRA | ISH), data, 2, 1, nullptr,
                                     ACE::WriteUnique, &latency),
                  Tx_Result::OK);
        EXPECT_EQ(latency, k.latency);
        EXPECT_EQ(b.memory->count(false), (k.peer && !k.ends_here) ? 2u : 1u);
    }
}

TEST(CacheCoherentWrites, ACacheWithoutStorageSnoopsAndCountsEveryWriteAsNonCacheable) {
    for (uint8_t answer : {uint8_t(0), uint8_t(DT | PD)}) {
        SCOPED_TRACE(int(answer));
        Options o = with_peer();
        o.sets = 0;
        CacheBench b(o);
        peer_answers(b, answer, 0, 0x9C);
        ASSERT_EQ(write_as(b, ACE::WriteUnique, 0x108, kWB | ISH, 4, 0x5A), Tx_Result::OK);
        EXPECT_EQ(snooped(b), std::vector<uint32_t>{ACE::CleanInvalid});
        const std::vector<uint32_t> down =
            answer ? std::vector<uint32_t>{ACE::WriteBack, ACE::WriteUnique}
                   : std::vector<uint32_t>{ACE::WriteUnique};
        EXPECT_EQ(operations(*b.memory), down);
        const cache::coherent_write_statistics& s = b.cache->core().write_stats;
        EXPECT_EQ(s.non_cacheable_dirty_snooped, answer ? 1u : 0u);
        EXPECT_EQ(s.non_cacheable_clean, answer ? 0u : 1u);
        EXPECT_EQ(s.misses_not_allocated_clean + s.misses_not_allocated_dirty_snooped, 0u);
        // A preload that would make the line unique has nothing to bring it into.
        uint64_t latency = 0;
        EXPECT_EQ(b.cache->maintenance.preload(with_flags(kWB | ISH), 0x200, true, latency),
                  Tx_Result::WONTPREFETCH);
    }
}

TEST(CacheCoherentWrites, APreloadToMakeAShareableLineUniqueFillsItWithoutWriting) {
    CacheBench b(with_peer());
    uint64_t latency = 0;
    pv::PVCacheMaintenance& m = b.cache->maintenance;
    b.memory->bytes[0x100] = 0x42;
    ASSERT_EQ(m.preload(with_flags(kWB | ISH), 0x100, true, latency), Tx_Result::OK);
    EXPECT_EQ(state_of(b, 0x100), UC);
    EXPECT_EQ(line_byte(b, 0x100), 0x42);
    EXPECT_EQ(operations(*b.memory), std::vector<uint32_t>{ACE::ReadUnique});
    hold(b, 0x140, SC, 0x11);
    ASSERT_EQ(m.preload(with_flags(kWB | ISH), 0x140, true, latency), Tx_Result::OK);
    EXPECT_EQ(state_of(b, 0x140), UC);
    // Not cacheable here, or not allocating: nothing to do.
    EXPECT_EQ(m.preload(with_flags(kRA | ISH), 0x180, true, latency), Tx_Result::WONTPREFETCH);
    const cache::coherent_write_statistics& s = b.cache->core().write_stats;
    EXPECT_EQ(s.preload_misses_allocated, 1u);
    EXPECT_EQ(s.preload_hits_shared, 1u);
    EXPECT_EQ(s.misses_allocated + s.hits_shared, 0u);
}

// ---- WriteBack and WriteClean ----

TEST(CacheCoherentWrites, WriteBacksAndWriteCleans) {
    using V = std::vector<uint32_t>;
    constexpr uint32_t WBk = ACE::WriteBack, WCl = ACE::WriteClean, WNS = ACE::WriteNoSnoop;
    // clang-format off
    struct Case {
        const char* what;
        State line;    // the line written back, as held here
        State victim;  // both ways of its set otherwise, as held here (I: empty)
        uint32_t victim_flags;
        uint32_t operation;
        uint32_t bytes;
        uint32_t flags;
        State after;
        V downstream;
        uint32_t mismatches;
        uint32_t set_dirty_events;
    } cases[] = {
        {"a full-line WriteBack into an empty set allocates SD", I, I, 0, WBk, 64, kWB | ISH, SD,
         {}, 0, 0},
        {"a full-line WriteBack over a clean idle victim allocates SD", I, SC, kWB | ISH, WBk, 64,
         kWB | ISH, SD, {}, 0, 0},
        {"a dirty victim is written back first", I, SD, kWB | ISH, WBk, 64, kWB | ISH, SD, {WBk},
         0, 0},
        {"a dirty non-shareable victim goes as WriteNoSnoop", I, UD, kWB | NSH, WBk, 64,
         kWB | ISH, SD, {WNS}, 0, 0},
        {"a partial WriteBack is passed on", I, I, 0, WBk, 32, kWB | ISH, I, {WBk}, 0, 0},
        {"a type without write allocation is passed on", I, I, 0, WBk, 64, kRA | ISH, I, {WBk}, 0,
         0},
        {"a WriteClean never allocates", I, I, 0, WCl, 64, kWB | ISH, I, {WCl}, 0, 0},
        {"a WriteBack hitting SC makes it dirty", SC, I, 0, WBk, 64, kWB | ISH, SD, {}, 0, 1},
        {"a WriteClean hitting SC makes it dirty", SC, I, 0, WCl, 32, kWB | ISH, SD, {}, 0, 1},
        {"a WriteBack hitting a dirty line is marked", SD, I, 0, WBk, 64, kWB | ISH, SD, {}, 1,
         0},
        {"a WriteClean hitting UC is marked and made dirty", UC, I, 0, WCl, 64, kWB | ISH, UD, {},
         1, 1},
    };
    // clang-format on
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        CacheBench b(with_peer());
        TrafficMemory& m = *b.memory;
        Records dirty;
        dirty.watch(b.cache->trace_sources().entry_set_dirty, 0x3);
        if (k.line != I) hold(b, 0x100, k.line, 0x11);
        if (k.victim != I) {
            hold(b, 0x200, k.victim, 0x22, 0, k.victim_flags);
            hold(b, 0x300, k.victim, 0x33, 1, k.victim_flags);
        }
        ASSERT_EQ(write_as(b, k.operation, 0x100, k.flags, k.bytes, 0xD7), Tx_Result::OK);
        EXPECT_EQ(state_of(b, 0x100), k.after) << kStateNames[state_of(b, 0x100)];
        EXPECT_EQ(operations(m), k.downstream);
        cache::gcache_core& e = b.cache->core();
        EXPECT_EQ(e.stats.attribute_mismatches, k.mismatches);
        uint32_t made_dirty = 0;  // a victim written back is made clean: not counted
        for (size_t i = 0; i < dirty.records.size(); ++i) made_dirty += dirty.field(i, 4, 1) == 1;
        EXPECT_EQ(made_dirty, k.set_dirty_events);
        if (k.after != I) {
            EXPECT_EQ(line_byte(b, 0x100), 0xD7);
            EXPECT_EQ(line_byte(b, 0x13F), k.bytes == 64 ? 0xD7 : 0x11);
        } else {
            EXPECT_EQ(m.bytes[0x100], 0xD7);
        }
        if (k.victim == SD || k.victim == UD) {
            // The victim's own bytes went down.
            EXPECT_TRUE(m.seen[0].bytes[0] == 0x22 || m.seen[0].bytes[0] == 0x33);
        }
        const cache::coherent_write_statistics& s = e.write_stats;
        EXPECT_EQ(s.write_back_hits + s.write_clean_hits, k.line != I ? 1u : 0u);
        EXPECT_EQ(s.write_back_misses_allocated, k.line == I && k.after != I ? 1u : 0u);
        EXPECT_EQ(s.write_back_misses_forwarded + s.write_clean_misses_forwarded,
                  k.after == I ? 1u : 0u);
    }
}

TEST(CacheCoherentWrites, ALineMarkedOnceTakesLaterWriteBacksSilently) {
    CacheBench b(with_peer());
    Records dirty;
    dirty.watch(b.cache->trace_sources().entry_set_dirty, 0x3);
    hold(b, 0x100, UD, 0x11);
    ASSERT_EQ(write_as(b, ACE::WriteBack, 0x100, kWB | ISH, 64, 0x01), Tx_Result::OK);
    cache::gcache_core& e = b.cache->core();
    EXPECT_EQ(e.stats.attribute_mismatches, 1u);
    // The lookup finds the mark; the write-back check adds none of its own.
    ASSERT_EQ(write_as(b, ACE::WriteBack, 0x100, kWB | ISH, 64, 0x02), Tx_Result::OK);
    EXPECT_EQ(e.stats.attribute_mismatches, 2u);
    EXPECT_TRUE(dirty.records.empty());
    EXPECT_EQ(line_byte(b, 0x100), 0x02);
    EXPECT_EQ(e.stats.reports, 0u);
}

TEST(CacheCoherentWrites, AFailedVictimWriteBackIsAnImpreciseAbortAndTheLineStillGoesIn) {
    CacheBench b(with_peer());
    TrafficMemory& m = *b.memory;
    Records imprecise;
    imprecise.watch(b.cache->trace_sources().imprecise_abort, 0xF);
    hold(b, 0x200, SD, 0x22, 0);
    hold(b, 0x300, SD, 0x33, 1);
    m.failures.push_back({0x200, 0x33F, Tx_Result::DECODEABORT, false, true});
    const size_t pulses = b.imprecise_seen.size();
    ASSERT_EQ(write_as(b, ACE::WriteBack, 0x100, kWB | ISH, 64, 0xD7), Tx_Result::OK);
    ASSERT_EQ(imprecise.records.size(), 1u);
    EXPECT_EQ(imprecise.field(0, 13, 1), 1u);  // DECERR
    EXPECT_EQ(state_of(b, 0x100), SD);
    ASSERT_EQ(b.imprecise_seen.size(), pulses + 2);
    EXPECT_EQ(b.imprecise_seen[pulses], tq::Signal::Set);
}

TEST(CacheCoherentWrites, AWriteBackMeetingAnUpstreamAccessOfItsBytesGoesPastTheLine) {
    // A write-through store to the line is on its way down when an upstream cache writes the
    // line back: the write-back must not land in the line under it, so it is passed on.
    Options o = with_peer(true);
    o.params["reentrancy_support"] = "on";
    CacheBench b(o);
    TrafficMemory& m = *b.memory;
    hold(b, 0x100, UC, 0x11);
    m.hook = [](const TrafficMemory::Access& a) {
        if (!a.read && a.address == 0x104) sc_core::wait(10, sc_core::SC_NS);
    };
    bool stored = false, written = false;
    clocktest::at(0, [&] {
        uint8_t d[4] = {0xA5, 0xA5, 0xA5, 0xA5};
        EXPECT_EQ(cachebench::access(b, 1, false, 0x104, with_flags(kWT | ISH), d, 2, 1, nullptr,
                                     ACE::WriteUnique),
                  Tx_Result::OK);
        stored = true;
    });
    clocktest::at(1000, [&] {
        EXPECT_EQ(write_as(b, ACE::WriteBack, 0x100, kWB | ISH, 64, 0xD7), Tx_Result::OK);
        written = true;
    });
    sc_core::sc_start(1, sc_core::SC_US);
    ASSERT_TRUE(stored && written);
    m.hook = nullptr;
    EXPECT_EQ(m.count_operation(ACE::WriteBack), 1u);
    EXPECT_EQ(state_of(b, 0x100), UC);
    EXPECT_EQ(line_byte(b, 0x100), 0x11);
    EXPECT_EQ(line_byte(b, 0x104), 0xA5);
    cache::gcache_core& e = b.cache->core();
    EXPECT_EQ(e.write_stats.write_back_misses_forwarded, 1u);
    EXPECT_EQ(e.write_stats.write_back_hits, 0u);
    // Alone, the same write-back lands in the line (which, unique here, is marked for it).
    ASSERT_EQ(write_as(b, ACE::WriteBack, 0x100, kWB | ISH, 64, 0xD8), Tx_Result::OK);
    EXPECT_EQ(line_byte(b, 0x104), 0xD8);
    EXPECT_EQ(state_of(b, 0x100), UD);
    EXPECT_EQ(e.write_stats.write_back_hits, 1u);
}

// ---- the reports, in a child process per level ----

const char* const kChild = "CACHE_COHERENT_WRITES_CHILD";

TEST(CacheCoherentWritesChild, ProvokeReports) {
    if (!std::getenv(kChild)) GTEST_SKIP() << "run by CacheCoherentWrites.Reports in a child";
    CacheBench b(with_peer());
    hold(b, 0x100, SD, 0x11);
    peer_answers(b, DT | PD, 0, 0x11);
    std::fprintf(stderr, "<W1>");
    write_as(b, ACE::WriteUnique, 0x108, kWB | ISH, 4, 0x5A);
    hold(b, 0x140, SC, 0x22);
    peer_answers(b, WU, 0, 0);
    std::fprintf(stderr, "<W2>");
    write_as(b, ACE::WriteUnique, 0x140, kWB | ISH, 4, 0x5A);
    hold(b, 0x180, UD, 0x33);
    std::fprintf(stderr, "<WB>");
    write_as(b, ACE::WriteBack, 0x180, kWB | ISH, 64, 0x01);
    std::fprintf(stderr, "<count %u>", b.cache->core().stats.reports);
}

std::string run_child(const char* level) {
    return cachebench::run_test_in_child(kChild, "CacheCoherentWritesChild.ProvokeReports", level);
}

TEST(CacheCoherentWrites, ReportsByVerbosity) {
    const std::string corrupted =
        "However, we still have a copy and this means that the system's coherent state\n"
        "has been corrupted in some way.  Typically this is by mixed attributes, or\n"
        "by poorly entering and leaving the coherency domain.  Data corruption may occur.\n";
    const std::string reports =
        "<W1>top.cache-entry0 [ s-0000000000000108,  s-000000000000010b]: WriteUnique made a "
        "snoop request upstream and the upstream\n"
        "system claimed that it was dirty while we are dirty ourselves.\n\n"
        "<W2>top.cache-entry2 [ s-0000000000000140,  s-0000000000000143]: WriteUnique made a "
        "snoop request upstream and the upstream\n"
        "system claimed that it had a Unique copy of this line.\n" +
        corrupted +
        "<WB>top.cache-entry4 [ s-0000000000000180,  s-00000000000001bf]: A WriteClean/WriteBack "
        "was received from upstream port0 but hit in the cache as:-\n"
        "    UD- s-0000000000000180-ish-iHittable-oHittable\n"
        "This is incompatible with a WriteClean/WriteBack accessing this line.  The\n"
        "entry must not be Dirty or Unique.  This means that the attributes for this\n"
        "line must have been mixed in the past -- usually the shareability of the\n"
        "location was mismatched.  Data corruption at this point is almost inevitable.\n"
        "<count 3>";
    EXPECT_EQ(run_child("1"), "<W1><W2><WB><count 0>");
    EXPECT_EQ(run_child("2"), reports);
}

// ---- against a model of memory ----

namespace oracle {

// Pages by kind, so no line is reached with two kinds of attributes: shareable write-back
// (allocating), shareable read-allocate only (writes never allocate), non-shareable write-back.
uint32_t page_flags(uint64_t address) {
    static const uint32_t kinds[3] = {kWB | ISH, kRA | ISH, kWB | NSH};
    return kinds[(address >> 12) % 3];
}

struct Model {
    CacheBench& b;
    std::vector<uint8_t> model;
    std::mt19937 rng;
    uint32_t line;
    uint32_t steps = 0, failures = 0;

    Tx_Result access(bool read, uint64_t address, uint8_t* data, uint32_t bytes,
                     uint32_t operation) {
        const int32_t log2 = bytes >= 8 ? 3 : 2;
        const uint32_t beats = bytes >= 8 ? bytes / 8 : 1;
        return cachebench::access(b, 0, read, address, with_flags(page_flags(address)), data, log2,
                                  beats, nullptr, operation);
    }

    void step() {
        ++steps;
        const uint64_t page = uint64_t(rng() % 3) << 12;
        const uint64_t base = page + (rng() % 24) * line;  // three times the lines a cache holds
        const bool shareable = (page_flags(base) & 0x300) != 0;
        const uint32_t what = rng() % 8;
        std::vector<uint8_t> data(line);
        if (what < 3) {  // a read of a word or of the line
            const uint32_t bytes = what == 0 ? line : 4;
            const uint64_t a = base + (bytes == 4 ? (rng() % (line / 4)) * 4 : 0);
            ASSERT_EQ(access(true, a, data.data(), bytes, ACE::Default), Tx_Result::OK);
            for (uint32_t i = 0; i < bytes; ++i)
                if (data[i] != model[a + i]) {
                    ADD_FAILURE() << std::hex << "byte 0x" << a + i << " read 0x" << int(data[i])
                                  << ", model 0x" << int(model[a + i]) << std::dec << " (step "
                                  << steps << ")";
                    ++failures;
                    return;
                }
            return;
        }
        // A write: a word, half a line or the whole line.
        static const uint32_t kOperations[5] = {ACE::WriteUnique, ACE::Default, ACE::WriteBack,
                                                ACE::WriteClean, ACE::WriteLineUnique};
        const uint32_t op = shareable ? kOperations[what - 3] : uint32_t(ACE::Default);
        const uint32_t sizes[3] = {4u, line / 2, line};
        const uint32_t bytes = op == ACE::WriteLineUnique ? line : sizes[rng() % 3];
        const uint64_t a = base + (rng() % (line / bytes)) * bytes;
        for (uint32_t i = 0; i < bytes; ++i) data[i] = uint8_t(rng());
        ASSERT_EQ(access(false, a, data.data(), bytes, op), Tx_Result::OK);
        std::memcpy(&model[a], data.data(), bytes);
    }
};

TEST(CacheCoherentWrites, RandomCoherentWritesAndWriteBacksMatchTheModel) {
    const char* seed_text = std::getenv("CACHE_ORACLE_SEED");
    const uint32_t seed = seed_text ? uint32_t(std::strtoul(seed_text, nullptr, 0)) : 2026;
    struct Geometry {
        uint32_t sets, ways, line;
    } geometries[] = {{4, 2, 64}, {1, 1, 64}, {2, 2, 32}, {0, 4, 64}};
    for (const Geometry& g : geometries)
        for (const char* reentrancy : {"on", "off"}) {
            SCOPED_TRACE(testing::Message() << g.sets << " x " << g.ways << " x " << g.line << ", "
                                            << reentrancy << ", seed " << seed);
            Options o = with_peer();
            o.sets = g.sets;
            o.ways = g.ways;
            o.line_length = g.line;
            o.params["reentrancy_support"] = reentrancy;
            CacheBench b(o);
            b.memory->record = false;
            Model run{b, std::vector<uint8_t>(3 << 12, 0), std::mt19937(seed), g.line};
            for (uint32_t i = 0; i < 4000 && !run.failures && !testing::Test::HasFatalFailure();
                 ++i)
                run.step();
            b.cache->maintenance.clean_all();
            for (size_t a = 0; a < run.model.size(); ++a)
                if (b.memory->bytes[a] != run.model[a]) {
                    ADD_FAILURE() << "memory byte 0x" << std::hex << a << " after cleaning";
                    break;
                }
            // It met what it is about.
            const cache::coherent_write_statistics& s = b.cache->core().write_stats;
            if (g.sets) {
                EXPECT_GT(s.hits_unique + s.hits_shared, 0u);
                EXPECT_GT(s.misses_allocated, 0u);
                EXPECT_GT(s.write_back_hits + s.write_clean_hits, 0u);
                EXPECT_GT(s.write_back_misses_allocated, 0u);
                EXPECT_GT(s.write_back_misses_forwarded, 0u);
            }
        }
}

}  // namespace oracle

}  // namespace test_cache_coherent_writes

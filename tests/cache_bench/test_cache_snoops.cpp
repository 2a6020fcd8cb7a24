// Snoops from downstream on the cache bench: snoops injected through the bus mapper below the
// cache (the interconnect's side), answered from the cache's lines, from real L1 caches on two of
// its upstream ports or from scripted peers; the state each answer leaves, latencies, the reset
// drop and its message, refusals.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "framework/cache/print/CachePrinters.h"
#include "framework/cache/print/CacheVerbosity.h"
#include "tests/cache_bench/TrafficHelpers.h"

namespace test_cache_snoops {

using cachebench::CacheBench;
using cachebench::describe;
using cachebench::Options;
using cachebench::traffic;
using cachebench::with_flags;
using pv::Tx_Result;
using TA = pv::TransactionAttributes;
namespace tag = cache::cache_line_tag;

// Shareability values as the tests place them in attribute flags: `0xFF | share << 8`, so an
// inner-shareable line carries 0x1FF and an outer-shareable one 0x2FF. A snoop carries the bare
// value in its `shareability` field.
constexpr uint32_t NSH = 0, ISH = 1, OSH = 2, SYS = 3;
// Bits of `response_flags`. The tests mostly compare the whole byte, so a flag too many fails as
// surely as a missing one: DT | SH | WU must be exactly 0x19.
constexpr uint8_t DT = 0x01, ERR = 0x02, PD = 0x04, SH = 0x08, WU = 0x10;
// Filler for the snoop buffers. It differs from the bytes the tests put into lines and peer
// answers, so a byte still holding it was not written by the snoop.
constexpr uint8_t kUntouched = 0xEE;

Options injected() {
    // The base set-up, changed by the tests before they construct the bench from it. Ports, peers
    // and latency parameters therefore have to be set on the returned options, not on a running
    // bench.
    Options o = traffic(4, 2);
    o.snoop_injector = true;
    return o;
}

// A line as the coherent handlers would leave it: way 0 of its set, bytes `fill`.
uint32_t hold(CacheBench& b, uint64_t address, uint32_t share, bool dirty, bool unique,
              uint8_t fill) {
    // The entry is installed straight into the core with no bus access, so `memory->seen` stays
    // empty and a test can tell traffic the snoop caused. Whatever way 0 held before is
    // overwritten without a write-back.
    cache::gcache_core& e = b.cache->core();
    const TA a = with_flags(0xFF | share << 8);
    const auto [t, set] = e.geometry.tag_and_entries(a, address);
    e.install_entry(set.first, dirty, unique, t, a);
    std::memset(e.ram.data(set.first), fill, e.geometry.line_length);
    // Tests keep this index to look at the tag and the bytes later, even after the snoop has made
    // the entry invalid and a lookup by address would miss.
    return set.first;
}

// A snoop of [first, last] into a buffer of two lines, every byte kUntouched.
struct Snoop {
    // The request points into the buffer of the same object, so a Snoop must not be copied or
    // moved: the copy's `request.data` would still name the old buffer. It also has to outlive the
    // injection.
    ACE::SnoopRequest request;
    // Twice the line length, so that a range crossing the end of its line still fits and bytes
    // written past the first 64 can be seen.
    std::array<uint8_t, 128> buffer;
    Snoop(uint32_t operation, uint64_t first, uint64_t last, uint32_t share) {
        buffer.fill(kUntouched);
        request.operation = operation;
        request.data = buffer.data();
        request.range = {first, last};
        request.shareability = share;
        request.originating_operation = operation;
    }
    // The range is inclusive: address 0x1000 gives 0x1000 to 0x103F. Returning the new object
    // directly builds it in the caller's variable, which keeps the pointer to its own buffer
    // right.
    static Snoop line(uint32_t operation, uint64_t address, uint32_t share) {
        return Snoop(operation, address, address + 63, share);
    }
    // Looks at the first line of the buffer unless told otherwise. A test that cares about writes
    // beyond 64 bytes has to pass 128.
    bool all(uint8_t value, size_t n = 64) const {
        for (size_t i = 0; i < n; ++i)
            if (buffer[i] != value) return false;
        return true;
    }
};

// The state bits of a tag: valid, dirty, unique (the others mean nothing once invalid).
struct State {
    bool valid, dirty, unique;
    // Two invalid states are equal whatever their other bits say. An entry invalidated with its
    // dirty bit still set therefore matches an expected {false, false, false}.
    bool operator==(const State& o) const {
        return valid == o.valid && (!valid || (dirty == o.dirty && unique == o.unique));
    }
};
// Lets a failed EXPECT_EQ print, for instance, "dirty shared" instead of raw bytes. It stays in
// the namespace of State because gtest finds it through its argument's type.
std::ostream& operator<<(std::ostream& os, const State& s) {
    return os << (s.valid ? "" : "invalid ") << (s.dirty ? "dirty " : "clean ")
              << (s.unique ? "unique" : "shared");
}
// Reads the tag by entry index and does no lookup, so it can report an entry that is no longer
// valid.
State state_of(CacheBench& b, uint32_t entry) {
    const uint64_t t = b.cache->core().ram.tag(entry);
    return {(t & tag::VALID) != 0, (t & tag::DIRTY) != 0, (t & tag::UNIQUE) != 0};
}

// ---- the answers and the states they leave ----

struct AnswerCase {
    // One row: a line held with `line_share`, `dirty` and `unique`, a snoop sent with
    // `snoop_share`, and the exact response and state expected. The two shareabilities differ in
    // the rows that test whether a line outside the snoop's domain counts as a hit.
    const char* name;
    uint32_t line_share;
    bool dirty, unique;
    uint32_t operation;
    uint32_t snoop_share;
    uint8_t flags;
    State after;
    bool data;  // the line's bytes are in the snoop's buffer
};

// Compare the rows in pairs. ReadShared on a dirty line answers without PD and leaves it dirty, so
// the duty to write it back stays here; ReadUnique answers with PD and invalidates it, so the duty
// moves to the snooper. An inner ReadShared passes over an outer line and leaves it unchanged,
// while an inner CleanInvalid takes the same line away.
TEST(CacheSnoops, AnswersAndTheStatesTheyLeave) {
    // clang-format off
    const AnswerCase cases[] = {
        {"ReadShared on UniqueDirty", ISH, true, true, ACE::ReadShared, ISH, DT | SH | WU,
         {true, true, false}, true},
        {"ReadOnce on UniqueClean", ISH, false, true, ACE::ReadOnce, ISH, DT | SH | WU,
         {true, false, true}, true},
        {"ReadClean on SharedClean", ISH, false, false, ACE::ReadClean, ISH, DT | SH,
         {true, false, false}, true},
        {"ReadNotSharedDirty on UniqueClean", OSH, false, true, ACE::ReadNotSharedDirty, OSH,
         DT | SH | WU, {true, false, false}, true},
        {"ReadUnique on inner UniqueDirty", ISH, true, true, ACE::ReadUnique, ISH, DT | PD | WU,
         {false, false, false}, true},
        {"ReadUnique on non-shareable UniqueDirty", NSH, true, true, ACE::ReadUnique, NSH,
         DT | PD | WU, {false, false, false}, true},
        {"ReadUnique on SharedClean", ISH, false, false, ACE::ReadUnique, ISH, DT,
         {false, false, false}, true},
        {"CleanShared on outer UniqueDirty", OSH, true, true, ACE::CleanShared, OSH,
         DT | PD | SH | WU, {true, false, false}, true},
        {"CleanShared on SharedClean", ISH, false, false, ACE::CleanShared, ISH, SH,
         {true, false, false}, false},
        {"CleanInvalid on SharedClean", ISH, false, false, ACE::CleanInvalid, ISH, 0,
         {false, false, false}, false},
        {"CleanInvalid on UniqueClean", ISH, false, true, ACE::CleanInvalid, ISH, WU,
         {false, false, false}, false},
        {"MakeInvalid on UniqueDirty", ISH, true, true, ACE::MakeInvalid, ISH, 0,
         {false, false, false}, false},
        {"inner ReadShared misses an outer line", OSH, true, true, ACE::ReadShared, ISH, 0,
         {true, true, true}, false},
        {"inner CleanInvalid keeps its hit on an outer line", OSH, true, true,
         ACE::CleanInvalid, ISH, DT | PD | WU, {false, false, false}, true},
        {"system ReadShared hits a non-shareable line", NSH, true, true, ACE::ReadShared, SYS,
         DT | SH | WU, {true, true, false}, true},
        {"DebugRead on UniqueDirty", ISH, true, true, ACE::DebugRead, ISH, DT | SH | WU,
         {true, true, true}, true},
        {"DebugRead on SharedDirty", ISH, true, false, ACE::DebugRead, ISH, DT | SH,
         {true, true, false}, true},
    };
    // clang-format on
    for (const AnswerCase& k : cases) {
        SCOPED_TRACE(k.name);
        // A fresh bench for each row, because most answers change the line's state and would spoil
        // the next row.
        CacheBench b(injected());
        const uint32_t e = hold(b, 0x1000, k.line_share, k.dirty, k.unique, 0x3C);
        Snoop s = Snoop::line(k.operation, 0x1000, k.snoop_share);
        // The second argument sends the snoop down the debug path, which the DebugRead rows need.
        b.inject_snoop(s.request, k.operation == ACE::DebugRead);
        EXPECT_EQ(s.request.response_flags, k.flags) << describe(s.request);
        EXPECT_EQ(state_of(b, e), k.after);
        EXPECT_EQ(s.all(0x3C), k.data);
        // The comparison above would also be satisfied by a buffer that was partly filled. When no
        // data is due, each byte of the line must still be the filler.
        if (!k.data) {
            EXPECT_TRUE(s.all(kUntouched));
        }
        // Passed dirty data carries the line's attributes; nothing else does.
        EXPECT_EQ(s.request.dirty_attributes, (k.flags & PD) ? 0xFFu | k.line_share << 8 : 0u);
        // The cache answers from its own copy: no traffic below, no dirty data dropped there.
        EXPECT_TRUE(b.memory->seen.empty());
    }
}

TEST(CacheSnoops, ThePartOfTheLineAskedForIsCopied) {
    CacheBench b(injected());
    const uint32_t e = hold(b, 0x1000, ISH, true, true, 0);
    // Each byte holds its own offset in the line, so a copied byte tells where it came from.
    for (uint32_t i = 0; i < 64; ++i) b.cache->core().ram.data(e)[i] = uint8_t(i);
    Snoop s(ACE::ReadShared, 0x1010, 0x1017, ISH);
    b.inject_snoop(s.request);
    EXPECT_EQ(s.request.response_flags, DT | SH | WU);
    // The range 0x1010 to 0x1017 is eight bytes at line offset 0x10. They land at the start of the
    // buffer, not at their offset in the line: buffer[0] is 0x10 and buffer[7] is 0x17.
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(s.buffer[i], 0x10 + i);
    EXPECT_EQ(s.buffer[8], kUntouched);
}

TEST(CacheSnoops, CountersOfArrivalsHitsAndMisses) {
    CacheBench b(injected());
    // A reference, so the checks below see the counts as they stand after all three snoops.
    const auto& st = b.cache->core().snoop_stats;
    hold(b, 0x1000, ISH, true, true, 1);
    Snoop unique = Snoop::line(ACE::ReadUnique, 0x1000, ISH);
    b.inject_snoop(unique.request);
    Snoop clean = Snoop::line(ACE::CleanShared, 0x2000, ISH);
    b.inject_snoop(clean.request);
    Snoop read = Snoop::line(ACE::ReadShared, 0x3000, ISH);
    b.inject_snoop(read.request);
    EXPECT_EQ(st.arrivals[ACE::ReadUnique], 1u);
    // The hit and miss arrays have a slot per kind of snoop: ReadUnique counts in slot 0 and
    // CleanShared in slot 1. ReadShared uses neither, it has `read_hits` and `read_misses` of its
    // own.
    EXPECT_EQ(st.hit_dirty[0], 1u);
    // One sum checks two counters; being unsigned, it is zero here when neither has counted.
    EXPECT_EQ(st.hit_clean[0] + st.misses[0], 0u);
    EXPECT_EQ(st.misses[1], 1u);
    EXPECT_EQ(st.hit_dirty[1] + st.hit_clean[1], 0u);
    EXPECT_EQ(st.arrivals[ACE::CleanShared], 0u);  // CleanShared has no arrival counter
    EXPECT_EQ(st.arrivals[ACE::ReadShared], 1u);
    EXPECT_EQ(st.read_misses, 1u);
    EXPECT_EQ(st.read_hits, 0u);
}

// ---- bad input ----

TEST(CacheSnoops, OperationsNoCacheAnswersForAreErrors) {
    CacheBench b(injected());
    const uint32_t e = hold(b, 0x1000, ISH, true, true, 0x3C);
    // The casts give the braced list a single element type. Enumerators mixed with 24u and 200u
    // would leave the loop's list without one and not compile.
    for (uint32_t op :
         {uint32_t(ACE::ReadNoSnoop), uint32_t(ACE::WriteNoSnoop), uint32_t(ACE::CleanUnique),
          uint32_t(ACE::MakeUnique), uint32_t(ACE::WriteUnique), uint32_t(ACE::WriteBack),
          uint32_t(ACE::Evict), uint32_t(ACE::Default), 24u, 200u}) {
        SCOPED_TRACE(op);
        Snoop s = Snoop::line(op, 0x1000, ISH);
        b.inject_snoop(s.request);
        // The error stands alone, although the address is held dirty and unique: no flag of a hit
        // may come with it.
        EXPECT_EQ(s.request.response_flags, ERR) << describe(s.request);
        EXPECT_TRUE(s.all(kUntouched));
    }
    // One check after the loop is enough, since the same bench took all the refused snoops and a
    // state changed by one of them would show here.
    EXPECT_EQ(state_of(b, e), (State{true, true, true}));
    // NoOperation is not refused like the others: it answers with no flags and no error.
    Snoop nop = Snoop::line(ACE::NoOperation, 0x1000, ISH);
    b.inject_snoop(nop.request);
    EXPECT_EQ(nop.request.response_flags, 0);
}

TEST(CacheSnoops, AReadOfALineNobodyHoldsAnswersWithoutFlags) {
    CacheBench b(injected());
    hold(b, 0x1000, ISH, true, true, 0x3C);
    for (uint32_t op : {ACE::ReadOnce, ACE::ReadClean, ACE::ReadShared, ACE::ReadNotSharedDirty}) {
        Snoop s = Snoop::line(op, 0x2000, ISH);
        // A miss has to overwrite the response byte with zero, so the stale bits must vanish. In
        // reset the opposite holds: the record is left as it came.
        s.request.response_flags = 0xE0;  // whatever the snooper left there
        b.inject_snoop(s.request);
        EXPECT_EQ(s.request.response_flags, 0) << describe(s.request);
        EXPECT_TRUE(s.all(kUntouched));
    }
    // Only the line put there by `hold` is valid, so the missed snoops allocated nothing.
    EXPECT_EQ(b.cache->core().valid_lines(false), 1u);
}

// A snoop whose range runs past its line is refused: no bytes move, the line keeps its state
// (and so its dirty responsibility).
TEST(CacheSnoops, ARangePastTheEndOfTheLineIsRefused) {
    for (uint32_t op :
         {ACE::ReadShared, ACE::ReadUnique, ACE::CleanInvalid, ACE::DebugRead, ACE::DebugWrite}) {
        SCOPED_TRACE(aceOperationName(op));
        CacheBench b(injected());
        const uint32_t e = hold(b, 0x1000, ISH, true, true, 0x3C);
        // The range starts at offset 0x30 and is 24 bytes long, but its line ends at 0x103F: the
        // last eight bytes belong to the next line.
        Snoop s(op, 0x1030, 0x1047, ISH);
        b.inject_snoop(s.request, op == ACE::DebugRead || op == ACE::DebugWrite);
        EXPECT_EQ(s.request.response_flags, ERR) << describe(s.request);
        EXPECT_TRUE(s.all(kUntouched, 128));
        EXPECT_EQ(state_of(b, e), (State{true, true, true}));
        // For DebugWrite the buffer is the source, filled with 0xEE, so this loop shows that not
        // even the part of the range inside the line was written.
        for (uint32_t i = 0; i < 64; ++i) EXPECT_EQ(b.cache->core().ram.data(e)[i], 0x3C);
        EXPECT_TRUE(b.memory->seen.empty());
    }
}

// The snoop-channel set has 256 bits: a downstream port past them never takes snoops.
TEST(CacheSnoops, NoSnoopCallbacksOnDownstreamPortsPastTheChannelSet) {
    QN_CACHE_KINDS_CHOSEN_HERE();
    std::bitset<256> every;
    // With all bits set, a port without an interface cannot be put down to a cleared bit. Of the
    // 257 downstream ports, 255 is the last that has a bit in the set.
    every.set();
    auto c = cachebench::create_cache(cachebench::Kind::Mpam, "top.wide",
                                      &cachebench::shared_simulation(), 4, 2, 64, true, false,
                                      every, 1, 257, {});
    EXPECT_NE(c->downstream_port(255).deviceIf, nullptr);
    EXPECT_EQ(c->downstream_port(256).deviceIf, nullptr);
}

// ---- latencies ----

TEST(CacheSnoops, IssueLatencyPerPeerAndMaintenanceLatencyPerSnoop) {
    Options o = injected();
    o.upstream_ports = 3;
    o.snooping_masters = 0b111;
    // The three values are chosen so that each sum below can be traced to its parts: 5 for each
    // peer asked, 7 for each maintenance snoop, 2 for each byte passed.
    o.params["snoop_issue_latency"] = "5";
    o.params["cache_maintenance_latency"] = "7";
    o.params["snoop_data_transfer_latency"] = "2";
    CacheBench b(o);

    Snoop read = Snoop::line(ACE::ReadShared, 0x2000, ISH);
    read.request.accumulated_latency = 100;
    b.inject_snoop(read.request);
    // The latency is added to what the snoop brought: 100 + 3 peers * 5 = 115. The maintenance
    // latency of 7 is not charged to a read.
    EXPECT_EQ(read.request.accumulated_latency, 115u);
    EXPECT_EQ(b.peer_snoops.size(), 3u);

    // The latency of the peers stays in the record sent to them.
    b.peer_snoops.clear();
    Snoop clean = Snoop::line(ACE::CleanInvalid, 0x2000, ISH);
    b.inject_snoop(clean.request);
    // The snooper is charged the 7 alone. The 3 * 5 = 15 for asking the peers appears in the
    // record the third peer receives, checked below, and is not added here.
    EXPECT_EQ(clean.request.accumulated_latency, 7u);
    ASSERT_EQ(b.peer_snoops.size(), 3u);
    EXPECT_EQ(b.peer_snoops[2].latency, 15u);

    // Data passed costs per byte.
    hold(b, 0x1000, ISH, false, true, 1);
    Snoop hit = Snoop::line(ACE::ReadShared, 0x1000, ISH);
    b.inject_snoop(hit.request);
    // 64 bytes * 2 = 128. The line is unique, so no peer is asked and no issue latency is added.
    EXPECT_EQ(hit.request.accumulated_latency, 128u);
}

// ---- the peers ----

TEST(CacheSnoops, AReadMissAsksThePeersUntilOneHasTheData) {
    Options o = injected();
    o.upstream_ports = 3;
    o.snooping_masters = 0b111;
    CacheBench b(o);
    // Port 0 claims a shared copy but passes no data, so the search has to go on. Port 1 answers
    // with bytes of 0x41, and port 2 would give 0x42 if it were asked.
    b.peer_answer = [](uint32_t port, ACE::SnoopRequest& r) {
        if (port == 0) return r.setResponse(0, SH);
        std::memset(r.data, 0x40 + port, 64);
        r.setResponse(0, DT | SH | PD);
    };
    Snoop s = Snoop::line(ACE::ReadShared, 0x2000, ISH);
    b.inject_snoop(s.request);
    EXPECT_EQ(s.request.response_flags, DT | SH | PD) << describe(s.request);
    EXPECT_TRUE(s.all(0x41));
    // Two records for three peers: the search stopped at port 1, the first with data.
    ASSERT_EQ(b.peer_snoops.size(), 2u);
    EXPECT_EQ(b.peer_snoops[1].operation, uint32_t(ACE::ReadShared));
    EXPECT_EQ(b.cache->core().snoop_stats.reads_served_from_upstream, 1u);

    // An error of a peer ends the snoop with an error.
    b.peer_answer = [](uint32_t, ACE::SnoopRequest& r) { r.setResponse(0, ERR | SH); };
    Snoop e = Snoop::line(ACE::ReadOnce, 0x3000, ISH);
    b.inject_snoop(e.request);
    // The peer's other flags come through next to the error: ERR | SH is passed on as it was
    // given.
    EXPECT_EQ(e.request.response_flags, ERR | SH) << describe(e.request);
}

TEST(CacheSnoops, ANonUniqueLineIsSnoopedUpstreamBeforeTheAnswer) {
    Options o = injected();
    o.upstream_ports = 2;
    // Only bit 1 is set, so port 1 is the single peer and each snoop sent upstream leaves one
    // record.
    o.snooping_masters = 0b10;
    CacheBench b(o);
    const uint32_t e = hold(b, 0x1000, ISH, true, false, 0x3C);
    // The peer's attributes, 0x2FF, differ on purpose from the line's 0x1FF, so the check below
    // can tell whose were returned.
    b.peer_answer = [](uint32_t, ACE::SnoopRequest& r) { r.setResponse(0x2FF, WU); };
    Snoop s = Snoop::line(ACE::ReadUnique, 0x1000, ISH);
    b.inject_snoop(s.request);
    ASSERT_EQ(b.peer_snoops.size(), 1u);
    EXPECT_EQ(b.peer_snoops[0].operation, uint32_t(ACE::ReadUnique));
    // Our dirty data with our attributes, the peer's unique answer merged in.
    EXPECT_EQ(s.request.response_flags, DT | PD | WU) << describe(s.request);
    EXPECT_EQ(s.request.dirty_attributes, 0x1FFu);
    EXPECT_TRUE(s.all(0x3C));
    EXPECT_FALSE(state_of(b, e).valid);

    // MakeInvalid reports only the peers' uniqueness.
    b.peer_snoops.clear();
    // The first snoop invalidated the line, so it is installed again, this time unique.
    // MakeInvalid asks the peer all the same, and the dirty bytes are dropped: none reach the
    // buffer or memory.
    hold(b, 0x1000, ISH, true, true, 0x3C);
    Snoop m = Snoop::line(ACE::MakeInvalid, 0x1000, ISH);
    b.inject_snoop(m.request);
    EXPECT_EQ(m.request.response_flags, WU);
    EXPECT_EQ(b.peer_snoops.size(), 1u);
    EXPECT_TRUE(m.all(kUntouched));
    EXPECT_TRUE(b.memory->seen.empty());
}

// A DebugWrite snoop changes every copy and no state: a unique line answers for itself, a
// shared or absent line of the domains is written into the peers, one outside them below.
TEST(CacheSnoops, ADebugWriteSnoopReachesEveryCopy) {
    struct Case {
        const char* name;
        bool held, unique;
        uint32_t share;
        uint8_t flags;
        // `peers` says whether the write must be sent to the upstream peer, `memory` whether it
        // must arrive in memory below. No row expects both.
        bool peers, memory;
    };
    const Case cases[] = {
        {"held unique", true, true, ISH, SH | WU, false, false},
        {"held shared", true, false, ISH, SH | WU, true, false},
        {"absent, inner shareable", false, false, ISH, SH | WU, true, false},
        {"absent, non-shareable", false, false, NSH, 0, false, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Options o = injected();
        o.upstream_ports = 2;
        o.snooping_masters = 0b10;
        CacheBench b(o);
        // The peer also claims data and dirty data, which make no sense for a write. The expected
        // flags in the table have neither, so they must not be passed on to the snooper.
        b.peer_answer = [](uint32_t, ACE::SnoopRequest& r) { r.setResponse(0, WU | DT | PD); };
        const uint32_t e = k.held ? hold(b, 0x1000, k.share, true, k.unique, 0x3C) : 0;
        // The whole tag is kept, not just the three state bits, so the later comparison catches a
        // change to any bit of it. It is compared only in the rows that hold the line.
        const uint64_t before = b.cache->core().ram.tag(e);
        // Four bytes, 0x1008 to 0x100B. The start of the buffer goes to line offsets 8 to 11, so
        // offset 12 must still hold 0x3C.
        Snoop s(ACE::DebugWrite, 0x1008, 0x100B, k.share);
        std::memset(s.buffer.data(), 0xD5, 4);
        b.inject_snoop(s.request, true);
        EXPECT_EQ(s.request.response_flags, k.flags) << describe(s.request);
        ASSERT_EQ(b.peer_snoops.size(), k.peers ? 1u : 0u);
        if (k.peers) {
            EXPECT_EQ(b.peer_snoops[0].operation, uint32_t(ACE::DebugWrite));
        }
        // A held line is dirty and takes the write itself, so memory must still read zero there;
        // only the absent non-shareable row goes below.
        EXPECT_EQ(b.memory->word(0x1008), k.memory ? 0xD5D5D5D5u : 0u);
        if (k.held) {
            EXPECT_EQ(b.cache->core().ram.data(e)[8], 0xD5);
            EXPECT_EQ(b.cache->core().ram.data(e)[12], 0x3C);
            EXPECT_EQ(b.cache->core().ram.tag(e), before);
        }
    }
}

// While the peers are asked, dirty data the snoop already took from this cache is visible to a
// debug read.
TEST(CacheSnoops, DirtyDataTakenIsPublishedWhileThePeersAreAsked) {
    Options o = injected();
    o.upstream_ports = 2;
    o.snooping_masters = 0b10;
    CacheBench b(o);
    hold(b, 0x1000, NSH, true, true, 0x3C);
    size_t listed = 0;
    uint8_t seen = 0;
    // Runs in the middle of the snoop, after the cache gave up its line and before the snooper has
    // its answer. The callback looks at the list then, because the entry is gone again once the
    // snoop returns.
    b.peer_answer = [&](uint32_t, ACE::SnoopRequest&) {
        b.cache->core().inflight_lists[0].for_each(
            [&](const cache::inflight_transaction_buffer_modification_if& element) {
                ++listed;
                seen = element.build_view().data[5];
            });
    };
    Snoop s = Snoop::line(ACE::CleanInvalid, 0x1000, NSH);
    b.inject_snoop(s.request);
    EXPECT_EQ(listed, 1u);
    EXPECT_EQ(seen, 0x3C);
    EXPECT_TRUE(b.cache->core().inflight_lists[0].empty());
}

// SystemC threads against a slow memory: a snoop waits for the write-back of its line that is on
// its way down, and then finds the line gone; it never takes the dirty data a second time.
TEST(CacheSnoops, ASnoopWaitsForTheWriteBackOfItsLine) {
    Options o = injected();
    // With a single entry, a read of any other line has to evict the one at 0x100.
    o.sets = 1;
    o.ways = 1;
    o.params["reentrancy_support"] = "on";
    CacheBench b(o);
    cachebench::TrafficMemory& m = *b.memory;
    hold(b, 0x100, ISH, true, true, 0x3C);
    m.before = [](const cachebench::TrafficMemory::Access& a) {
        if (!a.read && a.address == 0x100) sc_core::wait(10, sc_core::SC_NS);
    };
    Snoop s = Snoop::line(ACE::ReadUnique, 0x100, ISH);
    sc_core::sc_time answered;
    clocktest::at(0, [&] {
        uint32_t v = 0;
        EXPECT_EQ(cachebench::read32(b, 0x200, v), Tx_Result::OK);  // evicts line 0x100
    });
    clocktest::at(1000, [&] {
        b.inject_snoop(s.request);
        answered = sc_core::sc_time_stamp();
    });
    // Simulated time runs on across the tests of one process, so the wait is measured from here
    // and not from zero.
    const sc_core::sc_time start = sc_core::sc_time_stamp();
    sc_core::sc_start(1, sc_core::SC_US);
    m.before = nullptr;
    EXPECT_GE(answered - start, sc_core::sc_time(10, sc_core::SC_NS));
    // No flags means no data and no PD: the write-back already carried the dirty bytes to memory,
    // as the checks below confirm, and the snoop found nothing to pass.
    EXPECT_EQ(s.request.response_flags, 0) << describe(s.request);
    EXPECT_TRUE(s.all(kUntouched));
    EXPECT_EQ(m.bytes[0x100], 0x3C);
    ASSERT_EQ(m.count_operation(ACE::WriteBack), 1u);
}

// A read snoop of a line the cache no longer holds still waits while the line's write-back is
// on its way down, a snoop of an absent line still waits its turn, a line held in the other
// world only is not the snoop's line, and a line in a phantom entry is.
TEST(CacheSnoops, AReadSnoopOfAnAbsentLineWaitsForItsWriteBack) {
    for (uint32_t op : {ACE::ReadOnce, ACE::ReadClean, ACE::ReadShared, ACE::ReadNotSharedDirty}) {
        SCOPED_TRACE(op);
        Options o = injected();
        o.sets = 1;
        o.ways = 1;
        o.params["reentrancy_support"] = "on";
        // Each operation gets its own bench, so the exact counts at the end of the loop body start
        // from zero.
        CacheBench b(o);
        cachebench::TrafficMemory& m = *b.memory;
        hold(b, 0x100, ISH, true, true, 0x3C);
        m.before = [](const cachebench::TrafficMemory::Access& a) {
            if (!a.read && a.address == 0x100) sc_core::wait(10, sc_core::SC_NS);
        };
        Snoop s = Snoop::line(op, 0x100, ISH);
        // A second snoop, of a line nobody holds, comes while the first waits: it is answered
        // after the first.
        Snoop later = Snoop::line(op, 0x400, ISH);
        sc_core::sc_time answered, answered_later;
        clocktest::at(0, [&] {
            uint32_t v = 0;
            EXPECT_EQ(cachebench::read32(b, 0x200, v), Tx_Result::OK);  // evicts line 0x100
        });
        clocktest::at(1000, [&] {
            b.inject_snoop(s.request);
            answered = sc_core::sc_time_stamp();
        });
        clocktest::at(2000, [&] {
            b.inject_snoop(later.request);
            answered_later = sc_core::sc_time_stamp();
        });
        const sc_core::sc_time start = sc_core::sc_time_stamp();
        sc_core::sc_start(1, sc_core::SC_US);
        // The snoops that follow are injected from outside a SystemC thread, where the hook's
        // wait() could not be used.
        m.before = nullptr;
        EXPECT_GE(answered - start, sc_core::sc_time(10, sc_core::SC_NS));
        // Not earlier, but equal is allowed: the second snoop may be answered in the same instant
        // the first one finishes.
        EXPECT_GE(answered_later, answered);
        EXPECT_EQ(s.request.response_flags, 0) << describe(s.request);
        EXPECT_TRUE(s.all(kUntouched));
        EXPECT_EQ(later.request.response_flags, 0) << describe(later.request);
        EXPECT_TRUE(later.all(kUntouched));
        EXPECT_EQ(b.cache->core().snoop_stats.read_misses, 2u);
        EXPECT_EQ(b.cache->core().snoop_stats.arrivals[op], 2u);
        ASSERT_EQ(m.count_operation(ACE::WriteBack), 1u);

        // Line 0x200 held secure: the non-secure line of the address is absent.
        hold(b, 0x200, ISH, false, true, 0x5A);
        // A snoop names its world by a bit in the address range, while an access names it in the
        // attribute flags, as the phantom line below does with TA::NON_SECURE.
        const uint64_t ns = 0x200 | tag::NON_SECURE;
        Snoop other = Snoop::line(op, ns, ISH);
        b.inject_snoop(other.request);
        EXPECT_EQ(other.request.response_flags, 0) << describe(other.request);
        EXPECT_TRUE(other.all(kUntouched));
        Snoop own = Snoop::line(op, 0x200, ISH);
        b.inject_snoop(own.request);
        EXPECT_EQ(own.request.response_flags & DT, DT) << describe(own.request);
        EXPECT_TRUE(own.all(0x5A));

        // A non-secure line in a phantom entry is held (and its secure line is not).
        cache::gcache_core& e = b.cache->core();
        cache::phantom_entry_holder holder(e);
        const uint32_t p = e.allocate_phantom_entry(holder);
        ASSERT_NE(p, cache::kNoEntry);
        const TA a = with_flags(0xFF | ISH << 8 | TA::NON_SECURE);
        e.install_entry(p, false, true, e.geometry.tag_and_entries(a, 0x300).first, a);
        std::memset(e.ram.data(p), 0x69, e.geometry.line_length);
        Snoop phantom = Snoop::line(op, 0x300 | tag::NON_SECURE, ISH);
        b.inject_snoop(phantom.request);
        EXPECT_EQ(phantom.request.response_flags & DT, DT) << describe(phantom.request);
        EXPECT_TRUE(phantom.all(0x69));
        Snoop secure = Snoop::line(op, 0x300, ISH);
        b.inject_snoop(secure.request);
        EXPECT_EQ(secure.request.response_flags, 0) << describe(secure.request);
        // Misses: the two snoops in the threads, the non-secure 0x200 and the secure 0x300. Hits:
        // the secure 0x200 and the phantom line.
        EXPECT_EQ(e.snoop_stats.read_misses, 4u);
        EXPECT_EQ(e.snoop_stats.read_hits, 2u);
    }
}

// ---- two real L1 caches above the cache ----

Options with_l1s() {
    Options o = injected();
    o.upstream_ports = 2;
    // One bit for each port that gets a real L1: 0b11 is ports 0 and 1.
    o.l1_ports = 0b11;
    return o;
}

// The cache's own copy of a line is dropped (it was filled for the L1 and is stale now).
void drop(CacheBench& b, uint64_t address) {
    // The copy is invalidated without a write-back, so a later snoop or debug read has to get its
    // data from an L1. If the address is not held, nothing happens.
    cache::gcache_core& e = b.cache->core();
    const auto [t, set] = e.geometry.tag_and_entries(with_flags(0xFF), address);
    const uint32_t entry = e.find_entry(t, set);
    if (entry != cache::kNoEntry) e.invalidate_entry(entry);
}

// The low three tag bits as a number, or 0 when the L1 has no such line. 7 is valid, unique and
// dirty; 5 is the same line once it is no longer unique.
uint32_t l1_state_bits(CacheBench& b, uint32_t port, uint64_t address) {
    cache::gcache_core& e = b.l1(port)->core();
    const auto [t, set] = e.geometry.tag_and_entries(with_flags(0xFF), address);
    const uint32_t entry = e.find_entry(t, set);
    return entry == cache::kNoEntry ? 0 : uint32_t(e.ram.tag(entry) & 7);
}

TEST(CacheSnoops, RealL1CachesAnswerSnoopsFromBelow) {
    CacheBench b(with_l1s());
    ASSERT_TRUE(b.l1(0) && b.l1(1));
    // The mask of L1 ports is enough to make both ports take snoops; these options set no
    // `snooping_masters`.
    EXPECT_EQ(b.cache->core().snoop_ports.to_ulong(), 0b11u);
    uint32_t v = 0x11223344;
    ASSERT_EQ(cachebench::access(b, 0, false, 0x1000, with_flags(0xFF),
                                 reinterpret_cast<uint8_t*>(&v), 2, 1),
              Tx_Result::OK);
    EXPECT_EQ(l1_state_bits(b, 0, 0x1000), 7u);  // valid, unique, dirty
    drop(b, 0x1000);

    Snoop shared = Snoop::line(ACE::ReadShared, 0x1000, NSH);
    b.inject_snoop(shared.request);
    EXPECT_EQ(shared.request.response_flags, DT | SH | WU) << describe(shared.request);
    uint32_t got = 0;
    std::memcpy(&got, shared.buffer.data(), 4);
    EXPECT_EQ(got, v);
    EXPECT_EQ(l1_state_bits(b, 0, 0x1000), 5u);  // shared dirty

    Snoop unique = Snoop::line(ACE::ReadUnique, 0x1000, NSH);
    b.inject_snoop(unique.request);
    // Only the two bits that prove the handover of dirty data are checked. WU is left open here,
    // unlike in the exact comparison for ReadShared above.
    EXPECT_EQ(unique.request.response_flags & (DT | PD), DT | PD) << describe(unique.request);
    std::memcpy(&got, unique.buffer.data(), 4);
    EXPECT_EQ(got, v);
    EXPECT_EQ(l1_state_bits(b, 0, 0x1000), 0u);
    EXPECT_EQ(l1_state_bits(b, 1, 0x1000), 0u);
    // The dirty data went to the snooper, not to memory.
    EXPECT_EQ(b.memory->word(0x1000), 0u);
}

TEST(CacheSnoops, DebugAccessesOfOneMasterReachTheOtherMastersL1) {
    CacheBench b(with_l1s());
    uint32_t v = 0x55667788;
    ASSERT_EQ(cachebench::access(b, 0, false, 0x1000, with_flags(0xFF),
                                 reinterpret_cast<uint8_t*>(&v), 2, 1),
              Tx_Result::OK);
    drop(b, 0x1000);
    // Inner shareable: the cache asks its peers; master 1's own L1 has no peers above.
    uint32_t got = 0;
    // 0x1FF marks the access inner shareable, the domain in which the cache asks the other
    // master's L1. Memory still has the old bytes, so the right value can only come from there.
    EXPECT_EQ(cachebench::access(b, 1, true, 0x1000, with_flags(0x1FF),
                                 reinterpret_cast<uint8_t*>(&got), 2, 1, nullptr, ACE::DebugRead),
              Tx_Result::OK);
    EXPECT_EQ(got, v);
    uint32_t w = 0xA1B2C3D4;
    EXPECT_EQ(cachebench::access(b, 1, false, 0x1000, with_flags(0x1FF),
                                 reinterpret_cast<uint8_t*>(&w), 2, 1, nullptr, ACE::DebugWrite),
              Tx_Result::OK);
    // A debug write from above goes to memory and to the other L1 as well. This differs from a
    // DebugWrite snoop from below, which leaves memory alone when it writes an absent
    // inner-shareable line into the peers.
    EXPECT_EQ(b.memory->word(0x1000), w);
    cache::gcache_core& l1 = b.l1(0)->core();
    // The L1's bytes are read directly from its storage, because a read through the port could be
    // answered from elsewhere and hide a stale copy.
    const auto [t, set] = l1.geometry.tag_and_entries(with_flags(0xFF), 0x1000);
    const uint32_t entry = l1.find_entry(t, set);
    ASSERT_NE(entry, cache::kNoEntry);
    std::memcpy(&got, l1.ram.data(entry), 4);
    EXPECT_EQ(got, w);
    EXPECT_EQ(l1_state_bits(b, 0, 0x1000), 7u);  // the debug write left the state alone
}

// ---- reset ----

TEST(CacheSnoops, InResetASnoopIsDropped) {
    CacheBench b(injected());
    hold(b, 0x1000, ISH, false, true, 0x3C);
    b.drive_ram_clear_disable(tq::Signal::Set);
    b.drive_reset_in(tq::Signal::Set);
    for (bool debug : {false, true}) {
        Snoop s = Snoop::line(debug ? ACE::DebugRead : ACE::ReadUnique, 0x1000, ISH);
        // This value must survive: a dropped snoop does not touch its record, so the snooper sees
        // neither a hit nor a zero response.
        s.request.response_flags = 0xE0;
        // Keeps the reset message out of the test log. Its text is checked by MessagesByVerbosity.
        testing::internal::CaptureStderr();
        b.inject_snoop(s.request, debug);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(s.request.response_flags, 0xE0);
        EXPECT_TRUE(s.all(kUntouched));
    }
    // The drop comes before the counting, so the ReadUnique sent above leaves no arrival.
    EXPECT_EQ(b.cache->core().snoop_stats.arrivals[ACE::ReadUnique], 0u);
}

// The environment variable that tells a run it is the child. Without it the message test below
// skips itself, so a plain run of all tests does not print its output.
const char* const kChild = "CACHE_SNOOPS_CHILD";

TEST(CacheSnoopsChild, ProvokeMessages) {
    if (!std::getenv(kChild)) GTEST_SKIP() << "run by CacheSnoops.MessagesByVerbosity";
    {
        CacheBench m(injected());
        hold(m, 0x1000, OSH, true, true, 0x3C);
        // The markers go to the same stream as the messages, so the parent can tell which snoop
        // each message belongs to, or that a snoop printed none.
        std::fprintf(stderr, "<suppressed>");
        Snoop read = Snoop::line(ACE::ReadShared, 0x1000, ISH);
        m.inject_snoop(read.request);
        std::fprintf(stderr, "<kept>");
        // The same mismatch of an inner snoop and an outer line, but for a maintenance operation:
        // the hit is kept, and the report lacks the paragraph about suppressing it.
        Snoop clean = Snoop::line(ACE::CleanShared, 0x1000, ISH);
        m.inject_snoop(clean.request);
    }
    CacheBench b(injected());
    b.drive_reset_in(tq::Signal::Set);
    // Only the first of the four is expected to report the reset. The next two are debug
    // operations sent the normal way, and the last is a normal operation sent the debug way.
    const std::pair<uint32_t, bool> snoops[] = {{ACE::ReadShared, false},
                                                {ACE::DebugRead, false},
                                                {ACE::DebugWrite, false},
                                                {ACE::ReadShared, true}};
    for (const auto& [op, debug] : snoops) {
        std::fprintf(stderr, "<%s%s>", debug ? "debug " : "", aceOperationName(op));
        Snoop s = Snoop::line(op, 0x1000, ISH);
        b.inject_snoop(s.request, debug);
    }
}

// Runs the child test at the given verbosity and returns what it wrote, which the caller compares
// as a whole, markers included.
std::string run_child(const char* level) {
    return cachebench::run_test_in_child(kChild, "CacheSnoopsChild.ProvokeMessages", level);
}

// Builds the expected report with the library's own printers for the range and the shareability,
// so only the fixed sentences are spelled out here. `maintenance` leaves out the closing
// paragraph, because a maintenance snoop keeps its hit.
std::string mismatch_report(uint64_t tag, bool maintenance) {
    std::ostringstream os;
    os << "top.cache-entry0: Received a snoop request for ";
    cache::printTaggedRange(os, {0x1000, 0x103F})
        << "\nand we hit an existing entry in the cache but it was incompatible with\n"
           "being the response to a snoop request:\n    ";
    cache::printCmoShareabilityMismatch(os, tag, maintenance, ISH);
    if (!maintenance)
        os << "\nWe are suppressing the hit in the cache, but a specific implementation\n"
              "may or may not do the same thing.\n";
    return os.str();
}

TEST(CacheSnoops, MessagesByVerbosity) {
    uint64_t held = 0;
    {
        CacheBench b(injected());
        // The tag appears in the expected text, so it is taken from a line installed here exactly
        // as the child installs its own. The options must therefore stay the same in both places.
        held = b.cache->core().ram.tag(hold(b, 0x1000, OSH, true, true, 0x3C));
    }
    const std::string reset = "<ReadShared><DebugRead><DebugWrite><debug ReadShared>";
    // Each level adds to the one before: 0 prints markers alone, 1 adds the reset error, 2 adds
    // the two mismatch reports.
    EXPECT_EQ(run_child("0"), "<suppressed><kept>" + reset);
    const std::string reset_reported =
        "<ReadShared>\n\n*** ERROR: Cache top.cache received a snoop request whilst it was in "
        "reset!\n\n<DebugRead><DebugWrite><debug ReadShared>";
    EXPECT_EQ(run_child("1"), "<suppressed><kept>" + reset_reported);
    // The line's attributes changed at the first report: the second names the marked tag.
    const uint64_t marked = held | tag::WRITE_MONITORED;
    EXPECT_EQ(run_child("2"), "<suppressed>" + mismatch_report(held, false) + "<kept>" +
                                  mismatch_report(marked, true) + reset_reported);
}

}  // namespace test_cache_snoops

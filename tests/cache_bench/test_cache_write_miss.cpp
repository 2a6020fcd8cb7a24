// Plain writes served alone against the general path: the same accesses on two caches, one
// with the alone service off, give the same answers, latencies, counters, trace records,
// downstream traffic, memory bytes and line states (tag words, data, tag bytes), over clean and
// dirty victims, write-through, a write while another is in flight, traced sources, a memory
// failing the write-back or the linefill, and writes of parts of a line or across two.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/cache/trace/CacheTrace.h"
#include "tests/cache_bench/TrafficHelpers.h"

namespace {

using cachebench::CacheBench;
using cachebench::kWriteBack;
using cachebench::kWriteThrough;
using cachebench::Options;
using cachebench::Records;
using cachebench::TrafficMemory;
using cachebench::with_flags;
using pv::Tx_Result;

// One access of `beats` beats of 2^log2 bytes each, so {false, 0x1038, 3, 2} is a write of 16
// bytes, 0x1038 to 0x1047. `flags` stands last so that a case can leave it out and get write-back.
struct Access {
    bool read;
    uint64_t address;
    int32_t log2;
    uint32_t beats;
    uint32_t flags = kWriteBack;
};

// One scenario, given unchanged to both runs. What a case leaves at its default is off: no
// failures, no added latency, no extra parameters, no nested write (`nested_at` of -1 matches no
// index).
struct Case {
    const char* name = "";
    uint32_t sets = 1, ways = 1;
    std::vector<Access> accesses;
    bool traced = false;
    std::vector<TrafficMemory::Failure> failures;
    uint64_t memory_latency = 0;
    tq::Params params;
    // A write hit of this address from the memory while the access with index `nested_at`
    // is below (something in flight then).
    int nested_at = -1;
    uint64_t nested_address = 0;
    // The miss, hit and per-byte write latencies set on the engine.
    bool latencies = false;
};

// What one run shows.
struct Outcome {
    // Text lines in a fixed order. The two runs are compared index by index, so whatever adds a
    // line must do so under conditions that are the same for both runs, or the later lines no
    // longer match up.
    std::vector<std::string> lines;
    void add(const std::string& s) { lines.push_back(s); }
};

std::string hex(uint64_t v) {
    char b[24];
    std::snprintf(b, sizeof b, "%llx", static_cast<unsigned long long>(v));
    return b;
}

// The dot after each byte keeps different sequences apart, as hex() writes no leading zeros: 0x01,
// 0x23 gives "1.23." and 0x12, 0x03 gives "12.3.". With n = 0 the pointer is not read.
std::string bytes_of(const uint8_t* p, size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += hex(p[i]) + ".";
    return s;
}

// Builds a new bench for each call, so no state passes from one run to the next, and `alone` is
// the only input that differs between the two runs of a case.
Outcome run(const Case& k, bool alone) {
    Options o = cachebench::traffic(k.sets, k.ways);
    o.params = k.params;
    CacheBench b(o);
    cache::gcache_core& e = b.cache->core();
    // Set before the first access, so that the whole run, the filling of the cache included, is
    // under the one setting.
    e.serve_writes_alone = alone;
    if (k.latencies) {
        e.latency.set(cache::latency_table::kMiss, 5);
        e.latency.set(cache::latency_table::kHit, 2);
        e.latency.set(0, 1);
    }
    TrafficMemory& m = *b.memory;
    uint8_t* const bytes = m.bytes.data();  // a plain pointer: a megabyte is filled
    // As 7 is odd, any 256 neighbouring bytes are all different, so data taken from a wrong offset
    // within a line shows. Offset 4 holds 4 * 7 + 3 = 0x1F.
    for (size_t i = 0, size = m.bytes.size(); i < size; ++i) bytes[i] = uint8_t(i * 7 + 3);
    m.failures = k.failures;
    m.latency = k.memory_latency;

    // Held by pointer so that a Records keeps its address when the vector grows. Declared after
    // the bench, they are destroyed before the cache whose sources they watch.
    std::vector<std::unique_ptr<Records>> records;
    if (k.traced) {
        cache::cache_trace_sources& t = b.cache->trace_sources();
        const auto watch = [&](auto& source, uint32_t fields) {
            records.push_back(std::make_unique<Records>());
            records.back()->watch(source, fields);
        };
        // The order of these calls gives the number in the "trace" lines: 0 is cache_write_miss, 8
        // is imprecise_abort. A failing comparison is read back to its source by that number.
        watch(t.cache_write_miss, 0xF);
        watch(t.cache_write_hit, 0xF);
        watch(t.cache_read_miss, 0xF);
        watch(t.eviction, 0xF);
        watch(t.alloc_linefill, 0xF);
        watch(t.entry_set_dirty, 0x3);
        watch(t.entry_becomes_invalid, 0x1);
        watch(t.entry_after_write, 0x3F);
        watch(t.imprecise_abort, 0xF);
    }

    Outcome out;
    // Declared outside the loop because the hook below captures it by reference and needs the
    // index of the access running at the time it is called.
    size_t index = 0;
    bool nested_done = false;
    m.before = [&](const TrafficMemory::Access&) {
        if (k.nested_at < 0 || nested_done || int(index) != k.nested_at) return;
        // Set before the nested write is sent, not after: if that write goes to the memory too,
        // the hook is entered again and must return at once.
        nested_done = true;
        uint8_t d[4] = {0x5A, 0x5B, 0x5C, 0x5D};
        uint8_t responses[1] = {};
        uint64_t latency = 0;
        const Tx_Result r =
            cachebench::access(b, 0, false, k.nested_address, with_flags(kWriteBack), d, 2, 1,
                               responses, ACE::Default, &latency);
        out.add("nested " + std::to_string(int(r)) + " " + hex(responses[0]) + " " + hex(latency));
    };
    for (index = 0; index < k.accesses.size(); ++index) {
        const Access& a = k.accesses[index];
        // For example, 2 beats with log2 = 3 give 2 << 3 = 16 bytes.
        const uint32_t n = a.beats << a.log2;
        // The 0xEE filling makes a response that was not written visible in the outcome, instead
        // of letting it pass for a zero answer.
        std::vector<uint8_t> data(n), responses(a.beats, 0xEE);
        // Each access has its own starting value: access 0 writes a0, a1, a2, a3 and access 1
        // writes b0, b1, b2, b3, which tells in the final bytes whose write came last. Longer
        // writes wrap past ff to 00. A read starts from the same pattern, so bytes it does not
        // deliver show too.
        for (uint32_t i = 0; i < n; ++i) data[i] = uint8_t(0xA0 + index * 16 + i);
        uint64_t latency = 0;
        const Tx_Result r =
            cachebench::access(b, 0, a.read, a.address, with_flags(a.flags), data.data(), a.log2,
                               a.beats, responses.data(), ACE::Default, &latency);
        out.add("access " + std::to_string(index) + " " + std::to_string(int(r)) + " latency " +
                hex(latency) + " responses " + bytes_of(responses.data(), responses.size()) +
                (a.read ? " data " + bytes_of(data.data(), n) : std::string()));
    }
    // Without this, a case whose hook did not fire would still compare equal and test nothing of
    // what it is for.
    EXPECT_TRUE(k.nested_at < 0 || nested_done) << k.name << ": nothing was in flight";

    // Written in the order the memory saw them, so a write-back and a linefill that change places
    // make the runs differ even when the final bytes agree.
    for (const TrafficMemory::Access& s : m.seen)
        out.add(std::string(s.read ? "read " : "write ") + hex(s.address) + " op " +
                std::to_string(s.operation) + " beats " + std::to_string(s.beats) + "x" +
                std::to_string(s.log2Width) + " flags " + hex(s.attributes.flags) + " id " +
                hex(s.attributes.masterId) + " bytes " + bytes_of(s.bytes.data(), s.bytes.size()));
    // The first 16 KiB, which take in the lines at 0x1000, 0x2000 and 0x3000 that the cases write
    // and evict.
    out.add("memory " + bytes_of(m.bytes.data(), 0x4000));
    // The subtraction is unsigned, so a record must have at least its two header bytes. A record
    // of 40 bytes is compared in 38 bytes, one of 200 in its first 96.
    for (size_t i = 0; i < records.size(); ++i)
        for (const std::vector<uint8_t>& r : records[i]->records)
            // Past the header (which names the consumer's event class), the fields and the
            // first bytes of a block.
            out.add("trace " + std::to_string(i) + " " +
                    bytes_of(r.data() + 2, std::min<size_t>(r.size() - 2, 96)));
    // Reading the struct as 32-bit words takes in every counter without naming it, so a counter
    // added later is compared as well. The number in a "stat" line is a word offset into the
    // struct.
    const uint32_t* s = reinterpret_cast<const uint32_t*>(&e.stats);
    for (size_t i = 0; i < sizeof e.stats / 4; ++i)
        out.add("stat " + std::to_string(i) + " " + std::to_string(s[i]));
    const uint32_t* w = reinterpret_cast<const uint32_t*>(&e.write_stats);
    for (size_t i = 0; i < sizeof e.write_stats / 4; ++i)
        out.add("write stat " + std::to_string(i) + " " + std::to_string(w[i]));
    out.add("imprecise " + std::to_string(b.cache->imprecise_errors()) + " pulses " +
            std::to_string(b.imprecise_seen.size()));
    // Also gives the count of tag bytes below: one for each 16 bytes of line, rounded up, so 64
    // bytes have 4 and 8 bytes have 1.
    const uint32_t line = e.geometry.line_length;
    // The bytes of every entry a line was ever filled into (a tag word never written leaves
    // them as the storage was allocated).
    for (uint32_t i = 0; i < e.ram.number_of_entries(); ++i)
        out.add("entry " + std::to_string(i) + " tag " + hex(e.ram.tag(i)) + " data " +
                (e.ram.tag(i) ? bytes_of(e.ram.data(i), line) : std::string()) + " tags " +
                bytes_of(e.ram.metadata(i), (line + 15) / 16) + " attributes " +
                hex(e.ram.side(i).install_attributes.flags) + " busy " +
                std::to_string(e.hazard_checker.is_entry_busy(i, 0)));
    // Nothing left behind in the hazard checker.
    out.add(std::string("idle ") +
            (!e.hazard_checker.enabled() || e.hazard_checker.nothingInFlight() ? "yes" : "no"));
    return out;
}

tq::Params params(std::initializer_list<std::pair<const char*, const char*>> list) {
    tq::Params p;
    for (const auto& [k, v] : list) p[k] = v;
    return p;
}

TEST(CacheWriteAlone, ServesWritesAsTheGeneralPathDoes) {
    const Access write4_a{false, 0x1004, 2, 1}, write4_b{false, 0x2008, 2, 1},
        write4_c{false, 0x3010, 2, 1}, read4_a{true, 0x1000, 2, 1}, read4_b{true, 0x2000, 2, 1};
    // In a cache of one entry each of these misses, and from the second on each evicts the dirty
    // line before it. The last returns to 0x1000, so its linefill brings back what the first
    // write-back stored, and a lost write-back shows in the line data.
    const std::vector<Access> dirty_victims = {write4_a, write4_b, write4_c, write4_a};
    // `more` runs last, on a case that already has its name, geometry and accesses, and so may
    // change any of them.
    const auto make = [](const char* name, uint32_t sets, uint32_t ways,
                         std::vector<Access> accesses,
                         const std::function<void(Case&)>& more = nullptr) {
        Case k;
        k.name = name;
        k.sets = sets;
        k.ways = ways;
        k.accesses = std::move(accesses);
        if (more) more(k);
        return k;
    };
    // Exactly one direction fails: with `reads` false the write-back of a line is refused while a
    // linefill from the same addresses still works. The inner lambda copies its captures, since
    // the arguments are gone by the time make() calls it.
    const auto failing = [](uint64_t first, uint64_t last, Tx_Result r, bool reads, bool traced) {
        return [=](Case& k) {
            k.failures = {{first, last, r, reads, !reads}};
            k.traced = traced;
        };
    };
    const std::vector<Case> cases = {
        make("clean victim", 1, 1, {read4_a, write4_b, read4_a, write4_c}),
        make("dirty victim", 1, 1, dirty_victims),
        make("write hits of clean and dirty lines", 2, 2,
             {read4_a, write4_a, write4_a, {false, 0x1030, 3, 2}, read4_a}),
        make("write-through", 1, 1,
             {{false, 0x1004, 2, 1, kWriteThrough},
              {false, 0x1008, 2, 1, kWriteThrough},
              write4_b,
              {false, 0x1000, 2, 1, kWriteThrough}}),
        make("traced", 1, 2, {write4_a, write4_b, write4_a, write4_c, read4_b, write4_b},
             [](Case& k) { k.traced = true; }),
        make("write-back answered ABORT", 1, 1, dirty_victims,
             failing(0x1000, 0x103F, Tx_Result::ABORT, false, true)),
        make("write-back answered DECODEABORT", 1, 1, dirty_victims,
             failing(0x1000, 0x103F, Tx_Result::DECODEABORT, false, false)),
        make("linefill answered ABORT", 1, 1, dirty_victims,
             failing(0x2000, 0x203F, Tx_Result::ABORT, true, true)),
        make("linefill answered DECODEABORT", 1, 1, dirty_victims,
             failing(0x2020, 0x2027, Tx_Result::DECODEABORT, true, false)),
        make("failed linefill ignored", 1, 1, dirty_victims,
             [&](Case& k) {
                 failing(0x2000, 0x203F, Tx_Result::ABORT, true, false)(k);
                 k.params = params({{"ignore_abort_on_wa", "true"}});
             }),
        make("failed linefill as an imprecise abort", 1, 1, dirty_victims,
             [&](Case& k) {
                 failing(0x2000, 0x203F, Tx_Result::ABORT, true, true)(k);
                 k.params = params({{"imprecise_abort_on_wa", "true"}});
             }),
        make("slow memory", 1, 1, dirty_victims, [](Case& k) { k.memory_latency = 7; }),
        make("cache latencies", 1, 2, dirty_victims,
             [](Case& k) {
                 k.memory_latency = 3;
                 k.latencies = true;
             }),
        make("parts of a line and across two", 2, 2,
             {{false, 0x1001, 0, 1},
              {false, 0x1006, 1, 1},
              {false, 0x1038, 3, 2},
              {false, 0x203C, 2, 2},
              {false, 0x3000, 3, 8},
              {false, 0x4010, 4, 2},
              read4_a}),
        make("written while another access is below", 1, 2, {read4_a, write4_b, write4_c, write4_a},
             [](Case& k) {
                 // Accesses 0 and 1 fill both ways, so access 2, to 0x3010, misses and goes below.
                 // The nested write then goes to 0x2004, in the line that access 1 made dirty.
                 k.traced = true;
                 k.nested_at = 2;
                 k.nested_address = 0x2004;
             }),
        make("no hazard checking", 1, 1, dirty_victims,
             [](Case& k) {
                 k.params = params({{"reentrancy_support", "off"}});
             }),
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const Outcome general = run(k, false);
        const Outcome alone = run(k, true);
        // Fatal, because the loop takes its bound from `general` and would index past the end of a
        // shorter `alone`. It ends the whole test, whereas a differing line only reports and lets
        // the other cases run.
        ASSERT_EQ(general.lines.size(), alone.lines.size());
        for (size_t i = 0; i < general.lines.size(); ++i)
            EXPECT_EQ(alone.lines[i], general.lines[i]) << "line " << i;
    }
}

}  // namespace

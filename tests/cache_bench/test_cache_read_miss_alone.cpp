// The one-step read miss against the general path: three caches set up alike serve the same
// read miss, one through the engine's entry (which takes the one step where it may), one
// through the general path alone and one from its upstream port. Everything they leave must be
// alike: the answer, the bytes and beat responses, the latencies, the counters, the trace
// events, the lines, what reached memory and the hazard checker.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "framework/cache/trace/CacheTrace.h"
#include "framework/pv/ace/AcePrinters.h"
#include "tests/cache_bench/TrafficHelpers.h"

namespace {
namespace read_miss_alone {

using cachebench::CacheBench;
using cachebench::Options;
using cachebench::TrafficMemory;
using TA = pv::TransactionAttributes;
using cachebench::kNoAllocate;
using cachebench::kTransform;
using cachebench::kWriteBack;
using cachebench::Records;
using cachebench::traffic;
using cachebench::with_flags;
using pv::Tx_Result;

constexpr uint32_t kInnerShareable = TA::INNER_SHAREABLE << TA::SHAREABILITY_SHIFT;

// The records a case holds in flight over the read, by cache.
std::map<CacheBench*, simple_hazard_checker::hazard_record_t*> in_flight;

// One row of a test table. The rows are filled by position, so field order matters, and a row
// stops at the last field it needs; to reach a later field it spells out the ones between, often
// as nullptr.
struct Case {
    const char* name;
    uint32_t sets, ways;
    uint64_t address;
    // The width of a beat as a power of two in bytes, so the read covers beats << log2 bytes: log2
    // 3 with 8 beats is 64 bytes.
    int32_t log2;
    uint32_t beats;
    uint32_t flags = kWriteBack;
    uint32_t operation = ACE::Default;
    // MissBench on each cache before the read (accesses from port 0, state set up directly).
    std::function<void(CacheBench&)> prepare = nullptr;
    // Checked against the path the entry really took, and also decides whether the third cache,
    // read through its port, is built at all.
    bool one_step = true;  // whether the engine's entry takes the one step
    // Runs on the options before the cache is built, while `prepare` runs on the finished bench.
    std::function<void(Options&)> options = nullptr;
    bool mpam_only = false;
    // Copied into the attributes of the measured read only; a `prepare` that needs the same value
    // in its own accesses has to set it itself.
    uint64_t extension = 0;
    // MissBench on each cache after the read, before the comparison.
    std::function<void(CacheBench&)> after = nullptr;
};

// Every trace source the miss can fire, watched on each cache of a traced case.
struct Traces {
    Records miss, eviction, fill, invalid, after_read;
    // Called after `prepare`, so the records hold the events of the measured read and none from
    // the accesses that set up the state.
    void watch(CacheBench& b) {
        cache::cache_trace_sources& s = b.cache->trace_sources();
        miss.watch(s.cache_read_miss, 0xF);
        eviction.watch(s.eviction, 0xF);
        fill.watch(s.alloc_linefill, 0xF);
        invalid.watch(s.entry_becomes_invalid, 0x1);
        after_read.watch(s.entry_after_read, 0x1FF);
    }
};

// What one run answered, copied by value, so that it stands on its own once the buffers and the
// record behind it are gone or reused.
struct Outcome {
    Tx_Result result = Tx_Result::OK;
    std::vector<uint8_t> data, responses;
    uint64_t latency = 0;
    // Of the engine-level runs only: the record as the engine left it.
    uint32_t beats_done = 0;
    uint64_t read_latency = 0, snoop_response = 0;
};

// One cache with the buffers of its measured read. The record points into `data` and `responses`,
// and the memory's callback captures `this`, so the object must stay where it is once either has
// been set up.
struct MissBench {
    explicit MissBench(const Case& k) : bench(make_options(k)) {
        // A case may turn the traffic memory off, and then there is nothing to fill.
        if (TrafficMemory* m = bench.memory.get()) {
            // Through a plain pointer: a megabyte filled through the vector's unoptimised
            // accessors took about a tenth of this file's time.
            uint8_t* const bytes = m->bytes.data();
            const size_t size = m->bytes.size();
            // i * 7 alone repeats every 256 bytes; adding i >> 8 makes lines such as 0x1000 (first
            // byte 0x10) and 0x2000 (first byte 0x20) differ, so bytes taken from the wrong line
            // show up in the comparison.
            for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(i * 7 + (i >> 8));
        }
    }
    // Static because it runs in the constructor's initialiser, before any member exists. The
    // case's own changes go on top of the common traffic options, so they win.
    static Options make_options(const Case& k) {
        Options o = traffic(k.sets, k.ways);
        if (k.options) k.options(o);
        return o;
    }
    TA attributes(const Case& k) const {
        TA a = with_flags(k.flags);
        a.extension = k.extension;
        return a;
    }
    // Refills the buffers and returns a record that points into them. The pointers hold until the
    // next call, which may reallocate the vectors.
    pv::TransactionRecord record(const Case& k) {
        // Both buffers start from the same filler on each cache, so bytes that a failing read
        // leaves alone still compare equal, while a byte written by only one of the paths stands
        // out. Two beats of log2 3 give 16 bytes.
        data.assign(size_t(k.beats) << k.log2, 0xEE);
        responses.assign(k.beats, 0xEE);
        pv::TransactionRecord r;
        r.operation = k.operation;
        r.log2Width = k.log2;
        r.beats = k.beats;
        r.data = data.data();
        r.beatResponses = responses.data();
        return r;
    }
    Outcome outcome(const pv::TransactionRecord& r, Tx_Result result) const {
        return {result, data, responses, r.latency, r.beatsDone, r.readLatency, r.snoopResponse};
    }
    // What another transaction would find while the memory serves an access: the hazard
    // records, the busy marks and the lines shown in flight, as text.
    void watch_while_below() {
        // Without a memory there is no access to watch; `while_below` then stays empty on each
        // cache and compares equal.
        if (!bench.memory) return;
        // Installed after `prepare`, so the accesses that set up the state leave no text here.
        bench.memory->before = [this](const TrafficMemory::Access& access) {
            const cache::gcache_core& e = bench.cache->core();
            const simple_hazard_checker& h = e.hazard_checker;
            std::ostringstream os;
            // std::hex stays in force for the whole stream, so the entry numbers after "busy" are
            // hexadecimal too.
            os << std::hex << (access.read ? "read " : "write ") << access.address << ":";
            h.incomingOrdinary().forEachActive(
                [&](const auto* r) { os << " in " << r->range.first << "-" << r->range.last; });
            h.incomingWriteBacks().forEachActive(
                [&](const auto* r) { os << " in-wb " << r->range.first << "-" << r->range.last; });
            h.outgoingDownstream().forEachActive([&](const auto* r) {
                os << " out " << r->range.first << "-" << r->range.last << "/" << r->op;
            });
            for (uint32_t i = 0; i < e.number_of_entries(); ++i)
                if (h.is_entry_busy(i, 0)) os << " busy " << i;
            for (const cache::inflight_list& list : e.inflight_lists)
                list.for_each([&](const cache::inflight_transaction_buffer_modification_if& x) {
                    os << " shown " << x.view.range.first << "-" << x.view.range.last;
                });
            // One string per memory access, in the order served, so comparing the vectors also
            // compares the number and the order of the accesses.
            while_below.push_back(os.str());
        };
    }

    CacheBench bench;
    // Attached only in the traced case. Elsewhere the records stay empty and their comparison
    // holds trivially.
    Traces traces;
    std::vector<uint8_t> data, responses;
    std::vector<std::string> while_below;
};

// The records' fields, without the header (its event class is each cache's own).
std::vector<std::vector<uint8_t>> fields(const Records& r) {
    std::vector<std::vector<uint8_t>> out;
    // Drops the first two bytes, so each record must be at least two bytes long.
    for (const std::vector<uint8_t>& record : r.records)
        out.emplace_back(record.begin() + 2, record.end());
    return out;
}

// Compares two caches after the read. Nearly all checks are EXPECT, so one run lists every
// difference; entry and access numbers are added by SCOPED_TRACE. A case's `after` must have run
// before this.
void expect_same_state(MissBench& x, MissBench& y) {
    cache::gcache_core& a = x.bench.cache->core();
    cache::gcache_core& b = y.bench.cache->core();
    // Every counter, by its place in the table.
    static_assert(sizeof a.stats % sizeof(uint32_t) == 0, "counters are 32-bit");
    // Copies the whole counter structure as plain words, so a counter added to it later is
    // compared without a change here. The price is that a failure names only an index: counter 3
    // is the word at byte offset 12.
    uint32_t ca[sizeof a.stats / 4], cb[sizeof a.stats / 4];
    std::memcpy(ca, &a.stats, sizeof ca);
    std::memcpy(cb, &b.stats, sizeof cb);
    for (size_t i = 0; i < sizeof ca / 4; ++i) EXPECT_EQ(ca[i], cb[i]) << "counter " << i;
    EXPECT_EQ(a.allocation_counter, b.allocation_counter);
    EXPECT_EQ(a.valid_lines(false), b.valid_lines(false));
    EXPECT_EQ(a.valid_lines(true), b.valid_lines(true));
    const uint32_t line = a.ram.line_length();
    for (uint32_t e = 0; e < a.number_of_entries(); ++e) {
        SCOPED_TRACE(testing::Message() << "entry " << e);
        // Tag, mismatch flags and metadata must agree for invalid entries as well, so a path that
        // leaves traces in an entry it did not fill is noticed.
        EXPECT_EQ(a.ram.tag(e), b.ram.tag(e));
        EXPECT_EQ(a.ram.side(e).mismatch_flags, b.ram.side(e).mismatch_flags);
        // Each cache has its own page attribute table, so the pointers themselves cannot be equal;
        // only whether one is set is compared. The attributes it stands for are looked up further
        // down for valid lines.
        EXPECT_EQ(a.ram.side(e).page_attributes == nullptr,
                  b.ram.side(e).page_attributes == nullptr);
        EXPECT_EQ(std::memcmp(a.ram.metadata(e), b.ram.metadata(e), line), 0);
        // The bytes and install attributes of an invalid entry are left out of the comparison, and
        // it has no line whose page could be looked up.
        if (!a.ram.valid(e)) continue;
        EXPECT_EQ(std::memcmp(a.ram.data(e), b.ram.data(e), line), 0);
        EXPECT_EQ(a.ram.side(e).install_attributes.flags, b.ram.side(e).install_attributes.flags);
        EXPECT_EQ(a.ram.side(e).install_attributes.masterId,
                  b.ram.side(e).install_attributes.masterId);
        // Starting all four at zero keeps the comparison defined even where a lookup writes
        // nothing to them.
        uint32_t refs_a = 0, attrs_a = 0, refs_b = 0, attrs_b = 0;
        const uint64_t first = a.ram.line_range(e).first;
        EXPECT_EQ(a.page_attributes.lookup_page(first, refs_a, attrs_a),
                  b.page_attributes.lookup_page(first, refs_b, attrs_b));
        EXPECT_EQ(refs_a, refs_b);
        EXPECT_EQ(attrs_a, attrs_b);
    }
    // Nothing left in flight or busy.
    EXPECT_TRUE(a.hazard_checker.nothingInFlight());
    EXPECT_TRUE(b.hazard_checker.nothingInFlight());
    // A case that holds a hazard record or a busy mark over the read must have released it in
    // `after`, on both caches, or these checks fail.
    for (uint32_t e = 0; e < a.number_of_entries(); ++e) {
        EXPECT_FALSE(a.hazard_checker.is_entry_busy(e, 0)) << e;
        EXPECT_FALSE(b.hazard_checker.is_entry_busy(e, 0)) << e;
    }
    EXPECT_EQ(x.while_below, y.while_below) << "seen while the memory served";
    // The same events, field for field.
    EXPECT_EQ(fields(x.traces.miss), fields(y.traces.miss)) << "CACHE_READ_MISS";
    EXPECT_EQ(fields(x.traces.eviction), fields(y.traces.eviction)) << "EVICTION";
    EXPECT_EQ(fields(x.traces.fill), fields(y.traces.fill)) << "ALLOC_LINEFILL";
    EXPECT_EQ(fields(x.traces.invalid), fields(y.traces.invalid)) << "entry_becomes_invalid";
    EXPECT_EQ(fields(x.traces.after_read), fields(y.traces.after_read)) << "entry_after_read";
    // The same traffic below.
    if (!x.bench.memory) return;
    const std::vector<TrafficMemory::Access>& ma = x.bench.memory->seen;
    const std::vector<TrafficMemory::Access>& mb = y.bench.memory->seen;
    // ASSERT here, since the loop indexes both vectors by the size of the first. On a mismatch it
    // leaves this function only; the caller goes on.
    ASSERT_EQ(ma.size(), mb.size());
    for (size_t i = 0; i < ma.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "memory access " << i);
        EXPECT_EQ(ma[i].address, mb[i].address);
        EXPECT_EQ(ma[i].read, mb[i].read);
        EXPECT_EQ(ma[i].operation, mb[i].operation);
        EXPECT_EQ(ma[i].beats, mb[i].beats);
        EXPECT_EQ(ma[i].log2Width, mb[i].log2Width);
        EXPECT_EQ(ma[i].attributes.flags, mb[i].attributes.flags);
        EXPECT_EQ(ma[i].attributes.masterId, mb[i].attributes.masterId);
        EXPECT_EQ(ma[i].bytes, mb[i].bytes);
        EXPECT_EQ(ma[i].tagged, mb[i].tagged);
    }
}

// `whole_record` is false for the port's run, which yields only the result, the bytes, the beat
// responses and the latency; its other fields are still zero.
void expect_same_outcome(const Outcome& a, const Outcome& b, bool whole_record) {
    EXPECT_EQ(a.result, b.result);
    EXPECT_EQ(a.data, b.data);
    EXPECT_EQ(a.responses, b.responses);
    EXPECT_EQ(a.latency, b.latency);
    if (!whole_record) return;
    EXPECT_EQ(a.beats_done, b.beats_done);
    EXPECT_EQ(a.read_latency, b.read_latency);
    EXPECT_EQ(a.snoop_response, b.snoop_response);
}

// Reads one word at each address, in the order given, which matters where there are more lines
// than ways. A failing ASSERT ends this helper, not the case that called it.
void read_lines(CacheBench& b, std::initializer_list<uint64_t> addresses, uint32_t flags) {
    uint32_t v = 0;
    for (const uint64_t address : addresses)
        ASSERT_EQ(cachebench::read32(b, address, v, flags), Tx_Result::OK);
}
// Each line gets a value made from its own address, 0x5A5A4A5A for 0x1000, so a write-back of the
// wrong line or to the wrong place can be told apart.
void write_lines(CacheBench& b, std::initializer_list<uint64_t> addresses) {
    for (const uint64_t address : addresses)
        ASSERT_EQ(cachebench::write32(b, address, uint32_t(address) ^ 0x5A5A5A5A), Tx_Result::OK);
}

// Serves each case on the three caches and compares them; the port only where the one step
// applies (elsewhere the entry declines before anything changes).
void compare_cases(const std::vector<Case>& cases) {
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        if (k.mpam_only && cachebench::bench_kind() != cachebench::Kind::Mpam) continue;
        // Tracing hangs on the row's name: a row called anything else runs without the trace
        // sources and without the event counts at the end.
        const bool traced = std::string(k.name) == "traced";
        // The engine's entry, the general path alone, and the upstream port.
        MissBench entry(k), general(k);
        std::unique_ptr<MissBench> port;
        if (k.one_step) port = std::make_unique<MissBench>(k);
        std::vector<MissBench*> all{&entry, &general};
        if (port) all.push_back(port.get());
        // The order counts. `prepare` brings each cache to the same state, then its traffic is
        // forgotten, and only then are the watchers attached. Failures, latencies and hooks that
        // `prepare` puts on the memory stay in force for the measured read.
        for (MissBench* r : all) {
            if (k.prepare) k.prepare(r->bench);
            if (r->bench.memory) r->bench.memory->seen.clear();
            r->watch_while_below();
            if (traced) r->traces.watch(r->bench);
        }
        const TA a = entry.attributes(k);

        pv::TransactionRecord re = entry.record(k);
        cache::gcache_core& ee = entry.bench.cache->core();
        Tx_Result out = Tx_Result::OK;
        bool missed = false, taken = false;
        uint64_t tag = 0;
        // Takes the steps of the engine's entry one by one. The hit step must decline, and its
        // lookup yields `missed` and `tag`; the miss step is tried only after a miss and uses that
        // tag. If it declines too, the general path is handed the same lookup result. A hit here
        // means the case is set up wrongly, and the ASSERT ends the whole table.
        ASSERT_FALSE(ee.serve_read_hit_alone(0, k.address, re, a, out, missed, tag));
        if (missed && ee.serve_read_miss_alone(0, k.address, re, a, tag, out))
            taken = true;
        else
            out = ee.handle_looked_up_request(0, true, k.address, re, a, missed, tag);
        // Even with equal results a case fails if the other path served it, so a condition that
        // quietly widens or narrows the one step is caught.
        EXPECT_EQ(taken, k.one_step);
        const Outcome by_entry = entry.outcome(re, out);

        pv::TransactionRecord rg = general.record(k);
        // Passes false and tag 0 where the entry passed on its lookup, so this path starts with no
        // miss reported to it.
        const Outcome by_general =
            general.outcome(rg, general.bench.cache->core().handle_looked_up_request(
                                    0, true, k.address, rg, a, false, 0));

        Outcome by_port;
        if (port) {
            // Called only to size and fill the port's buffers; the returned record is dropped,
            // since the access takes the pointers directly.
            port->record(k);
            uint64_t latency = 0;
            by_port.result =
                cachebench::access(port->bench, 0, true, k.address, a, port->data.data(), k.log2,
                                   k.beats, port->responses.data(), k.operation, &latency);
            by_port.data = port->data;
            by_port.responses = port->responses;
            by_port.latency = latency;
        }
        // Runs once all the outcomes have been copied, so it can change the caches without
        // touching the answers to be compared.
        if (k.after)
            for (MissBench* r : all) k.after(r->bench);

        {
            SCOPED_TRACE("the engine's entry against the general path");
            expect_same_outcome(by_entry, by_general, true);
            expect_same_state(entry, general);
        }
        // The general path is the reference in both comparisons, so a failure in just one of them
        // points to the engine's entry or to the port.
        if (port) {
            SCOPED_TRACE("the upstream port against the general path");
            expect_same_outcome(by_port, by_general, false);
            expect_same_state(*port, general);
        }
        // Equal records would also pass if nothing had fired at all. Requiring one event of each
        // of these on the general path, together with the equality above, shows that the other
        // caches fired them too.
        if (traced) {
            EXPECT_EQ(general.traces.miss.records.size(), 1u);
            EXPECT_EQ(general.traces.eviction.records.size(), 1u);
            EXPECT_EQ(general.traces.fill.records.size(), 1u);
            EXPECT_EQ(general.traces.after_read.records.size(), 1u);
        }
    }
}

// The reads the one step serves.
TEST(CacheReadMissAlone, TheOneStepServesTheMissAsTheGeneralPathDoes) {
    // The returned function captures by value, because the arguments are gone by the time it runs.
    // The range includes its last address: 0x1000 to 0x103F is one line of 64 bytes.
    const auto fail_reads = [](uint64_t first, uint64_t last, Tx_Result r) {
        return [=](CacheBench& b) { b.memory->failures.push_back({first, last, r, true, false}); };
    };
    compare_cases({
        {"invalid way, one line", 1, 1, 0x1004, 2, 1},
        {"invalid way, four ways, ReadNoSnoop", 4, 4, 0x2238, 3, 1, kWriteBack, ACE::ReadNoSnoop},
        {"clean victim, one line", 1, 1, 0x1040, 2, 1, kWriteBack, ACE::Default,
         [](CacheBench& b) { read_lines(b, {0x1000}, kWriteBack); }},
        {"clean victims rotate", 2, 4, 0x5010, 3, 2, kWriteBack, ACE::Default,
         [](CacheBench& b) {
             // Five lines for four ways: the last read already evicts one, so the measured read
             // chooses its victim after replacement has moved on.
             read_lines(b, {0x1000, 0x2000, 0x3000, 0x4000, 0x6000}, kWriteBack);
         }},
        {"clean victims of three ways", 1, 3, 0x4000, 2, 4, kWriteBack, ACE::Default,
         [](CacheBench& b) {
             // Three lines fill the three ways and the second read of 0x1000 hits, so a way count
             // that is no power of two meets a repeated access before the miss.
             read_lines(b, {0x1000, 0x2000, 0x3000, 0x1000}, kWriteBack);
         }},
        {"non-secure line over a secure one", 1, 1, 0x1000, 2, 1, kWriteBack | TA::NON_SECURE,
         ACE::Default, [](CacheBench& b) { read_lines(b, {0x1000}, kWriteBack); }},
        {"whole line in one read", 1, 2, 0x3000, 3, 8, kWriteBack, ACE::Default,
         [](CacheBench& b) {
             read_lines(b, {0x1000, 0x2000}, kWriteBack);
         }},
        {"lockdown leaves one way", 1, 4, 0x7000, 2, 1, kWriteBack, ACE::Default,
         [](CacheBench& b) {
             // The lines go in before the lock, while all four ways can still be filled. The mask
             // 0b1101 then leaves only bit 1 clear, so way 1 is the one left to replace.
             read_lines(b, {0x1000, 0x2000, 0x3000, 0x4000}, kWriteBack);
             b.cache->maintenance.setLockDown(0b1101);
         }},
        {"the fill answered shared", 1, 1, 0x1000, 2, 1, kWriteBack, ACE::Default,
         [](CacheBench& b) {
             // Set with nothing read beforehand, so the first fill to carry this response is that
             // of the measured read.
             b.memory->read_response = ACE::snoopResponseWord(0, ACE::CRRESP_SHARED);
         }},
        {"the fill passed dirty", 1, 1, 0x1000, 2, 1, kWriteBack, ACE::Default,
         [](CacheBench& b) {
             b.memory->read_response = ACE::snoopResponseWord(0, ACE::CRRESP_PASS_DIRTY);
         }},
        {"a slow memory", 1, 1, 0x1000, 2, 1, kWriteBack, ACE::Default,
         [](CacheBench& b) { b.memory->latency = 13; }},
        {"a latency set while the line comes", 1, 1, 0x1040, 3, 2, kWriteBack, ACE::Default,
         [](CacheBench& b) {
             // The first line is read before the hook exists, so its fill does not set the
             // latency. The hook then changes it in the middle of the measured read, after the one
             // step has been chosen; a read latency already set beforehand sends the read to the
             // general path instead.
             read_lines(b, {0x1000}, kWriteBack);
             b.memory->hook = [&b](const TrafficMemory::Access&) {
                 dynamic_cast<PVCache::zero_and_non_zero_layer&>(*b.cache).ta_latency.setLatency(
                     pv::CacheLatencyPort::ReadAccessLatency, 10);
             };
         }},
        {"nothing decodes the line", 1, 1, 0x200040, 2, 1, kWriteBack, ACE::Default, nullptr, true,
         [](Options& o) { o.traffic_memory = false; }},
        {"no memory below", 1, 1, 0x1040, 3, 2, kWriteBack, ACE::Default, nullptr, true,
         [](Options& o) {
             // Without the traffic memory the notes and the traffic below are not compared, but
             // the answer, the counters and the lines still are.
             o.traffic_memory = false;
             o.downstream_ports = 0;
         }},
        {"the fill fails", 1, 1, 0x1010, 2, 1, kWriteBack, ACE::Default,
         fail_reads(0x1000, 0x103F, Tx_Result::ABORT)},
        {"the fill fails to decode", 1, 2, 0x1010, 3, 2, kWriteBack, ACE::Default,
         [&](CacheBench& b) {
             // Both ways hold clean lines when the fill fails, so the comparison covers what
             // becomes of the victim as well as the error returned.
             read_lines(b, {0x2000, 0x3000}, kWriteBack);
             fail_reads(0x1000, 0x103F, Tx_Result::DECODEABORT)(b);
         }},
        {"another beat of the fill fails", 1, 1, 0x1000, 2, 2, kWriteBack, ACE::Default,
         fail_reads(0x1020, 0x1027, Tx_Result::ABORT)},
        {"a beat of the read fails", 1, 1, 0x1004, 2, 2, kWriteBack, ACE::Default,
         fail_reads(0x1008, 0x100F, Tx_Result::ABORT)},
        {"traced", 1, 2, 0x3000, 2, 1, kWriteBack, ACE::Default,
         [](CacheBench& b) {
             // Both ways are full and clean, so reading 0x3000 must replace exactly one line,
             // which gives the single eviction event that is counted.
             read_lines(b, {0x1000, 0x2000}, kWriteBack);
         }},
        {"reentrancy off", 1, 1, 0x1040, 2, 1, kWriteBack, ACE::Default,
         [](CacheBench& b) { read_lines(b, {0x1000}, kWriteBack); }, true,
         [](Options& o) { o.params["reentrancy_support"] = "off"; }},
        {"a portion", 1, 8, 0x9000, 2, 1, kWriteBack, ACE::Default,
         [](CacheBench& b) {
             // The 5 given here, the 5 in the extension below and the one in the row's own
             // extension must agree, so that the accesses that fill the cache and the measured
             // read come under the same setting.
             b.portions->set_partition_portions(0, 5, 0b00111100);
             TA a = with_flags(kWriteBack);
             a.extension = uint64_t(5) << 39;
             uint8_t d[4];
             // Reads 0x1000 to 0x8000, so 0x9000 is the first line not yet asked for.
             for (uint64_t line = 1; line <= 8; ++line)
                 ASSERT_EQ(cachebench::access(b, 0, true, line << 12, a, d, 2, 1), Tx_Result::OK);
         },
         true, [](Options& o) { o.params["output_attributes"] = kTransform; }, true,
         uint64_t(5) << 39},

    });
}

// The reads it leaves to the general path, which serves them as before.
TEST(CacheReadMissAlone, OtherMissesTakeTheGeneralPath) {
    // Each row carries false for `one_step`: the entry must decline and finish on the general
    // path, and no third cache is built.
    compare_cases({
        {"dirty victim", 1, 1, 0x1040, 2, 1, kWriteBack, ACE::Default,
         [](CacheBench& b) { write_lines(b, {0x1000}); }, false},
        {"a victim marked for mixed attributes", 1, 1, 0x1040, 2, 1, kWriteBack, ACE::Default,
         [](CacheBench& b) {
             // A hit with other allocate hints (outer no-allocate) marks the line.
             read_lines(b, {0x1000}, kWriteBack);
             // 0x1008 lies in the line of 0x1000, so this is a hit and not a second fill.
             read_lines(b, {0x1008}, 0x3F);
             // Checks the setup itself: without the mark the row would be an ordinary clean
             // victim, which the one step serves.
             ASSERT_NE(b.cache->core().ram.side(0).mismatch_flags, 0u);
         },
         false},
        {"dirty victim of two", 1, 2, 0x3000, 2, 1, kWriteBack, ACE::Default,
         [](CacheBench& b) {
             // Both ways are dirty, so the victim is dirty whichever way is chosen.
             write_lines(b, {0x1000, 0x2000});
         },
         false},
        {"another line in flight", 1, 2, 0x3000, 2, 1, kWriteBack, ACE::Default,
         [](CacheBench& b) {
             read_lines(b, {0x1000, 0x2000}, kWriteBack);
             // The range touches neither the lines held nor the one read; the mere presence of a
             // record is what sends the read to the general path. The pointer is kept per bench so
             // that `after` can remove it from the same checker.
             in_flight[&b] = b.cache->core().hazard_checker.addIncomingDownstream({0x8000, 0x803F},
                                                                                  ACE::ReadNoSnoop);
         },
         false, nullptr, false, 0,
         [](CacheBench& b) {
             b.cache->core().hazard_checker.removeIncomingDownstream(in_flight[&b],
                                                                     ACE::ReadNoSnoop);
         }},
        {"a busy way", 1, 2, 0x3000, 2, 1, kWriteBack, ACE::Default,
         [](CacheBench& b) {
             read_lines(b, {0x1000, 0x2000}, kWriteBack);
             // Only entry 0 is marked; the other way stays free, and still the one step is not
             // taken.
             b.cache->core().hazard_checker.mark_entry_busy(0, ACE::ReadNoSnoop);
         },
         false, nullptr, false, 0,
         [](CacheBench& b) {
             b.cache->core().hazard_checker.clear_entry_busy(0, ACE::ReadNoSnoop);
         }},
        {"a miss latency", 1, 1, 0x1040, 2, 1, kWriteBack, ACE::Default,
         [](CacheBench& b) {
             read_lines(b, {0x1000}, kWriteBack);
             // Set after the first read, so only the measured one meets it. The cast is to a
             // reference and throws std::bad_cast if the cache is of another type.
             dynamic_cast<PVCache::zero_and_non_zero_layer&>(*b.cache).ta_latency.setLatency(
                 pv::CacheLatencyPort::MissLatency, 9);
         },
         false},
        {"a read latency", 1, 1, 0x1040, 3, 2, kWriteBack, ACE::Default, nullptr, false,
         [](Options& o) { o.params["read_access_latency"] = "10"; }},
        {"not allocated on reads", 1, 1, 0x1040, 2, 1, kNoAllocate, ACE::Default,
         [](CacheBench& b) { read_lines(b, {0x9000}, kWriteBack); }, false},
        {"inner shareable", 1, 1, 0x1040, 2, 1, kWriteBack | kInnerShareable, ACE::Default,
         [](CacheBench& b) { read_lines(b, {0x9000}, kWriteBack); }, false},
        {"system shareable", 1, 1, 0x1040, 2, 1,
         kWriteBack | TA::SYSTEM_SHAREABLE << TA::SHAREABILITY_SHIFT, ACE::Default,
         [](CacheBench& b) { read_lines(b, {0x9000}, kWriteBack); }, false},
        {"exclusive", 1, 1, 0x1040, 2, 1, kWriteBack | TA::EXCLUSIVE, ACE::Default,
         [](CacheBench& b) { read_lines(b, {0x9000}, kWriteBack); }, false},
        {"more than 32 ways", 1, 33, 0x40000, 2, 1, kWriteBack, ACE::Default,
         [](CacheBench& b) {
             for (uint64_t line = 1; line <= 33; ++line) read_lines(b, {line << 12}, kWriteBack);
         },
         false, [](Options& o) { o.params["cpbm_width_ns"] = o.params["cpbm_width_s"] = "32"; }},
    });
}

}  // namespace read_miss_alone
}  // namespace

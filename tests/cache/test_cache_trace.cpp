// The cache's trace sources: their registration order, and what a plug-in sees through the
// component trace (names, descriptions and fields), pinned by a golden file.
#include <gtest/gtest.h>

#include <bitset>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "framework/cache/trace/CacheTrace.h"

namespace {

// Walks the sources by index, so the text shows their order as well as their content. The result
// is compared character for character with the golden file: a changed space or separator here
// fails the test until that file is written again.
std::string listing(tq::ComponentTrace& trace) {
    std::ostringstream os;
    for (uint32_t i = 0; i < trace.GetTraceSourceCount(); ++i) {
        PXT::v1::TraceSource* s = trace.GetTraceSource(int32_t(i));
        os << s->GetName() << "\n  " << s->GetDescription() << "\n";
        for (uint32_t f = 0; f < s->GetFieldCount(); ++f) {
            const PXT::v1::EventFieldType* field = s->GetFieldAt(int32_t(f));
            os << "  - " << field->GetName() << " type " << field->GetType() << " size "
               << field->GetSize() << " max " << field->GetMaxSize() << ": "
               << field->GetDescription();
            for (uint32_t e = 0; e < field->GetEnumCount(); ++e) {
                const auto entry = field->GetEnumEntry(e);
                // The first entry opens the bracket and later ones add a comma, so entries 0 A and
                // 1 B print as " [0 A, 1 B]". A field without entries gets no brackets, just the
                // newline.
                os << (e ? ", " : " [") << entry.value << " " << entry.name;
            }
            os << (field->GetEnumCount() ? "]\n" : "\n");
        }
    }
    return os.str();
}

// Reads the whole file in one go from the directory the build passes in QN_CACHE_TEST_DIR. A file
// that can't be opened gives an empty string, so it shows up as a text mismatch and not as a read
// error.
std::string golden(const char* name) {
    std::ifstream in(std::string(QN_CACHE_TEST_DIR) + "/" + name);
    std::ostringstream os;
    os << in.rdbuf();
    return os.str();
}

TEST(CacheTrace, SourcesInRegistrationOrder) {
    cache::cache_trace_sources sources;
    tq::ComponentTrace trace;
    // Registers with the global monitor on, so the golden text covers that source too. The
    // engine's sources go first and the shell's second, which is the order the listing has to
    // show.
    sources.register_engine_sources(trace, true);
    sources.register_shell_sources(trace);
    const std::string text = listing(trace);
    // With QN_WRITE_GOLDEN set to a path, the listing is written there. The stream is a temporary
    // that closes at the end of this statement, before golden() reads, so naming the golden file
    // itself updates it and compares against the new text in the same run.
    if (const char* out = std::getenv("QN_WRITE_GOLDEN")) std::ofstream(out) << text;
    EXPECT_EQ(text, golden("trace_sources.golden"));
}

// Pins the order at the level of the two for_each walks, without a ComponentTrace, once with the
// global monitor and once without it.
TEST(CacheTrace, RegistrationOrder) {
    const auto names = [](bool global_monitor) {
        cache::cache_trace_sources sources;
        std::vector<std::string> list;
        // Takes its argument as auto so that one collector can serve sources of different static
        // types. Each source is described before its name is read.
        const auto collect = [&list](auto& s) {
            s.ensureDescribed();
            list.push_back(s.getName());
        };
        sources.for_each_engine_source(global_monitor, collect);
        sources.for_each_shell_source(collect);
        return list;
    };
    const std::vector<std::string> engine = {
        "ALLOC_LINEFILL",
        "ALLOC_WRITE",
        "ENTRY_BECOMES_INVALID",
        "ENTRY_SET_DIRTY",
        "ERROR_MIXED_ATTRIBUTES_LINE",
        "ERROR_MIXED_ATTRIBUTES_PAGE",
        "ArchMsg.Error.cached_attributes_mismatch",
        "ArchMsg.Error.cached_attributes_mismatch#lineinfo",
        "ArchMsg.Warning.ns_s_dirty_hit",
        "CACHE_READ_HIT",
        "CACHE_WRITE_HIT",
        "CACHE_READ_MISS",
        "CACHE_WRITE_MISS",
        "entry_after_read",
        "entry_after_write",
        "entry_after_far_atomic",
        "ATOMIC_SLAVE_ACCESS",
        "MAINTENANCE_INV_SET_WAY",
        "MAINTENANCE_CLEAN_SET_WAY",
        "MAINTENANCE_INVALIDATE_ALL",
        "IMPRECISE_ABORT",
        "EVICTION",
    };
    // GLOBAL_MONITOR is the last engine source, ahead of both shell sources. It must therefore be
    // pushed onto its one list before the loop appends the shell names to both.
    std::vector<std::string> without = engine, with = engine;
    with.push_back("GLOBAL_MONITOR");
    for (auto* list : {&without, &with}) {
        list->push_back("change_upstream_disabled_ports");
        list->push_back("change_dvm_disabled_ports");
    }
    EXPECT_EQ(names(false), without);
    EXPECT_EQ(names(true), with);
}

TEST(CacheTrace, GlobalMonitorOnlyWithTheTracker) {
    cache::cache_trace_sources sources;
    tq::ComponentTrace trace;
    sources.register_engine_sources(trace, false);
    sources.register_shell_sources(trace);
    // 22 engine sources plus 2 shell sources; registering with the global monitor would make it
    // 25.
    EXPECT_EQ(trace.GetTraceSourceCount(), 24u);
    EXPECT_EQ(trace.FindTraceSource("GLOBAL_MONITOR"), nullptr);
    EXPECT_EQ(trace.FindTraceSource("DEBUG_TRACE_POINT"), nullptr);
    EXPECT_NE(trace.FindTraceSource("change_dvm_disabled_ports"), nullptr);
}

// Trace consumer that counts records and keeps a copy of the latest one, so that a test can check
// its bytes after the callback has returned. Callbacks are registered with the object's address as
// context, so the object must stay in place while registered, and removal passes the same address.
struct RecordCount {
    int records = 0;
    std::vector<uint8_t> last;
    static void callback(void* self, const PXT::v1::EventClass* c, const uint8_t* record) {
        auto* me = static_cast<RecordCount*>(self);
        ++me->records;
        // assign replaces the earlier bytes, so last has the length and content of the newest
        // record.
        me->last.assign(record, record + c->GetRecordSize());
    }
};

// Stands in for the upstream side of the tag RAM and counts the grants withdrawn from it, whatever
// their arguments.
struct RevocationCount : cache::upstream_revoke_if {
    int revoked = 0;
    void revoke_routing_decision(uint32_t, uint64_t, const tagged_range&) override { ++revoked; }
};

// Grant suppression counts the observed line sources. Leaving zero and returning to zero each walk
// the RAM and revoke the grants found there; changes between nonzero counts walk nothing. The
// revocation total tells the two apart.
TEST(CacheTrace, TracingLineSourcesSuppressesGrants) {
    cache::TagAndDataRam ram;
    ram.set_number_of_entries(64, 4, 1);
    RevocationCount upstream;
    ram.upstream = &upstream;
    // Gives an entry what the walk looks for: a valid state, the PREFETCHED bit and a recorded
    // routing decision. The address is the entry number times 64, so entry 2 stands at 0x80.
    const auto grant = [&ram](uint32_t entry) {
        ram.write_entry_state(entry, false, true, uint64_t(entry) << 6,
                              pv::TransactionAttributes{});
        ram.tag_ref(entry) |= cache::cache_line_tag::PREFETCHED;
        ram.side(entry).routing_decisions[3] = 77;
    };
    cache::cache_trace_sources sources;
    sources.install_grant_suppression(ram);
    // Sources are described before an event class is made from them, here and in the other tests
    // that observe one.
    sources.for_each_engine_source(false, [](auto& s) { s.ensureDescribed(); });
    grant(0);
    grant(2);
    RecordCount a, b, c;
    PXT::v1::EventClass* hit = sources.cache_read_hit.MakeEventClass(1);
    hit->AddCallback(&RecordCount::callback, &a);
    // Counts sources, not callbacks: it stays at 1 while a and b both listen to cache_read_hit,
    // and drops when the last of them is removed.
    EXPECT_EQ(ram.grant_suppression, 1);
    EXPECT_EQ(upstream.revoked, 2);                // both grants withdrawn when tracing starts
    hit->AddCallback(&RecordCount::callback, &b);  // a second consumer changes nothing
    PXT::v1::EventClass* after_write = sources.entry_after_write.MakeEventClass(1);
    // Granted while tracing is already on, so the walk at the start has missed it. It is the one
    // grant the final walk finds, which takes the total from 2 to 3.
    grant(1);
    after_write->AddCallback(&RecordCount::callback, &c);
    EXPECT_EQ(ram.grant_suppression, 2);
    EXPECT_EQ(upstream.revoked, 2);  // the count stays above zero: no walk
    hit->RemoveCallback(&RecordCount::callback, &a);
    hit->RemoveCallback(&RecordCount::callback, &b);
    EXPECT_EQ(ram.grant_suppression, 1);
    after_write->RemoveCallback(&RecordCount::callback, &c);
    EXPECT_EQ(ram.grant_suppression, 0);
    EXPECT_EQ(upstream.revoked, 3);  // back at zero the walk runs again
    // Sources outside the five leave the count alone.
    PXT::v1::EventClass* miss = sources.cache_read_miss.MakeEventClass(1);
    miss->AddCallback(&RecordCount::callback, &a);
    EXPECT_EQ(ram.grant_suppression, 0);
}

TEST(CacheTrace, DisabledPortsLists) {
    cache::cache_trace_sources sources;
    sources.change_upstream_disabled_ports.ensureDescribed();
    std::bitset<256> before, after;
    // Ports on both sides of the 32-bit edge, plus the highest one. Ports 0 and 31 fit the bitmap;
    // 32 and 255 can be reported just through the list.
    for (uint32_t port : {0u, 31u, 32u, 255u}) before.set(port);
    // Unobserved: nothing fires.
    cache::cache_trace_sources::trace_disabled_ports_change(sources.change_upstream_disabled_ports,
                                                            before, after);
    RecordCount r;
    // The mask 0xF selects four fields: the bitmap and the list of the old state, and the same
    // pair for the new one.
    sources.change_upstream_disabled_ports.MakeEventClass(0xF)->AddCallback(&RecordCount::callback,
                                                                            &r);
    cache::cache_trace_sources::trace_disabled_ports_change(sources.change_upstream_disabled_ports,
                                                            before, after);
    // Has to stop the test on failure, since the checks below index into a record that would be
    // empty. A count of 1 also shows that the unobserved call was not delivered late.
    ASSERT_EQ(r.records, 1);
    // The record: a 2-byte header, the two 32-bit bitmaps, then each list as its count and bytes.
    const auto u32 = [&r](size_t at) {
        return uint32_t(r.last[at]) | uint32_t(r.last[at + 1]) << 8 |
               uint32_t(r.last[at + 2]) << 16 | uint32_t(r.last[at + 3]) << 24;
    };
    // Bits 31 and 0, for ports 31 and 0; ports 32 and 255 leave no trace in the bitmap.
    EXPECT_EQ(u32(2), 0x80000001u);
    EXPECT_EQ(u32(6), 0u);
    // Offset 10 is the 2-byte header plus two 4-byte bitmaps. The count takes 16 bits, so the port
    // bytes start at 12, in ascending order.
    EXPECT_EQ(r.last[10] | r.last[11] << 8, 4);
    EXPECT_EQ(std::vector<uint8_t>(r.last.begin() + 12, r.last.begin() + 16),
              (std::vector<uint8_t>{0, 31, 32, 255}));
}

// Runs a real engine with one listener attached twice, as the monitor's listener and as the
// engine's event sink, and checks that both kinds of event come out as trace records.
TEST(CacheTrace, EngineEventsReachTheirSources) {
    cache::gcache_core engine("l3");
    engine.configure_geometry(64, 2, 2);
    cache::cache_trace_sources sources;
    sources.for_each_engine_source(true, [](auto& s) { s.ensureDescribed(); });
    cache::engine_trace_listener listener(sources);
    std::vector<uint32_t> cleared;
    // The lambda captures nothing; the vector reaches it through cleared_context, which must be
    // set as well.
    listener.cleared = [](void* context, uint32_t master) {
        static_cast<std::vector<uint32_t>*>(context)->push_back(master);
    };
    listener.cleared_context = &cleared;
    engine.monitor.listener = &listener;
    engine.events = &listener;
    RecordCount monitor, dirty, invalid;
    // 0x1F asks for five fields, which fixes the offsets used below: 4-byte master at 2, 4-byte
    // state at 6, 8-byte address at 10, then two 4-byte fields at 18 and 22.
    sources.global_monitor.MakeEventClass(0x1F)->AddCallback(&RecordCount::callback, &monitor);
    sources.entry_set_dirty.MakeEventClass(0x3)->AddCallback(&RecordCount::callback, &dirty);
    sources.entry_becomes_invalid.MakeEventClass(0x1)->AddCallback(&RecordCount::callback,
                                                                   &invalid);
    engine.install_entry(3, false, true, cache::cache_line_tag::NON_SECURE | 0x1040,
                         pv::TransactionAttributes{});
    // Four bytes at 0x1048 lie inside the installed line at 0x1040. The monitor reports the
    // 64-byte granule, so the record shows 0x1040 and not the address accessed.
    engine.monitor.load_exclusive(
        {3, 9, cache::range_from_start_and_size(cache::cache_line_tag::NON_SECURE | 0x1048, 4),
         true, false});
    ASSERT_EQ(monitor.records, 1);
    // MASTER_ID 9, STATE 1, PADDR the granule without the NS bit, NS 1, SIZE 64.
    const auto le = [&monitor](size_t at, size_t n) {
        uint64_t v = 0;
        for (size_t i = 0; i < n; ++i) v |= uint64_t(monitor.last[at + i]) << (8 * i);
        return v;
    };
    EXPECT_EQ(le(2, 4), 9u);
    EXPECT_EQ(le(6, 4), 1u);
    EXPECT_EQ(le(10, 8), 0x1040u);
    EXPECT_EQ(le(18, 4), 1u);
    EXPECT_EQ(le(22, 4), 64u);
    engine.set_entry_dirty(3, true);
    EXPECT_EQ(dirty.records, 1);
    engine.invalidate_entry(3);
    EXPECT_EQ(invalid.records, 1);
    EXPECT_EQ(monitor.records, 2);  // the invalidation closed the monitor: state 0
    EXPECT_EQ(le(6, 4), 0u);
    // The master that held the monitor, 9, is signalled once, through the function pointer set
    // above.
    EXPECT_EQ(cleared, (std::vector<uint32_t>{9}));
}

}  // namespace

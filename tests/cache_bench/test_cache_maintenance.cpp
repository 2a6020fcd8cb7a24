// The "maintenance" behaviours that work on the cache's own state, on the bench: invalidation
// by set and way, by address and of everything (dirty data discarded, never written back), the
// enables, the size override, and the in-reset refusals and dirty-line reports by verbosity.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "framework/cache/component/CacheDebugView.h"
#include "framework/cache/component/CacheMaintenance.h"
#include "framework/cache/engine/GCache.h"
#include "framework/cache/print/CacheVerbosity.h"
#include "framework/pv/dvm/DVMMessages.h"
#include "tests/cache_bench/CacheBench.h"
#include "tests/cache_bench/TrafficHelpers.h"

namespace test_cache_maintenance {

using cachebench::CacheBench;
using cachebench::Options;
namespace tag = cache::cache_line_tag;

// The events of three sources, in firing order: "dirty <entry> <value>", "setway <entry>
// <letter>", "invalid <entry>".
struct EventOrder {
    // One subscription. Its address is the self pointer given to the trace source, so the back
    // pointer lets a static callback append to the shared list in firing order.
    struct Source {
        EventOrder* order;
        const char* label;
        PXT::v1::EventClass* events;
    };
    // Each mask selects the fields of its record: the callback reads field 1 of "dirty" (mask 0x3)
    // and field 2 of "setway" (mask 0x7), so narrowing a mask would break those reads. Nothing is
    // registered until start().
    explicit EventOrder(cache::cache_trace_sources& s) {
        watch(s.entry_set_dirty.MakeEventClass(0x3), "dirty");
        watch(s.maintenance_inv_set_way.MakeEventClass(0x7), "setway");
        watch(s.entry_becomes_invalid.MakeEventClass(0x1), "invalid");
    }
    // Removal passes the same function and Source address as start() did. The tests declare this
    // object after the bench, so it is destroyed while the trace sources still exist.
    ~EventOrder() {
        for (Source& s : sources) s.events->RemoveCallback(&callback, &s);
    }
    // Registering here would be wrong: a later push_back may move the vector's elements and leave
    // earlier self pointers dangling. Call start() after the last watch() and add no source
    // afterwards.
    void watch(PXT::v1::EventClass* c, const char* label) { sources.push_back({this, label, c}); }
    void start() {
        for (Source& s : sources) s.events->AddCallback(&callback, &s);
    }
    // Turns a raw record into text. Field 0 is the entry number for all three sources; the label
    // decides whether a second value follows, e.g. "dirty 3 0" for entry 3 losing its dirty state.
    static void callback(void* self, const PXT::v1::EventClass* c, const uint8_t* record) {
        auto* s = static_cast<Source*>(self);
        uint32_t entry = 0;
        // Copied bytewise because a field offset in the record need not be aligned for a uint32_t.
        std::memcpy(&entry, record + c->GetFieldOffset(0), 4);
        std::string text = std::string(s->label) + " " + std::to_string(entry);
        if (std::string(s->label) == "dirty")
            text += " " + std::to_string(record[c->GetFieldOffset(1)]);
        if (std::string(s->label) == "setway")
            text += std::string(" ") + char(record[c->GetFieldOffset(2)]);
        s->order->seen.push_back(text);
    }
    std::vector<Source> sources;
    std::vector<std::string> seen;
};

Options recording() {
    Options o;  // 4 sets x 2 ways, 64-byte lines
    o.recording_memory = true;
    return o;
}

// Puts a line straight into the given entry without bus traffic, so the recording memory sees
// nothing. The address supplies just the tag; the set computed from it is not checked against the
// entry. With 4 sets x 2 ways, entry = set * 2 + way, so 0x1040 (set 1) belongs in entry 2 or 3 if
// a lookup by address is to find it.
void install(CacheBench& b, uint32_t entry, uint64_t address, bool ns, bool dirty) {
    cache::gcache_core& e = b.cache->core();
    pv::TransactionAttributes a{};
    if (ns) a.flags |= pv::TransactionAttributes::NON_SECURE;
    const auto [t, set] = e.geometry.tag_and_entries(a, address);
    e.install_entry(entry, dirty, true, t, a);
}

TEST(CacheMaintenance, InvalidateBySetWayLetters) {
    struct Case {
        const char* what;
        bool ns_line, dirty, non_secure_only;
        std::vector<std::string> events;
        bool stays_valid;
    } cases[] = {
        {"dirty line", false, true, false, {"dirty 3 0", "setway 3 x", "invalid 3"}, false},
        {"clean line", true, false, false, {"setway 3 X", "invalid 3"}, false},
        {"non-secure only, secure dirty", false, true, true, {"setway 3 D"}, true},
        {"non-secure only, secure clean", false, false, true, {"setway 3 C"}, true},
        {"non-secure only, non-secure dirty",
         true,
         true,
         true,
         {"dirty 3 0", "setway 3 x", "invalid 3"},
         false},
    };
    // A fresh bench per case keeps lines and recorded accesses of one case out of the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CacheBench b(recording());
        install(b, 3, 0x40, c.ns_line, c.dirty);  // set 1, way 1
        EventOrder order(b.cache->trace_sources());
        order.start();
        // Set 1, way 1 is entry 1 * 2 + 1 = 3, the one just installed.
        b.cache->maintenance.invalidate_by_set_way(1, 1, c.non_secure_only);
        EXPECT_EQ(order.seen, c.events);
        EXPECT_EQ(b.cache->core().ram.valid(3), c.stays_valid);
        // A refused invalidation must leave the dirty bit alone too; clearing it would lose the
        // data at a later eviction.
        if (c.stays_valid) {
            EXPECT_EQ((b.cache->core().ram.tag(3) & tag::DIRTY) != 0, c.dirty);
        }
        EXPECT_TRUE(b.recording->seen.empty());  // nothing written back
    }
    CacheBench b(recording());
    EventOrder order(b.cache->trace_sources());
    order.start();
    b.cache->maintenance.invalidate_by_set_way(0, 0, false);  // invalid entry
    b.cache->maintenance.invalidate_by_set_way(4, 0, false);  // out of range: nothing
    // Way 2 of set 0 would work out as entry 0 * 2 + 2 = 2, which exists but belongs to set 1, so
    // the way needs its own range check and not just one on the entry number.
    b.cache->maintenance.invalidate_by_set_way(0, 2, false);
    EXPECT_EQ(order.seen, std::vector<std::string>{"setway 0 I"});
}

// Both lines are non-secure and lie in one page: 0x1040 falls in set 1 (entry 2) and 0x1080 in set
// 2 (entry 4). The final page count of 0 therefore needs both lines to have released their page
// attributes.
TEST(CacheMaintenance, InvalidateByAddressKeepsDirtyLinesOnlyIfAskedTo) {
    CacheBench b(recording());
    cache::gcache_core& e = b.cache->core();
    install(b, 2, 0x1040, true, true);
    install(b, 4, 0x1080, true, false);
    // An address inside the line (offset 4) must select the whole line.
    b.cache->maintenance.invalidate_by_addr_if_clean(0x1044, true);
    EXPECT_TRUE(e.ram.valid(2));
    EXPECT_NE(e.ram.tag(2) & tag::DIRTY, 0u);
    b.cache->maintenance.invalidate_by_addr_if_clean(0x1080, true);
    EXPECT_FALSE(e.ram.valid(4));
    b.cache->maintenance.invalidate_by_addr(0x1040, false);  // the other world: not this line
    EXPECT_TRUE(e.ram.valid(2));
    b.cache->maintenance.invalidate_by_addr(0x1040, true);
    EXPECT_FALSE(e.ram.valid(2));
    EXPECT_EQ(e.page_attributes.pages(), 0u);
    EXPECT_TRUE(b.recording->seen.empty());
}

TEST(CacheMaintenance, InvalidateAllTakesPhantomEntriesAndWorksInReset) {
    CacheBench b(recording());
    cache::gcache_core& e = b.cache->core();
    install(b, 0, 0x0, false, true);
    install(b, 7, 0x1C0, true, false);
    // Declared after the bench, so the holder goes away before the engine it refers to.
    cache::phantom_entry_holder holder(e);
    const uint32_t phantom = e.allocate_phantom_entry(holder);
    install(b, phantom, 0x2000, true, true);
    // Held, but no transaction keeps it busy (one would make the walk wait for it).
    e.hazard_checker.clear_entry_busy(phantom, 15);
    b.drive_reset_in(tq::Signal::Set);
    b.cache->maintenance.invalidate_all();
    // The phantom entry lies outside the sets and ways, so a walk over sets * ways entries alone
    // would miss it.
    for (uint32_t i : {0u, 7u, phantom}) EXPECT_FALSE(e.ram.valid(i)) << i;
    EXPECT_EQ(e.page_attributes.pages(), 0u);

    // Every other line operation is refused in reset.
    install(b, 1, 0x0, false, true);
    // Set 0, way 1 is entry 1, and address 0x0 also maps to set 0, so either call would have found
    // the line if it had not been refused.
    b.cache->maintenance.invalidate_by_set_way(0, 1, false);
    b.cache->maintenance.invalidate_by_addr(0x0, false);
    EXPECT_TRUE(e.ram.valid(1));
    b.drive_reset_in(tq::Signal::Clear);
    EXPECT_TRUE(b.recording->seen.empty());
}

// The grants an upstream port's device side is asked to give back.
struct Revocations {
    // The handle is used purely as a number and never dereferenced, which is why the tests can
    // pass made-up tokens such as 0x7700 as routing decisions.
    void revoke(pv::RevokeTransaction* handle, tq::range_t<uint64_t>) {
        tokens.push_back(reinterpret_cast<uint64_t>(handle));
    }
    std::vector<uint64_t> tokens;
};

// Upstream port 0's device side leads to `probe`, which logs into `log`.
void probe_port0(CacheBench& b, pv::Device& probe, Revocations& log) {
    // The existing device must be disconnected before the probe can take its place. A failed
    // ASSERT here returns from this helper alone; the calling test carries on.
    pv::pvbusslave_t& port = b.cache->upstream_port(0);
    ASSERT_TRUE(port.internalSlave()->device().disconnectFrom(&port.device_port));
    probe.revokePrefetch.bindMember<&Revocations::revoke>(&log);
    ASSERT_TRUE(probe.connectTo(&port.device_port));
}

TEST(CacheMaintenance, SetEnabledWithdrawsDirectAccessOnChangeOnly) {
    CacheBench b;
    cache::gcache_core& e = b.cache->core();
    Revocations log;
    pv::Device probe;
    probe_port0(b, probe, log);
    install(b, 2, 0x1040, false, false);
    // Plants a grant for upstream port 0 on entry 2, as if a master had direct access to the line;
    // the token is what the probe should see revoked.
    ASSERT_TRUE(e.ram.record_routing_decision(2, 0, 0x7700, false));
    ASSERT_NE(e.ram.tag(2) & tag::PREFETCHED, 0u);
    EXPECT_TRUE(b.cache->maintenance.getEnabled(false));
    b.cache->maintenance.setEnabled(true, false);  // already enabled
    EXPECT_TRUE(log.tokens.empty());
    // The second argument picks which of the two enables changes. The other one stays on, as the
    // checks of getEnabled(true) and effective_enable(1) show.
    b.cache->maintenance.setEnabled(false, false);
    EXPECT_EQ(log.tokens, std::vector<uint64_t>{0x7700});
    EXPECT_EQ(e.ram.tag(2) & tag::PREFETCHED, 0u);
    // The stored decision is cleared along with the PREFETCHED tag, so the same token is not left
    // behind to be revoked again.
    EXPECT_EQ(e.ram.side(2).routing_decisions[0], 0u);
    EXPECT_FALSE(b.cache->maintenance.getEnabled(false));
    EXPECT_TRUE(b.cache->maintenance.getEnabled(true));
    EXPECT_FALSE(b.cache->effective_enable(0));
    EXPECT_TRUE(b.cache->effective_enable(1));
}

// Modelling can be switched on but not off again: the first change revokes the grants, a repeat
// does nothing, and a request to switch off prints a message and leaves the state on.
TEST(CacheMaintenance, ModellingSwitchedOnOnceWithdrawsDirectAccess) {
    Options o;
    o.cache_state_modelled = false;
    CacheBench b(o);
    cache::gcache_core& e = b.cache->core();
    Revocations log;
    pv::Device probe;
    probe_port0(b, probe, log);
    install(b, 2, 0x1040, false, false);
    ASSERT_TRUE(e.ram.record_routing_decision(2, 0, 0x5500, false));
    b.cache->maintenance.setCacheStateModelled(true);
    EXPECT_EQ(log.tokens, std::vector<uint64_t>{0x5500});
    EXPECT_TRUE(b.cache->maintenance.getCacheStateModelled());
    // A new grant is planted so that a wrongly repeated withdrawal would show up as a second
    // token.
    ASSERT_TRUE(e.ram.record_routing_decision(2, 0, 0x6600, false));
    b.cache->maintenance.setCacheStateModelled(true);  // already on: nothing
    EXPECT_EQ(log.tokens.size(), 1u);
    testing::internal::CaptureStderr();
    b.cache->maintenance.setCacheStateModelled(false);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("setCacheStateModelled() behaviour"),
              std::string::npos);
    EXPECT_TRUE(b.cache->maintenance.getCacheStateModelled());
    EXPECT_EQ(log.tokens.size(), 1u);
}

struct Count {
    static void callback(void* self, const PXT::v1::EventClass*, const uint8_t*) {
        ++*static_cast<int*>(self);
    }
};

TEST(CacheMaintenance, UpstreamPortsRefusingDvm) {
    Options o;
    o.upstream_ports = 2;
    CacheBench b(o);
    int changes = 0;
    PXT::v1::EventClass* c = b.cache->trace_sources().change_dvm_disabled_ports.MakeEventClass(0xf);
    c->AddCallback(&Count::callback, &changes);
    DVM::Sync sync;
    // The mask is read right after a Sync is sent, so each call reflects the refusals in force for
    // that message. Bit n stands for port n: with port 1 refusing, 0b11 becomes 0b01.
    const auto forwarded = [&] {
        b.cache->dvm_message(cache::dvm_arc(false, 0), &sync);
        return b.cache->dvm_node().getForwardingMask() & 3u;  // the two ports' arcs
    };
    ASSERT_EQ(forwarded(), 3u);
    b.cache->maintenance.enableUpstreamAcceptsDVM(1, false);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(forwarded(), 1u);
    b.cache->maintenance.enableUpstreamAcceptsDVM(1, false);  // no change: no trace
    // Port numbers out of range must be ignored, not truncated: 256 cut to eight bits would be
    // port 0, which currently accepts messages, and a change would be traced.
    b.cache->maintenance.enableUpstreamAcceptsDVM(256, false);
    b.cache->maintenance.enableUpstreamAcceptsDVM(0xffffffffu, false);
    EXPECT_EQ(changes, 1);
    b.cache->maintenance.enableUpstreamAcceptsDVM(1, true);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(forwarded(), 3u);
    // The counter is a local declared after the bench and dies first, so the callback must not
    // stay registered with its address.
    c->RemoveCallback(&Count::callback, &changes);
}

// Three sets need two index bits, so the set mask is 3 << 6 = 0xC0, above the six offset bits of a
// 64-byte line. The entry count is 3 * 2 = 6 for the sets and ways plus 32 further entries.
TEST(CacheMaintenance, SizeOverride) {
    CacheBench b;
    cache::gcache_core& e = b.cache->core();
    install(b, 5, 0x140, false, true);
    b.cache->maintenance.cacheSizeOverride(64, 3, 2);
    EXPECT_EQ(e.geometry.line_offset_mask, 63u);
    EXPECT_EQ(e.geometry.set_shift, 6u);
    EXPECT_EQ(e.geometry.set_mask, 0xC0u);
    EXPECT_EQ(e.geometry.sets, 3u);
    EXPECT_EQ(e.number_of_entries(), 6u + 32u);
    for (uint32_t i = 0; i < e.number_of_entries(); ++i) ASSERT_FALSE(e.ram.valid(i)) << i;
    EXPECT_EQ(e.page_attributes.pages(), 0u);  // the dropped line gave its reference back

    // Refused sizes leave the cache as it was.
    install(b, 1, 0x0, false, false);
    // In turn: no sets, no ways, a line length that is not a power of two, one that is too small,
    // and a product that overflows, since 0x10000 * 0x10000 is 2^32, which is 0 in 32 bits.
    const struct {
        uint32_t line, sets, ways;
    } refused[] = {{64, 0, 2}, {64, 2, 0}, {48, 2, 2}, {4, 2, 2}, {64, 0x10000, 0x10000}};
    for (const auto& r : refused) {
        SCOPED_TRACE(std::to_string(r.line) + "," + std::to_string(r.sets) + "," +
                     std::to_string(r.ways));
        testing::internal::CaptureStderr();
        b.cache->maintenance.cacheSizeOverride(r.line, r.sets, r.ways);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find("top.cache: cacheSizeOverride("), std::string::npos) << said;
        // Together these show that a size is refused before anything is dropped: the geometry from
        // the accepted override and the line installed after it both survive.
        EXPECT_EQ(e.geometry.sets, 3u);
        EXPECT_TRUE(e.ram.valid(1));
    }
}

// ---- verbosity, in a child process per level ----

const char* const kChild = "CACHE_MAINTENANCE_CHILD";

// The markers written to stderr divide the output into sections that MessagesByVerbosity finds by
// name, so the order of the steps and the marker texts must match that test.
TEST(CacheMaintenanceChild, ProvokeMessages) {
    if (!std::getenv(kChild)) GTEST_SKIP() << "run by CacheMaintenance.Messages in a child";
    CacheBench b;
    // The last four rounds all go to entry 0, each replacing the line before it, so eight entries
    // are filled, with secure and non-secure lines mixed.
    for (uint32_t i = 0; i < 12; ++i) install(b, i < 8 ? i : 0, 0x40 * i, i % 2, true);
    cache::gcache_core& e = b.cache->core();
    b.drive_reset_in(tq::Signal::Set);
    b.cache->maintenance.invalidate_by_addr(0x1234, true);
    b.cache->maintenance.invalidate_by_addr_if_clean(0x40, false);
    b.cache->maintenance.invalidate_by_set_way(3, 1, false);
    std::fprintf(stderr, "<all>");
    b.cache->maintenance.invalidate_all();
    b.drive_reset_in(tq::Signal::Clear);
    // Entry 6 is set 3, way 0, and 0x1C0 maps to set 3, so the line can be found both by set and
    // way and by address. It is installed again below because the first invalidation drops it.
    install(b, 6, 0x1C0, false, true);
    std::fprintf(stderr, "<setway>");
    b.cache->maintenance.invalidate_by_set_way(3, 0, false);
    install(b, 6, 0x1C0, false, true);
    std::fprintf(stderr, "<addr>");
    b.cache->maintenance.invalidate_by_addr(0x1C0, false);
    // Twelve dirty lines for the invalidate-all report: eight entries and four phantoms.
    std::vector<std::unique_ptr<cache::phantom_entry_holder>> holders;
    std::vector<uint32_t> entries;
    for (uint32_t i = 0; i < 12; ++i) {
        uint32_t entry = i;
        if (i >= 8) {
            // The holders live to the end of the test so that the four phantom entries stay
            // allocated and distinct. They are held by pointer, so their addresses stay put while
            // the vector grows.
            holders.emplace_back(new cache::phantom_entry_holder(e));
            entry = e.allocate_phantom_entry(*holders.back());
            e.hazard_checker.clear_entry_busy(entry, 15);
        }
        // Phantom entry numbers come from the engine, so they are kept for the second round, which
        // reuses the eight ordinary entries and two of the phantoms.
        entries.push_back(entry);
        install(b, entry, 0x40 * i, false, true);
    }
    std::fprintf(stderr, "<report>");
    b.cache->maintenance.invalidate_all();
    // Ten: every one listed.
    for (uint32_t i = 0; i < 10; ++i) install(b, entries[i], 0x40 * i, false, true);
    std::fprintf(stderr, "<ten>");
    b.cache->maintenance.invalidate_all();
}

std::string run_child(const char* level) {
    return cachebench::run_test_in_child(kChild, "CacheMaintenanceChild.ProvokeMessages", level);
}

// Level 0 prints nothing even when dirty data is discarded, level 1 adds the errors for operations
// refused in reset, and level 2 also reports dirty lines hit by an invalidation. Invalidating
// everything in reset gives no error at any of these levels.
TEST(CacheMaintenance, MessagesByVerbosity) {
    const std::string note = cache::maintenance_server::kMaybeCleanAndInvalidate;
    // The texts follow the order of the three refused calls in the child. The address is printed
    // as 16 hex digits after "ns-" or a space-padded " s-", hence the double space in the second
    // message.
    const std::string in_reset =
        "\n\n*** ERROR: Cache top.cache received an 'invalidate-by-address' ns-0000000000001234 "
        "whilst it was in reset!\n" +
        note +
        "\n\n*** ERROR: Cache top.cache received an 'invalidate-by-address-if-clean' "
        " s-0000000000000040 whilst it was in reset!\n" +
        note +
        "\n\n*** ERROR: Cache top.cache received an 'invalidate-by-set-way' set = 3, way = 1 "
        "whilst it was in reset!\n" +
        note + "<all>";
    EXPECT_EQ(run_child("0"), "<all><setway><addr><report><ten>");

    const std::string one = run_child("1");
    EXPECT_EQ(one, in_reset + "<setway><addr><report><ten>");

    const std::string two = run_child("2");
    // This must stop the test on a mismatch, since substr() below throws if the output is shorter
    // than the prefix.
    ASSERT_EQ(two.compare(0, in_reset.size(), in_reset), 0) << two;
    const std::string rest = two.substr(in_reset.size());
    // The reset discarded the first lines; the set/way and address reports name the line.
    EXPECT_NE(rest.find("<setway>top.cache: invalidate-by-set3-way0 hit a dirty line "),
              std::string::npos)
        << rest;
    EXPECT_NE(rest.find("<addr>top.cache: Invalidate by address (from local core) hit dirty "
                        "line\n    "),
              std::string::npos)
        << rest;
    const size_t report = rest.find("<report>");
    ASSERT_NE(report, std::string::npos) << rest;
    const size_t ten = rest.find("<ten>");
    ASSERT_NE(ten, std::string::npos) << rest;
    const std::string head =
        "top.cache: Invalidate all cache maintenance operation received whilst dirty lines "
        "exist in the cache\n  (Both secure and non-secure worlds)\n";
    // Counts the lines indented by four spaces. The heading's second line and the total are
    // indented by two and do not count, but the "    ..." line does. Searching on from at + 1
    // steps past the newline just matched.
    const auto tags_in = [](const std::string& listing) {
        size_t tags = 0;
        for (size_t at = listing.find("\n    "); at != std::string::npos;
             at = listing.find("\n    ", at + 1))
            ++tags;
        return tags;
    };
    // The 8 is the length of "<report>", and likewise the 5 below that of "<ten>", so the sections
    // start right after their markers.
    const std::string twelve = rest.substr(report + 8, ten - report - 8);
    ASSERT_EQ(twelve.compare(0, head.size(), head), 0) << twelve;
    EXPECT_EQ(tags_in(twelve), 11u) << twelve;  // ten tags and "    ..."
    EXPECT_NE(twelve.find("    ...\n  Total : 12\n"), std::string::npos) << twelve;
    const std::string all_ten = rest.substr(ten + 5);
    ASSERT_EQ(all_ten.compare(0, head.size(), head), 0) << all_ten;
    EXPECT_EQ(tags_in(all_ten), 10u) << all_ten;
    // Ten is the limit of the listing, so exactly ten lines must appear in full without the
    // ellipsis.
    EXPECT_EQ(all_ten.find("    ..."), std::string::npos) << all_ten;
    EXPECT_NE(all_ten.find("\n  Total : 10\n"), std::string::npos) << all_ten;
}

}  // namespace test_cache_maintenance

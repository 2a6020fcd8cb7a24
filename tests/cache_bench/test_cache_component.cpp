// The cache component as its creator builds it, on the cache bench: published ports, the
// interfaces handed out, the debug interface and Orvi instance, run-time parameters, reset-time
// reports, traffic routed around the cache, trace sources, grant revocation and teardown.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/cache/trace/CacheTrace.h"
#include "framework/tq/component/ComponentRegistry.h"
#include "protocol/orvi/OrviInstance.h"
#include "tests/cache_bench/CacheBench.h"
#include "tests/support/ExpectedReports.h"

namespace {

using cachebench::CacheBench;
using cachebench::Options;

// Values stay text, whatever they stand for: numbers, booleans and bitmaps go in as a user would
// type them, so the tests also cover the parsing done when the cache is built.
tq::Params bag(std::initializer_list<std::pair<const char*, const char*>> entries) {
    tq::Params p;
    for (const auto& [name, value] : entries) p[name] = std::string(value);
    return p;
}

// Sets only the size and the bag; every other option keeps its default. Zero sets or zero ways is
// accepted and asks for a zero-size cache.
Options geometry(uint32_t sets, uint32_t ways, tq::Params params = {}) {
    Options o;
    o.sets = sets;
    o.ways = ways;
    o.params = std::move(params);
    return o;
}

// A missing property comes back as a marker string, so a comparison fails with a readable mismatch
// instead of dereferencing the end iterator.
std::string orvi_property(pv::cache_component& c, const char* name) {
    const auto& properties = c.orvi_instance()->getProperties();
    auto it = properties.find(name);
    return it == properties.end() ? "<absent>" : it->second.toString();
}

TEST(CacheComponent, PortsArePublishedInConstructionOrder) {
    Options o;
    o.upstream_ports = 2;
    o.downstream_ports = 2;
    CacheBench b(o);
    // The plain kinds have their factory's port counts.
    std::vector<std::string> expected;
    // The loop bounds are the cache's own port counts, so the name comparison further down would
    // agree with any count. The size check after the loops pins them: the MPAM kind has the 2 + 2
    // ports asked for, the other kinds 96 or 80 whatever the options say.
    for (uint32_t n = 0; n < b.cache->upstream_port_count(); ++n)
        expected.push_back("upstream[" + std::to_string(n) + "]");
    for (uint32_t m = 0; m < b.cache->downstream_port_count(); ++m)
        expected.push_back("downstream[" + std::to_string(m) + "]");
    EXPECT_EQ(expected.size(), o.kind == cachebench::Kind::Mpam      ? 4u
                               : o.kind == cachebench::Kind::PVCache ? 96u
                                                                     : 80u);
    // Single ports come after both arrays. The list is compared as a whole vector, so a port
    // added, dropped or moved in the component has to be changed here at the same position.
    const std::vector<std::string> others = {"reset_in",
                                             "ram_clear_on_reset_disable",
                                             "maintenance",
                                             "debug_ram",
                                             "broadcastinner",
                                             "broadcastouter",
                                             "broadcastcachemaint",
                                             "imprecise_error",
                                             "exclusive_monitor_cleared",
                                             "ta_latency"};
    expected.insert(expected.end(), others.begin(), others.end());
    EXPECT_EQ(b.cache->published_port_names(), expected);
    // Being listed is not enough: each name must also resolve to a port.
    for (const std::string& name : expected) EXPECT_NE(b.cache->findPort(name), nullptr) << name;
}

TEST(CacheComponent, SizedAndZeroSizeComponents) {
    QN_CACHE_MPAM_ONLY();
    struct Case {
        uint32_t sets, ways;
        bool zero_size;
    };
    // One zero dimension is enough for a zero-size cache, whatever the other says: both 0 x 8 and
    // 4 x 0 are expected to be one.
    for (const Case& c : {Case{4, 2, false}, Case{0, 8, true}, Case{4, 0, true}}) {
        SCOPED_TRACE(std::to_string(c.sets) + " x " + std::to_string(c.ways));
        tq::Params params;
        // A marker that is neither null nor a real object and is only compared, not dereferenced.
        // It tells a location left untouched from one overwritten with null.
        pv::CacheBase_SKIV* debug = reinterpret_cast<pv::CacheBase_SKIV*>(0x1);
        MPAMCache::cache_portion_partition_control_if* portions = nullptr;
        MPAMCache::cache_storage_usage_monitor_control_if* monitors = nullptr;
        cachebench::Simulation& context = cachebench::shared_simulation();
        auto cache =
            MPAMCache::create_mpam_cache("top.l3", &context, c.sets, c.ways, 64, false, false, {},
                                         1, 1, params, &debug, &portions, &monitors);
        ASSERT_NE(cache, nullptr);
        EXPECT_EQ(cache->zero_size(), c.zero_size);
        // The core of a zero-size cache still has a geometry of one set and one way, so 0 x 8
        // reads back as 1 x 1, not as 0 x 8. Code that needs to know whether there is a real cache
        // has to ask zero_size().
        const uint32_t sets = c.zero_size ? 1 : c.sets, ways = c.zero_size ? 1 : c.ways;
        EXPECT_EQ(cache->core().geometry.sets, sets);
        EXPECT_EQ(cache->core().geometry.ways, ways);
        // A zero-size cache leaves the debug-interface location alone and shows no contents.
        if (c.zero_size)
            EXPECT_EQ(debug, reinterpret_cast<pv::CacheBase_SKIV*>(0x1));
        else
            EXPECT_EQ(debug, cache->debug_interface());
        EXPECT_EQ(cache->debug_interface()->has_memory_view(), !c.zero_size);
        // Both interfaces are the engine's own.
        auto* mpam = dynamic_cast<MPAMCache::mpam_component_layer*>(cache.get());
        // Fatal on failure, since the pointer is dereferenced right below.
        ASSERT_NE(mpam, nullptr);
        // Addresses are compared, so handing out a copy or a separate adapter object would fail
        // here. What is programmed through these pointers acts on the engine directly.
        EXPECT_EQ(portions, &mpam->mpam_engine().portions());
        EXPECT_EQ(monitors, &mpam->mpam_engine().monitors());
        // Every kind of cache reads "PVCache".
        EXPECT_EQ(orvi_property(*cache, "componentName"), "PVCache");
        EXPECT_STREQ(cache->debug_interface()->targetFeatures().targetName, "PVCache");
        // The instance name is the name given to the factory with "component." in front.
        EXPECT_EQ(cache->orvi_instance()->getName(), "component.top.l3");
        // Freshly built: reset pending, not in reset.
        EXPECT_TRUE(cache->reset_pending());
        EXPECT_FALSE(cache->in_reset());
    }
}

TEST(CacheComponent, OutputLocationsMayBeNull) {
    cachebench::Simulation& context = cachebench::shared_simulation();
    auto cache = cachebench::create_cache(cachebench::bench_kind(), "top.l3", &context, 2, 2, 64,
                                          false, false, {}, 1, 1, tq::Params{});
    EXPECT_NE(cache, nullptr);
}

TEST(CacheComponent, BagSettingsReachTheComponent) {
    CacheBench plain;
    // The value that applies when the bag does not name the parameter.
    EXPECT_EQ(plain.cache->core().number_of_phantom_entries(), 32u);
    EXPECT_TRUE(plain.cache->squashed_memory_types().none());

    CacheBench b(geometry(4, 2,
                          bag({{"number_of_phantom_entries", "0x10"},
                               {"squash_memory_type_to_non_cacheable_bitmap", "100"},
                               {"squash_innerWTouterWT_to_non_cacheable_bitmap", "0x5"}})));
    EXPECT_EQ(b.cache->core().number_of_phantom_entries(), 16u);
    // Phantom entries are counted on top of the sets and ways: 4 * 2 + 16 = 24 entries.
    EXPECT_EQ(b.cache->core().number_of_entries(), 4u * 2u + 16u);
    // This bitmap is read as a string of binary digits, so "100" is bit 2 alone, the value 4, not
    // one hundred. The other bitmap is read as a number: "0x5" sets bits 0 and 2.
    EXPECT_EQ(b.cache->squashed_memory_types(), std::bitset<256>(4));
    EXPECT_EQ(b.cache->squash_inner_wt_outer_wt_ports(), 5u);
    EXPECT_EQ(b.cache->downstream_port(0).logger, nullptr);

    // With enable_logger every downstream port has a logger on its way out, and traffic still
    // reaches memory through it.
    CacheBench logged(geometry(4, 2, bag({{"enable_logger", "true"}})));
    EXPECT_NE(logged.cache->downstream_port(0).logger, nullptr);
    // Keeps whatever the logger prints out of the test's output. The captured text is dropped
    // because only the data is checked; the capture still has to be ended, as gtest allows one
    // stdout capturer at a time.
    testing::internal::CaptureStdout();
    EXPECT_TRUE(logged.write32(0, 0x300, 0x55667788));
    uint32_t v = 0;
    EXPECT_TRUE(logged.read32(0, 0x300, v));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(v, 0x55667788u);
}

TEST(CacheComponent, SnoopsOnlyFromPortsWithASnoopChannel) {
    Options o;
    o.downstream_ports = 2;
    // Bit n stands for downstream port n, so port 1 alone gets a snoop channel.
    o.snoop_channels.set(1);
    CacheBench b(o);
    // A port without the channel has a null device interface. A port with one points at the cache
    // object itself, seen through its device_if base, so the cast is needed to name the right base
    // for the comparison.
    EXPECT_EQ(b.cache->downstream_port(0).deviceIf, nullptr);
    EXPECT_EQ(b.cache->downstream_port(1).deviceIf,
              static_cast<pv::pvbusmaster_t::device_if*>(b.cache.get()));
}

TEST(CacheComponent, InterfacesProgramTheEngine) {
    QN_CACHE_MPAM_ONLY();
    CacheBench b(geometry(4, 4, bag({{"csu_num_mon_ns", "2"}, {"cpbm_width_s", "0"}})));
    ASSERT_NE(b.portions, nullptr);
    ASSERT_NE(b.monitors, nullptr);
    // The cast to a reference throws std::bad_cast on a cache without the MPAM layer, so this test
    // makes sense for that kind alone.
    auto& mpam = dynamic_cast<MPAMCache::mpam_component_layer&>(*b.cache).mpam_engine();
    // PARTID 1 owning ways 0-1 of 4 leaves 2-3 to the others; bits above the ways are dropped.
    b.portions->set_partition_portions(1, 1, 0xF3);
    // With 4 ways the usable mask is 0xF: 0xF3 & 0xF = 0x3. The ways left to the others are the
    // rest of it, 0xF & ~0x3 = 0xC. Table 0 had nothing assigned and keeps all four.
    EXPECT_EQ(b.portions->get_partition_portions(1, 1), 0x3u);
    EXPECT_EQ(mpam.eviction_policy().table(1).unassigned, 0xCu);
    EXPECT_EQ(mpam.eviction_policy().table(0).unassigned, 0xFu);  // width 0: the ways
    // A disabled monitor reads the not-ready value; one past the end is refused.
    EXPECT_EQ(b.monitors->read_monitor(1, 1), 0x80000000u);
    // Two monitors were configured, so the valid indices are 0 and 1 and index 2 is the first one
    // refused.
    EXPECT_THROW(b.monitors->read_monitor(1, 2), std::out_of_range);
}

TEST(CacheComponent, RefusedSettingsBuildNothing) {
    // Each bag holds a single bad setting, so a failure can name it from the first entry. An empty
    // text means that only the exception type is checked. In the bitmap "102" the digit 2 is what
    // is refused, since only 0 and 1 are allowed there.
    const std::vector<std::pair<tq::Params, std::string>> cases = {
        {bag({{"number_of_phantom_entries", "0"}}), ""},
        {bag({{"percent_of_stexes_to_fail", "100"}}), ""},
        {bag({{"cmo_eviction_attributes_policy", "3"}}), ""},
        {bag({{"squash_memory_type_to_non_cacheable_bitmap", "102"}}), "invalid bitset<N> char"},
        {bag({{"cpbm_width_ns", "33"}}), ""},
    };
    for (const auto& [params, text] : cases) {
        cachebench::Simulation& context = cachebench::shared_simulation();
        // Written out instead of using EXPECT_THROW because the message is looked at too. Another
        // exception type is not caught here and ends the test as a failure.
        try {
            auto cache = MPAMCache::create_mpam_cache("top.l3", &context, 4, 2, 64, false, false,
                                                      {}, 1, 1, params, nullptr, nullptr, nullptr);
            // Not fatal, so the remaining settings are still tried.
            ADD_FAILURE() << "built with " << params.begin()->first;
        } catch (const std::invalid_argument& e) {
            if (!text.empty()) {
                EXPECT_EQ(std::string(e.what()), text);
            }
        }
    }
    // Line lengths: not a power of two, below 8, above 2048.
    for (uint32_t line : {12u, 4u, 4096u}) {
        cachebench::Simulation& context = cachebench::shared_simulation();
        EXPECT_THROW(MPAMCache::create_mpam_cache("top.l3", &context, 4, 2, line, false, false, {},
                                                  1, 1, tq::Params{}, nullptr, nullptr, nullptr),
                     std::invalid_argument)
            << line;
    }
}

TEST(CacheComponent, AttributeParametersReachTheSizedEngineOnly) {
    CacheBench plain(geometry(4, 2));
    // A reference into the core, so the bench it comes from must stay alive while it is used. That
    // is why each configuration below has a bench of its own.
    const cache::attribute_policy_t& p = plain.cache->core().attribute_policy;
    EXPECT_EQ(p.cacheable_mask, 0xAAA0);
    EXPECT_EQ(p.read_allocate_mask, 0xA0A0);
    EXPECT_EQ(p.exclusive_read_allocate_mask, 0xAAA0);
    EXPECT_EQ(p.write_allocate_mask, 0xAA00);
    EXPECT_EQ(p.write_through_mask, 0);

    CacheBench wt(geometry(4, 2, bag({{"supports_wt", "1"}})));
    const cache::attribute_policy_t& w = wt.cache->core().attribute_policy;
    // Write-through support adds the bits of 0x5550 to the masks: 0xAAA0 | 0x5550 = 0xFFF0 for
    // cacheable. Read allocation gains 0x5050 of them (0xA0A0 becomes 0xF0F0) and write allocation
    // 0x5500 (0xAA00 becomes 0xFF00). The exclusive-read mask gains none.
    EXPECT_EQ(w.cacheable_mask, 0xFFF0);
    EXPECT_EQ(w.read_allocate_mask, 0xF0F0);
    EXPECT_EQ(w.exclusive_read_allocate_mask, 0xAAA0);
    EXPECT_EQ(w.write_allocate_mask, 0xFF00);
    EXPECT_EQ(w.write_through_mask, 0x5550);

    // The zero-size engine takes is_inner_cacheable and nothing else.
    CacheBench zero(geometry(0, 2, bag({{"supports_wt", "1"}, {"is_inner_cacheable", "1"}})));
    const cache::attribute_policy_t& z = zero.cache->core().attribute_policy;
    EXPECT_TRUE(z.is_inner_cacheable);
    // supports_wt was set as well, yet the masks stay zero.
    EXPECT_EQ(z.cacheable_mask, 0);
    EXPECT_EQ(z.write_through_mask, 0);
}

TEST(CacheComponent, LatenciesAreZeroExtended) {
    CacheBench b(geometry(4, 2, bag({{"read_latency", "0x80000000"}, {"write_latency", "7"}})));
    const cache::latency_table& t = b.cache->core().latency;
    // The value has bit 31 set. Widened through a signed 32-bit type it would become
    // 0xFFFFFFFF80000000, a huge latency; the table must hold it unchanged.
    EXPECT_EQ(t.latencies[pv::CacheLatencyPort::ReadLatency], 0x80000000ull);
    EXPECT_EQ(t.latencies[pv::CacheLatencyPort::WriteLatency], 7ull);
    EXPECT_EQ(t.latencies[pv::CacheLatencyPort::MissLatency], 0ull);
}

TEST(CacheComponent, RuntimeParameterCacheStateModelled) {
    Options o;
    o.cache_state_modelled = false;
    CacheBench b(o);
    pv::CacheBaseRuntimeParameters* r = b.cache->runtime_parameters();
    ASSERT_NE(r, nullptr);
    // Starts at a value the parameter cannot have here, so the 0 expected below shows that the
    // call really wrote it.
    int64_t value = 7;
    std::string text;
    EXPECT_TRUE(r->getRuntimeParameter("cache_state_modelled", value, text));
    EXPECT_EQ(value, 0);
    // Names must match in full: a known name with one extra character is refused.
    EXPECT_FALSE(r->getRuntimeParameter("cache_state_modelled_", value, text));
    EXPECT_FALSE(b.cache->effective_enable(0));
    // Off to on is taken; on to off is refused with its message.
    EXPECT_TRUE(r->setRuntimeParameter("cache_state_modelled", 1, "1"));
    // The change takes effect at once; no reset is issued between setting the parameter and these
    // checks.
    EXPECT_TRUE(b.cache->cache_state_modelled());
    EXPECT_TRUE(b.cache->effective_enable(0) && b.cache->effective_enable(1));
    testing::internal::CaptureStderr();
    // A refused change reports failure through the return value as well as on stderr, and leaves
    // the state as it was.
    EXPECT_FALSE(r->setRuntimeParameter("cache_state_modelled", 0, "0"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "setCacheStateModelled() behaviour ignored. Cache state modelling can only be "
              "switched from off to on at runtime\n");
    EXPECT_TRUE(b.cache->cache_state_modelled());
    EXPECT_FALSE(r->setRuntimeParameter("other", 1, "1"));

    CacheBench none(geometry(4, 2, bag({{"disable_runtime_params", "true"}})));
    // With the parameters disabled the accessor returns null, so a caller has to check the pointer
    // before using it.
    EXPECT_EQ(none.cache->runtime_parameters(), nullptr);
}

TEST(CacheComponent, FirstResetReportsABadOutputAttributesOnce) {
    // Constructed before any cache and destroyed after the last one, because locals go in reverse
    // order of declaration.
    qntest::ExpectReports reports("Error while processing parameter \"output_attributes\"");
    QN_CACHE_MPAM_ONLY();
    CacheBench b(geometry(4, 2, bag({{"output_attributes", "ExtendedID[62:55]=MPAM_PMG,,"}})));
    auto& mpam = dynamic_cast<MPAMCache::mpam_component_layer&>(*b.cache);
    // Unlike the settings that throw, a bad transform does not stop the build. The error is kept
    // as text until a reset can report it. It is copied here, before the resets, to have something
    // to compare the report with.
    const std::string message = mpam.mpam_engine().transform().pending_error();
    ASSERT_FALSE(message.empty());
    // Searching backwards from position 0 can only match at the very start, so this is a "starts
    // with" test.
    EXPECT_EQ(message.rfind("Error while processing parameter \"output_attributes\": ", 0), 0u);
    testing::internal::CaptureStdout();
    b.reset(0);
    const std::string first = testing::internal::GetCapturedStdout();
    // Each reset gets its own capture, so a message repeated by the second one cannot hide in the
    // output of the first.
    testing::internal::CaptureStdout();
    b.reset(0);
    const std::string second = testing::internal::GetCapturedStdout();
    // The expected text adds only the severity and the instance name. Nothing follows the message,
    // so any line end must already be part of it.
    EXPECT_EQ(first, "ERROR: top.cache: " + message);
    EXPECT_EQ(second, "");
    EXPECT_FALSE(b.cache->reset_pending());

    // A good transform reports nothing and labels by the extension.
    CacheBench good(geometry(4, 2,
                             bag({{"output_attributes",
                                   "ExtendedID[62:55]=MPAM_PMG, ExtendedID[54:39]=MPAM_PARTID, "
                                   "ExtendedID[38]=MPAM_NS"}})));
    testing::internal::CaptureStdout();
    good.reset(0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    pv::TransactionAttributes a;
    // The three fields sit side by side: NS in bit 38, PARTID in the 16 bits from 39, PMG in the 8
    // bits from 55. The label lists them as PARTID 5, PMG 3, NS true.
    a.extension = (1ull << 38) | (5ull << 39) | (3ull << 55);
    EXPECT_EQ(dynamic_cast<MPAMCache::mpam_component_layer&>(*good.cache)
                  .mpam_engine()
                  .transform()
                  .apply(a),
              (MPAMCache::mpam_label{5, 3, true}));
}

TEST(CacheComponent, StoreExclusiveFailuresDrawnAfterBuildAndAfterReset) {
    CacheBench b(geometry(4, 4, bag({{"percent_of_stexes_to_fail", "50"}})));
    cache::gcache_core& e = b.cache->core();
    // Every store is preceded by its own load from the same master and bytes, so a store that does
    // not pass points to a drawn failure and not to a monitor that was never set. The entry is
    // installed anew on each call, since the second call follows a reset.
    const auto four_checks = [&] {
        e.install_entry(2, false, true, 0x80, pv::TransactionAttributes{});
        cache::engine_exclusive_monitor::access_t a;
        a.entry = 2;
        a.master_id = 9;
        a.byte_range = {0x80, 0x83};
        a.exclusive = true;
        std::vector<bool> passed;
        for (int i = 0; i < 4; ++i) {
            e.monitor.load_exclusive(a);
            passed.push_back(e.monitor.store_exclusive_passes(a).first);
        }
        return passed;
    };
    // The draws are repeatable, not random from run to run: the same pattern is expected after the
    // build and again after a reset. Four draws are too few to show the rate, so 50 percent gives
    // one failure here. A change to how or when numbers are drawn alters this pattern.
    EXPECT_EQ(four_checks(), (std::vector<bool>{false, true, true, true}));
    b.reset(0);
    EXPECT_EQ(four_checks(), (std::vector<bool>{false, true, true, true}));

    // A zero-size cache makes none fail.
    CacheBench zero(geometry(0, 4, bag({{"percent_of_stexes_to_fail", "50"}})));
    // The failure setting is absent altogether, even though the bag asked for 50 percent.
    EXPECT_EQ(zero.cache->core().monitor.failure_percentage, nullptr);
}

TEST(CacheComponent, ClosedMonitorsReachTheOutputOnlyWithTheGlobalMonitor) {
    for (bool global : {false, true}) {
        SCOPED_TRACE(global);
        CacheBench b(geometry(
            4, 4, bag({{"enable_global_monitor_registers_and_tracker", global ? "1" : "0"}})));
        cache::gcache_core& e = b.cache->core();
        e.install_entry(2, false, true, 0x80, pv::TransactionAttributes{});
        cache::engine_exclusive_monitor::access_t a;
        a.entry = 2;
        a.master_id = 9;
        a.byte_range = {0x80, 0x83};
        a.exclusive = true;
        e.monitor.load_exclusive(a);
        // Invalidating the watched line closes master 9's monitor. The engine is driven here
        // outside any entry point: a modelled cache's output waits for the deferred actions,
        // which an entry point runs as it returns.
        e.invalidate_entry(2);
        // Holds for both settings: invalidating the line only queues the work. With the global
        // monitor, master 9 appears once after the queue has run; without it, running the queue
        // sends nothing.
        EXPECT_TRUE(b.cleared_seen.empty());
        e.deferred_actions.run();
        EXPECT_EQ(b.cleared_seen, global ? std::vector<uint32_t>{9} : std::vector<uint32_t>{});
    }
}

TEST(CacheComponent, ResetDrivesAConnectedImpreciseError) {
    CacheBench b;
    // Building the cache does not drive the signal. The reset then drives it exactly once, to
    // Clear.
    EXPECT_TRUE(b.imprecise_seen.empty());
    b.reset(0);
    EXPECT_EQ(b.imprecise_seen, std::vector<tq::Signal::State>{tq::Signal::Clear});

    // Unconnected, a reset leaves it alone (and does not fail).
    cachebench::Simulation& context = cachebench::shared_simulation();
    // Created directly and not through a bench, which would connect the output.
    auto alone = cachebench::create_cache(cachebench::bench_kind(), "top.l3", &context, 2, 2, 64,
                                          true, false, {}, 1, 1, tq::Params{});
    alone->getControlPort().reset(0);
    EXPECT_FALSE(alone->reset_pending());
}

TEST(CacheComponent, TrafficRoutedAroundTheCacheReachesMemory) {
    Options o;
    o.upstream_ports = 2;
    CacheBench b(o);
    const uint64_t ram1 = busbench::BusBench::kRam1Base;
    // Each address is written through one port and read back through the other, so the data cannot
    // come from something private to the port that wrote it. The two addresses lie in different
    // memory regions.
    EXPECT_TRUE(b.write32(0, 0x100, 0x11223344));
    EXPECT_TRUE(b.write32(1, ram1 + 0x40, 0xCAFEF00D));
    uint32_t v = 0;
    EXPECT_TRUE(b.read32(1, 0x100, v));
    EXPECT_EQ(v, 0x11223344u);
    EXPECT_TRUE(b.read32(0, ram1 + 0x40, v));
    EXPECT_EQ(v, 0xCAFEF00Du);

    Options r;
    r.recording_memory = true;
    CacheBench rec(r);
    EXPECT_TRUE(rec.write32(0, 0x208, 0x01020304));
    // Guards the calls to back() below, which are undefined on an empty vector.
    ASSERT_FALSE(rec.recording->seen.empty());
    // Only the last recorded access is compared, so the test does not depend on what may have
    // reached memory before it.
    EXPECT_EQ(rec.recording->seen.back().address, 0x208u);
    EXPECT_FALSE(rec.recording->seen.back().read);
}

TEST(CacheComponent, TraceSourcesAsPluginsSeeThem) {
    for (bool global : {false, true}) {
        SCOPED_TRACE(global);
        CacheBench b(geometry(
            4, 2, bag({{"enable_global_monitor_registers_and_tracker", global ? "1" : "0"}})));
        // The engine's sources, then the shell's two, as a bare set of sources registers them
        // (plug-ins see them by name).
        cache::cache_trace_sources reference;
        tq::ComponentTrace trace;
        // The flag must match the bench's setting, because GLOBAL_MONITOR is registered only with
        // it. Order counts too: the lists are compared element by element, so registering the
        // shell's sources first would fail.
        reference.register_engine_sources(trace, global);
        reference.register_shell_sources(trace);
        std::vector<std::string> expected;
        for (uint32_t i = 0; i < trace.GetTraceSourceCount(); ++i)
            expected.push_back(trace.GetTraceSource(int32_t(i))->GetName());
        const std::vector<std::string> names = b.trace_source_names();
        EXPECT_EQ(names, expected);
        const auto has = [&names](const char* n) {
            return std::find(names.begin(), names.end(), n) != names.end();
        };
        // The reference list is built by registration code of its own, so a source lost there and
        // in the cache alike would go unnoticed. These checks by literal name catch that for the
        // names they list.
        EXPECT_EQ(has("GLOBAL_MONITOR"), global);
        EXPECT_TRUE(has("change_upstream_disabled_ports"));
        EXPECT_TRUE(has("change_dvm_disabled_ports"));
        EXPECT_FALSE(has("DEBUG_TRACE_POINT"));
    }
}

// Records the revocations that reach an upstream port's bus slave side.
struct RevocationLog {
    // The handle is only a token here: it is turned back into a number and never followed. The
    // line's valid flag is read during the call, which is the only moment that shows whether
    // revocation comes before or after the line is dropped. ram must be set before a call can
    // arrive.
    void revoke(pv::RevokeTransaction* handle, tq::range_t<uint64_t> range) {
        seen.push_back(
            {reinterpret_cast<uint64_t>(handle), range.first, range.last, ram->valid(entry)});
    }
    struct Call {
        uint64_t token, first, last;
        bool valid_at_call;
        // Needed to compare whole vectors of calls, which checks their number and order along with
        // their contents.
        bool operator==(const Call& o) const {
            return token == o.token && first == o.first && last == o.last &&
                   valid_at_call == o.valid_at_call;
        }
    };
    const cache::TagAndDataRam* ram = nullptr;
    uint32_t entry = 0;
    std::vector<Call> seen;
};

TEST(CacheComponent, InvalidationRevokesGrantsThroughTheirUpstreamPorts) {
    Options o;
    o.upstream_ports = 4;
    CacheBench b(o);
    cache::gcache_core& e = b.cache->core();
    // Each port's device side leads to a probe instead of its bus slave.
    RevocationLog log[4];
    pv::Device probe[4];
    for (uint32_t p = 0; p < 4; ++p) {
        log[p].ram = &e.ram;
        log[p].entry = 3;
        pv::pvbusslave_t& port = b.cache->upstream_port(p);
        // The port's own slave has to be taken off first, so that the probe takes its place and
        // revocations end up in the log. Fatal on failure, as the later checks would mean nothing.
        ASSERT_TRUE(port.internalSlave()->device().disconnectFrom(&port.device_port));
        // Binds the address of this port's log, so the array must stay in place while the probes
        // are connected.
        probe[p].revokePrefetch.bindMember<&RevocationLog::revoke>(&log[p]);
        ASSERT_TRUE(probe[p].connectTo(&port.device_port));
    }
    const uint64_t ns = uint64_t(1) << 63;
    e.install_entry(3, true, true, ns | 0x12340 | 0x40, pv::TransactionAttributes{});
    // Ports 1 and 3 get different tokens, so a revocation sent to the wrong port, or with the
    // other port's handle, shows up. Ports 0 and 2 hold no grant and must hear nothing.
    ASSERT_TRUE(e.ram.record_routing_decision(3, 1, 0x1111, false));
    ASSERT_TRUE(e.ram.record_routing_decision(3, 3, 0x3333, true));
    e.invalidate_entry(3);
    EXPECT_TRUE(log[0].seen.empty());
    EXPECT_TRUE(log[2].seen.empty());
    // 0x12340 is already a multiple of 64, so the line runs from 0x12340 to 0x1237F, both ends
    // included. Bit 63, set in the installed address, must not appear in the revoked range.
    const uint64_t first = 0x12340 & ~uint64_t(63), last = first + 63;
    // Once per granted port, with the plain line range, while the line is still valid.
    EXPECT_EQ(log[1].seen, (std::vector<RevocationLog::Call>{{0x1111, first, last, true}}));
    EXPECT_EQ(log[3].seen, (std::vector<RevocationLog::Call>{{0x3333, first, last, true}}));
    // The log saw the line valid and it is invalid now, which fixes the order: revoke first, then
    // drop the line.
    EXPECT_FALSE(e.ram.valid(3));
}

TEST(CacheComponent, TwoCachesTornDownOneAfterTheOther) {
    // In the child the filter selects this test alone, so no earlier test has run the kernel, this
    // condition is false and the body below is what gets tested.
    if (sc_core::sc_is_running()) {
        // Once the kernel has run, this process cannot build another simulation: the test runs
        // again alone in a child process.
        const std::string command = "/proc/" + std::to_string(getpid()) +
                                    "/exe --gtest_filter=CacheComponent."
                                    "TwoCachesTornDownOneAfterTheOther >/dev/null 2>&1";
        // The child's output is discarded, so its exit status is the whole verdict: gtest returns
        // 0 only if nothing failed. To see why it failed, run the test alone.
        EXPECT_EQ(std::system(command.c_str()), 0);
        return;
    }
    // A simulation of their own: its end deletes the shared checker.
    cachebench::Simulation context;
    const cachebench::Kind kind = cachebench::bench_kind();
    auto first = cachebench::create_cache(kind, "top.l2", &context, 4, 2, 64, true, false, {}, 2, 1,
                                          tq::Params{});
    auto second = cachebench::create_cache(kind, "top.l3", &context, 8, 4, 64, true, false, {}, 1,
                                           2, tq::Params{});
    // A plain pointer that owns nothing. It is followed only while at least one of the caches
    // exists.
    pv::VerifyCacheConfigSingleton* shared = &first->config_checker();
    EXPECT_EQ(&second->config_checker(), shared);
    EXPECT_EQ(shared->caches(), 2u);
    first.reset();
    // The shared checker outlives the first cache.
    EXPECT_EQ(&second->config_checker(), shared);
    // Destroying a cache takes it off the checker's count, 2 down to 1, without disturbing the one
    // that remains.
    EXPECT_EQ(shared->caches(), 1u);
    // The surviving cache must still go through a reset after its neighbour has gone.
    second->getControlPort().reset(0);
    second.reset();
}

}  // namespace

// The plain caches through their factories: what "PVCache" and "PVCache64" are built as, their
// shared descriptions, the zero-size rules, and what the factories refuse.
#include <gtest/gtest.h>

#include <algorithm>
#include <bitset>
#include <cstring>
#include <iterator>
#include <stdexcept>

#include "framework/cache/plain/PlainCache.h"
#include "framework/cache/plain/PlainCacheFactory.h"
#include "protocol/orvi/OrviInstance.h"
#include "tests/cache_bench/TrafficHelpers.h"

namespace {

using namespace cachebench;

// Values go in as strings, whatever the type of the parameter, so a test can also pass text that
// is no number and see how the cache reads it.
tq::Params bag(std::initializer_list<std::pair<const char*, const char*>> entries) {
    tq::Params p;
    for (const auto& [name, value] : entries) p[name] = std::string(value);
    return p;
}

// A factory's component, released with the factory before the caller sees it.
std::unique_ptr<pv::cache_component> make(bool wide, const tq::Params& params = {},
                                          const char* name = "top.pvcache") {
    // The two getters return different pointer types. Casting one to the common base gives the
    // conditional operator a type to which the other converts by itself.
    tq::ComponentFactory* f =
        wide ? static_cast<tq::ComponentFactory*>(PVCache64_GetFactory()) : PVCache_GetFactory();
    // Releases the factory on the way out of make(), also when instantiate() throws, which the
    // test of refused settings relies on. It runs after the return value is built, so the factory
    // still exists while it builds the component.
    struct Release {
        tq::ComponentFactory* f;
        ~Release() { f->release(); }
    } release{f};
    return std::unique_ptr<pv::cache_component>(
        static_cast<pv::cache_component*>(f->instantiate(name, &shared_simulation(), params)));
}

// Port 0 is the leftmost character, the reverse of how a bitmap is written: 0x5 shows as "101"
// followed by zeros.
std::string snoop_ports(pv::cache_component& c) {
    std::string s;
    for (uint32_t m = 0; m < c.downstream_port_count(); ++m)
        s += c.downstream_port(m).deviceIf ? '1' : '0';
    return s;
}

// Gives a pointer into the table of the entry, not a copy, or nullptr for an unknown name, so
// callers check it before reading a field.
const ksnapi::SKIVParameterInfo_t* find_parameter(const tq::TargetInfoEntry& e, const char* name) {
    for (uint32_t i = 0; i < e.parameterCount; ++i)
        if (std::strcmp(e.parameters[i].name, name) == 0) return &e.parameters[i];
    return nullptr;
}

TEST(PlainCacheFactory, DefaultsAndPortsOfBothTypes) {
    QN_CACHE_KINDS_CHOSEN_HERE();
    auto c = make(false);
    // Fatal, as everything after it reads through `c`. The cast also yields null when make()
    // returned nothing, so the one check covers both.
    ASSERT_NE(dynamic_cast<PVCache::pv_cache*>(c.get()), nullptr);
    EXPECT_FALSE(c->zero_size());
    const cache::set_way_geometry& g = c->core().geometry;
    EXPECT_EQ(g.sets, 2u);
    EXPECT_EQ(g.ways, 2u);
    EXPECT_EQ(g.line_length, 8u);
    EXPECT_TRUE(c->cache_state_modelled());
    EXPECT_TRUE(dynamic_cast<PVCache::zero_and_non_zero_layer&>(*c).local_dvm_messages_processed);
    EXPECT_EQ(c->upstream_port_count(), 48u);
    EXPECT_EQ(c->downstream_port_count(), 48u);
    // All 48 ports exist downstream, but only the first 32 have a snoop channel by default.
    EXPECT_EQ(snoop_ports(*c), std::string(32, '1') + std::string(16, '0'));
    EXPECT_EQ(*c->core().monitor.failure_percentage, 0u);
    EXPECT_STREQ(c->debug_interface()->targetFeatures().targetName, "PVCache");

    // `c` is still alive here, so the second cache gets a name of its own.
    auto wide = make(true, {}, "top.pvcache64");
    EXPECT_EQ(wide->upstream_port_count(), 64u);
    EXPECT_EQ(wide->downstream_port_count(), 16u);
    EXPECT_EQ(snoop_ports(*wide), std::string(16, '1'));
    EXPECT_STREQ(wide->debug_interface()->targetFeatures().targetName, "PVCache64");
    // The type name differs between the two interfaces: the debug interface of this cache says
    // "PVCache64", its component name property says "PVCache".
    EXPECT_EQ(wide->orvi_instance()->getProperties().at("componentName").toString(), "PVCache");
    // Its run-time parameters are those of the "PVCache" description.
    int64_t value = -1;
    std::string text;
    // `value` starts at -1, so the 1 expected below can only come from this call.
    ASSERT_TRUE(
        wide->runtime_parameters()->getRuntimeParameter("cache_state_modelled", value, text));
    EXPECT_EQ(value, 1);
}

TEST(PlainCacheFactory, ParametersReachTheCache) {
    QN_CACHE_KINDS_CHOSEN_HERE();
    struct Case {
        bool wide;
        tq::Params params;
        std::string snoops;
    };
    const Case cases[] = {
        {false, bag({{"bitmap_of_downstream_ports_with_a_snoop_channel", "0x0000ffff"}}),
         std::string(16, '1') + std::string(32, '0')},
        // Read in 32 bits: a larger value saturates; ports 32 to 47 never have a channel.
        {false, bag({{"bitmap_of_downstream_ports_with_a_snoop_channel", "0x100000005"}}),
         std::string(32, '1') + std::string(16, '0')},
        {true, bag({{"bitmap_of_downstream_ports_with_a_snoop_channel", "0x100000005"}}),
         "101" + std::string(13, '0')},
        {true, bag({{"bitmap_of_downstream_ports_with_a_snoop_channel", "0x8001"}}),
         "1" + std::string(14, '0') + "1"},
        {true, bag({{"bitmap_of_downstream_ports_with_a_snoop_channel", "none"}}),
         std::string(16, '0')},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.params.begin()->second);
        // The component is a temporary that is destroyed at the end of this statement, which frees
        // its name for the next case.
        EXPECT_EQ(snoop_ports(*make(k.wide, k.params)), k.snoops);
    }
    // All settings at once, each different from the default that the previous test checks, so a
    // parameter that gets lost shows. Numbers may be hexadecimal: "0x10" gives 16 sets.
    auto c = make(false, bag({{"number_of_sets", "0x10"},
                              {"number_of_ways", "4"},
                              {"cache_line_length_in_bytes", "64"},
                              {"cache_state_modelled", "false"},
                              {"ignore_local_dvm_messages", "true"},
                              {"percent_of_stexes_to_fail", "7"}}));
    EXPECT_EQ(c->core().geometry.sets, 16u);
    EXPECT_EQ(c->core().geometry.ways, 4u);
    EXPECT_EQ(c->core().geometry.line_length, 64u);
    EXPECT_FALSE(c->cache_state_modelled());
    // The sense is inverted on the way: ignore_local_dvm_messages = true gives
    // local_dvm_messages_processed = false.
    EXPECT_FALSE(dynamic_cast<PVCache::zero_and_non_zero_layer&>(*c).local_dvm_messages_processed);
    EXPECT_EQ(*c->core().monitor.failure_percentage, 7u);
}

TEST(PlainCacheFactory, DescriptionsAndTargetInfo) {
    QN_CACHE_KINDS_CHOSEN_HERE();
    PVCache::Factory* narrow = PVCache_GetFactory();
    // Two calls give two references to release, which is why both `a` and `b` are released at the
    // end.
    PVCache::Factory64* a = PVCache64_GetFactory();
    PVCache::Factory64* b = PVCache64_GetFactory();
    for (tq::ComponentFactory* f :
         {static_cast<tq::ComponentFactory*>(narrow), static_cast<tq::ComponentFactory*>(a)}) {
        EXPECT_EQ(f->getTargetInfoCount(), 1u);
        EXPECT_EQ(f->findTargetInfo(""), f->getTargetInfo(0));
        EXPECT_EQ(f->findTargetInfo("x"), nullptr);
        EXPECT_EQ(f->getTargetInfo(1), nullptr);
    }
    // References into what the factories hand out, so the factories are released only after the
    // last use of `e` and `w`.
    const tq::TargetInfoEntry& e = *narrow->getTargetInfo(0);
    const tq::TargetInfoEntry& w = *a->getTargetInfo(0);
    // One description for every PVCache64 factory.
    EXPECT_EQ(b->getTargetInfo(0)->targetInfo, w.targetInfo);
    // Compares addresses, not contents: the factories must share one parameter table.
    EXPECT_EQ(b->getTargetInfo(0)->parameters, w.parameters);

    // `bitmap_limit` is both the maximum and the default of the snoop bitmap: 32 set bits for the
    // narrow type, and -1, which is all 64 bits set when read as signed, for the wide one.
    struct Expected {
        const tq::TargetInfoEntry& entry;
        const char* name;
        const char* description;
        int64_t bitmap_limit;
    };
    for (const Expected& x : {Expected{e, "PVCache", "PV Cache", 0xFFFFFFFF},
                              Expected{w, "PVCache64", "PV Cache 64", -1}}) {
        SCOPED_TRACE(x.name);
        const ksnapi::SKIVTargetInfo_t& t = *x.entry.targetInfo;
        EXPECT_EQ(t.id, 0u);
        EXPECT_STREQ(t.targetName, x.name);
        EXPECT_STREQ(t.instanceName, "");
        EXPECT_STREQ(t.version, "11.8.59");
        EXPECT_STREQ(t.description, x.description);
        EXPECT_STREQ(t.componentType, "Bus");
        EXPECT_EQ(t.numberOfParameters, 22u);
        EXPECT_EQ(x.entry.parameterCount, 22u);
        EXPECT_EQ(x.entry.instanceName, "");
        const auto* bitmap =
            find_parameter(x.entry, "bitmap_of_downstream_ports_with_a_snoop_channel");
        // Fatal, because the two checks after it read through the pointer.
        ASSERT_NE(bitmap, nullptr);
        EXPECT_EQ(bitmap->maxValue, x.bitmap_limit);
        EXPECT_EQ(bitmap->defaultValue, x.bitmap_limit);
    }
    // Every other record of the copy is the "PVCache" one.
    for (uint32_t i = 0; i < 22; ++i) {
        EXPECT_EQ(w.parameters[i].id, i + 1);
        EXPECT_STREQ(w.parameters[i].name, e.parameters[i].name);
        EXPECT_STREQ(w.parameters[i].description, e.parameters[i].description);
        EXPECT_STREQ(w.parameters[i].defaultString, e.parameters[i].defaultString);
        // Record 7 is left out of the limits only, since the snoop bitmap has different ones in
        // the two types, as checked above. Its name, description and default string must still
        // agree.
        if (i != 7) {
            EXPECT_EQ(w.parameters[i].maxValue, e.parameters[i].maxValue) << i;
            EXPECT_EQ(w.parameters[i].defaultValue, e.parameters[i].defaultValue) << i;
        }
    }
    narrow->release();
    a->release();
    b->release();
}

TEST(PlainCacheFactory, OneReleaseDestroysANewFactory) {
    QN_CACHE_KINDS_CHOSEN_HERE();
    bool gone = false;
    // Reports its own destruction through a reference to a flag of the test, because the object
    // cannot be asked once it is gone. The flag is declared first and outlives it.
    struct Watched : PVCache::Factory {
        explicit Watched(bool& g) : gone(g) {}
        ~Watched() override { gone = true; }
        bool& gone;
    };
    // Held through the base class, as other callers hold a factory, so the test also needs
    // release() to reach the destructor of the derived class.
    tq::ComponentFactory* f = new Watched(gone);
    f->release();
    EXPECT_TRUE(gone);
}

TEST(PlainCacheFactory, ZeroSizeCaches) {
    QN_CACHE_KINDS_CHOSEN_HERE();
    // Either factor being zero is enough, and text that is not a number counts as zero: "no
    // number" sets with 2 ways is a zero-size cache as well.
    const std::pair<const char*, const char*> geometries[] = {
        {"0", "8"}, {"4", "0"}, {"no number", "2"}};
    for (const auto& [sets, ways] : geometries) {
        SCOPED_TRACE(std::string(sets) + " x " + ways);
        // Not read for a zero-size cache: even a percentage past 99 is not refused.
        for (const char* percent : {"50", "150"}) {
            auto c = make(false, bag({{"number_of_sets", sets},
                                      {"number_of_ways", ways},
                                      {"percent_of_stexes_to_fail", percent}}));
            ASSERT_NE(dynamic_cast<PVCache::zero_pv_cache*>(c.get()), nullptr);
            EXPECT_TRUE(c->zero_size());
            // The core still has a geometry of one set and one way, so a zero size cannot be told
            // from the geometry. Code must ask zero_size().
            EXPECT_EQ(c->core().geometry.sets, 1u);
            EXPECT_EQ(c->core().geometry.ways, 1u);
            // The pointer is null here, while a cache with a size has a value behind it. Code that
            // handles both kinds has to test it before reading the percentage.
            EXPECT_EQ(c->core().monitor.failure_percentage, nullptr);
        }
    }
    // The worker leaves the debug-interface location of a zero-size cache alone.
    pv::CacheBase_SKIV* untouched = reinterpret_cast<pv::CacheBase_SKIV*>(0x1);
    // The location passed in holds an address that is only compared and not read through. A null
    // start value could not tell "left alone" from "set to null".
    auto zero = PVCache::create_cache_worker("top.z", "PVCache", &shared_simulation(), 4, 0, 64,
                                             true, false, {}, 1, 1, {}, &untouched);
    EXPECT_EQ(untouched, reinterpret_cast<pv::CacheBase_SKIV*>(0x1));
    // The opposite case: for a cache with a size, the location is filled with the same interface
    // that debug_interface() returns.
    pv::CacheBase_SKIV* given = nullptr;
    auto sized = PVCache::create_pv_cache("top.s", &shared_simulation(), 4, 2, 64, true, false, {},
                                          1, 1, {}, &given);
    EXPECT_EQ(given, sized->debug_interface());
    EXPECT_STREQ(given->targetFeatures().targetName, "PVCache");
}

TEST(PlainCacheFactory, RefusedSettingsReachTheCallerAndBuildNothing) {
    QN_CACHE_KINDS_CHOSEN_HERE();
    // One bad value per entry, the other parameters staying at their defaults, so each throw comes
    // from the setting named in the trace.
    const std::pair<const char*, const char*> refused[] = {
        {"cache_line_length_in_bytes", "12"},
        {"cache_line_length_in_bytes", "a lot"},  // reads 0
        {"number_of_phantom_entries", "0"},
        {"percent_of_stexes_to_fail", "100"},
        {"cmo_eviction_attributes_policy", "3"},
        {"squash_memory_type_to_non_cacheable_bitmap", "102"},
    };
    // Both factories must refuse every entry. All attempts use the same component name, so each
    // also needs the one before it to have left nothing behind.
    for (bool wide : {false, true})
        for (const auto& [name, value] : refused) {
            SCOPED_TRACE(std::string(name) + " = " + value);
            // The exception has to pass out of instantiate() and through make(), whose guard
            // releases the factory during unwinding.
            EXPECT_THROW(make(wide, bag({{name, value}})), std::invalid_argument);
        }
    // The names are free again: nothing of the refused caches is left.
    EXPECT_NE(make(false), nullptr);
}

// A plain cache's own rules on the bench (whatever kind the program runs).
Options plain(uint32_t sets, uint32_t ways, Kind kind = Kind::PVCache) {
    // `kind` is set after traffic() has filled the options, so it replaces whatever kind that
    // chose.
    Options o = traffic(sets, ways);
    o.kind = kind;
    return o;
}

TEST(PlainCache, EveryWriteBackOfAZeroSizeCacheIsPassedOnAndCounted) {
    QN_CACHE_KINDS_CHOSEN_HERE();
    for (Kind kind : {Kind::PVCache, Kind::PVCache64, Kind::Mpam}) {
        SCOPED_TRACE(kind_name(kind));
        // No sets but 4 ways, which makes a cache of zero size, so there is no line that could
        // take the data.
        CacheBench b(plain(0, 4, kind));
        uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        // The same eight bytes are sent three times, so that only the counts, two write-backs and
        // one write-clean, tell the operations apart.
        for (uint32_t op : {ACE::WriteBack, ACE::WriteBack, ACE::WriteClean})
            ASSERT_EQ(access(b, 0, false, 0x100, with_flags(kWriteBack | (1u << 8)), data, 3, 1,
                             nullptr, op),
                      pv::Tx_Result::OK);
        const cache::engine_statistics& s = b.cache->core().stats;
        EXPECT_EQ(s.operations[ACE::WriteBack], 2u);
        // The count of operations received and the count passed on must agree, and the memory must
        // have seen the same numbers. A second write-back of the same address is not dropped.
        EXPECT_EQ(s.zero_size_write_backs_passed, 2u);
        EXPECT_EQ(s.operations[ACE::WriteClean], 1u);
        EXPECT_EQ(s.zero_size_write_cleans_passed, 1u);
        EXPECT_EQ(b.memory->count_operation(ACE::WriteBack), 2u);
        EXPECT_EQ(b.memory->count_operation(ACE::WriteClean), 1u);
        // The last four bytes of the data, 5, 6, 7 and 8, read as a little-endian word.
        EXPECT_EQ(b.memory->word(0x104), 0x08070605u);
    }
}

TEST(PlainCache, OutputAttributesHaveNoEffect) {
    QN_CACHE_KINDS_CHOSEN_HERE();
    Options o = plain(4, 2);
    o.params["output_attributes"] = "ExtendedID[62:55]=MPAM_PMG,,";  // refused by the MPAM cache
    CacheBench b(o);
    // Capturing starts after the bench is built, so the checks are about what reset() prints and
    // nothing earlier. Both streams must be collected again, or later output of the program would
    // stay hidden.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    b.reset(0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // The component has no MPAM layer at all, and so the bench has neither portions nor monitors
    // to offer.
    EXPECT_EQ(dynamic_cast<MPAMCache::mpam_component_layer*>(b.cache.get()), nullptr);
    EXPECT_EQ(b.portions, nullptr);
    EXPECT_EQ(b.monitors, nullptr);
}

TEST(PlainCache, APlugInSeesTheSourcesOfTheMpamCache) {
    QN_CACHE_KINDS_CHOSEN_HERE();
    CacheBench mpam(plain(4, 2, Kind::Mpam));
    // Kept as a list, so the comparison below covers the order of the sources as well as their
    // names.
    const std::vector<std::string> expected = mpam.trace_source_names();
    for (Kind kind : {Kind::PVCache, Kind::PVCache64}) {
        Options o = plain(4, 2, kind);
        // `mpam` stays alive through the loop, so each plain cache gets a name of its own beside
        // it.
        o.name = std::string("top.") + kind_name(kind);
        CacheBench b(o);
        EXPECT_EQ(b.trace_source_names(), expected) << kind_name(kind);
    }
}

}  // namespace

namespace {

// Bits of a snoop response, which a case may combine: DT | PD = 0x05 is the answer with dirty
// data.
constexpr uint8_t DT = 0x01, ERR = 0x02, PD = 0x04, WU = 0x10;

TEST(PlainEngine, TheSnoopLoopStopsWhereTheAnswerSettlesIt) {
    QN_CACHE_KINDS_CHOSEN_HERE();
    struct Case {
        const char* what;
        uint32_t operation;
        uint8_t answers[3];  // of upstream ports 1, 2, 3
        // Ports in the order they are asked. A port missing at the end means that the loop stopped
        // before it.
        std::vector<uint32_t> snooped;
        pv::Tx_Result result;
    };
    const Case cases[] = {
        {"a unique copy ends it", ACE::CleanInvalid, {0, WU, 0}, {1, 2}, pv::Tx_Result::OK},
        {"an error ends it", ACE::CleanShared, {ERR, 0, 0}, {1}, pv::Tx_Result::ABORT},
        {"a read ends at data", ACE::ReadOnce, {0, DT, DT}, {1, 2}, pv::Tx_Result::OK},
        {"CleanShared ends at dirty data",
         ACE::CleanShared,
         {DT, DT | PD, 0},
         {1, 2},
         pv::Tx_Result::OK},
        {"CleanInvalid asks everyone with dirty data",
         ACE::CleanInvalid,
         {DT | PD, 0, 0},
         {1, 2, 3},
         pv::Tx_Result::OK},
        {"nobody settles it", ACE::CleanShared, {0, 0, 0}, {1, 2, 3}, pv::Tx_Result::OK},
    };
    for (Kind kind : {Kind::PVCache, Kind::PVCache64}) {
        Options o = plain(4, 2, kind);
        // Of the four ports, 0xE sets bits 1, 2 and 3. Port 0 makes the request and is not asked
        // itself.
        o.upstream_ports = 4;
        o.snooping_masters = 0xE;
        CacheBench b(o);
        for (const Case& k : cases) {
            SCOPED_TRACE(std::string(kind_name(kind)) + ": " + k.what);
            // One bench serves all the cases, so the snoops of the case before must be dropped
            // first.
            b.peer_snoops.clear();
            // Port 1 takes answers[0], port 3 takes answers[2]. Port 0 would index before the
            // array, which the mask above rules out. The lambda refers to `k`, and is replaced in
            // each round before the next snoop.
            b.peer_answer = [&](uint32_t port, ACE::SnoopRequest& r) {
                r.setResponse(0, k.answers[port - 1]);
            };
            uint8_t line[64] = {};
            cache::peer_snoop_request request;
            request.operation = k.operation;
            // Both ends are included: 0x100 to 0x13F is 64 bytes, the size of `line`.
            request.range = {0x100, 0x13F};
            request.data = line;
            request.requesting_port = 0;
            // Fills in whom to ask, and so has to come before snoop_upstream() with the same
            // request. False would leave nothing to test, hence the fatal check.
            ASSERT_TRUE(b.cache->core().compute_snoop_targets(request));
            EXPECT_EQ(b.cache->core().snoop_upstream(request), k.result);
            std::vector<uint32_t> snooped;
            for (const auto& s : b.peer_snoops) snooped.push_back(s.port);
            EXPECT_EQ(snooped, k.snooped);
        }
    }
}

TEST(PlainEngine, DisabledPortsEventCarriesBothSets) {
    QN_CACHE_KINDS_CHOSEN_HERE();
    CacheBench b(plain(4, 2, Kind::PVCache64));
    std::bitset<256> before, after;
    // Port 33 lies past the 32 bits of the bitmap field, and so does 200 in the other set. They
    // can only be found in the lists that follow the bitmaps.
    before.set(0).set(33);
    after.set(200);
    // Done before the watch starts, so this change leaves no record and the one below is the only
    // one.
    b.cache->set_upstream_disabled_ports(before);
    Records changes;
    changes.watch(b.cache->trace_sources().change_upstream_disabled_ports, 0xF);
    b.cache->set_upstream_disabled_ports(after);
    ASSERT_EQ(changes.records.size(), 1u);
    EXPECT_EQ(changes.field(0, 0, 4), 1u);  // old bitmap: the low 32 ports
    EXPECT_EQ(changes.field(0, 4, 4), 0u);  // new bitmap
    const std::vector<uint8_t>& r = changes.records[0];
    const uint8_t old_list[] = {0, 33}, new_list[] = {200};
    // Starts at byte 10, past the 2 header bytes and the two 4-byte bitmaps. A list that is not
    // found gives the size of the record.
    const auto at = [&](const uint8_t* first, const uint8_t* last) {
        return std::search(r.begin() + 10, r.end(), first, last) - r.begin();
    };
    const auto old_at = at(std::begin(old_list), std::end(old_list));
    const auto new_at = at(std::begin(new_list), std::end(new_list));
    // Together the two checks prove that both lists are there, old before new. A missing old list
    // gives the largest possible offset and fails the first, a missing new list fails the second.
    EXPECT_LT(old_at, new_at);
    EXPECT_LT(new_at, std::ptrdiff_t(r.size()));
}

TEST(PlainEngine, ReadLatencyPerAccessAndPerByte) {
    QN_CACHE_KINDS_CHOSEN_HERE();
    struct Case {
        const char* access_latency;
        const char* byte_latency;
        uint64_t added;
        uint64_t per_byte;
    };
    // The 12 bytes need two transfers on a bus of 8, so 2 * 10 = 20, and a per-byte figure of 20 /
    // 12, cut to 1. With 3 per byte it is 12 * 3 = 36, and 36 / 12 = 3.
    const Case cases[] = {{"10", "0", 20, 1}, {"0", "3", 36, 3}};
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.access_latency) + "/" + k.byte_latency);
        Options o = plain(4, 2);
        o.params["read_access_latency"] = k.access_latency;
        o.params["read_latency"] = k.byte_latency;
        o.params["read_bus_width_in_bytes"] = "8";
        CacheBench b(o);
        uint8_t d[12] = {};
        pv::TransactionRecord r;  // 12 bytes: three beats of four
        r.log2Width = 2;
        r.beats = 3;
        r.data = d;
        // Calls the core directly with a record filled in by hand, because both latency figures
        // are read back from that record.
        b.cache->core().handle_upstream_request(0, true, 0x40, r, with_flags(kWriteBack));
        EXPECT_EQ(r.latency, k.added);
        EXPECT_EQ(r.readLatency, k.per_byte);
    }
}

TEST(PlainEngine, AFortyNinthMasterTakesTheReplacementSlot) {
    QN_CACHE_KINDS_CHOSEN_HERE();
    CacheBench b(plain(64, 1, Kind::PVCache));
    TA a = with_flags(kWriteBack);
    a.flags |= TA::EXCLUSIVE;
    uint8_t d[4] = {};
    // Gives each of the 48 slots an owner. The addresses are 0x40 apart, so no two masters watch
    // the same one.
    for (uint32_t master = 0; master < 48; ++master) {
        a.masterId = master;
        ASSERT_EQ(access(b, 0, true, 0x40 * master, a, d, 2, 1), pv::Tx_Result::OK);
    }
    // Watched only from here on, so the 48 loads before leave no records and the next load
    // accounts for exactly two.
    Records monitor;
    monitor.watch(b.cache->trace_sources().global_monitor, 0x7);
    a.masterId = 48;
    ASSERT_EQ(access(b, 0, true, 0x40 * 48, a, d, 2, 1), pv::Tx_Result::OK);
    ASSERT_EQ(monitor.records.size(), 2u);
    // Master 0's monitor (slot 0, the replacement index) closes first.
    EXPECT_EQ(monitor.field(0, 0, 4), 0u);
    EXPECT_EQ(monitor.field(0, 4, 4), 0u);  // Open
    EXPECT_EQ(monitor.field(0, 8, 8), 0u);
    // The record of the new master: its number at offset 0, the state at 4 and the address at 8,
    // which is 0x40 * 48 = 0xC00.
    EXPECT_EQ(monitor.field(1, 0, 4), 48u);
    EXPECT_EQ(monitor.field(1, 4, 4), 1u);  // Exclusive
    EXPECT_EQ(monitor.field(1, 8, 8), 0x40u * 48);
    EXPECT_EQ(b.cache->core().monitor.slot(0).master_id, 48u);
    // Master 0's store-exclusive now fails.
    a.masterId = 0;
    // Address 0 is the one master 0 loaded exclusively and nobody has written since, so the store
    // can fail only because its monitor was taken.
    EXPECT_EQ(access(b, 0, false, 0, a, d, 2, 1), pv::Tx_Result::EXCLUSIVEABORT);
}

TEST(PlainEngine, UpstreamPortsPastTheRoutingSlotsAreServedWithoutGrants) {
    QN_CACHE_KINDS_CHOSEN_HERE();
    Options o = plain(16, 2, Kind::PVCache64);
    o.upstream_ports = 64;
    CacheBench b(o);
    // The ports on both sides of the limit of 48, together with the first and the last one.
    for (uint32_t port : {0u, 47u, 48u, 63u}) {
        SCOPED_TRACE(port);
        const uint64_t address = 0x40 * port;
        granted_write(b, address, 0x100 + port, port);  // fills the line, dirty
        // This second write finds the line already dirty. Only below port 48 does it return a
        // pointer for direct writing.
        EXPECT_EQ(granted_write(b, address + 4, 0x200 + port, port).pointer != nullptr, port < 48);
        uint32_t v = 0;
        uint8_t* d = reinterpret_cast<uint8_t*>(&v);
        ASSERT_EQ(access(b, port, true, address, with_flags(kWriteBack), d, 2, 1),
                  pv::Tx_Result::OK);
        // The first word must survive the second write, which went to the word after it.
        EXPECT_EQ(v, 0x100 + port);
        ASSERT_EQ(access(b, port, true, address + 4, with_flags(kWriteBack), d, 2, 1),
                  pv::Tx_Result::OK);
        // The second value must arrive by either way, through the granted pointer or as an
        // ordinary write.
        EXPECT_EQ(v, 0x200 + port);
    }
    // One for port 0 and one for port 47. The first write of each port and all those of ports 48
    // and 63 add nothing.
    EXPECT_EQ(b.cache->core().stats.write_grants, 2u);
}

}  // namespace

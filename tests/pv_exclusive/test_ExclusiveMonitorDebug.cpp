// The exclusive monitor component's debug side, reached the way a debugger reaches it: the debug
// target it registers, its trace sources, its register groups read while masters use the monitor
// on the bus bench, its parameter list, its checkpoint under "CheckpointInterface0" and its
// factory's description.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "framework/checkpoint/CheckpointInterface.h"
#include "framework/pv/exclusive/PVBusExclusiveMonitor.h"
#include "framework/tq/trace/ComponentTrace.h"
#include "host/SKIVRecords.h"
#include "tests/bus_bench/BusBench.h"
#include "tests/checkpoint/MemoryStreams.h"

namespace test_exclusive_debug {

using pv::PVBusExclusiveMonitor;

// Named streams in memory; a stream never written cannot be opened for reading.
class Streams : public cptest::MemoryStreams {
  public:
    Streams() { refuseMissing = true; }
};

tq::Params params(std::initializer_list<std::pair<const char*, const char*>> entries) {
    tq::Params p;
    for (const auto& [name, value] : entries) p[name] = value;
    return p;
}

// The bench with the monitor in front of ram0; the debugger's view of the monitor.
struct Bench {
    static busbench::BusBench::Options options(tq::Params p) {
        busbench::BusBench::Options o;
        o.exclusiveMonitor = true;
        o.monitorParams = std::move(p);
        return o;
    }
    explicit Bench(tq::Params p = {}) : bench(options(std::move(p))) {
        monitor = bench.monitor.get();
        tq::SKIVMap map;
        monitor->getControlPort().populateSKIVMap(map, "");
        auto it = map.find(monitor->getHierarchicalName());
        EXPECT_NE(it, map.end());
        skiv = it == map.end() ? nullptr : static_cast<ksnapi::SKIV*>(it->second);
    }
    bool loadExclusive(uint32_t master, uint64_t address, bool nonSecure = false) {
        pv::TransactionGenerator* g = bench.generator;
        g->setMasterId(master);
        g->setNonSecure(nonSecure);
        g->setExclusive(true);
        uint32_t v = 0;
        const bool ok = g->read32(address, &v);
        g->setExclusive(false);
        g->setNonSecure(false);
        return ok;
    }
    bool storeExclusive(uint32_t master, uint64_t address, uint32_t value, bool nonSecure = false) {
        pv::TransactionGenerator* g = bench.generator;
        g->setMasterId(master);
        g->setNonSecure(nonSecure);
        g->setExclusive(true);
        const bool ok = g->write32(address, value);
        g->setExclusive(false);
        g->setNonSecure(false);
        return ok;
    }
    // The registers of a group by name.
    std::map<std::string, std::vector<ksnapi::SKIVRegInfo_t>> registersOfGroup(uint32_t group) {
        std::vector<ksnapi::SKIVRegInfo_t> infos(32);
        uint32_t n = 0;
        EXPECT_EQ(skiv->SKIVRegGetMap(group, 0, 32, &n, infos.data()), ksnapi::SKIV_STATUS_OK);
        std::map<std::string, std::vector<ksnapi::SKIVRegInfo_t>> byName;
        for (uint32_t i = 0; i < n; ++i) byName[infos[i].name].push_back(infos[i]);
        return byName;
    }
    uint64_t read(uint32_t regNumber) {
        ksnapi::SKIVReg_t r;
        r.regNumber = regNumber;
        uint32_t done = 0;
        EXPECT_EQ(skiv->SKIVRegRead(1, &r, &done, false), ksnapi::SKIV_STATUS_OK);
        uint64_t v = 0;
        std::memcpy(&v, r.bytes, sizeof v);
        return v;
    }
    cp::CheckpointInterface* checkpoint() {
        return static_cast<cp::CheckpointInterface*>(
            skiv->ObtainInterface(cp::CheckpointInterface::IFNAME(), 0, nullptr));
    }

    busbench::BusBench bench;
    PVBusExclusiveMonitor* monitor = nullptr;
    ksnapi::SKIV* skiv = nullptr;
};

TEST(ExclusiveMonitorDebug, RegisterGroupsShowTheTableAsTheMastersLeaveIt) {
    Bench b(params({{"number_of_monitors", "2"}, {"log2_granule_size", "11"}}));
    ASSERT_NE(b.skiv, nullptr);
    ksnapi::SKIVTargetFeatures_t features;
    ASSERT_EQ(b.skiv->SKIVXfaceGetFeatures(&features), ksnapi::SKIV_STATUS_OK);
    EXPECT_STREQ(features.targetName, "PVBusExclusiveMonitor");
    EXPECT_STREQ(features.targetVersion, "11.8.59");
    ASSERT_EQ(features.nrRegisterGroups, 2u);
    auto* trace =
        static_cast<tq::ComponentTrace*>(b.skiv->ObtainInterface("tq.ComponentTrace", 0, nullptr));
    ASSERT_NE(trace, nullptr);
    EXPECT_NE(trace->FindTraceSource("GLOBAL_MONITOR"), nullptr);
    EXPECT_NE(trace->FindTraceSource("MONITOR_TRANSACTION"), nullptr);
    ksnapi::SKIVRegGroup_t groups[2];
    uint32_t n = 0;
    ASSERT_EQ(b.skiv->SKIVRegGetGroups(0, 2, &n, groups), ksnapi::SKIV_STATUS_OK);
    ASSERT_EQ(n, 2u);
    EXPECT_STREQ(groups[0].name, "GLOBAL_MONITOR_0");
    EXPECT_STREQ(groups[1].name, "GLOBAL_MONITOR_1");

    // The five registers of each group, with their widths; STATE and SECURE_STATE carry one
    // symbolic field each.
    std::map<std::string, uint32_t> regs[2];
    for (uint32_t g = 0; g < 2; ++g) {
        auto byName = b.registersOfGroup(groups[g].groupID);
        const std::pair<const char*, uint32_t> expected[] = {
            {"GLOBAL_MONITOR_MASTER_ID", 64}, {"GLOBAL_MONITOR_STATE", 1},
            {"GLOBAL_MONITOR_ADDRESS", 64},   {"GLOBAL_MONITOR_SECURE_STATE", 1},
            {"GLOBAL_MONITOR_EXTENT", 12},
        };
        for (const auto& [name, bits] : expected) {
            ASSERT_EQ(byName[name].size(), 1u) << name;
            EXPECT_EQ(byName[name][0].bitsWide, bits) << name;
            regs[g][name] = byName[name][0].regNumber;
        }
        ASSERT_EQ(byName["STATE"].size(), 1u);
        EXPECT_EQ(byName["STATE"][0].display, uint32_t(ksnapi::SKIV_REGTYPE_SYMBOL));
        ASSERT_EQ(byName["STATE"][0].symbols.numSymbols, 2u);
        EXPECT_STREQ(byName["STATE"][0].symbols.symbols[1], "Exclusive");
        ASSERT_EQ(byName["NS"].size(), 1u);
        EXPECT_STREQ(byName["NS"][0].symbols.symbols[1], "Non Secure");
    }
    // The register ids the debug object serves run 5i .. 5i + 4.
    const tv::SKIVInterface* debug = b.monitor->debugObject();
    EXPECT_EQ(debug->getBinding(regs[1]["GLOBAL_MONITOR_MASTER_ID"])->value, 5u);
    EXPECT_EQ(debug->getBinding(regs[1]["GLOBAL_MONITOR_EXTENT"])->value, 9u);

    EXPECT_EQ(b.read(regs[0]["GLOBAL_MONITOR_STATE"]), 0u);
    EXPECT_EQ(b.read(regs[1]["GLOBAL_MONITOR_EXTENT"]), 2048u);  // shown whole in 12 bits
    ASSERT_TRUE(b.loadExclusive(7, 0x1234, /*nonSecure=*/true));
    EXPECT_EQ(b.read(regs[0]["GLOBAL_MONITOR_MASTER_ID"]), 7u);
    EXPECT_EQ(b.read(regs[0]["GLOBAL_MONITOR_STATE"]), 1u);
    EXPECT_EQ(b.read(regs[0]["GLOBAL_MONITOR_ADDRESS"]), 0x1000u);  // the 2 KiB granule
    EXPECT_EQ(b.read(regs[0]["GLOBAL_MONITOR_SECURE_STATE"]), 1u);
    EXPECT_EQ(b.read(regs[1]["GLOBAL_MONITOR_STATE"]), 0u);

    // Writing STATE is accepted and neither opens nor closes the monitor.
    ksnapi::SKIVReg_t w;
    w.regNumber = regs[0]["GLOBAL_MONITOR_STATE"];
    uint32_t written = 0;
    EXPECT_EQ(b.skiv->SKIVRegWrite(1, &w, &written, false), ksnapi::SKIV_STATUS_OK);
    EXPECT_EQ(b.read(regs[0]["GLOBAL_MONITOR_STATE"]), 1u);
    EXPECT_TRUE(b.storeExclusive(7, 0x1234, 1, /*nonSecure=*/true));
    EXPECT_EQ(b.read(regs[0]["GLOBAL_MONITOR_STATE"]), 0u);
}

TEST(ExclusiveMonitorDebug, ParametersAreListedInIdOrderWithTheValuesInUse) {
    Bench b(params({{"number_of_monitors", "0x10"}, {"match_secure_state", "false"}}));
    ksnapi::SKIVParameterInfo_t infos[12];
    uint32_t n = 0;
    ASSERT_EQ(b.skiv->SKIVGetParameters(0, 12, &n, infos), ksnapi::SKIV_STATUS_OK);
    ASSERT_EQ(n, 9u);
    struct Expected {
        const char* name;
        uint32_t type;
        int64_t min, max, defaultValue;
    };
    constexpr uint32_t B = ksnapi::SKIV_PARAM_BOOL, I = ksnapi::SKIV_PARAM_INT;
    const Expected expected[9] = {
        {"enable_component", B, 0, 1, 1},
        {"number_of_monitors", I, 1, 0xFFFFFFFF, 8},
        {"log2_granule_size", I, 0, 11, 0},
        {"match_access_width", B, 0, 1, 0},
        {"monitor_non_excl_stores", B, 0, 1, 0},
        {"match_secure_state", B, 0, 1, 1},
        {"shareability_domain", I, 0, 3, 3},
        {"apply_access_width_criteria_to_non_excl_stores", B, 0, 1, 1},
        {"clear_on_strex_address_mismatch", B, 0, 1, 1},
    };
    for (uint32_t i = 0; i < 9; ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(infos[i].id, i);
        EXPECT_STREQ(infos[i].name, expected[i].name);
        EXPECT_EQ(infos[i].dataType, expected[i].type);
        EXPECT_EQ(infos[i].minValue, expected[i].min);
        EXPECT_EQ(infos[i].maxValue, expected[i].max);
        EXPECT_EQ(infos[i].defaultValue, expected[i].defaultValue);
        EXPECT_EQ(infos[i].isRunTime, 0u);
        EXPECT_STREQ(infos[i].defaultString, "");
    }
    EXPECT_STREQ(infos[6].description,
                 "Maximum shareability domain of interest, transactions outside of the domain "
                 "will pass through un-monitored (0-non-shared, 1-inner, 2-outer, 3-system)");

    ksnapi::SKIVParameterValue_t values[2] = {{1, I}, {5, B}};
    ASSERT_EQ(b.skiv->SKIVGetParameterValues(2, &n, values), ksnapi::SKIV_STATUS_OK);
    EXPECT_EQ(values[0].intValue, 16);
    EXPECT_EQ(values[1].intValue, 0);
    EXPECT_EQ(b.monitor->monitor().impl()->configuration().number_of_monitors, 16u);
}

TEST(ExclusiveMonitorDebug, CheckpointCarriesTheTableToAnotherMonitor) {
    Streams streams;
    {
        Bench source;
        ASSERT_TRUE(source.loadExclusive(1, 0x100));
        ASSERT_TRUE(source.loadExclusive(2, 0x204, /*nonSecure=*/true));
        ASSERT_NE(source.checkpoint(), nullptr);
        ASSERT_TRUE(source.checkpoint()->save(&streams));
    }
    ASSERT_EQ(streams.files.count("root"), 1u);
    EXPECT_NE(streams.files["root"].find("\"impl\""), std::string::npos);

    // A monitor of the same size takes the table over: the masters' pairs complete there, and
    // an entry it held before the restore is gone.
    {
        Bench target;
        ASSERT_TRUE(target.loadExclusive(3, 0x300));
        ASSERT_TRUE(target.checkpoint()->restore(&streams));
        pv::ExclusiveMonitor::Impl* impl = target.monitor->monitor().impl();
        EXPECT_EQ(impl->usedCount(), 2u);
        EXPECT_FALSE(target.storeExclusive(3, 0x300, 1));
        EXPECT_TRUE(target.storeExclusive(1, 0x100, 1));
        EXPECT_TRUE(target.storeExclusive(2, 0x204, 2, /*nonSecure=*/true));
    }

    // A table of one restores the first entry only; the run goes on.
    {
        Bench small(params({{"number_of_monitors", "1"}}));
        ASSERT_TRUE(small.checkpoint()->restore(&streams));
        pv::ExclusiveMonitor::Impl* impl = small.monitor->monitor().impl();
        EXPECT_TRUE(impl->isExclusive(0));
        EXPECT_EQ(impl->getMasterId(0), 1u);
    }

    // An eviction index outside the table is refused rather than used.
    std::string& root = streams.files["root"];
    const size_t at = root.find("\"next_evict_id\"");
    ASSERT_NE(at, std::string::npos);
    const size_t value = root.find_first_of("0123456789", at);
    root.replace(value, 1, "99");
    {
        Bench target;
        EXPECT_FALSE(target.checkpoint()->restore(&streams));
        EXPECT_EQ(target.monitor->monitor().impl()->nextEvictId(), 0u);
    }
}

// A monitor's access width in a checkpoint is 0 (no width) or a width in bytes, as a save
// writes it: any other value is damage, and the restore leaves the table as it was.
TEST(ExclusiveMonitorDebug, ARestoreRefusesAnAccessWidthNoSaveWrites) {
    Streams saved;
    {
        Bench source;
        ASSERT_TRUE(source.loadExclusive(1, 0x100));
        ASSERT_TRUE(source.checkpoint()->save(&saved));
    }
    const std::string width = "\"access_width\" : 4,";
    ASSERT_NE(saved.files["root"].find(width), std::string::npos) << saved.files["root"];
    struct Case {
        const char* value;
        bool restores;
    } const cases[] = {{"4", true},  {"0", true},      {"1", true},
                       {"16", true}, {"32768", true},  {"-1", false},
                       {"3", false}, {"65536", false}, {"-2147483648", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        Streams streams = saved;
        std::string& root = streams.files["root"];
        root.replace(root.find(width), width.size(),
                     std::string("\"access_width\" : ") + c.value + ",");
        Bench target;
        ASSERT_TRUE(target.loadExclusive(3, 0x300));
        EXPECT_EQ(target.checkpoint()->restore(&streams), c.restores);
        pv::ExclusiveMonitor::Impl* impl = target.monitor->monitor().impl();
        EXPECT_EQ(impl->getMasterId(0), c.restores ? 1u : 3u);
        EXPECT_TRUE(impl->isExclusive(0));
    }
}

TEST(ExclusiveMonitorDebug, FactoryDescribesTheComponentAndMakesIt) {
    pv::PVBusExclusiveMonitorFactory* factory = pv::PVBusExclusiveMonitor_GetFactory();
    ASSERT_EQ(factory->getTargetInfoCount(), 1u);
    const tq::TargetInfoEntry* entry = factory->getTargetInfo(0);
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->targetInfo->targetName, "PVBusExclusiveMonitor");
    EXPECT_STREQ(entry->targetInfo->version, "unreleased");
    EXPECT_STREQ(entry->targetInfo->description, "Global exclusive monitor");
    EXPECT_STREQ(entry->targetInfo->componentType, "Bus");
    ASSERT_EQ(entry->parameterCount, 9u);
    EXPECT_STREQ(entry->parameters[8].name, "clear_on_strex_address_mismatch");

    busbench::NullContext context;
    std::unique_ptr<tq::ComponentBase> made(
        factory->instantiate("top.excl", &context, params({{"number_of_monitors", "3"}})));
    factory->release();
    auto* monitor = dynamic_cast<PVBusExclusiveMonitor*>(made.get());
    ASSERT_NE(monitor, nullptr);
    EXPECT_EQ(monitor->registerCount(), 15u);
    EXPECT_NE(monitor->findPort("pvbus_s"), nullptr);
    EXPECT_NE(monitor->findPort("pvbus_m"), nullptr);
    EXPECT_NE(monitor->findPort("excl_cleared"), nullptr);
}

}  // namespace test_exclusive_debug

// The component description tables and the values read at start-up.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "framework/tq/plugin/StartupObjects.h"
#include "host/ProcessSingletonRegistry.h"

TEST(StartupObjects, ComponentTablesAnnounceTheirParameters) {
    const auto& tables = vov::componentMetadataTables();
    const char* const order[] = {
        "HostBridge", "SMSC_91C111",           "TelnetTerminal", "GUIPoll",   "PPUv0",
        "PDCM",       "PVBusExclusiveMonitor", "IDAU",           "MPAMCache", "PVBusLogger",
        "PVCache"};
    ASSERT_EQ(tables.size(), std::size(order));
    for (size_t i = 0; i < tables.size(); ++i) {
        const vov::ComponentMetadata& m = tables[i];
        SCOPED_TRACE(order[i]);
        EXPECT_STREQ(m.info.targetName, order[i]);
        EXPECT_EQ(m.info.id, 0u);
        EXPECT_STREQ(m.info.instanceName, "");
        // GUIPoll announces one for its two records.
        const size_t announced =
            std::strcmp(order[i], "GUIPoll") == 0 ? 2 : m.info.numberOfParameters;
        EXPECT_EQ(m.parameters.size(), announced);
        std::set<std::string> names;
        for (const auto& p : m.parameters) {
            EXPECT_TRUE(names.insert(p.name).second) << p.name;
            EXPECT_LT(std::strlen(p.description), sizeof p.description - 1)
                << p.name;  // nothing cut
        }
    }
    const vov::ComponentMetadata* smsc = vov::findComponentMetadata("SMSC_91C111");
    ASSERT_NE(smsc, nullptr);
    EXPECT_STREQ(smsc->info.version, "1.00");
    EXPECT_EQ(smsc->parameters[3].id,
              smsc->parameters[4].id);  // cache_size and not_lan911x share id 4
    EXPECT_STREQ(smsc->parameters[1].defaultString, vov::kDefaultSmscMacAddress);
    EXPECT_EQ(vov::findComponentMetadata("Nothing"), nullptr);

    const auto& cache = vov::findComponentMetadata("PVCache")->parameters;
    EXPECT_STREQ(cache[8].defaultString, "env");
    EXPECT_EQ(cache[7].defaultValue, 0xFFFFFFFFLL);
    EXPECT_EQ(cache[10].maxValue, -1);  // 2^64-1
    EXPECT_TRUE(cache[4].isRunTime);
    EXPECT_NE(std::strstr(cache[19].description, "attributes to use:-\n    0 -- use WriteThrough"),
              nullptr);
}

TEST(StartupObjects, PluginParameterLists) {
    const auto& server = vov::remoteSkivServerParameters();
    ASSERT_EQ(server.size(), 4u);
    EXPECT_STREQ(server[1].defaultString, "127.0.0.1");
    EXPECT_EQ(server[2].defaultValue, 31627);
    EXPECT_EQ(server[3].maxValue, 100);
    EXPECT_TRUE(vov::emptyPluginParameters().empty());
    ASSERT_EQ(vov::prefetchPluginParameters().size(), 3u);
    EXPECT_EQ(vov::prefetchPluginParameters()[2].defaultValue, 0xFFFF);
    ASSERT_EQ(vov::cpiPluginParameters().size(), 1u);
    EXPECT_STREQ(vov::cpiPluginParameters()[0].name, "cpi_file");
    EXPECT_STREQ(vov::kPortMapFileName, "hvdbg.db");
}

TEST(StartupObjects, CacheSwitchesAndHeldRecords) {
    EXPECT_EQ(vov::cacheVerbosityFor("0x2"), 2);
    EXPECT_EQ(vov::cacheVerbosityFor(nullptr), 0);
    EXPECT_EQ(vov::cacheVerbosityFor("010"), 8);
    const auto* snooper = static_cast<vov::WriteSnooperSingleton*>(
        lookupProcessSingleton(processSingletonKey<vov::WriteSnooperSingleton>(), false));
    ASSERT_NE(snooper, nullptr);  // registered before the test ran
    EXPECT_EQ(snooper->magic, 0x1caf6809fd6cd5c2ULL);
    EXPECT_EQ(snooper->pageMask, 0xfffffu);
}

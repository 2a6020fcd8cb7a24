// The monitor table on its own: exclusive loads and stores, plain stores, far atomics, eviction,
// reset, the checkpoint of the table and the GLOBAL_MONITOR events of each change.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/checkpoint/JSONSerialization.h"
#include "framework/pv/exclusive/ExclusiveMonitor.h"
#include "framework/tq/trace/ComponentTrace.h"
#include "host/SKIVRecords.h"
#include "tests/support/EventRecorder.h"

namespace test_exclusive_table {

using pv::ExclusiveMonitor;
using Impl = ExclusiveMonitor::Impl;

using Events = qntest::EventRecorder;

// {MASTER_ID, STATE, TRIGGER} of every event.
std::vector<std::vector<uint64_t>> summary(const Events& e) {
    return e.pick({"MASTER_ID", "STATE", "TRIGGER"});
}

struct Cleared : ExclusiveMonitor::ExternalInterface {
    void monitorCleared(uint32_t master, uint64_t granule, uint32_t, bool) override {
        calls.push_back({master, granule});
    }
    std::vector<std::pair<uint32_t, uint64_t>> calls;
};

struct Table {
    explicit Table(ExclusiveMonitor::Config c = {}) : impl(c, &cleared) {
        impl.globalMonitorTrace().ensureDescribed();
        impl.monitorTransactionTrace().ensureDescribed();
        events = std::make_unique<Events>(impl.globalMonitorTrace());
    }
    void load(uint32_t master, uint64_t address, int32_t width = 2, bool ns = false) {
        impl.exclusiveLoad(master, ns, address, width, address, 0);
    }
    Cleared cleared;
    Impl impl;
    std::unique_ptr<Events> events;
};

constexpr uint64_t kLoad = ExclusiveMonitor::ExclusiveLoad;

TEST(ExclusiveMonitorTable, StoreWithoutLoadFailsAndChangesNothing) {
    Table t;
    EXPECT_FALSE(t.impl.exclusiveStore(1, false, 0x100, 2));
    EXPECT_TRUE(t.events->records.empty());
    EXPECT_TRUE(t.cleared.calls.empty());
}

TEST(ExclusiveMonitorTable, LoadThenStoreSucceedsOnceAndIsTraced) {
    Table t;
    t.load(1, 0x1004);
    EXPECT_EQ(t.impl.usedCount(), 1u);
    EXPECT_TRUE(t.impl.exclusiveStore(1, false, 0x1004, 2));
    EXPECT_FALSE(t.impl.exclusiveStore(1, false, 0x1004, 2));
    EXPECT_EQ(t.impl.usedCount(), 0u);
    const std::vector<std::vector<uint64_t>> expected = {
        {1, 1, kLoad}, {1, 0, ExclusiveMonitor::ExclusiveStoreSuccess}};
    EXPECT_EQ(summary(*t.events), expected);
    EXPECT_EQ(t.events->value(0, "PADDR"), 0x1004u);
    EXPECT_EQ(t.events->value(0, "WIDTH"), 4u);
    EXPECT_EQ(t.events->value(0, "SIZE"), 1u);
    ASSERT_EQ(t.cleared.calls.size(), 1u);
}

TEST(ExclusiveMonitorTable, GranuleDecidesWhetherNearbyStoresMatch) {
    struct Case {
        uint32_t log2Granule;
        bool clearOnMismatch;
        bool storeAtOffset8;
        bool storeAtLoaded;
    } cases[] = {
        {4, true, true, false},   // same 16-byte granule: matches, then the entry is gone
        {0, true, false, false},  // 1-byte granule: mismatch clears the entry
        {0, false, false, true},  // mismatch keeps it: the store at the loaded address succeeds
    };
    for (const Case& c : cases) {
        ExclusiveMonitor::Config config;
        config.log2_granule_size = c.log2Granule;
        config.clear_on_strex_address_mismatch = c.clearOnMismatch;
        Table t(config);
        t.load(1, 0x104);
        EXPECT_EQ(t.impl.exclusiveStore(1, false, 0x108, 2), c.storeAtOffset8) << c.log2Granule;
        EXPECT_EQ(t.impl.exclusiveStore(1, false, 0x104, 2), c.storeAtLoaded) << c.log2Granule;
    }
}

TEST(ExclusiveMonitorTable, SuccessfulStoreClearsOtherMastersAtTheGranule) {
    Table t;
    t.load(1, 0x40);
    t.load(2, 0x40);
    EXPECT_TRUE(t.impl.exclusiveStore(1, false, 0x40, 2));
    EXPECT_FALSE(t.impl.exclusiveStore(2, false, 0x40, 2));
    const std::vector<std::vector<uint64_t>> expected = {
        {1, 1, kLoad},
        {2, 1, kLoad},
        {1, 0, ExclusiveMonitor::ExclusiveStoreSuccess},
        {2, 0, ExclusiveMonitor::ExclusiveStoreSuccessOther}};
    EXPECT_EQ(summary(*t.events), expected);
    EXPECT_EQ(t.impl.usedCount(), 0u);
}

TEST(ExclusiveMonitorTable, PlainStores) {
    struct Case {
        bool monitorOwn;
        uint32_t storer;
        uint64_t address;
        bool hit;
        bool cleared;
        uint64_t trigger;
    } cases[] = {
        {false, 2, 0x2010, true, true, ExclusiveMonitor::StoreOther},
        {false, 1, 0x2010, true, false, 0},
        {true, 1, 0x2010, true, true, ExclusiveMonitor::Store},
        {false, 2, 0x2020, true, false, 0},   // same page, other granule
        {false, 2, 0x3010, false, false, 0},  // other page
    };
    for (const Case& c : cases) {
        ExclusiveMonitor::Config config;
        config.monitor_non_excl_stores = c.monitorOwn;
        Table t(config);
        t.load(1, 0x2010);
        EXPECT_EQ(t.impl.snoopStore(c.storer, false, c.address, 2), c.hit) << c.address;
        EXPECT_EQ(t.impl.isExclusive(0), !c.cleared) << c.address;
        if (c.cleared) {
            ASSERT_EQ(t.events->records.size(), 2u);
            EXPECT_EQ(t.events->value(1, "TRIGGER"), c.trigger);
        }
    }
}

TEST(ExclusiveMonitorTable, SecurityStateAndWidthMatching) {
    {
        Table t;  // match_secure_state by default
        t.load(1, 0x80, 2, /*ns=*/false);
        EXPECT_FALSE(t.impl.snoopStore(2, true, 0x80, 2));
        EXPECT_TRUE(t.impl.isExclusive(0));
        EXPECT_FALSE(t.impl.exclusiveStore(1, true, 0x80, 2));
    }
    {
        ExclusiveMonitor::Config config;
        config.match_secure_state = false;
        Table t(config);
        t.load(1, 0x80, 2, false);
        EXPECT_TRUE(t.impl.exclusiveStore(1, true, 0x80, 2));
    }
    {
        ExclusiveMonitor::Config config;
        config.match_access_width = true;
        Table t(config);
        t.load(1, 0x80, 2);
        EXPECT_FALSE(t.impl.exclusiveStore(1, false, 0x80, 3));
    }
}

TEST(ExclusiveMonitorTable, FullTableEvictsInRotation) {
    Table t;
    for (uint32_t m = 0; m < 8; ++m) t.load(m, 0x100 * m);
    t.events->records.clear();
    t.load(8, 0x900);
    const std::vector<std::vector<uint64_t>> expected = {{0, 0, ExclusiveMonitor::Evicted},
                                                         {8, 1, kLoad}};
    EXPECT_EQ(summary(*t.events), expected);
    EXPECT_EQ(t.impl.getMasterId(0), 8u);
    t.load(9, 0xA00);
    EXPECT_EQ(t.impl.getMasterId(1), 9u);
    EXPECT_FALSE(t.impl.exclusiveStore(0, false, 0, 2));
}

TEST(ExclusiveMonitorTable, SecondLoadMovesTheMastersEntry) {
    Table t;
    t.load(1, 0x10);
    t.load(1, 0x20);
    EXPECT_EQ(t.impl.usedCount(), 1u);
    EXPECT_TRUE(t.cleared.calls.empty());
    EXPECT_FALSE(t.impl.exclusiveStore(1, false, 0x10, 2));
}

TEST(ExclusiveMonitorTable, FarAtomics) {
    struct Case {
        bool clearsOwn;
        bool matchWidth;
        int32_t width;
        bool ownCleared;
        bool otherCleared;
    } cases[] = {
        {true, false, 2, true, true},
        {false, false, 2, false, true},
        {true, true, -1, false, false},
    };
    for (const Case& c : cases) {
        ExclusiveMonitor::Config config;
        config.farAtomicClearsOwn = c.clearsOwn;
        config.match_access_width = c.matchWidth;
        Table t(config);
        t.load(1, 0x30);
        t.load(2, 0x30);
        t.impl.clearForFarAtomic(2, 0x30, false, c.width);
        EXPECT_EQ(!t.impl.isExclusive(0), c.otherCleared);
        EXPECT_EQ(!t.impl.isExclusive(1), c.ownCleared);
    }
}

TEST(ExclusiveMonitorTable, ResetClearsEveryEntryOnce) {
    Table t;
    t.impl.resetMonitors();
    EXPECT_TRUE(t.cleared.calls.empty());
    t.load(1, 0x10);
    t.load(2, 0x20);
    t.load(3, 0x30);
    t.impl.resetMonitors();
    EXPECT_EQ(t.cleared.calls.size(), 3u);
    EXPECT_EQ(t.impl.usedCount(), 0u);
    EXPECT_EQ(t.events->value(5, "TRIGGER"), uint64_t(ExclusiveMonitor::Reset));
}

TEST(ExclusiveMonitorTable, UsedCountShrinksPastOpenEntries) {
    Table t;
    t.load(1, 0x10);
    t.load(2, 0x20);
    t.load(3, 0x30);
    t.impl.snoopStore(9, false, 0x20, 2);  // entry 1 open
    EXPECT_EQ(t.impl.usedCount(), 3u);
    t.impl.snoopStore(9, false, 0x30, 2);  // entry 2 open: count drops past entry 1
    EXPECT_EQ(t.impl.usedCount(), 1u);
}

TEST(ExclusiveMonitorTable, SizeShowsTheGranule) {
    for (auto [log2, size] : {std::pair<uint32_t, uint64_t>{0, 1}, {11, 2048}}) {
        ExclusiveMonitor::Config config;
        config.log2_granule_size = log2;
        Table t(config);
        t.load(1, 0x800);
        EXPECT_EQ(t.events->value(0, "SIZE"), size);
    }
}

TEST(ExclusiveMonitorTable, OutOfRangeConfigurationIsRefused) {
    Cleared cleared;
    ExclusiveMonitor::Config configs[3];
    configs[0].number_of_monitors = 0;
    configs[1].log2_granule_size = 12;
    configs[2].shareability_domain = 4;
    for (const auto& c : configs) EXPECT_THROW(Impl(c, &cleared), std::invalid_argument);
}

TEST(ExclusiveMonitorTable, CheckpointRoundTripAndSmallerTable) {
    Table source;
    source.load(1, 0x10, 3);
    source.load(2, 0x20, 2, true);
    for (uint32_t m = 3; m < 10; ++m) source.load(m, 0x100 * m);  // the ninth evicts entry 0
    const Impl::SavedTable saved = source.impl.save();
    EXPECT_EQ(saved.next_evict_id, 1u);
    ASSERT_EQ(saved.monitors.size(), 8u);
    EXPECT_EQ(saved.monitors[2].access_width, 4);

    ExclusiveMonitor::Config four;
    four.number_of_monitors = 4;
    Table target(four);
    target.load(7, 0x7000);  // an entry from before the restore
    const Impl::SavedTable small = [&] {
        Impl::SavedTable s = saved;
        s.next_evict_id = 1;
        return s;
    }();
    EXPECT_EQ(target.impl.restore(small),
              "Warning: Monitor configured for 4 monitors, but 8 found in checkpoint. Restoring "
              "first 4 monitors.");
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_TRUE(target.impl.isExclusive(i));
        EXPECT_EQ(target.impl.getMasterId(i), saved.monitors[i].master_id);
        EXPECT_EQ(target.impl.getAddress(i), saved.monitors[i].address);
    }
    EXPECT_EQ(target.impl.nextEvictId(), 1u);
}

TEST(ExclusiveMonitorTable, RestoreDropsStaleEntriesAndChecksTheEvictionIndex) {
    Table t;
    t.load(5, 0x500);
    Impl::SavedTable saved;  // all open
    saved.monitors.resize(8);
    EXPECT_EQ(t.impl.restore(saved), "");
    EXPECT_FALSE(t.impl.isExclusive(0));
    EXPECT_EQ(t.impl.usedCount(), 0u);
    EXPECT_FALSE(t.impl.exclusiveStore(5, false, 0x500, 2));

    saved.next_evict_id = 8;
    EXPECT_THROW(t.impl.restore(saved), std::runtime_error);
}

}  // namespace test_exclusive_table

namespace test_exclusive_table {

struct Reports : cp::SerializationInterface::Callback {
    void report(const char* message) override { messages.push_back(message); }
    std::vector<std::string> messages;
};

TEST(ExclusiveMonitorTable, CheckpointThroughTheStreamWarnsOnASmallerTable) {
    Table source;
    source.load(1, 0x10, 3);
    source.load(2, 0x20, 2, true);
    Reports reports;
    cp::JSONWriteSerialization writer(&reports);
    source.impl.serialize("impl", writer);

    ExclusiveMonitor::Config one;
    one.number_of_monitors = 1;
    Table target(one);
    cp::JSONReadSerialization reader(&reports, writer.root());
    target.impl.serialize("impl", reader);
    ASSERT_EQ(reports.messages.size(), 1u);
    EXPECT_EQ(reports.messages[0],
              "Warning: Monitor configured for 1 monitors, but 8 found in checkpoint. Restoring "
              "first 1 monitors.");
    EXPECT_TRUE(target.impl.isExclusive(0));
    EXPECT_EQ(target.impl.getAddress(0), 0x10u);
    EXPECT_TRUE(target.impl.exclusiveStore(1, false, 0x10, 3));  // the width came back too
}

}  // namespace test_exclusive_table

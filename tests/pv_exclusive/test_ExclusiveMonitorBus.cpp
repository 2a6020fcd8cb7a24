// The exclusive monitor component on the bus bench, between the decoder and ram0, with two
// masters on real channels: the trace sequences of exclusive pairs, plain stores of the other
// master, the revocation of direct write access when a granule becomes monitored, the
// excl_cleared pulses, the registers, the disabled component, far atomics and zero-beat exclusive
// loads, and a monitor that goes before the masters whose channels run through it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "framework/pv/bus/FarAtomic.h"
#include "framework/pv/exclusive/PVBusExclusiveMonitor.h"
#include "host/SKIVRecords.h"
#include "tests/bus_bench/BusBench.h"
#include "tests/support/EventRecorder.h"

namespace test_exclusive_bus {

using pv::ExclusiveMonitor;

using Events = qntest::EventRecorder;

struct Line {
    void set(tq::Signal::State s) { levels.push_back(s); }
    std::vector<tq::Signal::State> levels;
};

constexpr uint64_t kA = 1, kB = 2;
constexpr uint64_t LDREX = 0, STREX = 1, STORE = 2;
constexpr uint64_t OK = 0, EXOKAY = 1;
constexpr uint64_t kLoad = ExclusiveMonitor::ExclusiveLoad;

tq::Params params(std::initializer_list<std::pair<const char*, const char*>> entries) {
    tq::Params p;
    for (const auto& [name, value] : entries) p[name] = value;
    return p;
}

// The bench with the monitor, two generators (masters 1 and 2) and the two trace sources.
struct MonitorBench {
    static busbench::BusBench::Options options(tq::Params params) {
        busbench::BusBench::Options o;
        o.exclusiveMonitor = true;
        o.monitorParams = std::move(params);
        return o;
    }
    explicit MonitorBench(tq::Params params = {}) : bench(options(std::move(params))) {
        a = bench.generator;
        a->setMasterId(kA);
        b = bench.master->control().createTransactionGenerator();
        b->setMasterId(kB);
        impl = bench.monitor->monitor().impl();
        global = std::make_unique<Events>(impl->globalMonitorTrace());
        transactions = std::make_unique<Events>(impl->monitorTransactionTrace());
        cleared.setValue.bindMember<&Line::set>(&line);
        EXPECT_TRUE(bench.monitor->exclClearedPort().connectTo(&cleared));
    }
    ~MonitorBench() {
        global.reset();
        transactions.reset();
        delete b;
    }
    bool loadExclusive(pv::TransactionGenerator* g, uint64_t address, uint32_t* value) {
        g->setExclusive(true);
        const bool ok = g->read32(address, value);
        g->setExclusive(false);
        return ok;
    }
    bool storeExclusive(pv::TransactionGenerator* g, uint64_t address, uint32_t value) {
        g->setExclusive(true);
        const bool ok = g->write32(address, value);
        g->setExclusive(false);
        return ok;
    }
    // A far atomic as the framework sends one: a request without beats whose user payload carries
    // the operation. True when a target took it.
    bool farAtomic(uint32_t master, uint64_t address, uint32_t value, unsigned bytes,
                   bool asWrite = false) {
        uint8_t operand[16] = {};
        std::memcpy(operand, &value, sizeof value);
        pv::FarAtomicRequest atomic;
        atomic.init(far_atomic::atomic_add, false, false, operand, bytes);
        pv::UserPayloadBase payload;
        payload.pointer = reinterpret_cast<uintptr_t>(&atomic);
        payload.kind = 2;
        pv::TransactionAttributes attributes;
        attributes.masterId = master;
        attributes.userFlags = uint64_t(pv::TransactionAttributes::KIND_FAR_ATOMIC)
                               << pv::TransactionAttributes::KIND_SHIFT;
        pv::RequestHead head;
        pv::DirectAccessInfo info;
        a->getDirectAccess(!asWrite, &attributes, &head, address, &info, &payload);
        return atomic.service_found && atomic.getResponse() == pv::Tx_Result::OK;
    }
    uint32_t memory(uint64_t address) {
        uint32_t v = 0;
        EXPECT_TRUE(a->read32(address, &v, /*debug=*/true));
        return v;
    }

    busbench::BusBench bench;
    pv::TransactionGenerator* a;
    pv::TransactionGenerator* b;
    ExclusiveMonitor::Impl* impl;
    std::unique_ptr<Events> global, transactions;
    Line line;
    tq::Signal cleared;
};

TEST(ExclusiveMonitorBus, StoreExclusiveWithoutLoadFailsAndLeavesMemory) {
    MonitorBench m;
    m.a->write32(0x100, 0x11111111);
    EXPECT_FALSE(m.storeExclusive(m.a, 0x100, 0x22222222));
    EXPECT_EQ(m.memory(0x100), 0x11111111u);
    EXPECT_TRUE(m.global->records.empty());
    const std::vector<std::vector<uint64_t>> expected = {{STREX, kA, 0x100, OK}};
    EXPECT_EQ(m.transactions->pick({"TYPE", "MASTER_ID", "PADDR", "RESPONSE"}), expected);
}

TEST(ExclusiveMonitorBus, ExclusivePairSucceedsAndIsTraced) {
    MonitorBench m;
    m.a->write32(0x200, 5);
    uint32_t v = 0;
    ASSERT_TRUE(m.loadExclusive(m.a, 0x200, &v));
    EXPECT_EQ(v, 5u);
    ASSERT_TRUE(m.storeExclusive(m.a, 0x200, 6));
    EXPECT_EQ(m.memory(0x200), 6u);
    const std::vector<std::vector<uint64_t>> global = {
        {kA, 1, 0x200, kLoad}, {kA, 0, 0x200, ExclusiveMonitor::ExclusiveStoreSuccess}};
    EXPECT_EQ(m.global->pick({"MASTER_ID", "STATE", "PADDR", "TRIGGER"}), global);
    const std::vector<std::vector<uint64_t>> tx = {{LDREX, kA, 0x200, 4, 5, EXOKAY},
                                                   {STREX, kA, 0x200, 4, 6, EXOKAY}};
    EXPECT_EQ(m.transactions->pick({"TYPE", "MASTER_ID", "PADDR", "WIDTH", "DATA", "RESPONSE"}),
              tx);
    EXPECT_EQ(m.line.levels.size(), 2u);  // one pulse for the cleared entry

    // Plain accesses afterwards are not taken for exclusive ones.
    ASSERT_TRUE(m.loadExclusive(m.a, 0x200, &v));
    EXPECT_TRUE(m.a->read32(0x200, &v));
    EXPECT_TRUE(m.a->write32(0x200, 7));
    EXPECT_EQ(m.impl->usedCount(), 1u);
    ASSERT_EQ(m.transactions->records.size(), 4u);  // the second LDREX and the plain STORE
    EXPECT_EQ(m.transactions->value(3, "TYPE"), STORE);
}

TEST(ExclusiveMonitorBus, OtherMastersStoreClearsTheMonitorAndPulses) {
    MonitorBench m;
    uint32_t v = 0;
    ASSERT_TRUE(m.loadExclusive(m.a, 0x300, &v));
    auto* mon = m.bench.monitor.get();
    EXPECT_EQ(mon->readRegister(0), kA);
    EXPECT_EQ(mon->readRegister(1), 1u);
    EXPECT_EQ(mon->readRegister(2), 0x300u);
    EXPECT_EQ(mon->readRegister(3), 0u);
    EXPECT_TRUE(m.line.levels.empty());

    m.a->write32(0x300, 1);  // A's own plain store keeps the monitor
    EXPECT_EQ(mon->readRegister(1), 1u);
    m.b->write32(0x304, 2);  // same page, other granule: traced, nothing cleared
    EXPECT_EQ(mon->readRegister(1), 1u);
    m.b->write32(0x300, 3);
    EXPECT_EQ(mon->readRegister(1), 0u);
    EXPECT_EQ(m.line.levels, (std::vector<tq::Signal::State>{tq::Signal::Set, tq::Signal::Clear}));
    EXPECT_FALSE(m.storeExclusive(m.a, 0x300, 4));
    EXPECT_EQ(m.memory(0x300), 3u);

    const std::vector<std::vector<uint64_t>> global = {{kA, 1, kLoad},
                                                       {kA, 0, ExclusiveMonitor::StoreOther}};
    EXPECT_EQ(m.global->pick({"MASTER_ID", "STATE", "TRIGGER"}), global);
    const std::vector<std::vector<uint64_t>> tx = {{LDREX, kA, 0x300},
                                                   {STORE, kA, 0x300},
                                                   {STORE, kB, 0x304},
                                                   {STORE, kB, 0x300},
                                                   {STREX, kA, 0x300}};
    EXPECT_EQ(m.transactions->pick({"TYPE", "MASTER_ID", "PADDR"}), tx);
    // No entry is Exclusive now: plain stores are no longer traced.
    m.b->write32(0x300, 5);
    EXPECT_EQ(m.transactions->records.size(), tx.size());
}

TEST(ExclusiveMonitorBus, MonitoringAGranuleRevokesOtherMastersDirectWrites) {
    MonitorBench m;
    busbench::MasterLog log;
    m.b->setObserver(&log);
    // B holds direct write access to the page, granted while nothing on it was monitored.
    m.b->write32(0x1400, 1);
    pv::RequestHead head;
    pv::DirectAccessInfo info;
    ASSERT_TRUE(m.b->getDirectAccess(false, nullptr, &head, 0x1400, &info));
    ASSERT_NE(info.pointer, nullptr);
    const size_t before = log.invalidated.size();

    uint32_t v = 0;
    ASSERT_TRUE(m.loadExclusive(m.a, 0x1400, &v));
    EXPECT_EQ(v, 1u);
    // B is told to drop its direct access over the granule...
    ASSERT_EQ(log.invalidated.size(), before + 1);
    EXPECT_EQ(log.invalidated.back(), busbench::Range(0x1400, 0x1400));
    // ...so its next store comes through the monitor and breaks A's reservation.
    m.b->write32(0x1400, 7);
    EXPECT_FALSE(m.storeExclusive(m.a, 0x1400, 8));
    EXPECT_EQ(m.memory(0x1400), 7u);
    const std::vector<std::vector<uint64_t>> global = {{kA, kLoad},
                                                       {kA, ExclusiveMonitor::StoreOther}};
    EXPECT_EQ(m.global->pick({"MASTER_ID", "TRIGGER"}), global);
    m.b->setObserver(nullptr);
}

TEST(ExclusiveMonitorBus, OwnWriteChannelsSurviveUnlessOwnStoresAreMonitored) {
    for (const char* own : {"false", "true"}) {
        MonitorBench m(params({{"monitor_non_excl_stores", own}}));
        busbench::MasterLog log;
        m.a->setObserver(&log);
        m.a->write32(0x2400, 1);
        pv::RequestHead head;
        pv::DirectAccessInfo info;
        ASSERT_TRUE(m.a->getDirectAccess(false, nullptr, &head, 0x2400, &info));
        const size_t before = log.invalidated.size();
        uint32_t v = 0;
        ASSERT_TRUE(m.loadExclusive(m.a, 0x2400, &v));
        EXPECT_EQ(log.invalidated.size() - before, std::string(own) == "true" ? 1u : 0u) << own;
        m.a->setObserver(nullptr);
    }
}

TEST(ExclusiveMonitorBus, ResetClearsEveryEntryWithAPulseEach) {
    MonitorBench m;
    uint32_t v;
    pv::TransactionGenerator* c = m.bench.master->control().createTransactionGenerator();
    c->setMasterId(3);
    ASSERT_TRUE(m.loadExclusive(m.a, 0x10, &v));
    ASSERT_TRUE(m.loadExclusive(m.b, 0x20, &v));
    ASSERT_TRUE(m.loadExclusive(c, 0x30, &v));
    m.bench.monitor->reset(0);
    EXPECT_EQ(m.line.levels.size(), 6u);
    EXPECT_EQ(m.impl->usedCount(), 0u);
    delete c;
}

TEST(ExclusiveMonitorBus, DisabledComponentOnlyPassesAccessesOn) {
    MonitorBench m(params({{"enable_component", "false"}}));
    uint32_t v = 0;
    m.a->write32(0x500, 9);
    // The memory sees the exclusive attribute and answers it as an unmonitored exclusive.
    EXPECT_FALSE(m.loadExclusive(m.a, 0x500, &v));
    m.b->write32(0x500, 10);
    m.bench.monitor->reset(0);
    EXPECT_TRUE(m.global->records.empty());
    EXPECT_TRUE(m.transactions->records.empty());
    EXPECT_TRUE(m.line.levels.empty());
    EXPECT_EQ(m.memory(0x500), 10u);
}

TEST(ExclusiveMonitorBus, DebugAccessesAndWideShareabilityAreNotMonitored) {
    MonitorBench m(params({{"shareability_domain", "1"}}));
    uint32_t v = 0;
    m.a->read32(0x600, &v, /*debug=*/true);
    pv::TransactionAttributes outer;
    outer.masterId = kA;
    outer.flags = pv::TransactionAttributes::OUTER_SHAREABLE
                  << pv::TransactionAttributes::SHAREABILITY_SHIFT;
    m.a->setAttributes(outer);
    // Outside the domain the exclusive attribute reaches the memory, which refuses it.
    EXPECT_FALSE(m.loadExclusive(m.a, 0x600, &v));
    EXPECT_TRUE(m.global->records.empty());
    EXPECT_TRUE(m.transactions->records.empty());
}

TEST(ExclusiveMonitorBus, RegistersShowTheGranuleExtent) {
    for (auto [log2, extent] :
         {std::pair<const char*, uint64_t>{"0", 1}, {"10", 1024}, {"11", 2048}}) {
        MonitorBench m(params({{"log2_granule_size", log2}, {"number_of_monitors", "2"}}));
        auto* mon = m.bench.monitor.get();
        EXPECT_EQ(mon->registerCount(), 10u);
        EXPECT_EQ(mon->registerGroupName(1), "GLOBAL_MONITOR_1");
        EXPECT_EQ(mon->readRegister(4), extent);
        EXPECT_EQ(mon->readRegister(9), extent);
    }
    EXPECT_EQ(pv::PVBusExclusiveMonitor::kRegisters[4].bits, 12u);
}

TEST(ExclusiveMonitorBus, OutOfRangeParametersAreRefused) {
    const std::pair<const char*, const char*> bad[] = {
        {"number_of_monitors", "0"}, {"log2_granule_size", "12"}, {"shareability_domain", "4"}};
    for (const auto& [name, value] : bad) {
        tq::Params p;
        p[name] = value;
        EXPECT_THROW(pv::PVBusExclusiveMonitor("top.m", nullptr, p), std::invalid_argument) << name;
    }
}

TEST(ExclusiveMonitorBus, FarAtomicsClearMonitorsAtTheirGranule) {
    struct Case {
        const char* name;
        tq::Params params;
        unsigned bytes;
        bool asWrite;
        std::vector<std::vector<uint64_t>> cleared;  // MASTER_ID, TRIGGER of the Open events
    };
    constexpr uint64_t kFar = ExclusiveMonitor::FarAtomic;
    const Case cases[] = {
        // B's atomic clears A's entry and, by default, B's own.
        {"other and own", {}, 4, false, {{kA, kFar}, {kB, kFar}}},
        // Issued as a write request it is not monitored at all.
        {"as a write", {}, 4, true, {}},
        // With width matching the 4-byte loads match a 4-byte atomic only.
        {"same width",
         params({{"match_access_width", "true"}}),
         4,
         false,
         {{kA, kFar}, {kB, kFar}}},
        {"other width", params({{"match_access_width", "true"}}), 8, false, {}},
        // A size outside 1, 2, 4, 8, 16 has no width and never matches one.
        {"no width", params({{"match_access_width", "true"}}), 3, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MonitorBench m(c.params);
        pv::slave_config_t config;
        config.far_atomic_support = true;
        m.bench.ram0->configure(&config);
        m.a->write32(0x700, 10);
        uint32_t v = 0;
        ASSERT_TRUE(m.loadExclusive(m.a, 0x700, &v));
        ASSERT_TRUE(m.loadExclusive(m.b, 0x700, &v));
        m.global->records.clear();
        m.transactions->records.clear();

        const bool done = m.farAtomic(kB, 0x700, 5, c.bytes, c.asWrite);
        std::vector<std::vector<uint64_t>> opened;
        for (const auto& e : m.global->pick({"MASTER_ID", "STATE", "TRIGGER"}))
            if (e[1] == 0) opened.push_back({e[0], e[2]});
        EXPECT_EQ(opened, c.cleared);
        if (c.asWrite) {
            EXPECT_TRUE(m.transactions->records.empty());
            continue;
        }
        // Traced as a load, also when it clears nothing.
        ASSERT_EQ(m.transactions->records.size(), 1u);
        EXPECT_EQ(m.transactions->value(0, "TYPE"), LDREX);
        EXPECT_EQ(m.transactions->value(0, "MASTER_ID"), kB);
        EXPECT_EQ(m.transactions->value(0, "PADDR"), 0x700u);
        // The atomic itself reached the memory.
        if (c.bytes == 4) {
            EXPECT_TRUE(done);
            EXPECT_EQ(m.memory(0x700), 15u);
        }
    }
}

TEST(ExclusiveMonitorBus, ZeroBeatExclusiveLoadIsRefusedAndChangesNothing) {
    MonitorBench m;
    m.a->write32(0x800, 3);
    pv::TransactionAttributes exclusive;
    exclusive.masterId = kA;
    exclusive.flags = pv::TransactionAttributes::EXCLUSIVE;
    pv::RequestHead head;
    pv::DirectAccessInfo info;
    // A master asking only for a channel under an exclusive attribute gets none.
    EXPECT_FALSE(m.a->getDirectAccess(true, &exclusive, &head, 0x800, &info));
    EXPECT_EQ(info.pointer, nullptr);
    EXPECT_EQ(m.impl->usedCount(), 0u);
    EXPECT_TRUE(m.global->records.empty());
    EXPECT_TRUE(m.transactions->records.empty());
    // No entry was made: an exclusive store fails and leaves memory as it was.
    EXPECT_FALSE(m.storeExclusive(m.a, 0x800, 4));
    EXPECT_EQ(m.memory(0x800), 3u);
}

// The monitor on the bench's own mapper, as a component that owns an Impl would put it, so that
// it can go while the master keeps its channels.
TEST(ExclusiveMonitorBus, MonitorGoneBeforeItsMastersLeavesNoPathThroughIt) {
    busbench::BusBench bench;
    auto impl = std::make_unique<ExclusiveMonitor::Impl>(ExclusiveMonitor::Config{}, nullptr);
    bench.remapHook = [&](pv::RemapRequest& r) {
        r.bothDirections = 0;
        r.addressIndependent = 1;
        return impl->remap(r);
    };
    pv::TransactionGenerator* a = bench.generator;
    a->setMasterId(kA);
    busbench::MasterLog log;
    a->setObserver(&log);

    // A write channel through the plain-store node, a read channel through the exclusive one.
    a->write32(0x1100, 1);
    ASSERT_TRUE(a->write32(0x1104, 2));
    a->setExclusive(true);
    uint32_t v = 0;
    ASSERT_TRUE(a->read32(0x1200, &v));
    a->setExclusive(false);
    ExclusiveMonitor::Impl::Snooper* snooper = impl->findSnooper({uint32_t(kA), false});
    ASSERT_NE(snooper, nullptr);
    ASSERT_GT(snooper->trackedChannels(), 0u);
    ASSERT_GT(snooper->guardedChannels(), 0u);
    const size_t before = log.invalidated.size();

    bench.remapHook = nullptr;
    impl.reset();
    EXPECT_GT(log.invalidated.size(), before);  // the master was told

    // The same accesses again find new channels straight to the memory.
    EXPECT_TRUE(a->write32(0x1104, 3));
    EXPECT_EQ(bench.read32(0x1104), 3u);
    a->setExclusive(true);
    // Nothing monitors now: the memory itself refuses the exclusive load.
    EXPECT_FALSE(a->read32(0x1200, &v));
    a->setExclusive(false);
    a->setObserver(nullptr);
}

}  // namespace test_exclusive_bus

namespace test_exclusive_directions {

// A plain write's route passes the snooper, which hears every write of the channel: a grant
// made over it may serve reads too. Every other route serves its own direction only (a write
// through a read channel's grant would pass no snooper, and exclusives are the monitor's).
TEST(ExclusiveMonitorBus, OnlyAPlainWritesRouteHoldsForBothDirections) {
    struct Case {
        bool exclusive;
        bool isRead;
        bool both;
    };
    const Case cases[] = {
        {false, false, true}, {false, true, false}, {true, false, false}, {true, true, false}};
    pv::ExclusiveMonitor::Impl impl(pv::ExclusiveMonitor::Config{}, nullptr);
    for (const Case& c : cases) {
        pv::TransactionAttributes a;
        a.masterId = 3;
        if (c.exclusive) a.flags |= pv::TransactionAttributes::EXCLUSIVE;
        busbench::BareRemapRequest request(0x1000, c.isRead, a);
        impl.remap(request);
        EXPECT_EQ(request.bothDirections != 0, c.both)
            << "exclusive " << c.exclusive << " read " << c.isRead;
    }
}

}  // namespace test_exclusive_directions

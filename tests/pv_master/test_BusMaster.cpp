// The bus master and its transaction generator on the shared bench: accesses over the mapper
// and the decoder into two memories, the channel caches, direct access, bus map changes, resets
// and the master's bus-graph notifications.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/bus_bench/BusBench.h"

namespace test_bus_master {

using busbench::BusBench;
using busbench::MasterLog;
using busbench::Range;
using pv::Tx_Result;
using ReadMap = pv::ChannelAddressMap<pv::AccessRead>;
using ReadChannel = pv::Channel<pv::AccessRead>;

pv::TransactionGeneratorImpl* impl(pv::TransactionGenerator* g) {
    return static_cast<pv::TransactionGeneratorImpl*>(g);
}

// The read map of the attribute set a new generator uses (created when absent).
ReadMap& defaultReadMap(BusBench& b) {
    return b.master->channels().readCache.channelMapFor(pv::TransactionAttributes{});
}

TEST(BusMaster, PortsFactoryAndNewGenerator) {
    BusBench b;
    EXPECT_EQ(b.master->findPort("control"), &b.master->control());
    EXPECT_EQ(b.master->findPort("reset"), &b.master->resetPort());
    EXPECT_EQ(b.master->findPort("pvbus_m"), &b.master->pvbus_m());
    EXPECT_EQ(b.master->control().getProtocolID(), "ZYL::pv.PVTransactionMaster");
    EXPECT_EQ(b.master->node().kind(), pv::BusNode::KIND_MASTER);
    EXPECT_TRUE(b.master->node().isInitiator());
    ASSERT_NE(b.master->traceStub(), nullptr);

    auto* g = impl(b.generator);
    EXPECT_EQ(g->attributes().masterId, 0xFFFFFFFFu);
    EXPECT_EQ(g->attributes().flags, 0u);
    EXPECT_EQ(g->readChannel().channel(), nullptr);
    EXPECT_EQ(g->writeChannel().channel(), nullptr);
    ASSERT_EQ(b.master->generators().size(), 1u);
    EXPECT_EQ(b.master->generators()[0], b.generator);
}

TEST(BusMaster, ReadsAndWritesBothMemoriesThroughMapperAndDecoder) {
    BusBench b;
    b.write32(0x100, 0x11223344);
    b.write32(BusBench::kRam1Base + 0x200, 0xA5A55A5A);
    EXPECT_EQ(b.read32(0x100), 0x11223344u);
    EXPECT_EQ(b.read32(BusBench::kRam1Base + 0x200), 0xA5A55A5Au);
    uint32_t inRam1 = 0;
    std::memcpy(&inRam1, b.ram1->getReadStorage(0x200, nullptr), 4);
    EXPECT_EQ(inRam1, 0xA5A55A5Au);

    // Nothing is mapped there: the decoder aborts and the value is left alone.
    uint32_t untouched = 77;
    EXPECT_FALSE(b.generator->read32(0x20000000, &untouched));
    EXPECT_EQ(untouched, 77u);
}

TEST(BusMaster, StoredChannelServesThePageWithoutTheInterconnect) {
    BusBench b;
    b.write32(0x1010, 5);  // makes the page
    auto* g = impl(b.generator);
    EXPECT_EQ(b.read32(0x1010), 5u);
    ReadChannel* remembered = g->readChannel().channel();
    ASSERT_NE(remembered, nullptr);
    EXPECT_EQ(remembered->range, Range(0x1000, 0x1FFF));
    ReadMap& map = defaultReadMap(b);
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map.find(0x1010), remembered);

    // Later reads of the page go straight down the remembered channel: neither the
    // interconnect nor the master's cache is asked again.
    const auto& readCache = b.master->channels().readCache;
    const uint64_t lookups = readCache.lookups();
    const uint32_t remaps = b.remaps;
    for (uint64_t a = 0x1000; a < 0x2000; a += 0x100) b.read32(a);
    EXPECT_EQ(b.remaps, remaps);
    EXPECT_EQ(readCache.lookups(), lookups);
    EXPECT_EQ(g->readChannel().channel(), remembered);
    EXPECT_EQ(map.size(), 1u);
    const uint64_t writeLookups = b.master->channels().writeCache.lookups();
    b.write32(0x1014, 6);
    EXPECT_EQ(b.master->channels().writeCache.lookups(), writeLookups);

    // Another page: a new channel, cached beside the first; going back finds the first again.
    b.read32(0x3000);
    EXPECT_EQ(map.size(), 2u);
    const uint32_t remapsAfterSecond = b.remaps;
    b.read32(0x1020);
    EXPECT_EQ(g->readChannel().channel(), remembered);
    EXPECT_EQ(b.remaps, remapsAfterSecond);
    EXPECT_EQ(readCache.lookups(), lookups + 2);  // the new page, and the way back
}

TEST(BusMaster, AttributeChangesSwitchStoredChannels) {
    BusBench b;
    auto* g = impl(b.generator);
    b.read32(0x1000);
    ReadChannel* normal = g->readChannel().channel();
    ASSERT_NE(normal, nullptr);

    // A debug read uses channels of its own attribute set; the normal one stays cached.
    uint32_t v = 0;
    EXPECT_TRUE(b.generator->read32(0x1000, &v, true));
    EXPECT_TRUE(g->attributes().isDebug());
    EXPECT_NE(g->readChannel().channel(), normal);
    EXPECT_EQ(b.master->channels().readCache.maps().size(), 2u);
    b.read32(0x1004);
    EXPECT_EQ(g->readChannel().channel(), normal);

    // The same flag twice forgets the stored channel only the first time.
    b.generator->setPrivileged(true);
    EXPECT_EQ(g->readChannel().channel(), nullptr);
    b.read32(0x1000);
    ReadChannel* privileged = g->readChannel().channel();
    ASSERT_NE(privileged, nullptr);
    b.generator->setPrivileged(true);
    EXPECT_EQ(g->readChannel().channel(), privileged);

    b.generator->setUserFlags(0x12345678);
    EXPECT_EQ(b.generator->getUserFlags(), 0x12345678u);
    pv::TransactionAttributes far = g->attributes();
    far.userFlags |= uint64_t(pv::TransactionAttributes::KIND_FAR_ATOMIC) << 32;
    b.generator->setAttributes(far);
    b.generator->setUserFlags(0x1);
    EXPECT_EQ(g->attributes().kind(), pv::TransactionAttributes::KIND_FAR_ATOMIC);
    EXPECT_EQ(g->attributes().userFlags & 0xFFFFFFFFu, 1u);
}

TEST(BusMaster, BurstsAndMetadataEdges) {
    BusBench b;
    uint32_t out[4] = {1, 2, 3, 4};
    uint8_t responses[4] = {};
    EXPECT_TRUE(b.generator->writeBurst(0x2000, out, 2, 4, false, responses));
    for (uint8_t r : responses) EXPECT_EQ(r, uint8_t(Tx_Result::OK));
    uint32_t in[4] = {};
    EXPECT_TRUE(b.generator->readBurst(0x2000, in, 2, 4, false, nullptr));
    EXPECT_EQ(std::memcmp(in, out, sizeof in), 0);
    EXPECT_EQ(impl(b.generator)->record().beats, 1u);

    const uint32_t remaps = b.remaps;
    EXPECT_FALSE(b.generator->writeWithMetadata(0x2000, 2, nullptr, nullptr, nullptr));
    EXPECT_EQ(b.remaps, remaps);
}

TEST(BusMaster, DirectAccessOfAMemoryPage) {
    BusBench b;
    b.write32(BusBench::kRam1Base + 0x1234, 0xCAFEF00D);
    pv::RequestHead head;
    pv::DirectAccessInfo info;
    ASSERT_TRUE(
        b.generator->getDirectAccess(true, nullptr, &head, BusBench::kRam1Base + 0x1234, &info));
    EXPECT_EQ(info.first, BusBench::kRam1Base + 0x1000);
    EXPECT_EQ(info.last, BusBench::kRam1Base + 0x1FFF);
    EXPECT_EQ(info.access, pv::DirectAccessInfo::ACCESS_READ_WRITE);
    ASSERT_NE(info.pointer, nullptr);
    EXPECT_EQ(info.pointer, b.ram1->getReadStorage(0x1000, nullptr));
    uint32_t direct = 0;
    std::memcpy(&direct, info.pointer + 0x234, 4);
    EXPECT_EQ(direct, 0xCAFEF00Du);

    // A write through the pointer is what the bus reads back.
    uint32_t value = 0x600DD00D;
    std::memcpy(info.pointer + 0x10, &value, 4);
    EXPECT_EQ(b.read32(BusBench::kRam1Base + 0x1010), 0x600DD00Du);

    // No memory there: no pointer, no latencies.
    pv::DirectAccessInfo none;
    none.read_latency = none.write_latency = 99;
    EXPECT_FALSE(b.generator->getDirectAccess(true, nullptr, &head, 0x30000000, &none));
    EXPECT_EQ(none.pointer, nullptr);
    EXPECT_EQ(none.read_latency, 0u);
    EXPECT_EQ(none.write_latency, 0u);
}

TEST(BusMaster, FillDirectAccessInfoOfEachSide) {
    struct Case {
        bool isRead;
        Tx_Result result;
        bool readPointer, writePointer, directionIndependent;
        bool ok;
        uint32_t access;
        bool apart = false;  // the other direction's pointer is other storage
    };
    const Case cases[] = {
        {true, Tx_Result::OK, true, true, false, true, 3},
        {true, Tx_Result::OK, true, false, false, true, 1},
        {false, Tx_Result::OK, false, true, false, true, 2},
        {true, Tx_Result::ABORT, true, true, false, false, 1},
        {true, Tx_Result::OK, false, true, true, false, 3},
        {false, Tx_Result::OK, true, false, false, false, 2},
        // Storage read and written apart: the one pointer serves its own side only.
        {true, Tx_Result::OK, true, true, false, true, 1, true},
        {false, Tx_Result::OK, true, true, false, true, 2, true},
    };
    uint8_t memory[16] = {}, other[16] = {};
    for (const Case& c : cases) {
        pv::TransactionRecord r;
        r.grantRequested = 1;
        r.grantRange = Range(0x4000, 0x4FFF);
        r.readHostPointer = c.readPointer ? (c.apart && !c.isRead ? other : memory) : nullptr;
        r.writeHostPointer = c.writePointer ? (c.apart && c.isRead ? other : memory) : nullptr;
        r.directionIndependent = c.directionIndependent;
        r.readLatency = 7;
        r.writeLatency = 9;
        pv::DirectAccessInfo info;
        EXPECT_EQ(pv::fillDirectAccessInfo(c.isRead, c.result, r, &info), c.ok);
        EXPECT_EQ(info.access, c.access);
        EXPECT_EQ(info.pointer, c.ok ? memory : nullptr);
        EXPECT_EQ(info.read_latency, c.ok ? 7u : 0u);
        EXPECT_EQ(info.write_latency, c.ok ? 9u : 0u);
    }
}

// Channels made by hand over given ranges, cached in one map as a master would.
struct HandMadeChannels {
    ~HandMadeChannels() { map.reset(); }
    ReadChannel* add(uint64_t first, uint64_t last) {
        ReadChannel* c = ReadChannel::create();
        c->reset({}, &placeholder);
        c->range = Range(first, last);
        c->targetRange = c->range;
        EXPECT_TRUE(map->insertChannel(c));
        return c;
    }
    pv::forward_downstream_handler_t<pv::AccessRead> placeholder{nullptr};
    std::unique_ptr<ReadMap> map = std::make_unique<ReadMap>();
};

TEST(BusMaster, BusMapChangeDropsExactlyTheOverlappingChannels) {
    HandMadeChannels h;
    MasterLog log;
    h.map->setObserver(&log);
    ReadChannel* straddling = h.add(0x1800, 0x27FF);
    ReadChannel* below = h.add(0x0, 0x1000);
    ReadChannel* above = h.add(0x2000, 0x2FFF);
    ReadChannel* far = h.add(0x5000, 0x5FFF);
    (void)straddling, (void)below;
    h.map->invalidateRange(Range(0x1000, 0x1FFF));
    EXPECT_EQ(h.map->size(), 2u);
    EXPECT_EQ(h.map->find(0x1800), nullptr);
    EXPECT_EQ(h.map->find(0x0), nullptr);
    EXPECT_EQ(h.map->find(0x2800), above);
    EXPECT_EQ(h.map->find(0x5000), far);
    ASSERT_EQ(log.invalidated.size(), 1u);
    EXPECT_EQ(log.invalidated[0], Range(0x1000, 0x1FFF));

    // An empty range drops nothing but is still reported.
    h.map->invalidateRange(Range());
    EXPECT_EQ(h.map->size(), 2u);
    EXPECT_EQ(log.invalidated.size(), 2u);
}

// A master letting go of the routes inside a page: those wholly inside go (each told with its
// range, a recent find of it forgotten, stored channels looking again), those reaching out of
// it and those beside it stay.
TEST(BusMaster, DroppingWithinARangeTakesOnlyTheChannelsInsideIt) {
    HandMadeChannels h;
    MasterLog log;
    h.map->setObserver(&log);
    ReadChannel* wide = h.add(0x0, 0x2FFF);  // reaches out of the page
    ReadChannel* half = h.add(0x3000, 0x37FF);
    ReadChannel* otherHalf = h.add(0x3800, 0x3FFF);
    ReadChannel* beside = h.add(0x4000, 0x4FFF);
    ASSERT_EQ(h.map->find(0x3000), half);  // now a recent find
    ASSERT_EQ(h.map->find(0x3900), otherHalf);
    const uint64_t removals = h.map->removals();
    EXPECT_EQ(h.map->dropWithin(Range(0x3000, 0x3FFF)), 2u);
    EXPECT_NE(h.map->removals(), removals);
    EXPECT_EQ(h.map->size(), 2u);
    EXPECT_EQ(h.map->find(0x3000), nullptr);
    EXPECT_EQ(h.map->find(0x3900), nullptr);
    EXPECT_EQ(h.map->find(0x1000), wide);
    EXPECT_EQ(h.map->find(0x4000), beside);
    ASSERT_EQ(log.invalidated.size(), 2u);
    EXPECT_EQ(log.invalidated[0], Range(0x3000, 0x37FF));
    EXPECT_EQ(log.invalidated[1], Range(0x3800, 0x3FFF));

    // A page the wide channel covers keeps it; nothing there: nothing told.
    EXPECT_EQ(h.map->dropWithin(Range(0x1000, 0x1FFF)), 0u);
    EXPECT_EQ(h.map->dropWithin(Range(0x8000, 0x8FFF)), 0u);
    EXPECT_EQ(h.map->dropWithin(Range()), 0u);
    EXPECT_EQ(h.map->find(0x1000), wide);
    EXPECT_EQ(log.invalidated.size(), 2u);
}

TEST(BusMaster, DuplicateKeyNeitherLeaksNorErasesTheOtherEntry) {
    HandMadeChannels h;
    ReadChannel* first = h.add(0x1000, 0x1FFF);
    ReadChannel* second = ReadChannel::create();
    second->reset({}, &h.placeholder);
    second->range = Range(0x1800, 0x1FFF);
    second->targetRange = second->range;
    EXPECT_FALSE(h.map->insertChannel(second));
    EXPECT_EQ(second->holderCount(), 1u);  // still only the creator's
    EXPECT_EQ(h.map->find(0x1000), first);
    // Revoking the refused channel leaves the cached one in place.
    second->revokeAll();
    EXPECT_EQ(h.map->find(0x1000), first);
    second->release();
    EXPECT_EQ(h.map->size(), 1u);
}

TEST(BusMaster, BusMapChangeOnTheRealPath) {
    BusBench b;
    MasterLog log;
    b.generator->setObserver(&log);
    for (uint64_t a : {0x0000, 0x1000, 0x2000}) b.read32(a);
    ReadMap& map = defaultReadMap(b);
    ASSERT_EQ(map.size(), 3u);
    b.read32(0x1000);
    ASSERT_NE(impl(b.generator)->readChannel().channel(), nullptr);

    // Sent by the hop downstream of the master, through the port.
    b.mapper->slavePort(0).busMapChanged(0x1000, 0x1000);
    EXPECT_EQ(map.size(), 2u);
    EXPECT_EQ(map.find(0x1000), nullptr);
    EXPECT_NE(map.find(0x0), nullptr);
    EXPECT_NE(map.find(0x2000), nullptr);
    EXPECT_EQ(impl(b.generator)->readChannel().channel(), nullptr);
    ASSERT_FALSE(log.invalidated.empty());
    EXPECT_EQ(log.invalidated.back(), Range(0x1000, 0x1FFF));
    EXPECT_EQ(b.read32(0x1000), b.read32(0x1000));  // reopened
    EXPECT_EQ(map.size(), 3u);

    // Size 0 (and a wrapping end) is the empty range: nothing dropped, still reported.
    const size_t reports = log.invalidated.size();
    b.mapper->slavePort(0).busMapChanged(0x1000, 0);
    b.mapper->slavePort(0).busMapChanged(~uint64_t(0) - 4, 0x100);
    EXPECT_EQ(map.size(), 3u);
    EXPECT_GE(log.invalidated.size(), reports + 2);
    EXPECT_TRUE(log.invalidated.back().empty());
    b.generator->setObserver(nullptr);
}

TEST(BusMaster, MapChangeDuringTheFirstAccessKeepsTheChannelOutOfTheCache) {
    BusBench b;
    b.remapHook = [&](pv::RemapRequest&) {
        b.mapper->slavePort(0).busMapChanged(0, 0);  // empties the pending list
        return 0u;
    };
    b.read32(0x4000);
    EXPECT_EQ(defaultReadMap(b).size(), 0u);
    EXPECT_EQ(impl(b.generator)->readChannel().channel(), nullptr);
    EXPECT_EQ(b.master->channels().readCache.pendingCount(), 0u);
    b.remapHook = nullptr;
    b.read32(0x4000);
    EXPECT_EQ(defaultReadMap(b).size(), 1u);
}

uint16_t resetCountOfCachedChannel(BusBench& b) {
    ReadMap& map = defaultReadMap(b);
    EXPECT_EQ(map.size(), 1u);
    return map.size() ? map.firstChannel()->masterResetCount : 0;
}

TEST(BusMaster, ResetSignalMarksChannelsOnlyOnARise) {
    using S = tq::Signal;
    struct Case {
        std::vector<S::State> values;
        uint16_t marks;
    };
    const Case cases[] = {
        {{S::Clear}, 0},          // the first release after construction
        {{S::Set, S::Clear}, 1},  // asserted, then released
        {{S::Clear, S::Clear}, 0},
        {{S::Set, S::Set, S::Clear, S::Clear}, 1},
        {{S::Set, S::Clear, S::Set, S::Clear}, 2},
        {{S::Set}, 0},
    };
    for (const Case& c : cases) {
        BusBench b;
        b.read32(0x1000);
        for (S::State v : c.values) b.master->resetPort().setValue(v);
        EXPECT_EQ(resetCountOfCachedChannel(b), c.marks) << c.values.size();
    }
}

// A device-mode region of ram1 whose reads run a hook: an access that is in progress.
struct HookedDevice {
    HookedDevice() { port.read.bindMember<&HookedDevice::read>(this); }
    Tx_Result read(pv::ReadTransaction) {
        if (during) during();
        return answer;
    }
    pv::Device port;
    Tx_Result answer = Tx_Result::OK;
    std::function<void()> during;
};

TEST(BusMaster, ControlResetEndsAnAccessInProgressAndKeepsTheChannel) {
    BusBench b;
    HookedDevice device;
    ASSERT_TRUE(b.ram1->device().connectTo(&device.port));
    b.ram1->setAccess(0x8000, 0x9000, pv::ACCESSTYPE_READ_WRITE, pv::ACCESSMODE_DEVICE);
    MasterLog log;
    b.generator->setObserver(&log);
    const uint64_t dev = BusBench::kRam1Base + 0x8000;
    b.read32(dev);
    ASSERT_EQ(defaultReadMap(b).size(), 1u);

    device.during = [&] { b.master->control().reset(); };
    uint32_t v = 0;
    EXPECT_FALSE(b.generator->read32(dev, &v));
    EXPECT_EQ(impl(b.generator)->readChannel().channel()->masterResetCount, 1u);
    EXPECT_EQ(defaultReadMap(b).size(), 1u);
    ASSERT_EQ(log.resets.size(), 1u);
    EXPECT_TRUE(log.resets[0].master);

    device.during = nullptr;
    EXPECT_TRUE(b.generator->read32(dev, &v));
    b.generator->setObserver(nullptr);
}

TEST(BusMaster, AnAbortedReadFailsButItsRouteIsCached) {
    BusBench b;
    HookedDevice device;
    device.answer = Tx_Result::ABORT;
    ASSERT_TRUE(b.ram1->device().connectTo(&device.port));
    b.ram1->setAccess(0x8000, 0x9000, pv::ACCESSTYPE_READ_WRITE, pv::ACCESSMODE_DEVICE);
    uint32_t v = 0;
    EXPECT_FALSE(b.generator->read32(BusBench::kRam1Base + 0x8000, &v));
    EXPECT_EQ(defaultReadMap(b).size(), 1u);
    EXPECT_NE(impl(b.generator)->readChannel().channel(), nullptr);
}

TEST(BusMaster, RevocationDuringAnotherGeneratorsAccessEmptiesTheStoredChannel) {
    BusBench b;
    HookedDevice device;
    ASSERT_TRUE(b.ram1->device().connectTo(&device.port));
    b.ram1->setAccess(0x8000, 0x9000, pv::ACCESSTYPE_READ_WRITE, pv::ACCESSMODE_DEVICE);
    const uint64_t dev = BusBench::kRam1Base + 0x8000;
    auto* a = impl(b.generator);
    auto* other = impl(b.master->control().createTransactionGenerator());
    b.read32(dev);
    ASSERT_NE(a->readChannel().channel(), nullptr);

    // The other generator finds the channel in the master's cache; the mapper takes its
    // decisions back while the access runs.
    device.during = [&] {
        device.during = nullptr;
        b.mapper->resetPort().setValue(tq::Signal::Set);
        b.mapper->resetPort().setValue(tq::Signal::Clear);
    };
    uint32_t v = 0;
    other->read32(dev, &v);
    EXPECT_EQ(a->readChannel().channel(), nullptr);
    EXPECT_EQ(defaultReadMap(b).find(dev), other->readChannel().channel());

    EXPECT_TRUE(a->read32(dev, &v));
    EXPECT_TRUE(other->read32(dev, &v));
    EXPECT_NE(a->readChannel().channel(), nullptr);
}

// Every event of a source, as raw records.
struct Events {
    explicit Events(tq::EventSourceBase& source, uint32_t fieldMask) {
        source.MakeEventClass(fieldMask)->AddCallback(&Events::callback, this);
    }
    static void callback(void* self, const PXT::v1::EventClass* c, const uint8_t* record) {
        static_cast<Events*>(self)->records.emplace_back(record, record + c->GetRecordSize());
    }
    std::vector<std::vector<uint8_t>> records;
};

TEST(BusMaster, DeadlockTraceSource) {
    BusBench b;
    auto& source = b.master->channels().deadlockTrace;
    EXPECT_STREQ(source.getName(), "ArchMsg.Warning.BusDeadlockDetected");
    EXPECT_STREQ(source.getDescription(), "A potential bus deadlock has been detected");
    ASSERT_EQ(source.GetFieldCount(), 3u);
    EXPECT_STREQ(source.GetFieldAt(0)->GetName(), "MASTER_RESET");
    EXPECT_STREQ(source.GetFieldAt(1)->GetName(), "INTERCONNECT_RESET");
    EXPECT_STREQ(source.GetFieldAt(2)->GetName(), "SLAVE_RESET");
    EXPECT_STREQ(source.GetFieldAt(2)->GetDescription(), "Bus slave reset");

    b.generator->resetObserved(0, 0, 1);  // nobody listens: nothing to see, nothing breaks
    Events events(source, 7);
    b.generator->resetObserved(1, 0, 1);
    ASSERT_EQ(events.records.size(), 1u);
    const auto& r = events.records[0];
    ASSERT_GE(r.size(), 3u);
    EXPECT_EQ(std::vector<uint8_t>(r.end() - 3, r.end()), (std::vector<uint8_t>{1, 0, 1}));
}

struct MessageSink {
    void message(const std::string& text, int level) { got.emplace_back(text, level); }
    void quit() { ++quits; }
    std::vector<std::pair<std::string, int>> got;
    int quits = 0;
};

TEST(BusMaster, BusGraphNotifications) {
    BusBench b;
    EXPECT_FALSE(b.master->handle(4, "broken"));
    EXPECT_FALSE(b.master->handle(3, nullptr));
    EXPECT_FALSE(b.master->handle(9, nullptr));
    MessageSink sink;
    b.master->getControlPort().message.bindMember<&MessageSink::message>(&sink);
    b.master->getControlPort().quit.bindMember<&MessageSink::quit>(&sink);
    EXPECT_TRUE(b.master->handle(4, "broken"));
    EXPECT_TRUE(b.master->handle(5, "odd"));
    EXPECT_TRUE(b.master->handle(3, nullptr));
    ASSERT_EQ(sink.got.size(), 2u);
    EXPECT_EQ(sink.got[0], std::make_pair(std::string("broken"), -1));
    EXPECT_EQ(sink.got[1], std::make_pair(std::string("odd"), 0));
    EXPECT_EQ(sink.quits, 1);
}

TEST(BusMaster, ComponentResetRunsDiscoveryAndNamesTheNode) {
    BusBench b;
    b.master->getControlPort().reset(0);
    EXPECT_EQ(b.master->node().name(), "top.cpu");
    EXPECT_GE(b.master->node().downstreamCount(), 1u);
    // Later resets change nothing, and accesses still work.
    b.master->getControlPort().reset(0);
    EXPECT_EQ(b.master->node().name(), "top.cpu");
    b.write32(0x10, 3);
    EXPECT_EQ(b.read32(0x10), 3u);
}

TEST(BusMaster, DestructionDeletesGeneratorsLastFirst) {
    BusBench b;
    std::vector<pv::TransactionGenerator*> made{b.generator};
    for (int i = 0; i < 4; ++i) made.push_back(b.master->control().createTransactionGenerator());
    EXPECT_EQ(b.master->generators(), made);
    uint32_t v = 0;
    for (auto* g : made) EXPECT_TRUE(g->read32(0x1000, &v));
    delete made[2];  // a generator leaves its master's list
    made.erase(made.begin() + 2);
    EXPECT_EQ(b.master->generators(), made);
    b.master.reset();  // the rest go with the master; the sanitizer watches the order
}

}  // namespace test_bus_master

// The bus bridge between requesters on real channels and a device: forwarding, the grants it
// caches, bursts, exclusives, unsupported operations, the revocation of channels per page, the
// write-on-read and read-on-write revocations, reset and discovery.
#include <gtest/gtest.h>

#include <cstring>

#include "framework/pv/bus/BusNode.h"
#include "tests/pv_bridge/BridgeBench.h"

namespace test_bus_bridge {

using bridgebench::BridgeBench;
using bridgebench::BridgeOptions;
using bridgebench::DeviceModel;
using bridgebench::Range;
using bridgebench::Reader;
using bridgebench::Writer;
using pv::Tx_Result;

// Sends reads and writes through a bridge to a model device and checks which are forwarded, which
// are served from ranges cached from earlier grants, and which channels are told that a grant has
// ended. A typical test sets the device's grant, makes an access so that the bridge picks the
// grant up, then accesses or revokes part of it and compares the device's own call counts with the
// bridge's counters. The grant has to be set before the access that should receive it. Ranges
// include their last address. Handlers are kept by page address, and a channel over the whole
// space is filed under key 0.
constexpr uint64_t kBase = DeviceModel::kBase;

// Copies the bytes, since p may have no alignment for a 32-bit load; the result is in host byte
// order.
uint32_t word(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Reads device memory directly, without a bus access that would change the counts. The address
// must lie at or above kBase with four bytes left in the memory; kBase + 4 gives index 4.
uint32_t memoryWord(const DeviceModel& d, uint64_t address) {
    return word(&d.memory[address - kBase]);
}

TEST(BusBridge, SmallMinimumRangesAreRaisedAndOnlyLongGrantsAreCached) {
    struct Case {
        uint64_t grantBytes;
        bool cached;
    };
    // The limit is tested from both sides: 4095 bytes fall one short of the minimum and 4096 just
    // reach it.
    for (const Case c : {Case{4095, false}, Case{4096, true}, Case{0x10000, true}}) {
        SCOPED_TRACE(c.grantBytes);
        BridgeOptions o;
        // A minimum of 16 is below what the bridge accepts, so it works with 4096 instead.
        o.minRange = 16;
        BridgeBench b(o);
        EXPECT_EQ(b.bridge->minRangeToCache(), 4096u);
        // The last address is part of the range, hence the - 1: 4096 bytes end at kBase + 0xFFF.
        b.device.grant = Range(kBase, kBase + c.grantBytes - 1);
        Reader r(b.port());
        EXPECT_EQ(r.access(kBase + 4), Tx_Result::OK);
        EXPECT_EQ(word(r.data), memoryWord(b.device, kBase + 4));
        EXPECT_EQ(r.access(kBase + 8), Tx_Result::OK);
        EXPECT_EQ(word(r.data), memoryWord(b.device, kBase + 8));
        // With a cached grant the second read is a hit and the device sees one call; without one,
        // both reads reach it.
        EXPECT_EQ(b.device.reads, c.cached ? 1u : 2u);
        EXPECT_EQ(b.stats().cCacheHitRead, c.cached ? 1u : 0u);
        EXPECT_EQ(b.stats().cDeviceRead, b.device.reads);
    }
}

TEST(BusBridge, AReadGrantIsCachedForBothDirectionsAndServesWithoutTheDevice) {
    BridgeBench b;
    b.device.grant = Range(0x10000, 0x1FFFF);
    b.device.readLatency = 3;
    Reader r(b.port());
    Writer w(b.port());
    ASSERT_EQ(r.access(0x10000), Tx_Result::OK);
    EXPECT_EQ(b.stats().cDeviceRead, 1u);

    ASSERT_EQ(r.access(0x10004), Tx_Result::OK);
    EXPECT_EQ(word(r.data), memoryWord(b.device, 0x10004));
    EXPECT_EQ(b.stats().cDeviceRead, 1u);
    // Latency is charged per byte, so a hit of 4 bytes at 3 each costs 12, without the device
    // being called.
    EXPECT_EQ(r.record.latency, 4u * 3u);
    // The hit grants the cached range to the requester.
    EXPECT_EQ(r.record.grantRange, Range(0x10000, 0x1FFFF));

    const uint32_t v = 0xA1B2C3D4;
    std::memcpy(w.data, &v, 4);
    // This is the writer's first access, and it still hits, because the grant given to the read
    // was entered for writes too. The data goes straight into the device's memory, so memory
    // changes while the device's write count stays 0.
    ASSERT_EQ(w.access(0x10008), Tx_Result::OK);
    EXPECT_EQ(memoryWord(b.device, 0x10008), v);
    EXPECT_EQ(b.device.writes, 0u);
    EXPECT_EQ(b.stats().cCacheHitWrite, 1u);
}

// Hits on the range served last take a shorter way than hits that search the cache; both must
// leave the same record, counters and data behind.
TEST(BusBridge, HitsOnTheRangeServedLastCountAndGrantAsSearchedHits) {
    struct Case {
        uint32_t beats, width;
        bool burst, probe;
    };
    // Four single beats of 1 to 8 bytes, a burst and a probe. The probe has zero beats, so its
    // byte count below is 0: nothing is compared and the expected latency is 0.
    for (const Case c :
         {Case{1, 1, false, false}, Case{1, 2, false, false}, Case{1, 4, false, false},
          Case{1, 8, false, false}, Case{2, 4, true, false}, Case{0, 4, false, true}}) {
        SCOPED_TRACE(testing::Message() << c.beats << "x" << c.width);
        BridgeBench b;
        b.device.grant = Range(0x10000, 0x1FFFF);
        b.device.readLatency = 2;
        Reader r(b.port());
        ASSERT_EQ(r.access(0x10000), Tx_Result::OK);                    // caches the range
        ASSERT_EQ(r.access(0x18000, c.beats, c.width), Tx_Result::OK);  // first hit: searched
        ASSERT_EQ(r.access(0x10040, c.beats, c.width), Tx_Result::OK);  // remembered
        const uint64_t bytes = uint64_t(c.beats) * c.width;
        EXPECT_EQ(std::memcmp(r.data, &b.device.memory[0x10040 - kBase], bytes), 0);
        EXPECT_EQ(r.record.latency, bytes * 2);
        // The opening read alone reached the device; both later accesses were hits.
        EXPECT_EQ(b.device.calls(), 1u);
        const pv::PVBusBridgeStatistics& s = b.stats();
        EXPECT_EQ(s.cChannelRead, 3u);
        EXPECT_EQ(s.cCacheHitRead, 2u);
        // Of the two hits, the first had to search and the second used the remembered range, so
        // this counter shows that the short way was taken.
        EXPECT_EQ(s.cLastCacheRead, 1u);
        // The opening read is a single beat, which leaves two bursts or two probes out of three
        // channel reads.
        EXPECT_EQ(s.cChannelReadBurst, c.burst ? 2u : 0u);
        EXPECT_EQ(s.cChannelReadPrefetch, c.probe ? 2u : 0u);
    }

    // Reads configured out afterwards answer OK without being served, remembered range or not.
    BridgeBench b;
    b.device.grant = Range(0x10000, 0x1FFFF);
    Reader r(b.port());
    ASSERT_EQ(r.access(0x10000), Tx_Result::OK);
    ASSERT_EQ(r.access(0x10004), Tx_Result::OK);
    pv::slave_config_t config;
    // Clears the bit of the plain operation and keeps the rest of the default mask.
    config.supported_operations &= ~(1u << ACE::Default);
    b.bridge->control().configure(&config);
    // The filler shows whether anything was copied: if it survives an OK answer, the read was not
    // served.
    std::memset(r.data, 0xEE, 4);
    ASSERT_EQ(r.access(0x10008), Tx_Result::OK);
    EXPECT_EQ(word(r.data), 0xEEEEEEEEu);
    // Still the one hit from before the change, while the channel count includes the unserved
    // read.
    EXPECT_EQ(b.stats().cCacheHitRead, 1u);
    EXPECT_EQ(b.stats().cChannelRead, 3u);
}

TEST(BusBridge, ExclusivesAndDatalessOperationsSkipTheCache) {
    BridgeBench b;
    b.device.grant = Range(0x10000, 0x1FFFF);
    Reader plain(b.port());
    ASSERT_EQ(plain.access(0x10000), Tx_Result::OK);  // caches the range

    pv::TransactionAttributes exclusive;
    exclusive.flags = pv::TransactionAttributes::EXCLUSIVE;
    Reader ex(b.port(), exclusive);
    b.device.grant = Range(0x10000, 0x10FFF);
    // The address lies in the cached range, so a plain read would be a hit; the exclusive goes to
    // the device and raises its count to 2.
    ASSERT_EQ(ex.access(0x10010), Tx_Result::OK);
    EXPECT_EQ(b.device.reads, 2u);
    EXPECT_EQ(b.stats().cExclRead, 1u);
    EXPECT_EQ(b.stats().cCacheHitRead, 0u);

    // A CleanInvalid answers OK untouched with the default mask; once configured in, it reaches
    // the device without a lookup.
    Reader clean(b.port());
    clean.operation = ACE::CleanInvalid;
    // The read is counted on its channel, but the device still has the two calls from before.
    ASSERT_EQ(clean.access(0x10020), Tx_Result::OK);
    EXPECT_EQ(b.device.calls(), 2u);
    EXPECT_EQ(b.stats().cChannelRead, 3u);
    pv::slave_config_t config;
    // The bit is added to the default mask, so the operations supported before stay supported.
    config.supported_operations |= 1u << ACE::CleanInvalid;
    b.bridge->control().configure(&config);
    ASSERT_EQ(clean.access(0x10020), Tx_Result::OK);
    EXPECT_EQ(b.device.reads, 3u);
    EXPECT_EQ(b.stats().cCacheHitRead, 0u);
}

TEST(BusBridge, ABurstIssuesEveryBeatAndAFailingBeatDropsTheGrant) {
    BridgeBench b;
    b.device.grant = Range(0x10000, 0x1FFFF);
    // Calls are numbered from 0, so 2 picks the third beat, at 0x10008. It shows as the 2 in third
    // place among the responses.
    b.device.failingCalls = {2};
    Reader r(b.port());
    EXPECT_EQ(r.access(0x10000, 4, 4), Tx_Result::ABORT);
    // The fourth beat is still issued after the failure, and the access as a whole reports ABORT.
    EXPECT_EQ(b.device.reads, 4u);
    EXPECT_EQ(b.device.addresses, (std::vector<uint64_t>{0x10000, 0x10004, 0x10008, 0x1000C}));
    EXPECT_EQ(std::vector<uint8_t>(r.responses, r.responses + 4),
              (std::vector<uint8_t>{1, 1, 2, 1}));
    EXPECT_EQ(b.stats().cDeviceRead, 1u);
    EXPECT_EQ(b.stats().cChannelReadBurst, 1u);
    // Three beats succeeded under a grant long enough to cache, yet neither direction keeps a
    // range: one failed beat is enough to drop it.
    EXPECT_TRUE(b.bridge->cache().cache().tzContainer.secure.readRanges().empty());
    EXPECT_TRUE(b.bridge->cache().cache().tzContainer.secure.writeRanges().empty());
    EXPECT_EQ(r.access(0x10000), Tx_Result::OK);
    EXPECT_EQ(b.device.reads, 5u);  // nothing was cached
}

TEST(BusBridge, DebugAndProbeReadsReachTheRightDeviceBehaviour) {
    BridgeBench b;
    pv::TransactionAttributes debug;
    debug.flags = pv::TransactionAttributes::DEBUG;
    Reader d(b.port(), debug);
    // The DEBUG flag sends the read to the device's debug entry, which leaves its normal read
    // count at 0.
    ASSERT_EQ(d.access(0x10000), Tx_Result::OK);
    EXPECT_EQ(b.device.debugReads, 1u);
    EXPECT_EQ(b.device.reads, 0u);

    bridgebench::Events events(b.bridge->trace());
    Reader probe(b.port());
    // A probe carries no data but uses the device's normal read path. The bridge's device count of
    // 2 includes the debug read before it.
    ASSERT_EQ(probe.access(0x10100, 0, 0), Tx_Result::OK);
    EXPECT_EQ(b.device.reads, 1u);
    EXPECT_EQ(b.stats().cChannelReadPrefetch, 1u);
    EXPECT_EQ(b.stats().cDeviceRead, 2u);
    // The access to the device is the sole event, since no range was entered. Its access letter is
    // a lower-case r for the probe.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events.character(0, "Op"), 'D');
    EXPECT_EQ(events.character(0, "Access"), 'r');
    EXPECT_EQ(events.value(0, "ADDR"), 0x10100u);
}

// Channels narrowed to pages 0x11000, 0x12000 and 0x13000, and one over the whole space, each
// holding a grant; revocation over a range reaches the handlers of its pages and the
// whole-space handler.
TEST(BusBridge, RevocationVisitsTheHandlersOfThePagesItCovers) {
    struct Case {
        uint64_t first, last;
        std::vector<bool> told;  // pages 0x11000, 0x12000, 0x13000, whole space
    };
    // The last address counts, so ending at 0x12000 already reaches the second page. A range that
    // runs backwards reaches nobody, not even the whole-space handler. An address in the middle of
    // a page, such as 0x13800, finds the handler filed under 0x13000.
    const Case cases[] = {
        {0x11000, 0x12000, {true, true, false, true}},
        {0x12000, 0x11000, {false, false, false, false}},
        {0, ~uint64_t(0), {true, true, true, true}},
        {0x13800, 0x13800, {false, false, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        BridgeBench b;
        b.device.grant = Range(0x10000, 0x1FFFF);
        // The third argument narrows a channel to one page; without it the channel covers the
        // whole space.
        Reader p1(b.port(), {}, 0x11000), p2(b.port(), {}, 0x12000), p3(b.port(), {}, 0x13000);
        Reader whole(b.port());
        Reader* all[] = {&p1, &p2, &p3, &whole};
        const uint64_t at[] = {0x11000, 0x12000, 0x13000, 0x14000};
        // Each reader needs an access first, so that it has a handler and a grant that can be
        // revoked.
        for (int i = 0; i < 4; ++i) ASSERT_EQ(all[i]->access(at[i]), Tx_Result::OK);
        EXPECT_EQ(b.bridge->readHandlers().size(), 4u);
        EXPECT_EQ(b.bridge->readHandlers().count(0), 1u);

        // Called directly on the bridge, so the result shows the choice of handlers alone.
        b.bridge->revokeReadHandlers(c.first, c.last);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(!all[i]->log.invalidated.empty(), c.told[i]) << i;
    }
}

TEST(BusBridge, AWholeSpaceChannelAndAPageZeroChannelShareOneHandler) {
    BridgeBench b;
    // Both channels map to key 0, one as the whole space and one as the page at address 0, so the
    // second joins the first one's handler instead of replacing it.
    Reader whole(b.port()), page0(b.port(), {}, 0x0);
    ASSERT_EQ(whole.access(0x10000), Tx_Result::OK);
    ASSERT_EQ(page0.access(0x10), Tx_Result::OK);
    ASSERT_EQ(b.bridge->readHandlers().size(), 1u);
    EXPECT_EQ(b.bridge->readHandlers().at(0)->channelCount(), 2u);
}

TEST(BusBridge, DeviceRevocationEndsGrantsAndCachedRanges) {
    BridgeBench b;
    b.device.grant = Range(0x10000, 0x1FFFF);
    Reader r(b.port(), {}, 0x12000);
    ASSERT_EQ(r.access(0x12000), Tx_Result::OK);
    // First and last are equal, which revokes a single byte.
    b.bridge->control().revokePrefetch(0x12004, 0x12004);
    ASSERT_EQ(r.log.invalidated.size(), 1u);
    // The requester is told the revoked range itself, not its page or the whole grant.
    EXPECT_EQ(r.log.invalidated[0], Range(0x12004, 0x12004));
    EXPECT_EQ(b.stats().cRevokeFromDevice, 1u);
    // The cached range held the revoked byte: the next read goes to the device.
    ASSERT_EQ(r.access(0x12000), Tx_Result::OK);
    EXPECT_EQ(b.device.reads, 2u);
}

// A read that watches writes and gets a grant revokes the page's write channels and leaves an
// entry; writes elsewhere keep it, a write into it revokes the read channels and removes it.
TEST(BusBridge, WriteOnReadAndReadOnWriteRevocations) {
    BridgeBench b;
    b.device.grant = Range(0x11000, 0x11FFF);
    Writer w(b.port(), {}, 0x11000);
    // The write comes first so that the write channel holds a grant for the watching read to
    // revoke.
    ASSERT_EQ(w.access(0x11000), Tx_Result::OK);
    Reader r(b.port(), {}, 0x11000);
    // Must be set before the access, because the watch goes with the read that receives the grant.
    r.watchWrites = true;
    ASSERT_EQ(r.access(0x11010), Tx_Result::OK);
    EXPECT_FALSE(w.log.invalidated.empty());
    ASSERT_EQ(b.bridge->revokeReadOnWrite().size(), 1u);
    // The key is the page and the value is the granted range, against which later writes are
    // compared.
    EXPECT_EQ(b.bridge->revokeReadOnWrite().at(0x11000), Range(0x11000, 0x11FFF));
    EXPECT_EQ(b.stats().cRevokeWriteOnRead, 1u);
    EXPECT_EQ(b.stats().maxRevokeRoWSize, 1u);

    Writer elsewhere(b.port(), {}, 0x15000);
    // An empty range means no grant, so the write to the other page brings nothing new into play.
    b.device.grant = Range();
    ASSERT_EQ(elsewhere.access(0x15000), Tx_Result::OK);
    EXPECT_EQ(b.bridge->revokeReadOnWrite().size(), 1u);
    EXPECT_TRUE(r.log.invalidated.empty());

    // 0x11800 lies inside the entry [0x11000, 0x11FFF]. The entry goes together with the read
    // grant.
    ASSERT_EQ(w.access(0x11800), Tx_Result::OK);
    EXPECT_TRUE(b.bridge->revokeReadOnWrite().empty());
    EXPECT_FALSE(r.log.invalidated.empty());
    EXPECT_EQ(b.stats().cRevokeReadOnWrite, 1u);
}

// A write that starts beside one page's entry and runs into the next page's entry revokes the
// read channels of the second page too.
TEST(BusBridge, ReadOnWriteRevocationVisitsEveryPageTheWriteReaches) {
    BridgeBench b;
    Reader first(b.port(), {}, 0x11000), second(b.port(), {}, 0x12000);
    first.watchWrites = second.watchWrites = true;
    // This grant covers half the page. At 0x800 bytes it is too short for the cache, but it still
    // leaves an entry for writes to be checked against.
    b.device.grant = Range(0x11000, 0x117FF);
    ASSERT_EQ(first.access(0x11000), Tx_Result::OK);
    b.device.grant = Range(0x12000, 0x12FFF);
    ASSERT_EQ(second.access(0x12000), Tx_Result::OK);
    ASSERT_EQ(b.bridge->revokeReadOnWrite().size(), 2u);

    b.device.grant = Range();
    Writer w(b.port());
    // The first beat starts beyond the first entry's end at 0x117FF, and the second beat starts at
    // 0x12000, inside the second entry. Looking up just the page of the start address would miss
    // it.
    ASSERT_EQ(w.access(0x11FF8, 2, 8), Tx_Result::OK);  // [0x11FF8, 0x12007]
    EXPECT_TRUE(first.log.invalidated.empty());
    EXPECT_FALSE(second.log.invalidated.empty());
    // The first page's entry stays, since no byte of the write fell into it.
    ASSERT_EQ(b.bridge->revokeReadOnWrite().size(), 1u);
    EXPECT_EQ(b.bridge->revokeReadOnWrite().count(0x11000), 1u);
    EXPECT_EQ(b.stats().cRevokeReadOnWrite, 1u);
}

TEST(BusBridge, AResetBumpsEveryChannelButKeepsTheCache) {
    BridgeBench b;
    b.device.grant = Range(0x10000, 0x1FFFF);
    Reader r(b.port());
    Writer w(b.port(), {}, 0x13000);
    ASSERT_EQ(r.access(0x10000), Tx_Result::OK);
    ASSERT_EQ(w.access(0x13000), Tx_Result::OK);
    // The channels exist once the accesses above have been made, so the counts are taken here.
    const uint16_t readBefore = r.channel->slaveResetCount;
    const uint16_t writeBefore = w.channel->slaveResetCount;
    b.bridge->reset().setValue(tq::Signal::State(1));
    EXPECT_EQ(r.channel->slaveResetCount, readBefore);
    // The reset takes effect when the signal returns to 0; raising it changed nothing.
    b.bridge->reset().setValue(tq::Signal::State(0));
    // The sum is an int, so the cast makes it wrap like the 16-bit counter: 65535 is followed by
    // 0.
    EXPECT_EQ(r.channel->slaveResetCount, uint16_t(readBefore + 1));
    EXPECT_EQ(w.channel->slaveResetCount, uint16_t(writeBefore + 1));
    // The hit shows that the cached range outlived the reset, as the device still has its single
    // read.
    ASSERT_EQ(r.access(0x10040), Tx_Result::OK);
    EXPECT_EQ(b.device.reads, 1u);
    EXPECT_EQ(b.stats().cCacheHitRead, 1u);
}

TEST(BusBridge, DiscoveryProbesTheDeviceAndNamesTheNode) {
    BridgeBench b;
    pv::MasterBusNode master;
    pv::Bus port;
    port.connectTo(b.port());
    // Discovery walks from the master through its port and ends at the bridge's node. On the way
    // the bridge sends the device a debug read with zero beats.
    pv::BusLink* link = pv::BusNode::discoverThrough(&master, &port, "top.master");
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->to, &b.bridge->node());
    EXPECT_EQ(b.bridge->node().name(), "top.b0");
    EXPECT_EQ(b.bridge->node().kind(), pv::BusNode::KIND_BRIDGE);
    std::ostringstream text;
    b.bridge->node().describe(text);
    EXPECT_EQ(text.str(), "PVBus -> Device");
    ASSERT_EQ(b.device.debugReads, 1u);
    EXPECT_EQ(b.device.lastAttributes.flags, pv::TransactionAttributes::DEBUG);
    EXPECT_EQ(b.device.lastAttributes.masterId, 0xFFFFFFFFu);
    EXPECT_EQ(b.device.lastBeats, 0u);
    // The discovery read comes in without a channel, so it counts as an access but leaves no
    // handler behind.
    EXPECT_EQ(b.stats().cReadAccess, 1u);
    EXPECT_TRUE(b.bridge->readHandlers().empty());
}

TEST(BusBridge, TheFactoryReadsItsParameters) {
    // Declared outside the loop, so it outlives each component made with it.
    bridgebench::FakeSimulation sim;
    struct Case {
        const char* minRange;
        uint32_t expected;
    };
    // The number's prefix sets its base: 010000 is octal for 4096, where a decimal reading would
    // give 10000. 0x2000 is above the minimum and kept, 16 is raised, and a missing parameter
    // gives 4096.
    for (const Case c :
         {Case{"16", 4096}, Case{"0x2000", 0x2000}, Case{"010000", 4096}, Case{nullptr, 4096}}) {
        tq::Params params;
        if (c.minRange) params["min-range-to-cache"] = c.minRange;
        params["dmi-cache-name"] = "shared";
        pv::BusBridgeFactory* factory = pv::BusBridge_GetFactory();
        std::unique_ptr<tq::ComponentBase> made(factory->instantiate("top.made", &sim, params));
        // The factory is released while the component is still in use; the component belongs to
        // the unique_ptr and does not need it.
        factory->release();
        auto* bridge = dynamic_cast<pv::PVBusBridge*>(made.get());
        ASSERT_NE(bridge, nullptr);
        EXPECT_EQ(bridge->minRangeToCache(), c.expected);
        EXPECT_EQ(bridge->cache().name(), "shared");
        EXPECT_NE(bridge->findPort("pvbus_s"), nullptr);
        EXPECT_NE(bridge->findPort("dump_dmi"), nullptr);
    }
}

}  // namespace test_bus_bridge

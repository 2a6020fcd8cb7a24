// The bridges' direct-access cache: lookups and the serving of hits, insertion, invalidation,
// sharing by name, the two containers and the dump.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "tests/pv_bridge/BridgeBench.h"

namespace test_dmi_cache {

using bridgebench::BridgeBench;
using bridgebench::BridgeOptions;
using bridgebench::FakeSimulation;
using bridgebench::Range;
using bridgebench::Reader;
using pv::DMICacheAddressMap;
using pv::DMICacheRange;
using pv::Tx_Result;

uint32_t word(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// An address map over 64 KiB of host memory at bus address 0.
struct MapBench {
    MapBench() : stats("PVBusBridge-m", ""), memory(0x10000) {
        for (size_t i = 0; i < memory.size(); ++i) memory[i] = uint8_t(i);
    }
    DMICacheRange range(uint64_t first, uint64_t last, uint64_t latency = 0) {
        return DMICacheRange{&memory[first], first, last, latency};
    }
    // beats x width at address; true when served.
    bool read(uint64_t address, uint32_t beats = 1, uint32_t width = 4) {
        record = pv::TransactionRecord();
        record.data = data;
        record.beats = beats;
        record.beatResponses = responses;
        std::memset(responses, 0xEE, sizeof responses);
        record.setWidthFromBytes(width);
        return map.lookupRead({address, &record, &attributes}, stats) == Tx_Result::OK;
    }
    std::vector<uint64_t> readFirsts() const {
        std::vector<uint64_t> v;
        for (const auto& e : map.readRanges()) v.push_back(e.first);
        return v;
    }

    pv::PVBusBridgeStatistics stats;
    std::vector<uint8_t> memory;
    DMICacheAddressMap map{"0x0"};
    pv::TransactionAttributes attributes;
    pv::TransactionRecord record;
    uint8_t data[64] = {};
    uint8_t responses[8] = {};
};

TEST(DMICache, AnAccessIsServedOnlyByARangeThatHoldsAllOfIt) {
    MapBench m;
    m.map.insertRead(m.range(0x1000, 0x1FFF, 2));
    EXPECT_TRUE(m.read(0x1FFC));
    EXPECT_EQ(m.data[0], uint8_t(0x1FFC));
    EXPECT_EQ(m.record.latency, 8u);
    EXPECT_EQ(m.record.grantRange, Range(0x1000, 0x1FFF));
    EXPECT_EQ(m.record.readHostPointer, &m.memory[0x1000]);
    EXPECT_FALSE(m.read(0x1FFE));
    EXPECT_TRUE(m.read(0x1800));
    EXPECT_TRUE(m.read(0x1800));
    EXPECT_EQ(m.stats.cCacheHitRead, 3u);
    EXPECT_GE(m.stats.cLastCacheRead, 1u);

    // An older range with the same start stays.
    m.map.insertRead(m.range(0x1000, 0x4FFF));
    ASSERT_EQ(m.map.readRanges().size(), 1u);
    EXPECT_EQ(m.map.readRanges().at(0x1000).last, 0x1FFFu);

    // Only the entry just below the address is asked.
    m.map.insertRead(m.range(0x0, 0xFFF));
    m.map.insertRead(m.range(0x2000, 0x2FFF));
    EXPECT_TRUE(m.read(0x2800));
    EXPECT_FALSE(m.read(0x3800));
}

TEST(DMICache, BurstHitsCompleteEveryBeatAndProbesOnlyGetTheGrant) {
    MapBench m;
    m.map.insertRead(m.range(0x0, 0xFFF));
    ASSERT_TRUE(m.read(0x100, 4, 4));
    EXPECT_EQ(m.record.beatsDone, 4u);
    EXPECT_EQ(std::vector<uint8_t>(m.responses, m.responses + 4), std::vector<uint8_t>(4, 1));
    EXPECT_EQ(m.data[15], uint8_t(0x10F));
    ASSERT_TRUE(m.read(0x100, 1, 4));
    EXPECT_EQ(m.record.beatsDone, 0u);
    EXPECT_EQ(m.responses[0], 0xEE);
    std::memset(m.data, 0, sizeof m.data);
    ASSERT_TRUE(m.read(0x200, 0, 0));
    EXPECT_EQ(m.data[0], 0);
    EXPECT_EQ(m.record.grantRange, Range(0x0, 0xFFF));
}

TEST(DMICache, TheTopOfTheSpaceIsNeverServedWhenTheAccessWouldWrap) {
    MapBench m;
    uint8_t top[16] = {};
    m.map.insertRead(DMICacheRange{top, ~uint64_t(0) - 15, ~uint64_t(0), 0});
    EXPECT_TRUE(m.read(~uint64_t(0) - 3, 1, 4));
    EXPECT_FALSE(m.read(~uint64_t(0) - 1, 1, 4));
}

// The handlers' hit path serves from the remembered entry the single beats of 1 to 8 bytes that
// the general lookup serves, with the same data, grant and counts, and declines (leaving the
// record as it was) everything else: past the edges of the range or the top of the space,
// bursts, probes and wider beats, and an entry that an invalidation took.
TEST(DMICache, TheRememberedEntryServesWhatTheLookupServesAndNothingElse) {
    struct Case {
        uint64_t first, last, address;
        uint32_t beats, width;
        bool served;
    };
    const uint64_t top = ~uint64_t(0);
    const Case cases[] = {
        {0x1000, 0x1FFF, 0x1000, 1, 4, true},    {0x1000, 0x1FFF, 0x1FFC, 1, 4, true},
        {0x1000, 0x1FFF, 0x1FFD, 1, 4, false},   {0x1000, 0x1FFF, 0x1FFF, 1, 1, true},
        {0x1000, 0x1FFF, 0x1FF8, 1, 8, true},    {0x1000, 0x1FFF, 0x1FF9, 1, 8, false},
        {0x1000, 0x1FFF, 0x1FFE, 1, 2, true},    {0x1000, 0x1FFF, 0x0FFF, 1, 1, false},
        {0x1000, 0x1FFF, 0x0FFE, 1, 4, false},   {0x1000, 0x1FFF, 0x2000, 1, 1, false},
        {0x1000, 0x1FFF, 0x1100, 2, 4, false},   {0x1000, 0x1FFF, 0x1100, 0, 4, false},
        {0x1000, 0x1FFF, 0x1100, 1, 16, false},  {top - 15, top, top - 3, 1, 4, true},
        {top - 15, top, top - 1, 1, 4, false},   {top - 15, top, top, 1, 1, true},
        {top - 0x7FF, top, top - 7, 1, 8, true}, {top - 0x7FF, top, top - 6, 1, 8, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.first << ".." << c.last << " at "
                                          << c.address << " " << c.beats << "x" << c.width);
        MapBench m;
        std::vector<uint8_t> host(0x1000);
        for (size_t i = 0; i < host.size(); ++i) host[i] = uint8_t(i * 7);
        // Host memory for the bytes near the address only.
        uint8_t* base = host.data() + (0x800 - static_cast<int64_t>(c.address - c.first));
        m.map.insertRead(DMICacheRange{base, c.first, c.last, 3});
        m.map.insertWrite(DMICacheRange{base, c.first, c.last, 3});
        // Nothing is remembered before a lookup has found the range.
        pv::TransactionRecord fresh;
        fresh.data = m.data;
        fresh.beats = 1;
        fresh.setWidthFromBytes(4);
        EXPECT_FALSE(m.map.serveRememberedRead(fresh, c.last - 3, m.stats));
        EXPECT_FALSE(m.map.serveRememberedWrite(fresh, c.last - 3, m.stats));
        // A lookup near the address makes the range the remembered one.
        const uint64_t near = std::min(std::max(c.address, c.first), c.last - 3);
        ASSERT_TRUE(m.read(near));
        ASSERT_EQ(m.map.lookupWrite({near, &m.record, &m.attributes}, m.stats), Tx_Result::OK);

        auto request = [&] {
            pv::TransactionRecord r;
            r.data = m.data;
            r.beats = c.beats;
            r.setWidthFromBytes(c.width);
            return r;
        };
        // The general lookup decides what must be served.
        pv::TransactionRecord general = request();
        const bool expected =
            m.map.lookupRead({c.address, &general, &m.attributes}, m.stats) == Tx_Result::OK;
        // Single beats of 1 to 8 bytes agree; bursts, probes and wider beats are left to the
        // lookup, which serves them.
        if (c.beats == 1 && c.width <= 8)
            EXPECT_EQ(expected, c.served);
        else
            EXPECT_TRUE(expected);
        std::memset(m.data, 0, sizeof m.data);
        pv::TransactionRecord r = request();
        const uint64_t hits = m.stats.cCacheHitRead, lastHits = m.stats.cLastCacheRead;
        ASSERT_EQ(m.map.serveRememberedRead(r, c.address, m.stats), c.served);
        if (c.served) {
            EXPECT_EQ(std::memcmp(m.data, host.data() + 0x800, c.width), 0);
            EXPECT_EQ(r.latency, uint64_t(c.width) * 3);
            EXPECT_EQ(r.readHostPointer, base);
            EXPECT_EQ(r.readLatency, 3u);
            EXPECT_TRUE(r.readGrantValid);
            EXPECT_EQ(r.grantRange, Range(c.first, c.last));
            EXPECT_EQ(m.stats.cCacheHitRead, hits + 1);
            EXPECT_EQ(m.stats.cLastCacheRead, lastHits + 1);
            // A write goes to the same bytes.
            pv::TransactionRecord w = request();
            std::memset(m.data, 0xA5, sizeof m.data);
            ASSERT_TRUE(m.map.serveRememberedWrite(w, c.address, m.stats));
            EXPECT_EQ(host[0x800], 0xA5);
            EXPECT_EQ(host[0x800 + c.width - 1], 0xA5);
            EXPECT_EQ(w.writeHostPointer, base);
            EXPECT_TRUE(w.writeGrantValid);
        } else {
            EXPECT_EQ(m.data[0], 0);
            EXPECT_EQ(r.latency, 0u);
            EXPECT_EQ(r.readHostPointer, nullptr);
            EXPECT_FALSE(r.readGrantValid);
            EXPECT_TRUE(r.grantRange.empty());
            EXPECT_EQ(m.stats.cCacheHitRead, hits);
            EXPECT_EQ(m.stats.cLastCacheRead, lastHits);
        }
        // Once invalidated, the remembered entry serves nothing.
        m.map.invalidateRead(c.first, c.first);
        m.map.invalidateWrite(c.last, c.last);
        pv::TransactionRecord after = request();
        EXPECT_FALSE(m.map.serveRememberedRead(after, c.address, m.stats));
        EXPECT_FALSE(m.map.serveRememberedWrite(after, c.address, m.stats));
    }
}

// Every range holding an address of the revoked range goes, whatever it starts at; the last
// address counts.
TEST(DMICache, InvalidationRemovesEveryRangeThatHoldsARevokedAddress) {
    struct Case {
        uint64_t first, last;
        std::vector<uint64_t> left;
    };
    // Ranges [0x0, 0xFFFF], [0x1000, 0x1FFF], [0x1800, 0x18FF], [0x2000, 0x2FFF].
    const Case cases[] = {
        {0x1800, 0x2000, {}},  // the whole-memory range holds them too
        {0x1800, 0x1800, {0x2000}},
        {0x5000, 0x5000, {0x1000, 0x1800, 0x2000}},
        {0x2FFF, 0x2FFF, {0x1000, 0x1800}},
        {0x20000, 0x30000, {0x0, 0x1000, 0x1800, 0x2000}},
        {0x1000, ~uint64_t(0), {}},
        {0x2000, 0x1FFF, {0x0, 0x1000, 0x1800, 0x2000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        MapBench m;
        m.map.insertRead(m.range(0x0, 0xFFFF));
        m.map.insertRead(m.range(0x1000, 0x1FFF));
        m.map.insertRead(m.range(0x1800, 0x18FF));
        m.map.insertRead(m.range(0x2000, 0x2FFF));
        ASSERT_TRUE(m.read(0x1804));  // remembered entry
        m.map.invalidateRead(c.first, c.last);
        EXPECT_EQ(m.readFirsts(), c.left);
        // Nothing revoked is served afterwards, the remembered entry included.
        if (c.first <= c.last && c.last != ~uint64_t(0)) {
            for (uint64_t a : {c.first, c.last}) {
                if (a < 0x10000 - 4) {
                    EXPECT_FALSE(m.read(a & ~uint64_t(3))) << std::hex << a;
                }
            }
        }
    }
}

TEST(DMICache, RevokedMemoryIsNeverServedThroughTheBridge) {
    BridgeBench b;
    // Two overlapping ranges: the whole memory, and one page of it.
    b.device.grant = Range(0x10000, 0x1FFFF);
    Reader r(b.port());
    ASSERT_EQ(r.access(0x10000), Tx_Result::OK);
    pv::TransactionAttributes secure;
    b.bridge->cache().cache().addressMapFor(secure).insertRead(
        {&b.device.memory[0x1000], 0x11000, 0x11FFF, 0});
    // The first revocation must take the whole-memory range, though another range starts
    // between it and the revoked address; otherwise it would serve 0x18000 once the second
    // revocation has removed that other range.
    b.bridge->control().revokePrefetch(0x18000, 0x18003);
    b.bridge->control().revokePrefetch(0x11000, 0x11000);
    ASSERT_EQ(r.access(0x18000), Tx_Result::OK);
    EXPECT_EQ(b.device.reads, 2u);
    EXPECT_EQ(b.stats().cCacheHitRead, 0u);
}

TEST(DMICache, BridgesShareACacheByNameAndUnnamedOnesGetTheirOwn) {
    FakeSimulation sim;
    BridgeOptions named;
    named.cacheName = "mem";
    BridgeBench a(&sim, named);
    named.name = "top.b1";
    BridgeBench b(&sim, named);
    EXPECT_EQ(&a.bridge->cache().cache(), &b.bridge->cache().cache());
    a.device.grant = Range(0x10000, 0x1FFFF);
    Reader ra(a.port()), rb(b.port());
    ASSERT_EQ(ra.access(0x10000), Tx_Result::OK);
    ASSERT_EQ(rb.access(0x10100), Tx_Result::OK);
    EXPECT_EQ(b.device.reads, 0u);
    EXPECT_EQ(word(rb.data), word(&a.device.memory[0x100]));

    BridgeOptions unnamed;
    unnamed.name = "top.u1";
    BridgeBench u1(&sim, unnamed);
    unnamed.name = "top.u2";
    BridgeBench u2(&sim, unnamed);
    EXPECT_EQ(u1.bridge->cache().name(), "inst-1");
    EXPECT_EQ(u2.bridge->cache().name(), "inst-2");
    EXPECT_NE(&u1.bridge->cache().cache(), &u2.bridge->cache().cache());
}

TEST(DMICache, OnlyFullAttrKeysRangesByTheWholeAttributes) {
    struct Case {
        const char* type;
        bool fullAttr;
    };
    for (const Case c : {Case{"FullAttr", true}, Case{"fullattr", false}, Case{"FullAttrX", false},
                         Case{"", false}}) {
        SCOPED_TRACE(c.type);
        BridgeOptions o;
        o.containerType = c.type;
        BridgeBench b(o);
        EXPECT_EQ(b.bridge->cache().cache().kind, c.fullAttr ? 2u : 1u);
        b.device.grant = Range(0x10000, 0x1FFFF);
        pv::TransactionAttributes m1, m2, ns;
        m1.masterId = 1;
        m2.masterId = 2;
        ns.masterId = 1;
        ns.flags = pv::TransactionAttributes::NON_SECURE;
        Reader r1(b.port(), m1), r2(b.port(), m2), rns(b.port(), ns);
        ASSERT_EQ(r1.access(0x10000), Tx_Result::OK);
        ASSERT_EQ(r2.access(0x10010), Tx_Result::OK);
        EXPECT_EQ(b.device.reads, c.fullAttr ? 2u : 1u);
        ASSERT_EQ(rns.access(0x10020), Tx_Result::OK);
        EXPECT_EQ(b.device.reads, c.fullAttr ? 3u : 2u);
    }
}

TEST(DMICache, TheDumpWritesItsFileWithTheHeaderAndOneLinePerRange) {
    const std::string dir = bridgebench::freshDirectory("dump");
    BridgeOptions o;
    o.dumpFile = dir + "/dmi";
    BridgeBench b(o);
    b.bridge->dump_dmi().setValue(tq::Signal::State(1));
    EXPECT_TRUE(bridgebench::listDirectory(dir).empty());
    b.bridge->dump_dmi().setValue(tq::Signal::State(0));
    std::vector<std::string> files = bridgebench::listDirectory(dir);
    ASSERT_EQ(files.size(), 1u);
    const std::string prefix = "dmi-PVBusBridge-top.b0.";
    EXPECT_EQ(files[0].compare(0, prefix.size(), prefix), 0) << files[0];
    EXPECT_EQ(files[0].size(), prefix.size() + 17 + 4);  // yy-mm-dd-HH-MM-SS and ".log"
    EXPECT_EQ(bridgebench::readFile(dir + "/" + files[0]),
              "Range start, Range end incl, Pointer, Latency, R/W, Attributes\n");

    b.device.grant = Range(0x10000, 0x1FFFF);
    b.device.readLatency = 5;
    pv::TransactionAttributes ns;
    ns.flags = pv::TransactionAttributes::NON_SECURE;
    Reader r(b.port(), ns);
    ASSERT_EQ(r.access(0x10000), Tx_Result::OK);
    std::ostringstream text;
    text << b.bridge->cache();
    std::ostringstream pointer;
    pointer << static_cast<const void*>(b.device.memory.data());
    EXPECT_EQ(text.str(),
              "Range start, Range end incl, Pointer, Latency, R/W, Attributes\n"
              "0x10000,0x1ffff," +
                  pointer.str() +
                  ",5,r,0x800\n"
                  "0x10000,0x1ffff," +
                  pointer.str() + ",0,w,0x800\n");
}

TEST(DMICache, ALookupWithNewAttributesMakesAnEmptyMapThatDumpsNothing) {
    BridgeOptions o;
    o.containerType = "FullAttr";
    BridgeBench b(o);
    pv::TransactionAttributes a;
    a.masterId = 7;
    Reader r(b.port(), a);
    ASSERT_EQ(r.access(0x10000), Tx_Result::OK);
    EXPECT_EQ(b.bridge->cache().cache().attributeContainer.maps.size(), 1u);
    std::ostringstream text;
    text << b.bridge->cache();
    EXPECT_EQ(text.str(), "Range start, Range end incl, Pointer, Latency, R/W, Attributes\n");
}

}  // namespace test_dmi_cache

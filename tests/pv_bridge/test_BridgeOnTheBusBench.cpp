// A bridge and an IDAU mapped into the shared bus bench's decoder, reached by the bench's
// master through its transaction generator:
//
//   master -> mapper -> decoder -> [0x20000000, +64 KiB) bridge -> device (device space 0x10000)
//                               -> [0x30000000, +4 KiB)  IDAU
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "framework/pv/mapper/IDAU.h"
#include "tests/bus_bench/BusBench.h"
#include "tests/pv_bridge/BridgeBench.h"

namespace test_bridge_on_the_bus_bench {

using bridgebench::DeviceModel;
using bridgebench::Range;

constexpr uint64_t kBridgeBase = 0x20000000;
constexpr uint64_t kIdauBase = 0x30000000;

struct Platform {
    Platform() {
        bridge = std::make_unique<pv::PVBusBridge>("top.bridge", &simulation, 4096, "", "", "", "");
        EXPECT_TRUE(bridge->device().connectTo(&device.port));
        tq::Port* r = bench.decoder->mapRange(kBridgeBase, kBridgeBase + DeviceModel::kSize - 1,
                                              DeviceModel::kBase,
                                              DeviceModel::kBase + DeviceModel::kSize - 1);
        EXPECT_TRUE(r && r->connectTo(&bridge->pvbus_s()));
        tq::Params params;
        params["NUM_IDAU_REGION"] = "1";
        params["IDAU_REGION0.ENABLE"] = "1";
        params["IDAU_REGION0.BADDR"] = "0x10000000";
        params["IDAU_REGION0.LADDR"] = "0x1FFFFFFF";
        idau = std::make_unique<pv::IDAU<256>>("top.idau", &simulation, params);
        tq::Port* i = bench.decoder->mapRange(kIdauBase, kIdauBase + 0xFFF, 0x10000000, 0x10000FFF);
        EXPECT_TRUE(i && i->connectTo(&idau->pvbus_s()));
    }
    bridgebench::FakeSimulation simulation;
    DeviceModel device;
    std::unique_ptr<pv::PVBusBridge> bridge;
    std::unique_ptr<pv::IDAU<256>> idau;
    busbench::BusBench bench;  // last: its master goes first
};

TEST(BridgeOnTheBusBench, AMasterReadsAndWritesTheDeviceAndRevocationReachesIt) {
    Platform p;
    p.device.grant = Range(DeviceModel::kBase, DeviceModel::kBase + DeviceModel::kSize - 1);
    uint32_t expected;
    std::memcpy(&expected, &p.device.memory[0x1004], 4);
    EXPECT_EQ(p.bench.read32(kBridgeBase + 0x1004), expected);
    EXPECT_EQ(p.device.reads, 1u);
    EXPECT_EQ(p.device.addresses.at(0), DeviceModel::kBase + 0x1004);
    p.bench.read32(kBridgeBase + 0x1008);
    p.bench.read32(kBridgeBase + 0x3008);
    EXPECT_EQ(p.device.reads, 1u);  // the cache and the master's direct access serve the rest
    p.bench.write32(kBridgeBase + 0x1010, 0xCAFEF00D);
    uint32_t written;
    std::memcpy(&written, &p.device.memory[0x1010], 4);
    EXPECT_EQ(written, 0xCAFEF00Du);
    EXPECT_EQ(p.device.writes, 0u);

    // The device takes its grant back: neither the bridge's cache nor the master keeps it.
    p.device.grant = Range();
    p.bridge->control().revokePrefetch(DeviceModel::kBase,
                                       DeviceModel::kBase + DeviceModel::kSize - 1);
    p.bench.read32(kBridgeBase + 0x1008);
    EXPECT_EQ(p.device.reads, 2u);
    p.bench.read32(kBridgeBase + 0x1008);
    EXPECT_EQ(p.device.reads, 3u);
}

// The cache's main paths seen from a master: a miss goes to the device and caches its grant, hits
// are served from the cached memory with the device's latency and counted, a grant shorter than
// the bridge's minimum is not cached, and the device's revocation of part of the cached range
// reaches the master's observer and sends the next read to the device.
TEST(BridgeOnTheBusBench, CacheMissHitAndInvalidationThroughTheMaster) {
    Platform p;
    busbench::MasterLog masterLog;
    p.bench.generator->setObserver(&masterLog);
    const pv::PVBusBridgeStatistics& s = p.bridge->statistics();
    p.device.grant = Range(DeviceModel::kBase + 0x2000, DeviceModel::kBase + 0x3FFF);
    p.device.readLatency = 3;
    auto expectedAt = [&](uint64_t offset) {
        uint32_t v;
        std::memcpy(&v, &p.device.memory[offset], 4);
        return v;
    };

    p.bench.generator->setLatency(0);
    EXPECT_EQ(p.bench.read32(kBridgeBase + 0x2010), expectedAt(0x2010));  // miss
    EXPECT_EQ(p.device.reads, 1u);
    EXPECT_EQ(s.cDeviceRead, 1u);
    EXPECT_EQ(s.cCacheHitRead, 0u);
    const uint64_t afterMiss = p.bench.generator->getLatency();
    EXPECT_EQ(p.bench.read32(kBridgeBase + 0x3FFC), expectedAt(0x3FFC));  // hit, other page
    EXPECT_EQ(p.bench.read32(kBridgeBase + 0x2014), expectedAt(0x2014));  // hit, same page
    EXPECT_EQ(p.device.reads, 1u);
    EXPECT_EQ(s.cCacheHitRead, 2u);
    EXPECT_EQ(p.bench.generator->getLatency() - afterMiss, 2u * 4u * 3u);

    // Outside the cached range: a miss again, served by the device.
    p.device.grant = Range(DeviceModel::kBase + 0x5000, DeviceModel::kBase + 0x57FF);  // short
    EXPECT_EQ(p.bench.read32(kBridgeBase + 0x5004), expectedAt(0x5004));
    EXPECT_EQ(p.bench.read32(kBridgeBase + 0x5008), expectedAt(0x5008));
    EXPECT_EQ(p.device.reads, 3u);  // not cached: each read reaches the device
    EXPECT_EQ(s.cCacheHitRead, 2u);

    // The master takes direct access to a page of the cached range; the device takes back one
    // byte of it: the master hears of it, and the next read there goes to the device.
    pv::RequestHead head;
    pv::DirectAccessInfo info;
    ASSERT_TRUE(
        p.bench.generator->getDirectAccess(true, nullptr, &head, kBridgeBase + 0x2100, &info));
    EXPECT_EQ(info.pointer, &p.device.memory[0x2000] + (info.first - (kBridgeBase + 0x2000)));
    EXPECT_EQ(info.read_latency, 3u);
    const uint64_t hits = s.cCacheHitRead;  // the probe was served from the cache too
    p.device.grant = Range();
    masterLog.invalidated.clear();
    p.bridge->control().revokePrefetch(DeviceModel::kBase + 0x2100, DeviceModel::kBase + 0x2100);
    EXPECT_EQ(s.cRevokeFromDevice, 1u);
    ASSERT_FALSE(masterLog.invalidated.empty());
    bool covered = false;
    for (const Range& r : masterLog.invalidated) covered |= r.contains(kBridgeBase + 0x2100);
    EXPECT_TRUE(covered);
    EXPECT_EQ(p.bench.read32(kBridgeBase + 0x3FFC), expectedAt(0x3FFC));
    EXPECT_EQ(p.device.reads, 4u);
    EXPECT_EQ(s.cCacheHitRead, hits);
}

TEST(BridgeOnTheBusBench, AMasterReadsIdauDescriptorsAndCannotWritePartOfOne) {
    Platform p;
    uint64_t words[4];
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(p.bench.generator->read64(kIdauBase + 8 * i, &words[i]));
    EXPECT_EQ(words[0], 0x10000000u);
    EXPECT_EQ(words[1], 0x1FFFFFFFu);
    EXPECT_EQ(words[2], 0x300u);
    EXPECT_EQ(words[3], 0u);
    EXPECT_FALSE(p.bench.generator->write32(kIdauBase, 0x1234));
    EXPECT_EQ(p.idau->regionTable().size(), 1u);
}

}  // namespace test_bridge_on_the_bus_bench

// A bridge and an IDAU mapped into the shared bus bench's decoder, reached by the bench's
// master through its transaction generator:
//
//   master -> mapper -> decoder -> [0x20000000, +64 KiB) bridge -> device (device space 0x10000)
//                               -> [0x30000000, +4 KiB)  IDAU
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "framework/pv/IDAU.h"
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

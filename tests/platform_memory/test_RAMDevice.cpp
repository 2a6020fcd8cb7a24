// The RAM device on a real bus: fill patterns, its size, the debugger's "ram_contents" space
// (wrapping at the size) and a checkpoint round trip through "CheckpointInterface0".
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "framework/checkpoint/CheckpointInterface.h"
#include "models/memory/RAMDevice.h"
#include "tests/checkpoint/MemoryStreams.h"
#include "tests/platform_memory/MemoryBench.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {
namespace ram_device {

using ksnapi::SKIV_STATUS_OK;

struct Rig {
    explicit Rig(const tq::Params& params = {}) {
        ram = std::make_unique<Component__RAMDevice>("top.ram", &bus.bench.context, params);
        bus.attach(*ram);
        skiv = ram->createDebugInterface(nullptr);
        ram->init();
    }
    // Debugger access to "ram_contents" in bytes.
    ksnapi::SKIVReturn_t debugRead(uint64_t address, uint8_t* out, uint32_t n) {
        ksnapi::SKIVAddrComplete_t a;
        a.location.spaceId = 0;
        a.location.addr = address;
        uint32_t done = 0;
        return skiv->SKIVMemRead(a, n, 1, out, &done, 0);
    }
    ksnapi::SKIVReturn_t debugWrite(uint64_t address, const uint8_t* in, uint32_t n) {
        ksnapi::SKIVAddrComplete_t a;
        a.location.spaceId = 0;
        a.location.addr = address;
        uint32_t done = 0;
        return skiv->SKIVMemWrite(a, n, 1, in, &done, 0);
    }
    memory_bench::OnTheBus bus;
    std::unique_ptr<Component__RAMDevice> ram;
    tq::SKIVBase* skiv = nullptr;
};

tq::Params sized(uint64_t size) {
    tq::Params p;
    p["size"] = static_cast<unsigned long long>(size);
    return p;
}

TEST(RAMDevice, FreshMemoryReadsTheFillPatterns) {
    Rig rig;
    EXPECT_EQ(rig.ram->size, 0x100000000u);
    EXPECT_EQ(rig.bus.read32(0), 0xDFDFDFCFu);
    EXPECT_EQ(rig.bus.read32(4), 0xCFDFDFDFu);
    EXPECT_EQ(rig.bus.read32(0x7FF8), 0xDFDFDFCFu);
    uint64_t byte = 0;
    ASSERT_TRUE(rig.bus.read(1, 0, byte));
    EXPECT_EQ(byte, 0xDFu);
    rig.bus.write32(8, 0x12345678);
    EXPECT_EQ(rig.bus.read32(8), 0x12345678u);
    EXPECT_EQ(rig.bus.read32(12), 0xCFDFDFDFu);

    tq::Params zero;
    zero["fill1"] = 0;
    zero["fill2"] = 0;
    Rig stub(zero);
    EXPECT_EQ(stub.bus.read32(0), 0u);
    EXPECT_EQ(stub.bus.read32(4), 0u);
}

TEST(RAMDevice, TheBusSlaveTakesTheSize) {
    tq::Params p = sized(0x1000);
    p["bus_slave.size"] = 0x20;  // overridden by the device's own size
    Rig rig(p);
    ASSERT_EQ(rig.ram->getChildren().size(), 1u);
    auto* slave = dynamic_cast<pv::BusSlave*>(rig.ram->getChildren()[0]);
    ASSERT_NE(slave, nullptr);
    EXPECT_EQ(slave->size(), 0x1000u);
    // The slave folds addresses by its size: 0x1008 is 0x8.
    rig.bus.write32(0x8, 0xA5A5A5A5);
    EXPECT_EQ(rig.bus.read32(0x1008), 0xA5A5A5A5u);
}

TEST(RAMDevice, DebugContentsWrapAtTheSize) {
    Rig rig(sized(0x10000));
    ASSERT_NE(rig.skiv, nullptr);
    rig.bus.write32(0xFFFC, 0x44332211);
    rig.bus.write32(0x0, 0x88776655);
    uint8_t bytes[8] = {};
    ASSERT_EQ(rig.debugRead(0xFFFC, bytes, 8), SKIV_STATUS_OK);
    const uint8_t expected[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    EXPECT_EQ(std::memcmp(bytes, expected, 8), 0);
    // An address past the size maps modulo the size.
    ASSERT_EQ(rig.debugRead(0x10000 + 2, bytes, 2), SKIV_STATUS_OK);
    EXPECT_EQ(bytes[0], 0x77);
    EXPECT_EQ(bytes[1], 0x88);

    const uint8_t in[6] = {1, 2, 3, 4, 5, 6};
    ASSERT_EQ(rig.debugWrite(0xFFFE, in, 6), SKIV_STATUS_OK);
    EXPECT_EQ(rig.bus.read32(0xFFFC), 0x02012211u);
    EXPECT_EQ(rig.bus.read32(0x0), 0x06050403u);
    // Fresh memory reads as the fill pattern through the debugger as well.
    ASSERT_EQ(rig.debugRead(0x8000, bytes, 4), SKIV_STATUS_OK);
    EXPECT_EQ(bytes[0], 0xCF);
    EXPECT_EQ(bytes[3], 0xDF);
}

// A size of 0 is the whole 64-bit space: nothing is taken modulo it, and the debugger's view
// wraps at the top of the space.
TEST(RAMDevice, SizeZeroIsTheWholeSpace) {
    Rig rig(sized(0));
    rig.bus.write32(0x0, 0x44332211);
    uint8_t bytes[4] = {};
    ASSERT_EQ(rig.debugRead(0, bytes, 4), SKIV_STATUS_OK);
    EXPECT_EQ(bytes[0], 0x11);
    const uint8_t top[2] = {0xAA, 0xBB};
    // Past the debug space's own end: the device's access itself.
    ASSERT_TRUE(rig.ram->writeBytes(0xFFFFFFFFFFFFFFFF, top, 2));
    EXPECT_EQ(rig.bus.read32(0x0), 0x443322BBu);
    ASSERT_TRUE(rig.ram->readBytes(0xFFFFFFFFFFFFFFFF, bytes, 1));
    EXPECT_EQ(bytes[0], 0xAA);
}

using Streams = cptest::MemoryStreams;

TEST(RAMDevice, CheckpointRoundTrip) {
    Rig rig(sized(0x10000));
    ksnapi::if_rev_t revision = 99;
    auto* checkpoint = static_cast<cp::CheckpointInterface*>(
        rig.skiv->ObtainInterface("CheckpointInterface0", 0, &revision));
    ASSERT_NE(checkpoint, nullptr);
    EXPECT_EQ(revision, 0u);
    rig.bus.write32(0x100, 0xCAFEF00D);
    rig.bus.write32(0x3004, 0x01020304);
    Streams saved;
    ASSERT_TRUE(checkpoint->save(&saved));

    rig.bus.write32(0x100, 0);
    rig.bus.write32(0x3004, 0);
    ASSERT_TRUE(checkpoint->restore(&saved));
    EXPECT_EQ(rig.bus.read32(0x100), 0xCAFEF00Du);
    EXPECT_EQ(rig.bus.read32(0x3004), 0x01020304u);

    // Into a second device of the same size.
    Rig other(sized(0x10000));
    auto* second = static_cast<cp::CheckpointInterface*>(
        other.skiv->ObtainInterface("CheckpointInterface0", 0, nullptr));
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(second->restore(&saved));
    EXPECT_EQ(other.bus.read32(0x100), 0xCAFEF00Du);
    EXPECT_EQ(other.bus.read32(0x3004), 0x01020304u);
}

TEST(RAMDevice, DescribedWithTheFrameworkDebugClass) {
    Rig rig;
    EXPECT_NE(dynamic_cast<Component__RAMDevice_SKIV*>(rig.skiv), nullptr);
    const ComponentDescription* d = findDescribedComponent("RAMDevice");
    ASSERT_EQ(d, &Component__RAMDevice::description);
    EXPECT_STREQ(d->debugTargetVersionText(), "1.0");
    EXPECT_STREQ(d->text, "RAM device, can be dynamic or static ram.");
}

}  // namespace ram_device
}  // namespace KDR_TQB2_QXEv8M_QKT_NMS

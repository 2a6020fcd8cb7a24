// Bus masters with TARVEX_FASTRAM set: the process-wide FastRAM object, and the streaming
// generator's regions borrowing FastRAM pages.
#include <gtest/gtest.h>

#include <cstring>

#include "framework/pv/master/StreamingGenerator.h"
#include "framework/pv/slave/FastRAM.h"
#include "tests/bus_bench/BusBench.h"
#include "tests/pv_fastram/FastRamFixture.h"

namespace fastram_master_test {

using busbench::BusBench;
using fastram_fixture::ConfigDir;
using fastram_fixture::FastRamVariable;

uint32_t word(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

TEST(FastRamMaster, OnlyTheExactValueOneTurnsItOn) {
    ConfigDir dir;
    dir.write("+ 0 4000000\nM ALL\n");
    for (const char* value : {static_cast<const char*>(nullptr), "", "0", "11", "yes", "1 "}) {
        FastRamVariable variable(value);
        BusBench bench;
        EXPECT_EQ(bench.master->fastRam(), nullptr) << (value ? value : "(unset)");
        EXPECT_FALSE(bench.master->fastRamEnabled());
    }
    FastRamVariable on("1");
    BusBench bench;
    ASSERT_NE(bench.master->fastRam(), nullptr);
    EXPECT_TRUE(bench.master->fastRamEnabled());
    // A second master shares the one object, configured once.
    BusBench other;
    EXPECT_EQ(other.master->fastRam(), bench.master->fastRam());
}

TEST(FastRamMaster, MasterNotNamedStaysOff) {
    ConfigDir dir;
    dir.write("+ 0 4000000\nM dma\n");
    FastRamVariable on("1");
    BusBench bench;  // "top.cpu.master.pvbus_m"
    ASSERT_NE(bench.master->fastRam(), nullptr);
    EXPECT_FALSE(bench.master->fastRamEnabled());
}

class StreamingFromFastRam : public ::testing::Test {
  protected:
    void start(const char* config) {
        dir.write(config);
        bench = std::make_unique<BusBench>();
        fastRam = bench->master->fastRam();
        ASSERT_NE(fastRam, nullptr);
        stream = static_cast<pv::StreamingTransactionGeneratorImpl*>(
            bench->master->control().createStreamingTransactionGenerator());
        for (uint64_t a = 0; a < 0x3000; a += 4) bench->write32(a, uint32_t(0xA0000000 | a));
    }
    void TearDown() override { bench.reset(); }

    ConfigDir dir;
    FastRamVariable on{"1"};
    std::unique_ptr<BusBench> bench;
    FastRAM::BusMaster* fastRam = nullptr;
    pv::StreamingTransactionGeneratorImpl* stream = nullptr;
    FastRAM::DMI::Master otherMaster;
};

TEST_F(StreamingFromFastRam, RegionBorrowsTheFastRamPage) {
    start("A\n+ 0 4000000\nM ALL\n");
    const uint32_t v = 0xDEADBEEF;
    ASSERT_TRUE(fastRam->fastRamWrite(0x1800, 4, &v, &otherMaster));
    stream->setRange(0x1000, 0x2000);
    stream->seek(0x1800);
    const uint8_t* p = nullptr;
    uint32_t n = 0x1000;
    EXPECT_EQ(stream->fetch(&p, &n), 1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(n, 0x800u);
    EXPECT_EQ(word(p), 0xDEADBEEFu);  // FastRAM's memory, not the bus RAM's
    const pv::PrefetchRegion* region = stream->regions();
    EXPECT_EQ(region->borrowed, 1u);
    EXPECT_EQ(region->channel, nullptr);  // no bus traffic at all

    // Back into the region: the page it kept is unchanged, so the bytes are known.
    stream->seek(0x1800);
    n = 4;
    EXPECT_EQ(stream->fetch(&p, &n), 0);
    // A store by another master drops the borrowed page; the stream sees the new bytes.
    const uint32_t w = 0x11223344;
    ASSERT_TRUE(fastRam->fastRamWrite(0x1804, 4, &w, &otherMaster));
    n = 4;
    EXPECT_EQ(stream->fetch(&p, &n), 1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(word(p), 0x11223344u);
}

TEST_F(StreamingFromFastRam, ShortPlatformGrantFallsBackToTheBus) {
    // Platform mode: the bench's RAM grants far less than a slab, so FastRAM gets no memory
    // and every access goes to the bus.
    start("+ 0 4000000\nM ALL\n");
    stream->setRange(0x1000, 0x2000);
    stream->seek(0x1800);
    const uint8_t* p = nullptr;
    uint32_t n = 0x1000;
    testing::internal::CaptureStderr();
    const uint8_t fresh = stream->fetch(&p, &n);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("FastRAM: ERROR in Storage - failed to gain DMI\n"), std::string::npos);
    EXPECT_EQ(fresh, 1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(word(p), 0xA0001800u);
    EXPECT_EQ(fastRam->slabAt(0), nullptr);
}

}  // namespace fastram_master_test

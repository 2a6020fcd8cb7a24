// Pages of the bus slave: the range maps, splitting, the fill pattern and copy-on-write,
// provided storage, storage queries and region iteration.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/pv_slave/SlaveBench.h"

namespace test_bus_slave_pages {

using pv::Tx_Result;
using namespace pvslave;

TEST(RangeMap, AssignKeepsTheMapMinimal) {
    pv::RangeMap<int> m(0);
    m.assign(0x1000, 0x1FFF, 1);
    EXPECT_EQ(m.runCount(), 3u);
    EXPECT_EQ(m.at(0xFFF), 0);
    EXPECT_EQ(m.at(0x1000), 1);
    EXPECT_EQ(m.at(0x1FFF), 1);
    EXPECT_EQ(m.at(0x2000), 0);
    m.assign(0x2000, 0x2FFF, 1);  // a run of its own: only the following run is merged
    EXPECT_EQ(m.runCount(), 4u);
    EXPECT_EQ(m.at(0x2FFF), 1);
    m.assign(0x1000, 0x2FFF, 0);  // the run after it is absorbed
    EXPECT_EQ(m.runCount(), 2u);
    EXPECT_EQ(m.at(0x1000), 0);
    EXPECT_EQ(m.at(0x3000), 0);
    m.assign(0x5000, ~0ull, 2);  // through the last address
    EXPECT_EQ(m.runCount(), 3u);
    EXPECT_EQ(m.at(~0ull), 2);
    m.assign(0x4000, ~0ull, 0);
    EXPECT_EQ(m.runCount(), 2u);
    EXPECT_EQ(m.at(~0ull), 0);
    m.assign(0x6000, 0x5000, 7);  // empty: nothing
    EXPECT_EQ(m.runCount(), 2u);
    EXPECT_EQ(m.at(0x6000), 0);
}

TEST(BusSlavePages, NewSlaveGoesToTheDeviceAndMemoryReadsTheFillPattern) {
    SlaveBench b;
    uint32_t v = 0;
    EXPECT_EQ(b.read(0x100, &v, 4), Tx_Result::OK);
    EXPECT_EQ(b.device.reads, 1u);
    EXPECT_EQ(v, 0xD5D5D5D5u);
    b.memory(0, 0x100000);
    EXPECT_EQ(b.read32(0x100), 0u);
    b.slave->control().setFillPattern(0x11223344, 0xAABBCCDD);
    EXPECT_EQ(b.read32(0x2000), 0x11223344u);
    EXPECT_EQ(b.read32(0x2004), 0xAABBCCDDu);
    EXPECT_EQ(b.read32(0x2FF8), 0x11223344u);
    // A write gives the page a private copy of the pattern of that moment.
    uint8_t one = 0x77;
    EXPECT_EQ(b.write(0x2001, &one, 1), Tx_Result::OK);
    b.slave->control().setFillPattern(0x01010101, 0x02020202);
    EXPECT_EQ(b.read32(0x2000), 0x11227744u);
    EXPECT_EQ(b.read32(0x2004), 0xAABBCCDDu);
    EXPECT_EQ(b.read32(0x3000), 0x01010101u);  // untouched pages show the new pattern
    EXPECT_EQ(b.read32(0x3004), 0x02020202u);
    EXPECT_EQ(b.device.reads, 1u);
}

TEST(BusSlavePages, SetAccessSplitsPagesAtItsBoundaries) {
    SlaveBench b;
    b.memory(0, 0x10000);
    b.write32(0x1400, 0x12345678);
    const pv::MemoryPage* page = b.slave->pages().at(0x1000).get();
    EXPECT_FALSE(page->isSplit());
    b.slave->setAccess(0x1400, 0x1800, pv::ACCESSTYPE_READ, pv::ACCESSMODE_ABORT);
    EXPECT_EQ(page->subBlockShift, 10u);
    uint32_t v = 0;
    EXPECT_EQ(b.read(0x1400, &v, 4), Tx_Result::ABORT);
    EXPECT_EQ(b.read(0x17FC, &v, 4), Tx_Result::ABORT);
    EXPECT_EQ(b.read32(0x13FC), 0u);
    EXPECT_EQ(b.read32(0x1800), 0u);
    b.write32(0x1404, 0x9);  // writes keep their mode
    b.slave->setAccess(0x1400, 0x1800, pv::ACCESSTYPE_READ, pv::ACCESSMODE_MEMORY);
    EXPECT_EQ(b.read32(0x1400), 0x12345678u);
    EXPECT_EQ(b.read32(0x1404), 0x9u);
    EXPECT_EQ(page->subBlockShift, 10u);  // never coarser again

    // An odd boundary: one-byte sub-blocks.
    b.slave->setAccess(0x5001, 0x5002, pv::ACCESSTYPE_WRITE, pv::ACCESSMODE_IGNORE);
    b.write32(0x5000, 0xAABBCCDD);
    EXPECT_EQ(b.slave->pages().at(0x5000)->subBlockShift, 0u);
    EXPECT_EQ(b.slave->pages().at(0x5000)->subBlockCount(), 4096u);
    EXPECT_EQ(b.read32(0x5000), 0xAABB00DDu);

    // end all ones reaches the last address; end == base changes nothing.
    b.slave->setAccess(0xFFFFFFFFFFFFF000ull, ~0ull, pv::ACCESSTYPE_READ, pv::ACCESSMODE_ABORT);
    b.slave->setAccess(0x8000, 0x8000, pv::ACCESSTYPE_READ, pv::ACCESSMODE_ABORT);
    b.slave->setAccess(0x8000, 0x9000, static_cast<pv::accessType>(3), pv::ACCESSMODE_ABORT);
    EXPECT_EQ(b.read32(0x8000), 0u);
    pv::MemoryPage* top = b.slave->getOrCreatePage(~0ull);
    EXPECT_EQ(top->block(0).readMode(), uint32_t(pv::ACCESSMODE_ABORT));
    EXPECT_EQ(top->block(0).writeMode(), uint32_t(pv::ACCESSMODE_DEVICE));
}

TEST(BusSlavePages, ProvidedStorageAndTheSeparateWriteBlock) {
    SlaveBench b;
    b.memory(0, 0x10000);
    std::vector<uint8_t> rom(0x2000, 0xEE);
    b.slave->control().provideReadStorage(0x4000, 0x6000, rom.data());
    EXPECT_EQ(b.read32(0x4000), 0xEEEEEEEEu);
    b.write32(0x4000, 0x01020304);  // writes go to a zeroed block of the slave's own
    EXPECT_EQ(b.read32(0x4000), 0xEEEEEEEEu);
    EXPECT_EQ(rom[0], 0xEE);
    uint64_t limit = 0;
    const uint8_t* w = b.slave->getWriteStorage(0x4000, &limit);
    EXPECT_EQ(limit, 0x5000u);
    EXPECT_EQ(w[0], 0x04);
    EXPECT_EQ(w[4], 0x00);

    std::vector<uint8_t> ram(0x1000, 0);
    b.slave->control().provideReadWriteStorageEx(0x7000, 0x8000, ram.data(), 0.0, 0.0);
    b.write32(0x7010, 0xDEADBEEF);
    EXPECT_EQ(ram[0x10], 0xEF);
    EXPECT_EQ(b.slave->getReadStorage(0x7010, &limit), ram.data() + 0x10);
    EXPECT_EQ(limit, 0x8000u);

    // Provided storage inside an existing page splits it.
    b.write32(0x9000, 1);
    std::vector<uint8_t> half(0x800, 0x33);
    b.slave->control().provideReadWriteStorage(0x9800, 0xA000, half.data());
    EXPECT_EQ(b.slave->pages().at(0x9000)->subBlockShift, 11u);
    EXPECT_EQ(b.read32(0x9000), 1u);
    EXPECT_EQ(b.read32(0x9800), 0x33333333u);
}

TEST(BusSlavePages, WithdrawnStorageIsNoLongerUsed) {
    SlaveBench b;
    b.memory(0, 0x10000);
    b.slave->control().setFillPattern(0xF1F1F1F1, 0xF1F1F1F1);
    std::vector<uint8_t> host(0x1000, 0x44);
    b.slave->control().provideReadWriteStorage(0x2000, 0x3000, host.data());
    EXPECT_EQ(b.read32(0x2800), 0x44444444u);
    uint64_t limit = 0;
    ASSERT_EQ(b.slave->getReadStorage(0x2800, &limit), host.data() + 0x800);
    // Withdrawing the upper half: that half reads the fill pattern again, writes stay away
    // from the withdrawn memory, the lower half keeps its storage.
    b.slave->control().provideReadWriteStorage(0x2800, 0x3000, nullptr);
    EXPECT_EQ(b.read32(0x2800), 0xF1F1F1F1u);
    b.write32(0x2800, 0x12121212);
    EXPECT_EQ(b.read32(0x2800), 0x12121212u);
    EXPECT_EQ(host[0x800], 0x44);
    EXPECT_EQ(b.read32(0x2000), 0x44444444u);
    b.write32(0x2000, 0x0);
    EXPECT_EQ(host[0], 0x00);

    // Read storage withdrawn under a block of the slave's own: reads follow the writes.
    std::vector<uint8_t> rom(0x1000, 0x66);
    b.slave->control().provideReadStorage(0x5000, 0x6000, rom.data());
    b.write32(0x5000, 0x01010101);
    EXPECT_EQ(b.read32(0x5000), 0x66666666u);
    b.slave->control().provideReadStorage(0x5000, 0x6000, nullptr);
    EXPECT_EQ(b.read32(0x5000), 0x01010101u);
}

TEST(BusSlavePages, StorageQueriesIgnoreModesAndGiveFillPagesPrivateStorage) {
    SlaveBench b;  // all device
    b.slave->control().setFillPattern(0x5A5A5A5A, 0x5A5A5A5A);
    uint64_t limit = 0;
    const uint8_t* r = b.slave->getReadStorage(0x3004, &limit);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(limit, 0x4000u);
    EXPECT_EQ(r[0], 0x5A);
    uint8_t* w = b.slave->getWriteStorage(0x3004, &limit);
    ASSERT_NE(w, nullptr);
    EXPECT_NE(w, r);  // private now, holding the pattern
    EXPECT_EQ(w[0], 0x5A);
    w[0] = 1;
    b.slave->control().setFillPattern(0, 0);
    EXPECT_EQ(b.slave->getReadStorage(0x3004, nullptr)[0], 1);
}

TEST(BusSlavePages, RegionIterationListsPagesLowestFirst) {
    SlaveBench b;
    EXPECT_EQ(b.slave->getRegionIterHandle(), 1u);
    pv::PVBusSlaveRegionInfo info;
    EXPECT_FALSE(b.slave->getNextRegionInfo(1, &info));
    EXPECT_FALSE(b.slave->getNextRegionInfo(1, &info));  // erased
    b.memory(0, 0x10000);
    b.write32(0x0000, 1);
    b.write32(0x3000, 2);
    b.slave->setAccess(0x5400, 0x5800, pv::ACCESSTYPE_READ, pv::ACCESSMODE_ABORT);
    b.write32(0x5000, 3);
    const uint32_t h = b.slave->getRegionIterHandle();
    EXPECT_EQ(h, 2u);
    std::vector<std::pair<uint64_t, uint64_t>> got;
    while (b.slave->getNextRegionInfo(h, &info)) got.emplace_back(info.start, info.end);
    const std::vector<std::pair<uint64_t, uint64_t>> expected = {
        {0x0000, 0x1000}, {0x3000, 0x4000}, {0x5C00, 0x6000},
        {0x5800, 0x5C00}, {0x5400, 0x5800}, {0x5000, 0x5400}};
    EXPECT_EQ(got, expected);
    EXPECT_FALSE(b.slave->getNextRegionInfo(h, &info));
    const uint32_t h3 = b.slave->getRegionIterHandle();
    EXPECT_EQ(h3, 3u);
    b.slave->closeRegionIterHandle(h3);
    b.slave->closeRegionIterHandle(99);
    EXPECT_FALSE(b.slave->getNextRegionInfo(h3, &info));
}

}  // namespace test_bus_slave_pages

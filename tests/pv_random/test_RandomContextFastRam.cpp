// The random-context generator with FastRAM: which accesses FastRAM serves (then nothing goes
// to the bus and the caller's record is left as it was) and which go to the bus unchanged.
// FastRAM's memory is apart from the bench's memories here ("A"), so every read tells where it
// was served: FastRAM holds 0x2222xxxx, the bench's ram0 0x1111xxxx.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "framework/pv/master/BusMaster.h"
#include "framework/pv/master/RandomContextGenerator.h"
#include "framework/pv/slave/FastRAM.h"
#include "tests/bus_bench/BusBench.h"
#include "tests/pv_fastram/FastRamFixture.h"

namespace random_context_fastram_test {

using busbench::BusBench;
using fastram_fixture::ConfigDir;
using fastram_fixture::FastRamVariable;
using pv::RandomContextParams;
using pv::RequestHead;
using pv::TransactionAttributes;
using pv::Tx_Result;

constexpr uint64_t kMappedUnbacked = 0x200000;  // in slab 0, outside both memories

class WithFastRam : public ::testing::Test {
  protected:
    void start(const char* config) {
        dir.write(config);
        bench = std::make_unique<BusBench>();
        fastRam = bench->master->fastRam();
        ASSERT_NE(fastRam, nullptr);
        generator = static_cast<pv::RandomContextTransactionGeneratorImpl*>(
            bench->master->control().createRandomContextTransactionGenerator());
        for (uint64_t a = 0; a < 0x1000; a += 4) {
            bench->write32(a, uint32_t(0x11110000 | a));
            const uint32_t v = uint32_t(0x22220000 | a);
            ASSERT_TRUE(fastRam->fastRamWrite(a, 4, &v, &other));
        }
    }
    void TearDown() override { bench.reset(); }

    // Channel maps the master made for reads: 0 while no access went to the bus.
    size_t busContexts() const { return bench->master->channels().readCache.maps().size(); }

    ConfigDir dir;
    FastRamVariable on{"1"};
    std::unique_ptr<BusBench> bench;
    FastRAM::BusMaster* fastRam = nullptr;
    pv::RandomContextTransactionGeneratorImpl* generator = nullptr;
    FastRAM::DMI::Master other;
};

TEST_F(WithFastRam, ServedReadLeavesTheRecordAlone) {
    start("A\n+ 0 4000000\nM ALL\n");
    ASSERT_TRUE(generator->usesFastRam());
    EXPECT_EQ(generator->lastAttributes(), nullptr);
    TransactionAttributes attributes;
    attributes.flags = TransactionAttributes::PRIVILEGED;
    RequestHead head;
    head.operation = ACE::ReadOnce;
    head.accessFlags = 0xC;
    uint32_t value = 0;
    pv::TagGrant tags;
    tags.first = 0x1234;
    pv::DirectAccessInfo info;
    RandomContextParams p;
    p.log2Width = 2;
    p.data = reinterpret_cast<uint8_t*>(&value);
    p.latency = 77;
    p.grantValid = 0xAA;
    p.metadataOp = 1;
    p.tagGrantOut = &tags;
    p.directAccessInfo = &info;
    EXPECT_EQ(generator->read(&attributes, &head, 0x100, &p), Tx_Result::OK);
    EXPECT_EQ(value, 0x22220100u);
    EXPECT_EQ(head.operation, uint32_t(ACE::ReadOnce));
    EXPECT_EQ(head.accessFlags, 0xC);
    EXPECT_EQ(p.latency, 77u);
    EXPECT_EQ(p.grantValid, 0xAA);
    EXPECT_EQ(tags.first, 0x1234u);
    EXPECT_EQ(info.pointer, nullptr);
    EXPECT_EQ(busContexts(), 0u);

    // A read served from a slab that has its memory records the caller's attributes too, and so
    // does a write offered to FastRAM, each with its own.
    EXPECT_EQ(generator->lastAttributes(), &attributes);
    const TransactionAttributes other;
    RandomContextParams w;
    w.log2Width = 2;
    w.data = reinterpret_cast<uint8_t*>(&value);
    EXPECT_EQ(generator->write(&other, &head, 0x100, &w), Tx_Result::OK);
    EXPECT_EQ(generator->lastAttributes(), &other);
    EXPECT_EQ(generator->read(&attributes, &head, 0x104, &p), Tx_Result::OK);
    EXPECT_EQ(generator->lastAttributes(), &attributes);
    EXPECT_EQ(busContexts(), 0u);
}

TEST_F(WithFastRam, WhichAccessesGoToTheBus) {
    start("A\n+ 0 4000000\nM ALL\n");
    const TransactionAttributes attributes;
    struct Case {
        const char* name;
        uint64_t address;
        int32_t log2Width;
        uint32_t beats;
        bool withData;
        bool toBus;
        Tx_Result result;
        uint32_t value;  // read into the first word, when withData
    };
    const Case cases[] = {
        {"word in an enabled slab", 0x104, 2, 1, true, false, Tx_Result::OK, 0x22220104},
        {"no width in an enabled slab", 0x104, -1, 1, true, false, Tx_Result::OK, 0},
        {"byte in an enabled slab", 0x105, 0, 1, true, false, Tx_Result::OK, 0x01},
        {"doubleword in an enabled slab", 0x104, 3, 1, true, false, Tx_Result::OK, 0x22220104},
        {"two words in an enabled slab", 0x104, 2, 2, true, false, Tx_Result::OK, 0x22220104},
        {"two words ending past the slab", 0x3FFFFFC, 2, 2, true, true, Tx_Result::ABORT, 0},
        {"data null", 0x104, 2, 1, false, true, Tx_Result::OK, 0},
        {"slab not enabled", 0x10000000, 2, 1, true, true, Tx_Result::OK, 0x33333333},
        {"no width, slab not enabled", 0x10000000, -1, 1, true, true, Tx_Result::OK, 0},
        {"ending on the slab's last byte", 0x3FFFFFC, 2, 1, true, false, Tx_Result::OK, 0},
        {"crossing into the next slab", 0x3FFFFFE, 2, 1, true, true, Tx_Result::ABORT, 0},
        // 2 x 2^31 bytes: 0 in 32-bit arithmetic, which FastRAM would serve as done.
        {"size beyond 32 bits", kMappedUnbacked, 31, 2, true, true, Tx_Result::ABORT, 0},
    };
    bench->write32(0x10000000, 0x33333333);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = busContexts();
        bench->remaps = 0;
        RequestHead head;
        uint32_t value[2] = {};
        RandomContextParams p;
        p.log2Width = c.log2Width;
        p.beats = c.beats;
        p.data = c.withData ? reinterpret_cast<uint8_t*>(value) : nullptr;
        pv::DirectAccessInfo info;
        if (!c.withData) p.directAccessInfo = &info;
        // A fresh context per case: a bus access must then make a channel, which the mapper
        // is asked for.
        TransactionAttributes fresh = attributes;
        fresh.masterId = uint32_t(&c - cases);
        EXPECT_EQ(generator->read(&fresh, &head, c.address, &p), c.result);
        EXPECT_EQ(bench->remaps != 0, c.toBus);
        EXPECT_EQ(busContexts() > before, c.toBus);
        if (c.withData) {
            EXPECT_EQ(value[0], c.value);
        }
    }
}

TEST_F(WithFastRam, DataNullNeverSetsTheFastRamContext) {
    start("A\n+ 0 4000000\nM ALL\n");
    const TransactionAttributes attributes;
    RequestHead head;
    pv::DirectAccessInfo info;
    RandomContextParams p;
    p.directAccessInfo = &info;
    EXPECT_EQ(generator->read(&attributes, &head, 0x104, &p), Tx_Result::OK);
    EXPECT_EQ(generator->lastAttributes(), nullptr);
    ASSERT_NE(info.pointer, nullptr);  // the bus granted ram0's page
    uint32_t direct;
    std::memcpy(&direct, info.pointer + (0x104 - info.first), 4);
    EXPECT_EQ(direct, 0x11110104u);
}

// Reads are served without a call from FastRAM's table of enabled slabs that have memory: the
// table must follow ranges enabled and removed after a slab was made, and aliases.
TEST_F(WithFastRam, ServedSlabsFollowRangesAndAliases) {
    start("A\n+ 0 4000000\n= 8000000 10000000 4000000\nM ALL\n");
    const TransactionAttributes attributes;
    auto readAt = [&](uint64_t address) {
        RequestHead head;
        uint32_t value = 0;
        RandomContextParams p;
        p.log2Width = 2;
        p.data = reinterpret_cast<uint8_t*>(&value);
        EXPECT_EQ(generator->read(&attributes, &head, address, &p), Tx_Result::OK);
        return value;
    };
    const uint8_t* slab0 = fastRam->slabAt(0)->hostBase();
    EXPECT_EQ(fastRam->servedBytes(0x104, 4), slab0 + 0x104);
    EXPECT_EQ(readAt(0x104), 0x22220104u);

    ASSERT_TRUE(fastRam->setFastRamRange(0, 0x4000000, false));
    EXPECT_EQ(fastRam->servedBytes(0x104, 4), nullptr);
    EXPECT_EQ(readAt(0x104), 0x11110104u);
    ASSERT_TRUE(fastRam->setFastRamRange(0, 0x4000000, true));
    EXPECT_EQ(fastRam->servedBytes(0x104, 4), slab0 + 0x104);
    EXPECT_EQ(readAt(0x104), 0x22220104u);

    // A slab made while its range is off is served once the range is on.
    ASSERT_TRUE(fastRam->setFastRamRange(0x4000000, 0x4000000, false));
    ASSERT_NE(fastRam->getFastRamDmi(0x4000000, &other), nullptr);
    EXPECT_EQ(fastRam->servedBytes(0x4000000, 4), nullptr);
    ASSERT_TRUE(fastRam->setFastRamRange(0x4000000, 0x4000000, true));
    EXPECT_EQ(fastRam->servedBytes(0x4000000, 4), fastRam->slabAt(1)->hostBase());

    // Making one side of an alias serves both; ram1 sits under the other side on the bus.
    const uint32_t v = 0x77777777;
    ASSERT_TRUE(fastRam->fastRamWrite(0x8000010, 4, &v, &other));
    const uint8_t* aliased = fastRam->slabAt(2)->hostBase();
    EXPECT_EQ(fastRam->servedBytes(0x10000010, 4), aliased + 0x10);
    EXPECT_EQ(readAt(0x10000010), 0x77777777u);

    // Sizes past the slab's end, and addresses past FastRAM's address space.
    EXPECT_EQ(fastRam->servedBytes(0x3FFFFFC, 4), slab0 + 0x3FFFFFC);
    EXPECT_EQ(fastRam->servedBytes(0x3FFFFFD, 4), nullptr);
    EXPECT_EQ(fastRam->servedBytes(0, FastRAM::kSlabSize + 1), nullptr);
    EXPECT_EQ(fastRam->servedBytes(FastRAM::kAddressSpaceEnd + 0x104, 4), nullptr);
}

TEST_F(WithFastRam, MasterNotEnabledUsesTheBus) {
    start("A\n+ 0 4000000\nM dma\n");
    EXPECT_FALSE(generator->usesFastRam());
    const TransactionAttributes attributes;
    RequestHead head;
    uint32_t value = 0;
    RandomContextParams p;
    p.log2Width = 2;
    p.data = reinterpret_cast<uint8_t*>(&value);
    EXPECT_EQ(generator->read(&attributes, &head, 0x108, &p), Tx_Result::OK);
    EXPECT_EQ(value, 0x11110108u);
}

TEST_F(WithFastRam, ServedWriteClearsTheMonitorAndSkipsTheBus) {
    start("A\n+ 0 4000000\nM ALL\n");
    FastRAM::FastRamMonitorBlock::Entry entry;
    entry.flag = 1;
    entry.address = 0x200 & fastRam->monitors().addressMask;
    ASSERT_TRUE(fastRam->monitors().open(entry));
    ASSERT_EQ(fastRam->monitors().count.load(), 1u);

    TransactionAttributes attributes;
    attributes.masterId = 5;  // a context the set-up's bus writes did not use
    RequestHead head;
    uint32_t value = 0x44444444;
    RandomContextParams p;
    p.log2Width = 2;
    p.data = reinterpret_cast<uint8_t*>(&value);
    EXPECT_EQ(generator->write(&attributes, &head, 0x200, &p), Tx_Result::OK);
    uint32_t back = 0;
    ASSERT_TRUE(fastRam->fastRamRead(0x200, 4, &back, &other));
    EXPECT_EQ(back, 0x44444444u);
    EXPECT_EQ(bench->read32(0x200), 0x11110200u);  // the bus never saw it
    EXPECT_EQ(fastRam->monitors().count.load(), 0u);
    EXPECT_EQ(bench->master->channels().writeCache.maps().count(attributes), 0u);
}

// Without "A", FastRAM asks the first master for a grant over the whole slab. A memory slave
// grants single pages, which must not become a slab: FastRAM would index 64 MiB from a pointer
// into one page.
TEST_F(WithFastRam, PageGrantIsNotTakenForASlab) {
    dir.write("+ 0 4000000\nM ALL\n");
    bench = std::make_unique<BusBench>();
    fastRam = bench->master->fastRam();
    ASSERT_NE(fastRam, nullptr);
    generator = static_cast<pv::RandomContextTransactionGeneratorImpl*>(
        bench->master->control().createRandomContextTransactionGenerator());
    bench->write32(0x100, 0x51515151);
    bench->write32(0x8100, 0x52525252);

    const TransactionAttributes attributes;
    RequestHead head;
    uint32_t value = 0;
    RandomContextParams p;
    p.log2Width = 2;
    p.data = reinterpret_cast<uint8_t*>(&value);
    testing::internal::CaptureStderr();
    EXPECT_EQ(generator->read(&attributes, &head, 0x100, &p), Tx_Result::OK);
    EXPECT_EQ(value, 0x51515151u);
    EXPECT_EQ(generator->read(&attributes, &head, 0x8100, &p), Tx_Result::OK);
    EXPECT_EQ(value, 0x52525252u);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("FastRAM: ERROR in Storage - failed to gain DMI"), std::string::npos);
    EXPECT_EQ(fastRam->slabAt(0), nullptr);
}

}  // namespace random_context_fastram_test

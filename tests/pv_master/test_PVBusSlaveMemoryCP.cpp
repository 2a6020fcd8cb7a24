// The slave memory checkpoint on the shared bench: what "root" and "data" hold, a save of one
// memory restored into the other and read back over the bus, and the stream failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "framework/pv/slave/PVBusSlaveMemoryCP.h"
#include "framework/skiv/SKIVAllUnsupported.h"
#include "tests/bus_bench/BusBench.h"
#include "tests/checkpoint/MemoryStreams.h"

namespace test_pv_bus_slave_memory_cp {

using busbench::BusBench;

// Named streams in memory; writes and reads go in pieces so that whole transfers are needed.
class Streams : public cptest::MemoryStreams {
  public:
    Streams() {
        readPiece = 1000;
        writePiece = 1000;
    }
};

// The checkpoint of one of the bench's memories, with its reports kept.
struct MemoryCheckpoint : pv::PVBusSlaveMemoryCP {
    explicit MemoryCheckpoint(pv::BusSlave& slave, ksnapi::CAInterface* owner = nullptr,
                              uint64_t memorySize = 0)
        : pv::PVBusSlaveMemoryCP(owner, port, memorySize) {
        EXPECT_TRUE(port.connectTo(&slave.control()));
    }
    void report(const char* message) override { reports.emplace_back(message); }
    bool mentions(const std::string& text) const {
        for (const std::string& r : reports)
            if (r.find(text) != std::string::npos) return true;
        return false;
    }
    pv::BusSlaveControl port;
    std::vector<std::string> reports;
};

// The owning component's debug interface as far as the checkpoint asks it: its names.
class RamDebug : public ksnapi::SKIVAllUnsupported {
  public:
    ksnapi::SKIVReturn_t SKIVGetTargetInfo(ksnapi::SKIVTargetInfo_t* info) override {
        std::snprintf(info->targetName, sizeof info->targetName, "RAMDevice");
        std::snprintf(info->instanceName, sizeof info->instanceName, "board.ram");
        return ksnapi::SKIV_STATUS_OK;
    }
};

// The owner: answers the debug interface and nothing else.
class RamOwner : public ksnapi::CAInterface {
  public:
    ksnapi::CAInterface* ObtainInterface(ksnapi::if_name_t name, ksnapi::if_rev_t,
                                         ksnapi::if_rev_t* revisionOut) override {
        if (std::strcmp(name, "ksnapi.SKIV2") != 0) return nullptr;
        if (revisionOut) *revisionOut = 0;
        return &debug;
    }
    RamDebug debug;
};

std::string withoutSpaces(std::string s) {
    s.erase(std::remove_if(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\n'; }),
            s.end());
    return s;
}

TEST(PVBusSlaveMemoryCP, UntouchedMemorySavesNothing) {
    BusBench b;
    MemoryCheckpoint cp(*b.ram0);
    ksnapi::if_rev_t revision = 99;
    EXPECT_EQ(cp.ObtainInterface("CheckpointInterface0", 0, &revision),
              static_cast<cp::CheckpointInterface*>(&cp));
    EXPECT_EQ(revision, 0u);
    Streams s;
    ASSERT_TRUE(cp.save(&s));
    EXPECT_NE(withoutSpaces(s.files["root"]).find("\"regions\":[]"), std::string::npos)
        << s.files["root"];
    EXPECT_EQ(s.files["data"].size(), 0u);
    EXPECT_EQ(s.openHandles, 0);
}

TEST(PVBusSlaveMemoryCP, OneWrittenByteSavesItsWholePage) {
    BusBench b;
    b.ram0->setFillPattern(0xDEADBEEF, 0xDEADBEEF);
    uint8_t byte = 0x5C;
    ASSERT_TRUE(b.generator->write8(0x1234, byte));
    MemoryCheckpoint cp(*b.ram0);
    Streams s;
    ASSERT_TRUE(cp.save(&s));
    EXPECT_NE(withoutSpaces(s.files["root"]).find("\"regions\":[{\"base\":4096,\"size\":4096}]"),
              std::string::npos)
        << s.files["root"];
    const std::string& data = s.files["data"];
    ASSERT_EQ(data.size(), 4096u);
    EXPECT_EQ(uint8_t(data[0x234]), 0x5C);
    const uint8_t* page = b.ram0->getReadStorage(0x1000, nullptr);
    EXPECT_EQ(std::memcmp(data.data(), page, 4096), 0);
}

TEST(PVBusSlaveMemoryCP, SaveOfOneMemoryRestoresIntoTheOther) {
    BusBench b;
    b.ram1->setFillPattern(0x0F0F0F0F, 0x0F0F0F0F);
    for (uint32_t i = 0; i < 64; ++i) b.write32(0x3000 + 4 * i, 0x1000 + i);
    b.write32(0x9FFC, 0xFEEDBEEF);
    MemoryCheckpoint saved(*b.ram0);
    Streams s;
    ASSERT_TRUE(saved.save(&s));
    EXPECT_EQ(s.files["data"].size(), 2u * 4096);
    EXPECT_LT(s.files["root"].find("12288"), s.files["root"].find("36864"));  // lower page first

    MemoryCheckpoint restored(*b.ram1);
    ASSERT_TRUE(restored.restore(&s)) << (restored.reports.empty() ? "" : restored.reports[0]);
    for (uint32_t i = 0; i < 64; ++i)
        EXPECT_EQ(b.read32(BusBench::kRam1Base + 0x3000 + 4 * i), 0x1000 + i);
    EXPECT_EQ(b.read32(BusBench::kRam1Base + 0x9FFC), 0xFEEDBEEFu);
    EXPECT_EQ(b.read32(BusBench::kRam1Base + 0x5000), 0x0F0F0F0Fu);  // not in the checkpoint
    EXPECT_EQ(s.openHandles, 0);
}

TEST(PVBusSlaveMemoryCP, StreamFailuresAreReportedWithTheirTexts) {
    BusBench b;
    b.write32(0x2000, 1);
    Streams good;
    {
        MemoryCheckpoint cp(*b.ram0);
        ASSERT_TRUE(cp.save(&good));
    }
    struct Case {
        const char* name;
        bool restoring;
        std::function<void(Streams&)> spoil;
        const char* text;
    };
    const Case cases[] = {
        {"save, no data stream", false, [](Streams& s) { s.failOpen.insert("data"); },
         pv::PVBusSlaveMemoryCP::kOpenFailed},
        {"save, data write fails", false, [](Streams& s) { s.failWrite.insert("data"); },
         pv::PVBusSlaveMemoryCP::kWriteFailed},
        {"restore, no data stream", true, [](Streams& s) { s.failOpen.insert("data"); },
         pv::PVBusSlaveMemoryCP::kOpenFailed},
        {"restore, truncated data", true, [](Streams& s) { s.files["data"].resize(100); },
         pv::PVBusSlaveMemoryCP::kReadFailed},
    };
    EXPECT_STREQ(pv::PVBusSlaveMemoryCP::kReadFailed, "Couldn't read from data stream\n");
    for (const Case& c : cases) {
        Streams s = good;
        c.spoil(s);
        MemoryCheckpoint cp(c.restoring ? *b.ram1 : *b.ram0);  // saves need something to write
        EXPECT_FALSE(c.restoring ? cp.restore(&s) : cp.save(&s)) << c.name;
        EXPECT_TRUE(cp.mentions(c.text)) << c.name;
        EXPECT_EQ(s.openHandles, 0) << c.name;
    }
}

// RAM 0 with a word at 0x2000 and one at 0x5000, saved: two one-page regions.
Streams twoRegionsSaved(BusBench& b, RamOwner& owner) {
    b.write32(0x2000, 0x11111111);
    b.write32(0x5000, 0x22222222);
    Streams saved;
    MemoryCheckpoint cp(*b.ram0, &owner);
    EXPECT_TRUE(cp.save(&saved));
    return saved;
}

TEST(PVBusSlaveMemoryCP, ARegionPastTheAddressSpaceRefusesTheWholeRestore) {
    BusBench b;
    RamOwner owner;
    const Streams good = twoRegionsSaved(b, owner);
    ASSERT_FALSE(HasFailure()) << "the save failed";
    ASSERT_NE(good.files.at("root").find("20480"), std::string::npos) << good.files.at("root");
    struct Case {
        const char* base;  // of the second region, which is 4096 bytes long
        const char* text;
    };
    const Case cases[] = {
        {"18446744073709549568",
         "Memory region 1 (base 0xfffffffffffff800, size 0x1000) in \"board.ram-root\" wraps past "
         "the end of the address space"},
        {"18446744073709547520",  // ends exactly at 2^64, which no end address can hold
         "Memory region 1 (base 0xfffffffffffff000, size 0x1000) in \"board.ram-root\" wraps"},
    };
    for (const Case& c : cases) {
        Streams s = good;
        std::string& root = s.files["root"];
        root.replace(root.find("20480"), 5, c.base);
        b.ram1->setFillPattern(0x0F0F0F0F, 0x0F0F0F0F);
        MemoryCheckpoint cp(*b.ram1, &owner);
        EXPECT_FALSE(cp.restore(&s)) << c.base;
        EXPECT_TRUE(cp.mentions(c.text)) << (cp.reports.empty() ? "no report" : cp.reports[0]);
        // The region before the bad one is not restored either.
        EXPECT_EQ(b.read32(BusBench::kRam1Base + 0x2000), 0x0F0F0F0Fu) << c.base;
        EXPECT_EQ(s.openHandles, 0);
    }
}

// A restore stays within the memory it restores: a region that ends past its size is refused
// before a byte is written. The last page of a memory whose size is no multiple of a page is
// saved whole, and restores.
TEST(PVBusSlaveMemoryCP, ARegionPastTheEndOfTheMemoryRefusesTheWholeRestore) {
    BusBench b;
    RamOwner owner;
    const Streams good = twoRegionsSaved(b, owner);
    ASSERT_FALSE(HasFailure()) << "the save failed";
    struct Case {
        uint64_t memorySize;
        const char* text;  // empty: restored
    } const cases[] = {
        {0x6000, ""},
        {0x5001, ""},  // the page of its last byte is whole in the checkpoint
        {0x5000,
         "Memory region 1 (base 0x5000, size 0x1000) in \"board.ram-root\" ends past the end of "
         "the memory (size 0x5000); nothing restored"},
        {0x2800,
         "Memory region 1 (base 0x5000, size 0x1000) in \"board.ram-root\" ends past the end of "
         "the memory (size 0x2800)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.memorySize);
        Streams s = good;
        b.ram1->setFillPattern(0x0F0F0F0F, 0x0F0F0F0F);
        b.write32(BusBench::kRam1Base + 0x2000, 0x0F0F0F0F);
        b.write32(BusBench::kRam1Base + 0x5000, 0x0F0F0F0F);
        MemoryCheckpoint cp(*b.ram1, &owner, c.memorySize);
        const bool restores = *c.text == 0;
        EXPECT_EQ(cp.restore(&s), restores);
        if (!restores) {
            EXPECT_TRUE(cp.mentions(c.text)) << (cp.reports.empty() ? "no report" : cp.reports[0]);
        }
        EXPECT_EQ(b.read32(BusBench::kRam1Base + 0x2000), restores ? 0x11111111u : 0x0F0F0F0Fu);
        EXPECT_EQ(b.read32(BusBench::kRam1Base + 0x5000), restores ? 0x22222222u : 0x0F0F0F0Fu);
        EXPECT_EQ(s.openHandles, 0);
    }
}

}  // namespace test_pv_bus_slave_memory_cp

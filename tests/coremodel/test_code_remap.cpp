// A code page the core also writes through a host pointer of its own is not watched by the
// memory: others' writes there are found by comparing a copy taken when the run ends. When
// the memory then maps other memory at the page (a remap switches banks, and revokes the
// core's host pointers, as it must), the copy was taken through a pointer that no longer shows
// the page: the next run must decode the page afresh, not compare the old bank with itself.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "coremodel/ThumbCore.h"
#include "tests/coremodel/FlatBench.h"

namespace test_code_remap {

using coremodel::AccessStatus;
using coremodel::kPageMask;
using coremodel::kPageSize;
using coremodel::RunStatus;
using coremodel::ThumbCore;

constexpr uint32_t kCodePage = 0x2000;
constexpr uint32_t kData = 0x2800;  // the loop's store, on its own page

// Flat memory whose page at kCodePage shows one of two banks, and which watches code pages as
// the bus does: the next write by anyone, a write grant included, is told to the core.
struct BankedMemory : coremodeltest::FlatMemory {
    std::vector<uint8_t> second = std::vector<uint8_t>(kPageSize, 0);
    bool switched = false;  // the page shows `second`
    ThumbCore* watcher = nullptr;
    std::set<uint32_t> watched;

    uint8_t* bank(uint32_t address) {
        if (!switched || (address & ~kPageMask) != kCodePage) return nullptr;
        return second.data() + (address & kPageMask);
    }
    void told(uint32_t address) {
        if (watched.erase(address & ~kPageMask) && watcher)
            watcher->codeWritten(address & ~kPageMask);
    }
    // The second bank shown from now on; the host pointers handed out go.
    void switchBanks() {
        switched = true;
        if (watcher) watcher->revokeHostPages();
    }

    bool watchCode(uint32_t pageAddress) override {
        watched.insert(pageAddress);
        return true;
    }
    uint8_t* hostPage(uint32_t pageAddress, bool forWrite, uint32_t attributes) override {
        if (forWrite) told(pageAddress);
        if (uint8_t* p = bank(pageAddress)) return p;
        return FlatMemory::hostPage(pageAddress, forWrite, attributes);
    }
    AccessStatus fetch16(uint32_t address, uint16_t& value, uint32_t attributes) override {
        if (const uint8_t* p = bank(address)) {
            value = uint16_t(p[0] | p[1] << 8);
            return AccessStatus::Ok;
        }
        return FlatMemory::fetch16(address, value, attributes);
    }
    AccessStatus read(uint32_t address, unsigned size, uint32_t& value,
                      uint32_t attributes) override {
        if (const uint8_t* p = bank(address)) {
            value = 0;
            std::memcpy(&value, p, size);
            return AccessStatus::Ok;
        }
        return FlatMemory::read(address, size, value, attributes);
    }
    AccessStatus write(uint32_t address, unsigned size, uint32_t value,
                       uint32_t attributes) override {
        told(address);
        if (uint8_t* p = bank(address)) {
            std::memcpy(p, &value, size);
            return AccessStatus::Ok;
        }
        return FlatMemory::write(address, size, value, attributes);
    }
};

// The loop adds `step` to r5 and stores it on its own page.
std::vector<uint8_t> loop(unsigned step) {
    return coremodeltest::assembleThumb("loop: adds r5, #" + std::to_string(step) +
                                        "\nstr r5, [r4]\nb loop\n");
}

TEST(CodeRemap, ABankSwitchedUnderACopiedPageRunsTheNewBanksCode) {
    REQUIRE_TOOLCHAIN();
    BankedMemory memory;
    ThumbCore core(memory);
    memory.watcher = &core;
    const std::vector<uint8_t> first = loop(1), second = loop(100);
    ASSERT_FALSE(first.empty());
    ASSERT_EQ(first.size(), second.size());
    std::memcpy(memory.ram.data() + kCodePage, first.data(), first.size());
    std::memcpy(memory.second.data(), second.data(), second.size());
    core.setReg(4, kData);
    core.setReg(5, 0);
    core.setReg(15, kCodePage);

    // Ten passes of the first bank's loop; the run's end copies the page the core writes.
    ASSERT_EQ(core.run(30), RunStatus::LimitReached);
    ASSERT_EQ(core.reg(5), 10u);
    ASSERT_EQ(core.reg(15), kCodePage);
    EXPECT_EQ(memory.word(kData), 10u);

    memory.switchBanks();
    ASSERT_EQ(core.run(30), RunStatus::LimitReached);
    EXPECT_EQ(core.reg(5), 10u + 10 * 100) << "the first bank's code ran on";
}

}  // namespace test_code_remap

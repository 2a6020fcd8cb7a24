// Pages the core stores to and loads back: the store's grant serves the loads (one channel for
// the page, no read channel of its own) for exactly as long as that grant holds. The table that
// keeps them, against a plain map under every kind of change; then the core on a real bus.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <random>

#include "coremodel/BothWayPages.h"
#include "coremodel/ThumbCore.h"
#include "tests/coremodel/BusCoreBench.h"
#include "tests/coremodel/FlatBench.h"

namespace test_both_way_pages {

using coremodel::BothWayPages;
using coremodel::FaultKind;
using coremodel::RunStatus;

// Host pages, as the memory's storage is.
uint8_t* pointerFor(uint32_t page, uint32_t salt) {
    return reinterpret_cast<uint8_t*>((uintptr_t(page >> 12) * 7 + salt % 64 + 1) << 12);
}

// Keeps, finds and forgets as a map would, through growth, runs of neighbouring pages (long
// probe chains, which a deletion must mend) and forgets of a few pages and of many.
TEST(BothWayPages, AgreesWithAMapUnderRandomChanges) {
    std::mt19937 random(138);
    BothWayPages table;
    std::map<uint32_t, std::pair<uint32_t, uint8_t*>> expected;
    auto check = [&](uint32_t page) {
        const auto it = expected.find(page);
        for (uint32_t attributes = 0; attributes < 3; ++attributes) {
            uint8_t* want = it != expected.end() && it->second.first == attributes
                                ? it->second.second
                                : nullptr;
            ASSERT_EQ(table.find(page, attributes), want) << std::hex << page;
        }
    };
    for (int step = 0; step < 60000; ++step) {
        // Pages from two crowded runs and a sparse spread over the whole space.
        const uint32_t pick = random() % 3;
        const uint32_t page = pick == 0   ? 0x21000000u + (random() % 3000) * 0x1000u
                              : pick == 1 ? 0x00000000u + (random() % 64) * 0x1000u
                                          : (random() & 0xFFFFF000u);
        const uint32_t what = random() % 100;
        if (what < 60) {
            const uint32_t attributes = random() % 3;
            uint8_t* base = pointerFor(page, uint32_t(step));
            table.keep(page, attributes, base);
            expected[page] = {attributes, base};
        } else if (what < 97) {
            // A few pages, or a great many.
            const uint64_t span =
                what < 95 ? (random() % 4) * 0x1000u : (random() % 2000) * 0x1000u;
            const uint64_t first = page + (random() % 0x1000);
            const uint64_t last = std::min<uint64_t>(first + span, 0xFFFFFFFFu);
            table.forget(first, last);
            for (auto it = expected.lower_bound(uint32_t(first & ~0xFFFull));
                 it != expected.end() && it->first <= last;)
                it = expected.erase(it);
        } else if (what < 98) {
            table.forgetAll();
            expected.clear();
        }
        ASSERT_NO_FATAL_FAILURE(check(page));
        ASSERT_EQ(table.size(), expected.size()) << step;
        if (step % 1000 == 0) {
            for (const auto& entry : expected) {
                ASSERT_NO_FATAL_FAILURE(check(entry.first));
            }
        }
    }
}

// What does not pack in a slot's word is not kept, and leaves what is kept alone: a base off a
// host page boundary or past 48 bits, and a set of attributes beyond the 256th.
TEST(BothWayPages, KeepsOnlyWhatPacksInAWord) {
    BothWayPages table;
    uint8_t* const kept = pointerFor(0x5000, 1);
    ASSERT_TRUE(table.keep(0x5000, 0, kept));
    const uintptr_t aligned = reinterpret_cast<uintptr_t>(pointerFor(0x6000, 2));
    struct Case {
        const char* what;
        uintptr_t base;
    } cases[] = {{"a byte into a page", aligned + 1},
                 {"a KiB into a page", aligned + 0x400},
                 {"past 48 bits", uintptr_t(1) << 48 | aligned},
                 {"null", 0}};
    for (const Case& c : cases) {
        EXPECT_FALSE(table.keep(0x6000, 0, reinterpret_cast<uint8_t*>(c.base))) << c.what;
        EXPECT_FALSE(table.keep(0x5000, 0, reinterpret_cast<uint8_t*>(c.base))) << c.what;
        EXPECT_EQ(table.find(0x6000, 0), nullptr) << c.what;
        EXPECT_EQ(table.find(0x5000, 0), kept) << c.what;
    }
    EXPECT_EQ(table.size(), 1u);

    // The highest page and the highest base that pack come back as they went in.
    uint8_t* const top = reinterpret_cast<uint8_t*>((uintptr_t(1) << 48) - 0x1000);
    ASSERT_TRUE(table.keep(0xFFFFF000u, 7, top));
    EXPECT_EQ(table.find(0xFFFFF000u, 7), top);
    EXPECT_EQ(table.find(0xFFFFF000u, 0), nullptr);

    for (uint32_t kind = 8; kind < 256 + 6; ++kind)
        ASSERT_TRUE(table.keep(0x100000u + kind * 0x1000u, kind, pointerFor(kind << 12, 3)));
    EXPECT_FALSE(table.keep(0x7000, 1000, pointerFor(0x7000, 4)));
    EXPECT_EQ(table.find(0x7000, 1000), nullptr);
    EXPECT_EQ(table.find(0x100000u + 255 * 0x1000u, 255), pointerFor(255 << 12, 3));
    // Forgetting everything makes room for new sets again.
    table.forgetAll();
    EXPECT_TRUE(table.keep(0x7000, 1000, pointerFor(0x7000, 4)));
    EXPECT_EQ(table.find(0x7000, 1000), pointerFor(0x7000, 4));
}

// The core on a decoder in front of RAM (nothing on the way keeps the directions apart).
struct OneCore : coremodeltest::BusWorld {
    coremodeltest::BusProcessor cpu{"bothway.core", decoder, 0};
    coremodel::ThumbCore* core = cpu.core.get();
    coremodel::BusMemoryPort* port = cpu.port.get();
    OneCore() : BusWorld("bothway", 1u << 20) {}
    bool code(const std::string& source, uint32_t at) { return BusWorld::code(cpu, source, at); }
    RunStatus runAt(uint32_t pc) {
        core->setReg(13, 0x80000);
        core->setReg(15, pc);
        return core->run(100);
    }
    // Whether the core's master holds a read channel over the address.
    bool readChannelOver(uint32_t address) {
        for (const auto& [attributes, map] : cpu.master->channels().readCache.maps())
            if (map->find(address)) return true;
        return false;
    }
};

TEST(CoreBothWayPages, LoadsOfAStoredPageTakeTheStoresGrantUntilItIsRevoked) {
    REQUIRE_TOOLCHAIN();
    OneCore t;
    ASSERT_TRUE(
        t.code("movw r4, #0x9000\n"
               "movs r5, #7\n"
               "str r5, [r4]\n"
               "ldr r6, [r4]\n"
               "ldr r7, [r4, #0x800]\n"
               "bkpt #1\n",
               0x1000));
    ASSERT_EQ(t.runAt(0x1000), RunStatus::Fault);
    ASSERT_EQ(t.core->faultKind(), FaultKind::Breakpoint) << t.core->faultText();
    EXPECT_EQ(t.core->reg(6), 7u);
    EXPECT_EQ(t.port->bothWayPages(), 1u);
    EXPECT_FALSE(t.readChannelOver(0x9000)) << "the page's loads opened a channel of their own";

    // Another master's store lands in the same storage: the core's loads see it.
    ASSERT_TRUE(t.dma->write32(0x9004, 0x12345678));
    ASSERT_TRUE(
        t.code("movw r4, #0x9000\n"
               "ldr r6, [r4, #4]\n"
               "bkpt #2\n",
               0x1100));
    ASSERT_EQ(t.runAt(0x1100), RunStatus::Fault);
    EXPECT_EQ(t.core->faultKind(), FaultKind::Breakpoint) << t.core->faultText();
    EXPECT_EQ(t.core->reg(6), 0x12345678u);

    // The memory stops serving the page's reads: its grants of reads go, the one that came
    // along the store's too, and the core's next load reaches the memory and faults.
    t.ram->setAccess(0x9000, 0xA000, pv::ACCESSTYPE_READ, pv::ACCESSMODE_ABORT);
    EXPECT_EQ(t.port->bothWayPages(), 0u);
    t.core->setReg(6, 0);
    EXPECT_EQ(t.runAt(0x1100), RunStatus::Fault);
    EXPECT_EQ(t.core->faultKind(), FaultKind::DataBusError) << t.core->faultText();
    EXPECT_EQ(t.core->reg(6), 0u);
}

// Pages loaded before they were ever stored to (they read the memory's fill), as a program
// does that looks at memory before it sets it up: once stored to, each costs what a page
// stored to first does, the store's channel alone (the loads' route goes, on the core's master
// and in the memory); a page only loaded keeps its loads' route.
TEST(CoreBothWayPages, APageLoadedBeforeItIsFirstStoredToKeepsOnlyTheStoresChannel) {
    REQUIRE_TOOLCHAIN();
    OneCore t;
    ASSERT_TRUE(
        t.code("movw r4, #0x9000\n"
               "movw r2, #0xA000\n"
               "ldr r6, [r4]\n"
               "ldr r3, [r2]\n"
               "movs r5, #7\n"
               "str r5, [r4]\n"
               "ldr r7, [r4]\n"
               "ldr r8, [r4, #0x800]\n"
               "bkpt #1\n",
               0x1000));
    uint32_t fill = 0;  // the first word of the memory's fill pattern
    std::memcpy(&fill, t.ram->fillPage().inlineSubBlock.writeStorage, 4);
    ASSERT_EQ(t.runAt(0x1000), RunStatus::Fault);
    ASSERT_EQ(t.core->faultKind(), FaultKind::Breakpoint) << t.core->faultText();
    EXPECT_EQ(t.core->reg(6), fill);
    EXPECT_EQ(t.core->reg(3), fill);
    EXPECT_EQ(t.core->reg(7), 7u);
    EXPECT_EQ(t.core->reg(8), fill);
    EXPECT_EQ(t.port->bothWayPages(), 1u);
    EXPECT_FALSE(t.readChannelOver(0x9000)) << "the loads' route of the stored page stayed";
    EXPECT_TRUE(t.readChannelOver(0xA000)) << "the page only loaded lost its route";
    const pv::MemoryPage* stored = t.ram->pages().at(0x9000).get();
    EXPECT_EQ(stored->readEndpoint(), nullptr);
    EXPECT_NE(stored->writeEndpoint(), nullptr);
    EXPECT_NE(t.ram->pages().at(0xA000)->readEndpoint(), nullptr);
    // The page only loaded has no storage of its own: its loads read the shared fill.
    EXPECT_TRUE(t.ram->pages().at(0xA000)->inlineSubBlock.has(pv::SubBlock::SHARED_FILL));
    EXPECT_FALSE(stored->inlineSubBlock.has(pv::SubBlock::SHARED_FILL));

    // Another master's store and the core's loads still meet in the same storage.
    ASSERT_TRUE(t.dma->write32(0x9004, 0x12345678));
    ASSERT_TRUE(
        t.code("movw r4, #0x9000\n"
               "ldr r6, [r4, #4]\n"
               "bkpt #2\n",
               0x1100));
    ASSERT_EQ(t.runAt(0x1100), RunStatus::Fault);
    EXPECT_EQ(t.core->faultKind(), FaultKind::Breakpoint) << t.core->faultText();
    EXPECT_EQ(t.core->reg(6), 0x12345678u);
}

}  // namespace test_both_way_pages

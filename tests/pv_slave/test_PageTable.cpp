// The slave's page table: lookups across group edges and at both ends of the address space,
// and walks that add pages as they go (as revocation holders re-entering the slave do).
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

#include "framework/pv/slave/PageTable.h"

namespace {

struct Page {
    explicit Page(uint64_t b) : base(b) {}
    uint64_t base;
};

constexpr uint64_t kTop = 0xFFFFFFFFFFFFF000ull;
constexpr uint64_t kNone = 1;  // no page

struct Table {
    Table() {
        for (uint64_t b : {uint64_t(0), uint64_t(0xE000), uint64_t(0xF000), uint64_t(0x10000),
                           uint64_t(0x123000), kTop})
            table.insert(b, std::make_unique<Page>(b));
    }
    std::vector<uint64_t> up(uint64_t from) const {
        std::vector<uint64_t> seen;
        table.walkFrom(from, [&](Page* p) {
            seen.push_back(p->base);
            return true;
        });
        return seen;
    }
    pv::PageTable<Page> table;
};

uint64_t baseOf(const Page* p) { return p ? p->base : kNone; }

TEST(PageTable, FindsTheNeighboursAcrossGroupsAndAtTheEnds) {
    const Table t;
    struct Case {
        uint64_t address;
        uint64_t after, before;  // atOrAfter, atOrBefore
    };
    const Case cases[] = {
        {0x0, 0x0, 0x0},
        {0xFFF, 0x0, 0x0},  // inside a page: that page
        {0x1000, 0xE000, 0x0},
        {0xE000, 0xE000, 0xE000},
        {0xE001, 0xE000, 0xE000},
        {0xF000, 0xF000, 0xF000},  // the last slot of a group
        {0xFFFF, 0xF000, 0xF000},
        {0xF000 - 1, 0xE000, 0xE000},
        {0x10000, 0x10000, 0x10000},  // the first slot of a group
        {0x11000, 0x123000, 0x10000},
        {0x120000, 0x123000, 0x10000},  // a group ahead, in its middle
        {0x124000, kTop, 0x123000},
        {kTop - 0x1000, kTop, 0x123000},
        {kTop, kTop, kTop},
        {~uint64_t(0), kTop, kTop},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(baseOf(t.table.atOrAfter(c.address)), c.after) << std::hex << c.address;
        EXPECT_EQ(baseOf(t.table.atOrBefore(c.address)), c.before) << std::hex << c.address;
    }
    EXPECT_EQ(t.table.size(), 6u);
    EXPECT_EQ(t.table.count(0xF000), 1u);
    EXPECT_EQ(t.table.count(0xD000), 0u);
    EXPECT_EQ(t.table.at(0x123000)->base, 0x123000u);
    EXPECT_THROW(t.table.at(0x124000), std::out_of_range);
    EXPECT_EQ(t.table.find(0x2000), nullptr);  // in a group that has pages, not itself one
}

TEST(PageTable, WalksInOrderWithoutWrappingAtTheTop) {
    const Table t;
    EXPECT_EQ(t.up(0), (std::vector<uint64_t>{0, 0xE000, 0xF000, 0x10000, 0x123000, kTop}));
    EXPECT_EQ(t.up(0xF800), (std::vector<uint64_t>{0xF000, 0x10000, 0x123000, kTop}));
    EXPECT_EQ(t.up(0x11000), (std::vector<uint64_t>{0x123000, kTop}));
    EXPECT_EQ(t.up(kTop), (std::vector<uint64_t>{kTop}));
    std::vector<uint64_t> down;
    t.table.walkDown([&](Page* p) { down.push_back(p->base); });
    EXPECT_EQ(down, (std::vector<uint64_t>{kTop, 0x123000, 0x10000, 0xF000, 0xE000, 0}));
    std::vector<uint64_t> stopped;
    t.table.walkFrom(0, [&](Page* p) {
        stopped.push_back(p->base);
        return p->base < 0xF000;
    });
    EXPECT_EQ(stopped, (std::vector<uint64_t>{0, 0xE000, 0xF000}));
}

TEST(PageTable, AWalkSeesPagesAddedAheadOfItOnly) {
    Table t;
    std::vector<uint64_t> seen;
    t.table.walkFrom(0xE000, [&](Page* p) {
        seen.push_back(p->base);
        if (p->base == 0xF000) {
            // Behind the walk, in its own group and in a fresh one ahead.
            t.table.insert(0x1000, std::make_unique<Page>(0x1000));
            t.table.insert(0x50000, std::make_unique<Page>(0x50000));
        }
        return true;
    });
    EXPECT_EQ(seen, (std::vector<uint64_t>{0xE000, 0xF000, 0x10000, 0x50000, 0x123000, kTop}));
    EXPECT_EQ(t.table.size(), 8u);
    t.table.clear();
    EXPECT_EQ(t.table.size(), 0u);
    EXPECT_EQ(t.table.atOrAfter(0), nullptr);
    EXPECT_EQ(t.table.atOrBefore(~uint64_t(0)), nullptr);
}

}  // namespace

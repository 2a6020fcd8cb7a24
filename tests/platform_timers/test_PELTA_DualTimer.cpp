// The four-dual-timer block on a real bus and a real clock: its window decoding onto the dual
// timers through their bus masters, the access checks, the interrupt pass-through and the
// generators' life span.
#include <gtest/gtest.h>

#include <memory>
#include <systemc>

#include "models/timers/NUBRA_DualTimer.h"
#include "models/timers/PELTA_DualTimer.h"
#include "tests/platform_timers/TimerBench.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {
namespace pelta_block {

using timer_bench::kAsserted;
using timer_bench::kClear;
using Ticks = std::vector<uint64_t>;
using P = Component__PELTA_DualTimer;

struct BlockRig {
    BlockRig() {
        block = std::make_unique<P>("top.pelta_dualtimer", &rig.clock.sim, tq::Params());
        rig.attach(*block, "pvbus", "clock");
        for (unsigned j = 0; j < 8; ++j) {
            lines.push_back(std::make_unique<timer_bench::Line>(rig));
            EXPECT_TRUE(
                block->findPort("irq_out" + std::to_string(j))->connectTo(lines[j]->port()));
        }
        block->init();
        block->reset(0);
        for (auto& l : lines) l->clear();
        start = rig.ticksNow();
    }
    ~BlockRig() { block->terminate(); }
    Component__NUBRA_DualTimer& dual(unsigned n) {
        return dynamic_cast<Component__NUBRA_DualTimer&>(*block->getChildren().at(1 + n));
    }
    timer_bench::Rig rig;
    std::vector<std::unique_ptr<timer_bench::Line>> lines;
    std::unique_ptr<P> block;
    uint64_t start = 0;
};

TEST(PELTA_DualTimer, RecordAndChildren) {
    const ComponentDescription& d = P::description;
    EXPECT_STREQ(d.name, "PELTA_DualTimer");
    EXPECT_STREQ(d.version, "1.0");
    EXPECT_STREQ(d.text, "");
    EXPECT_EQ(d.registerTable.size(), 0u);
    BlockRig t;
    std::vector<std::string> children;
    for (tq::ComponentBase* c : t.block->getChildren()) children.push_back(c->getName());
    EXPECT_EQ(children,
              (std::vector<std::string>{"busslave", "pelta_dualtimer0", "pelta_dualtimer1",
                                        "pelta_dualtimer2", "pelta_dualtimer3", "busmaster0",
                                        "busmaster1", "busmaster2", "busmaster3"}));
}

TEST(PELTA_DualTimer, WindowDecoding) {
    const struct {
        uint32_t offset;
        unsigned timer;
        uint32_t passed;
    } routes[] = {
        {0x00, 0, 0x00}, {0x3C, 0, 0x3C}, {0x44, 1, 0x04}, {0x88, 2, 0x08},   {0xC0, 3, 0x00},
        {0xEC, 3, 0x2C}, {0xF0, 0, 0xF0}, {0xFC, 0, 0xFC}, {0xFE0, 0, 0xFE0}, {0xFFC, 0, 0xFFC},
    };
    for (const auto& r : routes) {
        const P::Route got = P::route(r.offset);
        EXPECT_EQ(got.timer, r.timer) << std::hex << r.offset;
        EXPECT_EQ(got.offset, r.passed) << std::hex << r.offset;
    }
    BlockRig t;
    // Distinct loads through the block land in the right dual timer's right counter.
    for (unsigned n = 0; n < 4; ++n) {
        t.rig.write32(0x40 * n + 0x00, 0x1000 + n);
        t.rig.write32(0x40 * n + 0x20, 0x2000 + n);
    }
    for (unsigned n = 0; n < 4; ++n) {
        EXPECT_EQ(t.dual(n).counter(0).getLoad(), 0x1000u + n);
        EXPECT_EQ(t.dual(n).counter(1).getLoad(), 0x2000u + n);
        EXPECT_EQ(t.rig.read32(0x40 * n + 0x04), 0x1000u + n) << "disabled: Value is the load";
    }
    t.rig.write32(0x88, 0xE2);
    EXPECT_EQ(t.dual(2).counter(0).getControl(), 0xE2u);
    EXPECT_EQ(t.rig.read32(0xEC), 0xFFu) << "dual timer 3's Timer2IntClr";
    EXPECT_EQ(t.rig.read32(0xF0), 0u) << "dual timer 0 at 0xF0, not dual timer 3's Timer2RIS";
    t.rig.write32(0xF8, 0x77);  // dual timer 0 at 0xF8 ignores it
    EXPECT_EQ(t.dual(3).counter(1).getLoad(), 0x2003u)
        << "dual timer 3's Timer2BGLoad is out of reach";
    EXPECT_EQ(t.rig.read32(0xFE0), 0x23u);
    EXPECT_EQ(t.rig.read32(0xFF0), 0x0Du);
    EXPECT_EQ(t.rig.read32(0xFFC), 0xB1u);
}

TEST(PELTA_DualTimer, AccessWidths) {
    BlockRig t;
    t.rig.write32(0x40, 0xA1B2C3D4);  // dual timer 1's Timer1Load; its Value reads the same
    uint64_t v = 0;
    ASSERT_TRUE(t.rig.read(0x45, 0, v));
    EXPECT_EQ(v, 0xC3u);
    ASSERT_TRUE(t.rig.read(0x46, 1, v));
    EXPECT_EQ(v, 0xA1B2u);
    ASSERT_TRUE(t.rig.read(0xFE0, 0, v));
    EXPECT_EQ(v, 0x23u);
    EXPECT_FALSE(t.rig.read(0x45, 1, v));
    EXPECT_FALSE(t.rig.read(0x42, 2, v));
    EXPECT_FALSE(t.rig.read(0x40, 3, v));
    for (int32_t w : {0, 1, 3}) EXPECT_FALSE(t.rig.write(0x40, w, 0x55)) << w;
    EXPECT_FALSE(t.rig.write(0x42, 2, 0x55));
    EXPECT_EQ(t.dual(1).counter(0).getLoad(), 0xA1B2C3D4u) << "refused writes pass nothing on";
    // Debugger accesses take the same path.
    ASSERT_TRUE(t.rig.read(0x44, 2, v, true));
    EXPECT_EQ(v, 0xA1B2C3D4u);
    EXPECT_TRUE(t.rig.write(0x60, 2, 7, true));
    EXPECT_EQ(t.dual(1).counter(1).getLoad(), 7u);
    EXPECT_FALSE(t.rig.write(0x60, 0, 7, true));
}

// Timer k of dual timer N, loaded with 10 * (2N + k + 1) ticks, one-shot with its interrupt:
// each line asserts at its own time and no other line moves.
TEST(PELTA_DualTimer, InterruptLinesPassStraightThrough) {
    BlockRig t;
    for (unsigned n = 0; n < 4; ++n) {
        for (unsigned k = 0; k < 2; ++k) {
            const uint32_t base = 0x40 * n + 0x20 * k;
            t.rig.write32(base + 0x00, 10 * (2 * n + k + 1));
            t.rig.write32(base + 0x08, 0xA3);  // enabled, interrupt, 32-bit, one-shot
        }
    }
    t.rig.runTicks(100);
    for (unsigned j = 0; j < 8; ++j) {
        EXPECT_EQ(t.lines[j]->states(), std::vector<uint32_t>{kAsserted}) << j;
        ASSERT_EQ(t.lines[j]->ticks().size(), 1u) << j;
        EXPECT_EQ(t.lines[j]->ticks()[0] - t.start, 10u * (j + 1)) << j;
    }
    t.rig.write32(0x40 * 2 + 0x2C, 0);  // dual timer 2's Timer2IntClr
    for (unsigned j = 0; j < 8; ++j) EXPECT_EQ(t.lines[j]->states().size(), j == 5 ? 2u : 1u) << j;
    EXPECT_EQ(t.lines[5]->last(), static_cast<int>(kClear));
}

TEST(PELTA_DualTimer, GeneratorsLiveFromInitToTerminate) {
    timer_bench::Rig rig;
    P block("top.pelta", &rig.clock.sim, tq::Params());
    rig.attach(block, "pvbus", "clock");
    uint64_t v = 0;
    EXPECT_FALSE(rig.read(0xFE0, 2, v)) << "before init";
    EXPECT_FALSE(rig.write(0x00, 2, 5));
    block.init();
    block.reset(0);
    EXPECT_EQ(rig.read32(0xFE0), 0x23u);
    rig.write32(0x08, 0xE2);
    pv::TransactionGenerator* before = block.generator(0);
    block.reset(0);
    EXPECT_EQ(block.generator(0), before) << "kept across reset";
    EXPECT_EQ(rig.read32(0x08), 0x20u) << "the dual timers reset themselves";
    block.init();
    EXPECT_EQ(block.generator(0), before) << "a second init makes none";
    block.terminate();
    for (unsigned n = 0; n < P::kTimers; ++n) EXPECT_EQ(block.generator(n), nullptr);
    EXPECT_FALSE(rig.read(0xFE0, 2, v)) << "after terminate";
}

// A downstream access that fails is not passed on: a read completes with 0 (narrow reads too),
// a write is answered OK and changes nothing.
TEST(PELTA_DualTimer, FailedDownstreamAccessAnswersOk) {
    BlockRig t;
    tq::Port* downstream = t.dual(1).findPort("pvbus");
    ASSERT_NE(downstream, nullptr);
    downstream->disconnectAll();
    uint64_t v = 0xAAAA;
    EXPECT_TRUE(t.rig.read(0x44, 2, v));
    EXPECT_EQ(v, 0u);
    v = 0xAA;
    EXPECT_TRUE(t.rig.read(0x45, 0, v));
    EXPECT_EQ(v, 0u);
    EXPECT_TRUE(t.rig.write(0x40, 2, 5));
    EXPECT_EQ(t.rig.read32(0x04), 0xFFFFFFFFu) << "the other dual timers still answer";
}

}  // namespace pelta_block
}  // namespace KDR_TQB2_QXEv8M_QKT_NMS

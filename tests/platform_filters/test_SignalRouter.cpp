// The signal router on real ports: every input's lines for each platform type, against the
// routing table as the board documents it; no edge detection, clamping at construction and
// run-time platform types outside 0..3.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "models/signals/SignalRouter.h"
#include "tests/bus_bench/BusBench.h"
#include "tests/generated_ports/PortLists.h"
#include "tests/platform_filters/FilterBench.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {
namespace signal_router_test {

using filter_bench::LineProbe;
using R = Component__SignalRouter;
constexpr int X = -1;  // ignored for this platform type
constexpr int A0 = 1;  // IRQ0 only
constexpr int A1 = 2;  // IRQ1 only
constexpr int AB = 3;  // both arrays

struct Row {
    const char* input;
    int line[4];  // for platform types 0..3
    int arrays;   // of the lines for types 1..3; type 0 always drives both
};
// clang-format off
const Row kTable[] = {
    {"uart0_rx", {0, 32, 32, 32}, AB},   {"uart0_tx", {1, 33, 33, 33}, AB},
    {"uart1_rx", {2, 34, 34, 34}, AB},   {"uart1_tx", {3, 35, 35, 35}, AB},
    {"uart2_rx", {4, 36, 36, 36}, AB},   {"uart2_tx", {5, 37, 37, 37}, AB},
    {"gpio_0_2", {6, X, X, X}, AB},      {"gpio_1_3", {7, X, X, X}, AB},
    {"gpio_0", {X, 68, 68, 68}, AB},     {"gpio_1", {X, 69, 69, 69}, AB},
    {"gpio_2", {X, 70, 70, 70}, AB},     {"gpio_3", {X, 71, 71, 71}, AB},
    {"timer_0", {8, 3, 3, 3}, AB},       {"timer_1", {9, 4, 4, 4}, AB},
    {"dual_timer", {10, 5, 5, 5}, AB},
    {"pelta_timer0", {X, X, X, 80}, AB}, {"pelta_timer1", {X, X, X, 81}, AB},
    {"pelta_timer2", {X, X, X, 82}, AB}, {"pelta_timer3", {X, X, X, 83}, AB},
    {"pelta_timer4", {X, X, X, 84}, AB}, {"pelta_timer5", {X, X, X, 85}, AB},
    {"pelta_timer6", {X, X, X, 86}, AB}, {"pelta_timer7", {X, X, X, 87}, AB},
    {"lcd", {11, 52, 52, 52}, AB},       {"uart_overflow_0_1_2", {12, 47, 47, 47}, AB},
    {"ethernet", {13, 48, 48, 48}, AB},  {"audio_i2s", {14, 49, 49, 49}, AB},
    {"touch_screen", {15, 50, 50, 50}, AB}, {"spi_0", {48, 51, 51, 51}, AB},
    {"dma_0_err", {X, 56, 56, 56}, AB},  {"dma_0_tc", {X, 57, 57, 57}, AB},
    {"dma_0_combined", {52, 58, 58, 58}, AB},
    {"dma_1_err", {X, 59, 59, 59}, AB},  {"dma_1_tc", {X, 60, 60, 60}, AB},
    {"dma_1_combined", {53, 61, 61, 61}, AB},
    {"dma_2_err", {X, 62, 62, 62}, AB},  {"dma_2_tc", {X, 63, 63, 63}, AB},
    {"dma_2_combined", {X, 64, 64, 64}, AB},
    {"dma_3_err", {X, 65, 65, 65}, AB},  {"dma_3_tc", {X, 66, 66, 66}, AB},
    {"dma_3_combined", {X, 67, 67, 67}, AB},
    {"secure_error", {54, X, X, X}, AB},
    {"watchdog_ns_reset_req", {X, 0, 0, 0}, AB}, {"watchdog_ns_interrupt", {X, 1, 1, 1}, AB},
    {"s32k_timer", {X, 2, 2, 2}, AB},
    {"mhu0_to_cpu0", {X, 6, 6, 6}, A0},  {"mhu0_to_cpu1", {X, 6, 6, 6}, A1},
    {"mhu1_to_cpu0", {X, 7, 7, 7}, A0},  {"mhu1_to_cpu1", {X, 7, 7, 7}, A1},
    {"zennik", {X, X, 8, 8}, AB},
    {"mpc_combined", {X, 9, 9, 9}, AB},  {"ppc_combined", {X, 10, 10, 10}, AB},
    {"msc_combined", {X, 11, 11, 11}, AB}, {"bridge_error_combined", {X, 12, 12, 12}, AB},
    {"sys_ppu", {X, X, 15, 15}, AB},     {"cpu0_ppu", {X, X, 16, 16}, AB},
    {"cpu1_ppu", {X, X, 17, 17}, AB},    {"cpu0dbg_ppu", {X, X, 18, 18}, AB},
    {"cpu1dbg_ppu", {X, X, 19, 19}, AB}, {"crypt_ppu", {X, X, 20, 20}, AB},
    {"sabri_ppu", {X, X, 21, 21}, AB},   {"ram0_ppu", {X, X, 22, 22}, AB},
    {"ram1_ppu", {X, X, 23, 23}, AB},    {"ram2_ppu", {X, X, 24, 24}, AB},
    {"ram3_ppu", {X, X, 25, 25}, AB},
};
// clang-format on

tq::Params typed(int64_t type) {
    tq::Params p;
    p["platform_type"] = static_cast<long long>(type);
    return p;
}

// The router with a probe on every line of both arrays and a driver on every input, found by
// their published names.
struct Rig {
    explicit Rig(const tq::Params& params = {}) : router("top.signal_router", &context, params) {
        for (uint32_t n = 0; n < R::kLines; ++n) {
            EXPECT_TRUE(
                router.findPort("IRQ0[" + std::to_string(n) + "]")->connectTo(&irq0[n].port));
            EXPECT_TRUE(
                router.findPort("IRQ1[" + std::to_string(n) + "]")->connectTo(&irq1[n].port));
        }
        router.init();
        router.reset(0);
    }
    void send(const std::string& input, uint32_t state) {
        Signal_EA& driver = drivers[input];
        if (driver.setValue.isUnbound()) {
            EXPECT_TRUE(driver.connectTo(router.findPort(input)));
        }
        driver.setValue(static_cast<tq::Signal::State>(state));
    }
    // "IRQ0[n]=s" for every line that received something, then forgets it.
    std::vector<std::string> takeDriven() {
        std::vector<std::string> out;
        for (uint32_t n = 0; n < R::kLines; ++n) {
            for (uint32_t s : irq0[n].seen)
                out.push_back("IRQ0[" + std::to_string(n) + "]=" + std::to_string(s));
            for (uint32_t s : irq1[n].seen)
                out.push_back("IRQ1[" + std::to_string(n) + "]=" + std::to_string(s));
            irq0[n].seen.clear();
            irq1[n].seen.clear();
        }
        return out;
    }
    busbench::NullContext context;
    Component__SignalRouter router;
    LineProbe irq0[R::kLines], irq1[R::kLines];
    std::map<std::string, Signal_EA> drivers;
};

std::vector<std::string> expectedLines(const Row& row, int type, uint32_t state) {
    const int line = row.line[type];
    if (line == X) return {};
    const int arrays = type == 0 ? AB : row.arrays;
    std::vector<std::string> out;
    const std::string tail = "[" + std::to_string(line) + "]=" + std::to_string(state);
    if (arrays & A0) out.push_back("IRQ0" + tail);
    if (arrays & A1) out.push_back("IRQ1" + tail);
    return out;
}

TEST(SignalRouter, EveryInputDrivesItsLinesForEachPlatformType) {
    ASSERT_EQ(std::size(kTable), size_t(R::kInputCount));
    for (int type = 0; type < 4; ++type) {
        Rig rig(typed(type));
        ASSERT_EQ(rig.router.platform_type, type);
        EXPECT_TRUE(rig.takeDriven().empty()) << "init and reset drive nothing";
        for (const Row& row : kTable) {
            for (uint32_t state : {0u, 1u, 0u}) {  // forwarded as received, repeats included
                rig.send(row.input, state);
                EXPECT_EQ(rig.takeDriven(), expectedLines(row, type, state))
                    << row.input << " type " << type;
            }
        }
    }
}

TEST(SignalRouter, ConstructionClampsRunTimeWritesDoNot) {
    EXPECT_EQ(Rig(typed(7)).router.platform_type, 3);
    EXPECT_EQ(Rig(typed(-2)).router.platform_type, 0);

    // A run-time 4 routes as 2, a negative type as 1; lines stay as they were until an input
    // changes.
    struct Case {
        int64_t written;
        int routesAs;
    };
    for (const Case c : {Case{4, 2}, Case{-5, 1}}) {
        Rig rig;
        rig.send("uart0_rx", 0);
        rig.takeDriven();
        int64_t value = c.written;
        EXPECT_EQ(rig.router.parameter_write_func(0x1000005f, &value), 0u);
        int64_t back = 0;
        EXPECT_EQ(rig.router.parameter_read_func(0x1000005f, &back), 0u);
        EXPECT_EQ(back, c.written);
        EXPECT_TRUE(rig.takeDriven().empty());
        for (const Row& row : kTable) {
            rig.send(row.input, 0);
            EXPECT_EQ(rig.takeDriven(), expectedLines(row, c.routesAs, 0)) << row.input;
        }
    }
}

TEST(SignalRouter, UnconnectedLinesAreSkipped) {
    busbench::NullContext context;
    Component__SignalRouter router("top.signal_router", &context, typed(1));
    LineProbe line32;
    ASSERT_TRUE(router.findPort("IRQ0[32]")->connectTo(&line32.port));
    Signal_EA driver, other;
    ASSERT_TRUE(driver.connectTo(router.findPort("uart0_rx")));
    ASSERT_TRUE(other.connectTo(router.findPort("uart0_tx")));
    driver.setValue(tq::Signal::Set);
    other.setValue(tq::Signal::Set);  // neither of its lines is connected
    EXPECT_EQ(line32.seen, std::vector<uint32_t>{0});
}

TEST(SignalRouter, RecordAndPorts) {
    const ComponentDescription& d = R::description;
    EXPECT_STREQ(d.version, "unreleased");
    EXPECT_STREQ(d.text, "Signal router");
    EXPECT_STREQ(d.componentType, "Other");
    EXPECT_STREQ(d.debugTargetVersionText(), "0.0.2479");
    const port_lists::ExpectedComponent* expected = port_lists::findPortList("SignalRouter");
    ASSERT_NE(expected, nullptr);
    EXPECT_EQ(port_lists::compareDescription(d, *expected), "");
    busbench::NullContext context;
    Component__SignalRouter router("top.r", &context, {});
    EXPECT_EQ(router.parameterIdFromName("platform_type"), 0x1000005fu);
    int64_t v = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(router.parameter_read_func(0x10000060, &v), 1u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "error: Component__SignalRouter::parameter_read_func: undefined parameter id "
              "'0x10000060'\n");
}

}  // namespace signal_router_test
}  // namespace KDR_TQB2_QXEv8M_QKT_NMS

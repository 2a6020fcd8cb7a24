// The read-outs (their texts, how often they are drawn, the two modes) and the rate limiter, on
// the bench's host clock; the limiter's timer runs on the board's 50 Hz clock in SystemC time.
#include <gtest/gtest.h>

#include <systemc>

#include "tests/platform_panel/PanelBench.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {
namespace panel_readouts {

using namespace panel_bench;

constexpr int kA = 0;

TEST(TQB2_VisualisationReadouts, ElapsedTimeTexts) {
    const struct {
        uint32_t ms;
        const char* text;
    } cases[] = {
        {0, "0s"},
        {59999, "59s"},
        {60000, "1m 00s"},
        {61000, "1m 01s"},
        {3600000, " 1:00:00"},
        {3725000, " 1:02:05"},
        {86399999, "23:59:59"},
        {90061000, "1d, 1:1:1"},
        {0xFFFFFFFF, "49d, 17:2:47"},
    };
    for (const auto& c : cases) EXPECT_EQ(Panel::formatElapsedTime(c.ms), c.text) << c.ms;
}

TEST(TQB2_VisualisationReadouts, CountTextsGroupDigitsAndKeepThirteen) {
    const struct {
        uint64_t n;
        const char* text;
    } cases[] = {
        {0, "0"},
        {999, "999"},
        {1000, "1,000"},
        {1234567, "1,234,567"},
        {9999999999999, "9,999,999,999,999"},
        {12345678901234, "2,345,678,901,234"},
        {~uint64_t(0), "4,073,709,551,615"},
    };
    for (const auto& c : cases) EXPECT_EQ(Panel::formatCount(c.n), c.text) << c.n;
}

// The texts drawn at the counter (478, 20) and the value label (478, 35).
std::vector<std::string> readouts(const std::vector<Op>& ops) {
    std::vector<std::string> out;
    for (const Op& o : only(ops, Op::Text, kA))
        if (o.x == 478) out.push_back(o.text);
    return out;
}

TEST(TQB2_VisualisationReadouts, EveryFourthCallbackAndAtLeastHalfASecondApart) {
    PanelRig rig;
    rig.win().take();
    rig.instructions.count = 1234567;
    rig.beat(3, 200);
    EXPECT_TRUE(readouts(rig.win().take()).empty());
    rig.beat(1, 200);  // fourth callback, 800 ms on
    EXPECT_EQ(readouts(rig.win().take()), (std::vector<std::string>{"1,234,567", "0s"}));
    rig.beat(4, 100);  // fourth again, but only 400 ms later
    EXPECT_TRUE(readouts(rig.win().take()).empty());
    rig.instructions.count = 1234567 + 1000000;
    rig.beat(4, 100);  // 800 ms after the last sample
    EXPECT_EQ(readouts(rig.win().take()), (std::vector<std::string>{"2,234,567", "1s"}));
    EXPECT_EQ(rig.panel->instructionsPerSecond, 1250000u);
}

TEST(TQB2_VisualisationReadouts, ModeClickSwitchesLabelsAndRedrawsAtOnce) {
    PanelRig rig;
    rig.beat(4, 125);  // a sample 500 ms after the build
    rig.instructions.count = 1000000;
    rig.host.nowMs += 500;
    rig.panel->updateReadout(true);
    EXPECT_EQ(rig.panel->instructionsPerSecond, 2000000u);
    rig.win().take();

    rig.host.nowMs += 10;
    rig.win().press(kA, 406, 20);
    rig.beat();
    std::vector<Op> ops = rig.win().take();
    EXPECT_EQ(readouts(ops), (std::vector<std::string>{"0", "0.00"}));  // 10 ms, no progress
    std::vector<std::string> labels;
    for (const Op& o : only(ops, Op::Text, kA))
        if (o.x == 400) labels.push_back(o.text);
    EXPECT_EQ(labels, (std::vector<std::string>{"Perf Index :", "Instr / sec:", "Rate Limit ON "}));

    rig.win().press(kA, 639, 34);  // the area's far corner: back to totals
    rig.win().press(kA, 489, 58);  // the rate-limit area's far corner
    rig.beat();
    labels.clear();
    for (const Op& o : only(rig.win().take(), Op::Text, kA))
        if (o.x == 400) labels.push_back(o.text);
    EXPECT_EQ(labels, (std::vector<std::string>{"Total Time :", "Total Instr:", "Rate Limit OFF"}));
    EXPECT_FALSE(rig.panel->rateLimitOn);
}

TEST(TQB2_VisualisationReadouts, StoppedProcessorStopsTheClockAndThePerformanceIndex) {
    PanelRig rig;
    rig.win().take();
    rig.instructions.count = 500;
    rig.beat(4, 250);  // 1 s: counted
    EXPECT_EQ(readouts(rig.win().take()), (std::vector<std::string>{"500", "1s"}));
    rig.panel->simMsAccount = 1000;
    rig.panel->realMsAccount = 500;
    rig.beat(4, 1000);  // 4 s with no instruction: not counted
    EXPECT_EQ(readouts(rig.win().take()), (std::vector<std::string>{"500", "1s"}));
    EXPECT_EQ(rig.panel->perfIndex, 0.0f);
}

TEST(TQB2_VisualisationReadouts, ValueLabelKeepsAtMost256BytesAndItsTerminator) {
    PanelRig rig;
    Panel::Clabel label(rig.panelRegion(), 478, 35, 90, 12, "", Panel::kValueLabelCapacity);
    const std::string longText(600, '9');
    label.setText(longText.c_str());
    EXPECT_EQ(std::string(label.text()), longText.substr(0, 256));
    label.setText("1.00");
    EXPECT_STREQ(label.text(), "1.00");
}

// The limiter's arithmetic, tick by tick: host time since the last tick, the budget after it,
// and the sleep it asked for (0: none).
TEST(TQB2_VisualisationReadouts, RateLimitBudget) {
    const struct {
        const char* name;
        std::vector<uint32_t> gaps;
        std::vector<int32_t> budgets;
        std::vector<uint32_t> sleeps;
    } cases[] = {
        {"fast host: the gap is made up", {10}, {90}, {90}},
        {"a slow tick counts at most 1000 ms", {5000, 5000}, {-900, -1000}, {}},
        {"20 ms", {20}, {80}, {80}},
        {"never more than 500",
         {0, 0, 0, 0, 0, 0, 0},
         {100, 200, 300, 400, 500, 500, 500},
         {100, 200, 300, 400, 500, 500, 500}},
        {"debt paid back by fast ticks", {1000, 1000, 0, 0}, {-900, -1000, -900, -800}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PanelRig rig;
        // Sleeps here take no host time, so each gap is exactly the table's.
        rig.panel->hostSleepMs = [&rig](uint32_t ms) { rig.host.sleeps.push_back(ms); };
        std::vector<int32_t> budgets;
        for (uint32_t gap : c.gaps) {
            rig.host.nowMs += gap;
            EXPECT_EQ(rig.panel->timerCallback.signal(), 5u);
            budgets.push_back(rig.panel->sleepDebt);
        }
        EXPECT_EQ(budgets, c.budgets);
        EXPECT_EQ(rig.host.sleeps, c.sleeps);
        EXPECT_EQ(rig.panel->simMsAccount, 100u * c.gaps.size());
    }
}

TEST(TQB2_VisualisationReadouts, RateLimitOffSleepsNeverAndAClickOnStartsAfresh) {
    tq::Params params;
    params["rate_limit-enable"] = false;
    PanelRig rig(params);
    for (int i = 0; i < 5; ++i) rig.panel->timerCallback.signal();
    EXPECT_TRUE(rig.host.sleeps.empty());
    EXPECT_EQ(rig.panel->sleepDebt, 0);

    rig.host.nowMs += 5000;  // lost while off: not owed afterwards
    rig.win().press(kA, 400, 50);
    rig.beat();
    EXPECT_TRUE(rig.panel->rateLimitOn);
    rig.host.nowMs += 10;
    rig.panel->timerCallback.signal();
    EXPECT_EQ(rig.panel->sleepDebt, 90);
    EXPECT_EQ(rig.host.sleeps, std::vector<uint32_t>{90});
}

// The limiter's timer runs from init on the 50 Hz clock: one tick per 100 ms of simulated
// time. The host runs at half the simulated speed here, so the index reads 2.00.
TEST(TQB2_VisualisationReadouts, TimerTicksEveryTenthOfASimulatedSecond) {
    tq::Params params;
    params["rate_limit-enable"] = false;
    PanelRig rig(params, false);
    const uint64_t t0 = sc_core::sc_time_stamp().value();
    rig.panel->hostTickMs = [t0] {
        return uint32_t(100000 + (sc_core::sc_time_stamp().value() - t0) / 2000000000ull);
    };
    rig.start();
    rig.clock.runTicks(51);  // 1.02 s: ten ticks
    EXPECT_EQ(rig.panel->simMsAccount, 1000u);
    EXPECT_EQ(rig.panel->realMsAccount, 500u);

    rig.win().take();
    rig.instructions.count = 510;  // over 510 ms of host time
    rig.win().press(kA, 500, 25);  // rates mode, sampled at once
    rig.beat();
    EXPECT_FLOAT_EQ(rig.panel->perfIndex, 2.0f);
    EXPECT_EQ(readouts(rig.win().take()), (std::vector<std::string>{"1,000", "2.00"}));
}

// A window that cannot open, or whose display goes away while the board runs, turns the panel
// off: said once (a window that never opened when the board first runs, so that a run that only
// lists the platform says nothing), the window given back, the limiter never sleeping again;
// the ports still keep their values.
TEST(TQB2_VisualisationReadouts, WithoutADisplayThePanelIsOffAndTheRunFree) {
    const struct {
        const char* name;
        bool displayAtStart;
    } cases[] = {{"no display from the start", false}, {"the display lost while running", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStderr();
        RecordingWindow::newWindowsAvailable() = c.displayAtStart;
        auto rig = std::make_unique<PanelRig>();
        RecordingWindow::newWindowsAvailable() = true;
        const std::string message = "no display: the panel is off\n";
        if (c.displayAtStart) {
            ASSERT_NE(rig->window, nullptr);
            rig->panel->timerCallback.signal();  // no host time passed: the limiter sleeps
            EXPECT_EQ(rig->host.sleeps, std::vector<uint32_t>{100});
            rig->host.sleeps.clear();
            rig->beat();
            rig->win().available = false;
            rig->beat();
            EXPECT_EQ(testing::internal::GetCapturedStderr(), message);
        } else {
            EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "said before the board ran";
            testing::internal::CaptureStderr();
            rig->panel->timerCallback.signal();
            EXPECT_EQ(testing::internal::GetCapturedStderr(), message);
        }
        testing::internal::CaptureStderr();
        EXPECT_EQ(windowsMade().back(), nullptr) << "the window was not given back";
        EXPECT_EQ(rig->panel->window, nullptr);
        for (int i = 0; i < 5; ++i) {
            rig->beat();
            EXPECT_EQ(rig->panel->timerCallback.signal(), 5u);
        }
        EXPECT_TRUE(rig->host.sleeps.empty());
        rig->leds.setValue(0x81);
        EXPECT_EQ(rig->leds.getValue(), 0x81u);
        rig->panel->reset(0);
        rig.reset();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "said twice";
    }
}

}  // namespace panel_readouts
}  // namespace KDR_TQB2_QXEv8M_QKT_NMS

// Clock timers on the real scheduler: counts of clock ticks across stretches, frequency
// changes, parking at 0 Hz, callbacks and checkpoints.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ClockBench.h"
#include "framework/tq/clock/ClockDivider.h"
#include "framework/tq/clock/ClockTimer.h"
#include "framework/tq/clock/MasterClock.h"

using namespace clocktest;

namespace {

tq::Params params(std::initializer_list<std::pair<const char*, const char*>> list) {
    tq::Params p;
    for (auto& [k, v] : list) p[k] = v;
    return p;
}

// A master clock, a divider at the asked frequency and a timer of the given kind fed by it,
// with the user's two ports connected.
template <class Timer, class Control, class Callback, class Count>
struct TimerRig {
    // The master clock runs at 1 Hz, so a multiplier of hz with the default divisor of 1 makes the
    // timer's clock hz. The temporary string behind c_str() lives until the divider's constructor
    // has returned.
    explicit TimerRig(uint64_t hz)
        : master("top:clock", &sim),
          divider("top:div", &sim, params({{"mul", std::to_string(hz).c_str()}})),
          timer("top:timer", &sim) {
        divider.findPort("clk_in")->connectTo(master.findPort("clk_out"));
        timer.findPort("clk_in")->connectTo(divider.findPort("clk_out"));
        control.connectTo(timer.findPort("timer_control"));
        // The template keyword is needed because the type of callback depends on a template
        // parameter; without it the "<" would be read as a comparison.
        callback.signal.template bindMember<&TimerRig::signal>(this);
        callback.connectTo(timer.findPort("timer_callback"));
    }
    // Notes the time of each expiry. The returned count starts the timer again and 0 lets it stop,
    // which is also the reply when no answer function is set.
    Count signal() {
        fired.push_back(nowTicks());
        return answer ? answer() : 0;
    }
    void setRate(uint64_t mul, uint64_t div) { divider.setRate(mul, div); }

    // Declared first because the components below are constructed with its address, and so that it
    // is destroyed after them.
    Simulation sim;
    tq::MasterClock master;
    tq::ClockDivider divider;
    Timer timer;
    Control control;
    Callback callback;
    std::vector<uint64_t> fired;
    std::function<Count()> answer;
};

using Rig32 = TimerRig<tq::ClockTimer, tq::TimerControl, tq::TimerCallbackPort, uint32_t>;
using Rig64 = TimerRig<tq::ClockTimer64, tq::TimerControl64, tq::TimerCallback64Port, uint64_t>;

// Used both as a clock frequency and as a unit of counts, so that n * kStretch ticks last exactly
// n seconds.
constexpr uint64_t kStretch = uint64_t(1) << 30;

// Records the one string member a timer checkpoints, or hands a text back.
struct TextVisitor : cp::SerializationInterface {
    explicit TextVisitor(bool saving, std::string text = {})
        : saving(saving), text(std::move(text)) {}
    void report(const char*) override {}
    // When saving, the timer's string is copied out; when restoring, the prepared text is written
    // into it. The name is kept in both directions.
    void field(const char* n, std::string& v) override {
        name = n;
        if (saving)
            text = v;
        else
            v = text;
    }
    // A timer has just one string in its checkpoint, so a field of another type fails the test.
    void field(const char*, bool&) override { ADD_FAILURE(); }
    void field(const char*, double&) override { ADD_FAILURE(); }
    void field(const char*, int64_t&) override { ADD_FAILURE(); }
    void field(const char*, int32_t&) override { ADD_FAILURE(); }
    void field(const char*, int16_t&) override { ADD_FAILURE(); }
    void field(const char*, int8_t&) override { ADD_FAILURE(); }
    void field(const char*, uint64_t&) override { ADD_FAILURE(); }
    void field(const char*, uint32_t&) override { ADD_FAILURE(); }
    void field(const char*, uint16_t&) override { ADD_FAILURE(); }
    void field(const char*, uint8_t&) override { ADD_FAILURE(); }
    void start_object(const char*) override {}
    void end_object(const char*) override {}
    void start_array(const char*, uint64_t*) override {}
    void end_array(const char*) override {}
    bool isSaving() override { return saving; }
    bool saving;
    std::string text;
    std::string name;
};

}  // namespace

TEST(ClockTimer, ACountAt25MHzExpiresAfterOneSecond) {
    Rig32 rig(25000000);
    rig.control.set(25000000);
    EXPECT_TRUE(rig.control.isSet());
    std::vector<uint32_t> remaining;
    // Scheduled before the simulation starts. A quarter of 25000000 ticks has passed by then,
    // which leaves 18750000.
    at(kTicksPerSecond / 4, [&] { remaining.push_back(rig.control.remaining()); });
    // Runs a second longer than the count needs, so that an unwanted second expiry would be
    // recorded.
    sc_core::sc_start(2, sc_core::SC_SEC);
    EXPECT_EQ(rig.fired, std::vector<uint64_t>{kTicksPerSecond});
    EXPECT_EQ(remaining, std::vector<uint32_t>{18750000});
    EXPECT_FALSE(rig.control.isSet()) << "the unanswered callback stops the timer";
    EXPECT_EQ(rig.control.remaining(), 0u);
}

TEST(ClockTimer, ZeroTicksExpireWithoutDelayAndAnswersRepeat) {
    Rig32 rig(1000);
    int calls = 0;
    // The first three calls answer 100 and the fourth answers 0, which makes four expiries: one at
    // once and three at steps of 0.1 s.
    rig.answer = [&]() -> uint32_t { return ++calls < 4 ? 100 : 0; };
    rig.control.set(0);
    sc_core::sc_start(1, sc_core::SC_SEC);
    // 100 ticks of 1 kHz after each expiry.
    EXPECT_EQ(rig.fired,
              (std::vector<uint64_t>{0, 100000000000ull, 200000000000ull, 300000000000ull}));
    EXPECT_FALSE(rig.control.isSet());
}

TEST(ClockTimer, LongCountsRunInStretches) {
    Rig64 rig(kStretch);  // one stretch is one second
    rig.control.set(3 * kStretch);
    std::vector<uint64_t> remaining;
    // Samples at 0.5, 1.5 and 2.5 s fall in the middle of a stretch, so the result must add the
    // rest of the current stretch to those still to come: 2.5, 1.5 and 0.5 stretches.
    for (uint64_t half : {1, 3, 5})
        at(kTicksPerSecond * half / 2, [&] { remaining.push_back(rig.control.remaining()); });
    sc_core::sc_start(4, sc_core::SC_SEC);
    EXPECT_EQ(rig.fired, std::vector<uint64_t>{3 * kTicksPerSecond});
    EXPECT_EQ(remaining, (std::vector<uint64_t>{5 * kStretch / 2, 3 * kStretch / 2, kStretch / 2}));
}

TEST(ClockTimer, ARemainingCountSurvivesAFrequencyChange) {
    Rig32 rig(1000);
    rig.control.set(2000);  // expires at 2 s at 1 kHz
    uint32_t afterChange = 0;
    at(kTicksPerSecond, [&] {
        EXPECT_EQ(rig.control.remaining(), 1000u);
        // 1000 ticks are left, and at 500 Hz they take 2 s in place of 1 s, which moves the expiry
        // from 2 s to 3 s.
        rig.setRate(500, 1);
        afterChange = rig.control.remaining();
    });
    sc_core::sc_start(5, sc_core::SC_SEC);
    EXPECT_EQ(afterChange, 1000u);
    EXPECT_EQ(rig.fired, std::vector<uint64_t>{3 * kTicksPerSecond});
}

TEST(ClockTimer, ZeroHertzParksTheCountAndAChangeBackResumesIt) {
    Rig32 rig(1000);
    rig.control.set(1500);
    at(kTicksPerSecond, [&] {
        rig.setRate(0, 1);
        EXPECT_TRUE(rig.control.isSet());
        EXPECT_EQ(rig.control.remaining(), 500u);
        // Pending means that a count is held but not running down; isSet stays true for it.
        EXPECT_TRUE(rig.timer.getImpl().isPending());
    });
    // The 500 ticks kept since 1 s start running again at 3 s and need half a second, so the
    // expiry comes at 3.5 s.
    at(3 * kTicksPerSecond, [&] { rig.setRate(1000, 1); });
    sc_core::sc_start(5, sc_core::SC_SEC);
    EXPECT_EQ(rig.fired, std::vector<uint64_t>{3 * kTicksPerSecond + kTicksPerSecond / 2});
}

TEST(ClockTimer, WithoutAClockASetWaitsAndCancelForgetsIt) {
    Simulation sim;
    tq::ClockTimer timer("t", &sim);
    tq::TimerControl control;
    control.connectTo(timer.findPort("timer_control"));
    // With no clock there is nothing to measure by, so the count is kept in full until a clock
    // arrives or it is cancelled.
    control.set(42);
    EXPECT_TRUE(control.isSet());
    EXPECT_EQ(control.remaining(), 42u);
    control.cancel();
    EXPECT_FALSE(control.isSet());
    // A clock arriving later starts nothing.
    tq::MasterClock master("clock", &sim);
    timer.findPort("clk_in")->connectTo(master.findPort("clk_out"));
    EXPECT_EQ(timer.getImpl().getClock(), master.getSource());
    EXPECT_FALSE(control.isSet());
    // At 1 Hz the cancelled 42 ticks would be over well within this time if they had been kept.
    sc_core::sc_start(100, sc_core::SC_SEC);
    EXPECT_FALSE(control.isSet());
}

TEST(ClockTimer, AnUnconnectedCallbackFiresOnce) {
    Simulation sim;
    tq::MasterClock master("clock", &sim);
    tq::ClockTimer timer("t", &sim);
    timer.findPort("clk_in")->connectTo(master.findPort("clk_out"));
    tq::TimerControl control;
    control.connectTo(timer.findPort("timer_control"));
    control.set(2);
    // Two ticks of the 1 Hz clock end at 2 s, so the timer is still set after this first second.
    sc_core::sc_start(1, sc_core::SC_SEC);
    EXPECT_TRUE(control.isSet());
    // Continues from 1 s to 3 s, past the expiry. With no one to answer, the timer does not start
    // again.
    sc_core::sc_start(2, sc_core::SC_SEC);
    EXPECT_FALSE(control.isSet());
}

TEST(ClockTimer, DestroyingTheClockCancelsTheTimer) {
    Simulation sim;
    tq::ClockTimer timer("t", &sim);
    tq::TimerControl control;
    control.connectTo(timer.findPort("timer_control"));
    {
        tq::MasterClock master("clock", &sim);
        // A source handed over directly (not through a port connection that is undone first).
        tq::ClockSignal feeder;
        feeder.connectTo(timer.findPort("clk_in"));
        feeder.setClock(master.getSource());
        control.set(10);
        EXPECT_TRUE(control.isSet());
        feeder.disconnectAll();
        // The port connection is already gone, so only the destruction of the master clock at the
        // end of this block can clear the timer's clock and its count.
        timer.getImpl().setClock(master.getSource());
    }
    EXPECT_FALSE(control.isSet());
    EXPECT_EQ(timer.getImpl().getClock(), nullptr);
}

TEST(ClockTimer, DisconnectingTheClockParksBehindAnInvalidDivider) {
    Rig32 rig(1000);
    rig.control.set(100);
    // Cuts the link between master and divider only. The timer keeps the divider as its clock and
    // sees 0 Hz, so it parks its count and does not lose it.
    rig.divider.findPort("clk_in")->disconnectAll();
    // The divider lost its input: 0 Hz, known invalid; the timer keeps its count.
    EXPECT_TRUE(rig.timer.getImpl().isPending());
    // No simulated time has passed, so the full count is left.
    EXPECT_EQ(rig.control.remaining(), 100u);
}

TEST(ClockTimer, RemovingTheClockLeavesARunningTimerRunning) {
    Rig32 rig(100);
    rig.control.set(50);
    // Terminating drops the timer's clock, but the expiry already scheduled stays: 50 ticks at 100
    // Hz still end at 0.5 s.
    rig.timer.getControlPort().terminate();
    EXPECT_EQ(rig.timer.getImpl().getClock(), nullptr);
    EXPECT_TRUE(rig.control.isSet());
    sc_core::sc_start(1, sc_core::SC_SEC);
    EXPECT_EQ(rig.fired, std::vector<uint64_t>{kTicksPerSecond / 2});
}

TEST(ClockTimer, ThirtyTwoBitRemainingIsTheLowWord) {
    Rig32 rig(1000);
    // Set through the implementation because the 32-bit port cannot carry this count. Of 2^32 + 5
    // the port's remaining() returns the low 32 bits, 5.
    rig.timer.getImpl().set((uint64_t(1) << 32) + 5);
    EXPECT_EQ(rig.control.remaining(), 5u);
}

TEST(ClockTimer, CheckpointTextIsNoneOrTheDecimalCount) {
    Rig32 rig(1000);
    TextVisitor idle(true);
    rig.timer.getControlPort().serializeState("timer", &idle);
    EXPECT_EQ(idle.name, "timer");
    EXPECT_EQ(idle.text, "None");

    rig.control.set(1234);
    TextVisitor running(true);
    rig.timer.serialize("timer", running);
    EXPECT_EQ(running.text, "1234");

    // The timer is still running with 1234 here, so this also shows that restoring "None" stops a
    // running timer.
    TextVisitor restoreNone(false, "None");
    rig.timer.serialize("timer", restoreNone);
    EXPECT_FALSE(rig.control.isSet());

    struct Case {
        const char* text;
        // Leading blanks are skipped, text without digits counts as 0 but still sets the timer,
        // and a number too large for 32 bits is held at the maximum.
        uint32_t count;
    } cases[] = {{"1234", 1234}, {"  77", 77}, {"x", 0}, {"99999999999", 0xFFFFFFFFu}};
    for (const Case& c : cases) {
        TextVisitor restore(false, c.text);
        // From the second row on the timer is still set by the row before, so each restore has to
        // replace an existing count.
        rig.timer.serialize("timer", restore);
        EXPECT_TRUE(rig.control.isSet()) << c.text;
        EXPECT_EQ(rig.control.remaining(), c.count) << c.text;
    }
}

TEST(ClockTimer, ARestoredCountWithoutAClockIsPending) {
    Simulation sim;
    tq::ClockTimer64 timer("t", &sim);
    TextVisitor restore(false, "500");
    timer.serialize("t", restore);
    EXPECT_TRUE(timer.getImpl().isPending());
    EXPECT_EQ(timer.getImpl().remaining(), 500u);
}

TEST(ClockTimer, ASetFromWithinSignalAnsweringZeroKeepsItsFullCount) {
    Rig64 rig(kStretch);
    bool first = true;
    rig.answer = [&]() -> uint64_t {
        // Only the first expiry sets a new count; without the flag the timer would start again at
        // each one.
        if (first) {
            first = false;
            rig.control.set(2 * kStretch);
        }
        // This 0 would normally stop the timer, but it must not undo the set made just above. The
        // second expiry follows the whole 2 s later, and its own 0 does stop the timer.
        return 0;
    };
    rig.control.set(0);
    sc_core::sc_start(4, sc_core::SC_SEC);
    EXPECT_EQ(rig.fired, (std::vector<uint64_t>{0, 2 * kTicksPerSecond}));
}

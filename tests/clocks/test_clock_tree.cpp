// Clock trees: observer bookkeeping and notification order, master clocks and dividers, their
// ratios, paths and warnings, and the way consumers learn their clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ClockBench.h"
#include "framework/tq/clock/ClockDivider.h"
#include "framework/tq/clock/ClockSignal.h"
#include "framework/tq/clock/FrequencyMultiplier.h"
#include "framework/tq/clock/FrequencySourceWithObservers.h"
#include "framework/tq/clock/MasterClock.h"
#include "tests/support/ExpectedReports.h"

using namespace clocktest;
using tq::v1_scheduler::FrequencyObserver;
using tq::v1_scheduler::FrequencySource;

namespace {

// Appends "<name>:changed" / "<name>:destroyed" to a shared log and runs an optional action.
struct LogObserver : FrequencyObserver {
    LogObserver(std::string name, std::vector<std::string>& log)
        : name(std::move(name)), log(log) {}
    const char* getName() const override { return name.c_str(); }
    void notifyFrequencyChanged(FrequencySource*) override {
        log.push_back(name + ":changed");
        if (onChanged) onChanged();
    }
    void notifyFrequencySourceDestroyed(FrequencySource*) override {
        log.push_back(name + ":destroyed");
    }
    std::string name;
    std::vector<std::string>& log;
    std::function<void()> onChanged;
};

// A source whose frequency the test sets.
struct SettableSource : tq::FrequencySourceWithObservers {
    const char* getName() const override { return "settable"; }
    double getFrequency() override { return hz; }
    double getValidFrequency() override { return invalid ? -1.0 : hz; }
    const char* getClockPath() override { return "settable"; }
    void set(double f) {
        hz = f;
        notifyFrequencyObservers();
    }
    double hz = 0.0;
    bool invalid = false;
};

// Observers in one array so that their address order is their index order.
struct ObserverRow {
    explicit ObserverRow(std::vector<std::string>& log) {
        for (int i = 0; i < 4; ++i) row.emplace_back(std::string(1, char('a' + i)), log);
    }
    std::vector<LogObserver> row;
};

tq::ClockSignal* clockPort(tq::ComponentBase& c, const char* name) {
    return dynamic_cast<tq::ClockSignal*>(c.findPort(name));
}

tq::Params paramsClockTree(std::initializer_list<std::pair<const char*, const char*>> list) {
    tq::Params p;
    for (auto& [k, v] : list) p[k] = v;
    return p;
}

}  // namespace

TEST(FrequencySourceWithObservers, AddressOrderAndChangesDuringANotification) {
    std::vector<std::string> log;
    ObserverRow observers(log);
    auto& o = observers.row;
    SettableSource source;
    // Registration order does not matter; a second registration and null are ignored.
    source.addFrequencyObserver(&o[2]);
    source.addFrequencyObserver(&o[0]);
    source.addFrequencyObserver(&o[1]);
    source.addFrequencyObserver(&o[1]);
    source.addFrequencyObserver(nullptr);
    EXPECT_EQ(source.observerCount(), 3u);
    source.set(1.0);
    EXPECT_EQ(log, (std::vector<std::string>{"a:changed", "b:changed", "c:changed"}));

    // a removes itself and the one behind it (b); d added behind the cursor is reached.
    log.clear();
    o[0].onChanged = [&] {
        source.removeFrequencyObserver(&o[0]);
        source.removeFrequencyObserver(&o[1]);
        source.addFrequencyObserver(&o[3]);
    };
    source.set(2.0);
    EXPECT_EQ(log, (std::vector<std::string>{"a:changed", "c:changed", "d:changed"}));
    o[0].onChanged = nullptr;

    // The observer at the cursor removes itself: the pass goes on with the next one.
    log.clear();
    source.addFrequencyObserver(&o[1]);
    o[1].onChanged = [&] { source.removeFrequencyObserver(&o[2]); };
    source.set(3.0);
    EXPECT_EQ(log, (std::vector<std::string>{"b:changed", "d:changed"}));
    o[1].onChanged = nullptr;

    // A nested notification restarts from the first observer and ends the outer pass.
    log.clear();
    source.addFrequencyObserver(&o[2]);
    bool nested = false;
    o[1].onChanged = [&] {
        if (nested) return;
        nested = true;
        source.notifyFrequencyObservers();
    };
    source.set(4.0);
    EXPECT_EQ(log, (std::vector<std::string>{"b:changed", "b:changed", "c:changed", "d:changed"}));

    // Removing an observer that is not registered does nothing.
    LogObserver stranger("x", log);
    source.removeFrequencyObserver(&stranger);
    EXPECT_EQ(source.observerCount(), 3u);
}

TEST(FrequencySourceWithObservers, DestructionTellsEveryObserverOnce) {
    std::vector<std::string> log;
    ObserverRow observers(log);
    {
        SettableSource source;
        for (auto& o : observers.row) source.addFrequencyObserver(&o);
    }
    EXPECT_EQ(log, (std::vector<std::string>{"a:destroyed", "b:destroyed", "c:destroyed",
                                             "d:destroyed"}));
}

TEST(FrequencyMultiplier, FollowsItsInputAndTellsOnlyRealChanges) {
    std::vector<std::string> log;
    LogObserver watcher("w", log);
    SettableSource input;
    input.hz = 1000.0;
    tq::FrequencyMultiplier m("m", 1.0);
    m.addFrequencyObserver(&watcher);
    EXPECT_EQ(m.getValidFrequency(), -1.0);
    EXPECT_STREQ(m.getClockPath(), "<unconnected>/m");

    m.setRatio(3.0);  // no input: stored, still 0 Hz and invalid, nobody told
    EXPECT_EQ(m.getFrequency(), 0.0);
    EXPECT_TRUE(log.empty());

    m.setInput(&input);
    EXPECT_EQ(m.getFrequency(), 3000.0);
    EXPECT_EQ(m.getValidFrequency(), 3000.0);
    EXPECT_STREQ(m.getClockPath(), "settable/m");
    EXPECT_EQ(log.size(), 1u);

    input.notifyFrequencyObservers();  // nothing changed
    EXPECT_EQ(log.size(), 1u);

    input.invalid = true;  // known invalid: 0 Hz, invalid
    input.notifyFrequencyObservers();
    EXPECT_EQ(m.getFrequency(), 0.0);
    EXPECT_FALSE(m.isValid());
    EXPECT_EQ(log.size(), 2u);

    // A ratio of 0 on a valid input is a valid 0 Hz clock.
    input.invalid = false;
    m.setRatio(0.0);
    EXPECT_EQ(m.getFrequency(), 0.0);
    EXPECT_TRUE(m.isValid());
    EXPECT_EQ(m.getValidFrequency(), 0.0);
}

TEST(FrequencyMultiplier, ForgetsADestroyedInputWithoutTouchingIt) {
    std::vector<std::string> log;
    LogObserver watcher("w", log);
    tq::FrequencyMultiplier m("m", 2.0);
    m.addFrequencyObserver(&watcher);
    {
        SettableSource input;
        input.hz = 5.0;
        m.setInput(&input);
        EXPECT_EQ(m.getFrequency(), 10.0);
    }
    EXPECT_EQ(m.getInput(), nullptr);
    EXPECT_EQ(m.getValidFrequency(), -1.0);
    EXPECT_EQ(log, (std::vector<std::string>{"w:changed", "w:changed"}));
}

TEST(ClockTree, DividersUnderAMasterClock) {
    Simulation sim;
    tq::MasterClock master("top:clock", &sim);
    tq::ClockDivider d1("top:d1", &sim, paramsClockTree({{"mul", "25000000"}}));
    tq::ClockDivider d2("top:d2", &sim, paramsClockTree({{"mul", "0x10"}, {"div", "4"}}));
    // A consumer connecting its input to an output learns the source at once.
    ASSERT_TRUE(clockPort(d1, "clk_in")->connectTo(clockPort(master, "clk_out")));
    ASSERT_TRUE(clockPort(d2, "clk_in")->connectTo(clockPort(d1, "clk_out")));
    EXPECT_EQ(d1.getMultiplier().getFrequency(), 25e6);
    EXPECT_EQ(d2.getMultiplier().getFrequency(), 1e8);
    EXPECT_STREQ(d1.getMultiplier().getClockPath(), "top.clock/top.d1");
    EXPECT_STREQ(d2.getMultiplier().getClockPath(), "top.clock/top.d1/top.d2");

    // Asking a consumer-side port reaches the output's behaviours.
    tq::ClockSignal probe;
    ASSERT_TRUE(probe.connectTo(clockPort(d2, "clk_out")));
    EXPECT_EQ(probe.rateInHz(), 1e8);
    EXPECT_EQ(probe.getClock(), &d2.getMultiplier());

    // A rate change travels down; the same ratio again notifies nobody.
    std::vector<std::string> log;
    LogObserver watcher("w", log);
    d2.getMultiplier().addFrequencyObserver(&watcher);
    d1.setRate(1, 1);
    EXPECT_EQ(d2.getMultiplier().getFrequency(), 4.0);
    EXPECT_EQ(log.size(), 1u);
    auto* rate = dynamic_cast<tq::ClockRateControl*>(d2.findPort("rate"));
    ASSERT_NE(rate, nullptr);
    tq::ClockRateControl driver;
    ASSERT_TRUE(driver.connectTo(rate));
    driver.set(1, 2);
    EXPECT_EQ(d2.getMultiplier().getFrequency(), 0.5);
    EXPECT_EQ(log.size(), 2u);
    driver.set(2, 4);
    driver.set64(3, 6);
    EXPECT_EQ(log.size(), 2u);
    d2.getMultiplier().removeFrequencyObserver(&watcher);
}

TEST(ClockTree, ZeroDivisorsWarnAndGiveAZeroHertzClock) {
    qntest::ExpectReports reports("ClockDivider::setRate(");
    Simulation sim;
    tq::MasterClock master("clock", &sim);
    struct Case {
        const char* mul;
        const char* div;
        const char* warning;  // null: none
    } cases[] = {
        {"0", "5", nullptr},
        {"7", "0",
         "WARNING: sys.d: ClockDivider::setRate(mul=7, div=0): div=0 implies inifinite frequency "
         "which is not supported. Generating 0 Hz clock.\n"},
        {"0", "0",
         "WARNING: sys.d: ClockDivider::setRate(mul=0, div=0): mul=0 and div=0 is undefined and "
         "is not supported. Generating 0 Hz clock.\n"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        tq::ClockDivider d("sys:d", &sim, paramsClockTree({{"mul", c.mul}, {"div", c.div}}));
        std::string out = testing::internal::GetCapturedStdout();
        if (c.warning)
            EXPECT_EQ(out, std::string(c.warning) + "\n") << c.mul << "/" << c.div;
        else
            EXPECT_EQ(out, "") << c.mul << "/" << c.div;
        ASSERT_TRUE(clockPort(d, "clk_in")->connectTo(clockPort(master, "clk_out")));
        EXPECT_EQ(d.getMultiplier().getFrequency(), 0.0);
        EXPECT_TRUE(d.getMultiplier().isValid()) << "0 Hz, yet valid: validity follows the input";
    }
}

TEST(ClockTree, AChainResolvesItselfOnDemand) {
    Simulation sim;
    tq::MasterClock master("clock", &sim);
    tq::ClockDivider d1("d1", &sim, paramsClockTree({{"mul", "8"}}));
    tq::ClockDivider d2("d2", &sim, paramsClockTree({{"div", "2"}}));
    // Connected from the outputs' side: the outputs' notification bindings still run.
    ASSERT_TRUE(clockPort(master, "clk_out")->connectTo(clockPort(d1, "clk_in")));
    ASSERT_TRUE(clockPort(d1, "clk_out")->connectTo(clockPort(d2, "clk_in")));
    EXPECT_EQ(d2.getMultiplier().getFrequency(), 4.0);
    // Dividers that lost their inputs pull them through the chain when asked.
    d1.getMultiplier().setInput(nullptr);
    d2.getMultiplier().setInput(nullptr);
    EXPECT_STREQ(d2.getMultiplier().getClockPath(), "<unconnected>/d2");
    tq::ClockSignal probe;
    ASSERT_TRUE(probe.connectTo(clockPort(d2, "clk_out")));
    EXPECT_EQ(probe.getClock(), &d2.getMultiplier());
    EXPECT_EQ(d2.getMultiplier().getFrequency(), 4.0);
    EXPECT_EQ(d1.getMultiplier().getFrequency(), 8.0);
    EXPECT_STREQ(d2.getMultiplier().getClockPath(), "clock/d1/d2");
}

TEST(ClockTree, ResetPushesTheSourceAgain) {
    Simulation sim;
    tq::MasterClock master("clock", &sim);
    tq::ClockDivider d("d", &sim, paramsClockTree({{"mul", "3"}}));
    ASSERT_TRUE(clockPort(d, "clk_in")->connectTo(clockPort(master, "clk_out")));
    d.getMultiplier().setInput(nullptr);
    master.getControlPort().reset(0);
    EXPECT_EQ(d.getMultiplier().getInput(), master.getSource());
    EXPECT_EQ(d.getMultiplier().getFrequency(), 3.0);
}

TEST(ClockTree, DestroyingTheMasterLeavesDividersInvalid) {
    Simulation sim;
    auto master = std::make_unique<tq::MasterClock>("clock", &sim);
    tq::ClockDivider a("a", &sim, paramsClockTree({{"mul", "2"}}));
    tq::ClockDivider b("b", &sim, paramsClockTree({{"mul", "3"}}));
    ASSERT_TRUE(clockPort(a, "clk_in")->connectTo(clockPort(*master, "clk_out")));
    ASSERT_TRUE(clockPort(b, "clk_in")->connectTo(clockPort(*master, "clk_out")));
    std::vector<std::string> log;
    LogObserver wa("a", log), wb("b", log);
    a.getMultiplier().addFrequencyObserver(&wa);
    b.getMultiplier().addFrequencyObserver(&wb);
    master.reset();
    for (tq::ClockDivider* d : {&a, &b}) {
        EXPECT_EQ(d->getMultiplier().getFrequency(), 0.0);
        EXPECT_EQ(d->getMultiplier().getValidFrequency(), -1.0);
    }
    EXPECT_EQ(std::count(log.begin(), log.end(), "a:changed"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "b:changed"), 1);
    a.getMultiplier().removeFrequencyObserver(&wa);
    b.getMultiplier().removeFrequencyObserver(&wb);
}

TEST(ClockTree, TerminateDropsTheInputButKeepsTheRate) {
    Simulation sim;
    tq::MasterClock master("clock", &sim);
    tq::ClockDivider d("d", &sim, paramsClockTree({{"mul", "5"}}));
    ASSERT_TRUE(clockPort(d, "clk_in")->connectTo(clockPort(master, "clk_out")));
    d.getControlPort().terminate();
    EXPECT_EQ(d.getMultiplier().getInput(), nullptr);
    EXPECT_EQ(d.getMultiplier().getValidFrequency(), -1.0);
    EXPECT_EQ(d.getTraceSources(), nullptr);
    d.setRate(7, 1);
    EXPECT_EQ(d.getMultiplier().getRatio(), 7.0);
}

TEST(ClockTree, CurrentTicksRoundToTheNearestPeriod) {
    Simulation sim;
    tq::MasterClock master("clock", &sim);
    tq::ClockDivider d("d", &sim, paramsClockTree({{"mul", "10"}}));
    tq::ClockSignal masterProbe, dividerProbe;
    ASSERT_TRUE(clockPort(d, "clk_in")->connectTo(clockPort(master, "clk_out")));
    ASSERT_TRUE(masterProbe.connectTo(clockPort(master, "clk_out")));
    ASSERT_TRUE(dividerProbe.connectTo(clockPort(d, "clk_out")));
    std::vector<uint64_t> seen;
    at(kTicksPerSecond * 24 / 10, [&] {
        seen.push_back(masterProbe.currentTicks());
        seen.push_back(dividerProbe.currentTicks());
    });
    at(kTicksPerSecond * 26 / 10, [&] { seen.push_back(masterProbe.currentTicks()); });
    sc_core::sc_start(3, sc_core::SC_SEC);
    EXPECT_EQ(seen, (std::vector<uint64_t>{2, 24, 3}));
}

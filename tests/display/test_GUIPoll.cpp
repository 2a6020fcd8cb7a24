// The GUI heartbeat on the real scheduler: its rate while the simulation runs (the signal) and
// while it is stopped (idle), one pending delivery at most, and an end that never waits.
// ctest-labels: threads
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "devices/window/GUIPoll.h"
#include "host/SKIVRecords.h"
#include "models/display/Visualisation.h"
#include "tests/clocks/ClockBench.h"

namespace {

using Clock = std::chrono::steady_clock;

// The display side: counts the calls and notes their threads.
struct Display {
    // The port calls back into this object through its address, so a Display must stay where it
    // was built while connected.
    Display() { port.gui_callback.bindMember<&Display::call>(this); }
    void call() {
        ++calls;
        if (std::this_thread::get_id() != simulationThread) ++offThread;
    }
    KDR_TQB2_QXEv8M_QKT_NMS::GUIPollCallback_EA port;
    // Plain counters are enough as long as the calls arrive on the simulation thread, which is
    // what offThread checks. That thread is taken to be the one that builds the object.
    int calls = 0, offThread = 0;
    std::thread::id simulationThread = std::this_thread::get_id();
};

// Holds one component wired to a Display. poll is declared last and so destroyed first, while the
// simulation and the connected port still exist.
struct Rig {
    explicit Rig(const tq::Params& params = {}) {
        auto* factory = GUIPoll_GetFactory();
        poll.reset(static_cast<GUIPoll*>(factory->instantiate("top.idler", &sim, params)));
        factory->release();
        EXPECT_TRUE(poll->findPort("gui_callback")->connectTo(&display.port));
    }
    ~Rig() {
        // Ends the component before its destruction. A test may have called terminate already, so
        // a second call has to be harmless.
        if (poll) poll->getControlPort().terminate();
    }
    // Idle calls, as the engine makes them while stopped, for `ms` of host time.
    void idleFor(int ms) {
        // Calls come about every millisecond, far more often than a period, so the rate of
        // callbacks is set by the component and not by this loop.
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < end) {
            poll->getControlPort().idle();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // Runs the kernel flat out for `ms` of host time, as a running simulation does.
    void runFor(int ms) {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        // The process steps simulated time by 1 us until the host deadline, which keeps the kernel
        // busy; its sc_stop then makes sc_start return.
        sc_core::sc_spawn([end] {
            while (Clock::now() < end) sc_core::wait(sc_core::sc_time(1, sc_core::SC_US));
            sc_core::sc_stop();
        });
        sc_core::sc_start();
    }

    clocktest::Simulation sim;
    Display display;
    std::unique_ptr<GUIPoll> poll;
};

}  // namespace

TEST(GUIPoll, FactoryDescribesTheComponentAndItsParameters) {
    tq::ComponentFactory* factory = GUIPoll_GetFactory();
    ASSERT_EQ(factory->getTargetInfoCount(), 1u);
    const tq::TargetInfoEntry* e = factory->getTargetInfo(0);
    EXPECT_EQ(e->instanceName, "");
    EXPECT_STREQ(e->targetInfo->targetName, "GUIPoll");
    EXPECT_STREQ(e->targetInfo->version, "11.8.59");
    EXPECT_STREQ(e->targetInfo->description,
                 "Trask component that encapsulates GUI polling support.");
    EXPECT_STREQ(e->targetInfo->componentType, "Target");
    EXPECT_EQ(e->targetInfo->numberOfParameters, 2u);
    ASSERT_EQ(e->parameterCount, 2u);
    // The limits are 64-bit because 0xFFFFFFFF does not fit a signed 32-bit value.
    const struct {
        uint32_t id;
        const char* name;
        uint32_t type;
        const char* description;
        int64_t min, max, def;
    } want[] = {
        {1, "delay_ms", ksnapi::SKIV_PARAM_INT, "GUI update period in ms", 0, 0xFFFFFFFF, 50},
        {2, "has_gui", ksnapi::SKIV_PARAM_BOOL, "GUI is enabled", 0, 1, 1}};
    for (int i = 0; i < 2; ++i) {
        const ksnapi::SKIVParameterInfo_t& p = e->parameters[i];
        EXPECT_EQ(p.id, want[i].id);
        EXPECT_STREQ(p.name, want[i].name);
        EXPECT_EQ(p.dataType, want[i].type);
        EXPECT_STREQ(p.description, want[i].description);
        EXPECT_EQ(p.minValue, want[i].min);
        EXPECT_EQ(p.maxValue, want[i].max);
        EXPECT_EQ(p.defaultValue, want[i].def);
    }
    factory->release();
}

TEST(GUIPoll, RunningTheSignalCallsOncePerPeriodOnTheSimulationThread) {
    Rig rig;
    rig.poll->getControlPort().init();
    const auto t0 = Clock::now();
    rig.runFor(1000);
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    // The default period of 50 ms means 20 calls a second; 15 to 25 leaves room for a loaded host.
    // Dividing by the measured time allows for a run that took longer than asked.
    const double rate = rig.display.calls / seconds;
    EXPECT_GE(rate, 15.0) << rig.display.calls << " calls in " << seconds << " s";
    EXPECT_LE(rate, 25.0) << rig.display.calls << " calls in " << seconds << " s";
    EXPECT_EQ(rig.display.offThread, 0);
}

// The kernel is not started here, so the calls have to come through idle() alone, at the same 20 a
// second.
TEST(GUIPoll, StoppedIdleCallsOncePerPeriod) {
    Rig rig;
    rig.poll->getControlPort().init();
    const auto t0 = Clock::now();
    rig.idleFor(1000);
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    const double rate = rig.display.calls / seconds;
    EXPECT_GE(rate, 15.0) << rig.display.calls << " calls in " << seconds << " s";
    EXPECT_LE(rate, 25.0) << rig.display.calls << " calls in " << seconds << " s";
}

TEST(GUIPoll, ABusySimulationThreadGetsOneDelivery) {
    tq::Params params;
    params["delay_ms"] = "10";
    Rig rig(params);
    rig.poll->getControlPort().init();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // thirty periods, no delivery
    // The first chance to deliver: the periods that passed during the sleep must have merged into
    // one pending call, not thirty.
    sc_core::sc_start(1, sc_core::SC_NS);
    EXPECT_EQ(rig.display.calls, 1);
    // The idle path adds at most the one period it has seen since.
    rig.poll->getControlPort().idle();
    rig.poll->getControlPort().idle();
    EXPECT_LE(rig.display.calls, 2);
}

// Both ways to a callback are tried, idle for three default periods and then a kernel run, since
// switching off the GUI has to silence both.
TEST(GUIPoll, WithoutGuiNothingRunsAndNothingIsCalled) {
    tq::Params params;
    params["has_gui"] = "false";
    Rig rig(params);
    rig.poll->getControlPort().init();
    EXPECT_FALSE(rig.poll->threadRunning());
    rig.idleFor(150);
    sc_core::sc_start(1, sc_core::SC_MS);
    EXPECT_EQ(rig.display.calls, 0);
}

// The first three spellings all give 0xFFFFFFFF, so -1 is taken as the largest period. 100000
// stays as written.
TEST(GUIPoll, AnyPeriodEndsAtOnce) {
    for (const char* delay : {"0xFFFFFFFF", "4294967295", "-1", "100000"}) {
        tq::Params params;
        params["delay_ms"] = delay;
        Rig rig(params);
        EXPECT_EQ(rig.poll->delayMs(), delay == std::string("100000") ? 100000u : 0xFFFFFFFFu)
            << delay;
        rig.poll->getControlPort().init();
        ASSERT_TRUE(rig.poll->threadRunning());
        // Gives the thread time to enter its wait, so that terminate has to wake it.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const auto t0 = Clock::now();
        rig.poll->getControlPort().terminate();
        // The shortest period here is 100 seconds, so ending within two shows that the wait was
        // cut short.
        EXPECT_LT(Clock::now() - t0, std::chrono::seconds(2)) << delay;
        EXPECT_FALSE(rig.poll->threadRunning());
    }
}

TEST(GUIPoll, NothingConnectedIsHarmless) {
    clocktest::Simulation sim;
    // Built without the factory and with gui_callback left unconnected; the signal must then pass
    // without a crash or a message.
    GUIPoll poll("top.idler", &sim, tq::Params());
    testing::internal::CaptureStderr();
    poll.onUpdateSignal();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "");
}

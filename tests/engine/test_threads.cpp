// ctest-labels: threads
// Requests that reach the engine from other threads: a stop or a destruction asked for on
// another host thread runs on the simulation thread while the kernel runs, and debuggers add
// and remove their callback objects while the simulation thread notifies them.
#include <chrono>
#include <thread>

#include "tests/engine/EngineBench.h"

using enginetest::EngineTest;

namespace {

// Keeps the kernel busy in simulated time until the run is stopped.
struct Busy : sc_core::sc_module {
    SC_HAS_PROCESS(Busy);
    explicit Busy(sc_core::sc_module_name name) : sc_core::sc_module(name) { SC_THREAD(body); }
    void body() {
        for (;;) {
            sc_core::wait(1, sc_core::SC_US);
            ++ticks;
        }
    }
    std::atomic<uint64_t> ticks{0};
};

struct ThreadsDebugger : ksnapi::SKIVSimulationCallback {
    ksnapi::CAInterface* ObtainInterface(ksnapi::if_name_t, ksnapi::if_rev_t,
                                         ksnapi::if_rev_t*) override {
        return nullptr;
    }
    void simMessage(const char*) override { ++messages; }
    void simShutdown() override {}
    void simKilled() override {}
    std::atomic<int> messages{0};
};

}  // namespace

TEST_F(EngineTest, AStopFromAnotherThreadRunsOnTheSimulationThread) {
    vov::SimulationEngine& engine = create();
    Busy busy("busy");
    engine.connect();
    const uint32_t simulationThread = vov::currentOsThreadId();
    std::thread other([&] {
        while (busy.ticks.load() < 10) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        engine.stop();  // not the simulation thread: handed over
    });
    sc_core::sc_start();
    other.join();
    EXPECT_TRUE(engine.stopping());
    EXPECT_EQ(controller.shutdowns.load(), 1);
    EXPECT_EQ(controller.shutdownThread.load(), simulationThread);
    EXPECT_GE(controller.wakes.load(), 1);  // a controller holding the run stopped is woken
}

TEST_F(EngineTest, APostedStopIsServedByTheIdleLoopWhileTheSimulationIsHeld) {
    vov::SimulationEngine& engine = create();
    engine.connect();
    std::thread([&] { engine.postStop(); }).join();
    EXPECT_EQ(controller.shutdowns.load(), 0);
    engine.notify_idle();  // what the controller's idle loop calls on the simulation thread
    EXPECT_EQ(controller.shutdowns.load(), 1);
    engine.notify_idle();
    EXPECT_EQ(controller.shutdowns.load(), 1);
}

TEST_F(EngineTest, ADestructionFromAnotherThreadRunsOnTheSimulationThread) {
    create();
    Busy busy("busy");
    vov::SimulationEngine::instance()->connect();
    std::thread other([&] {
        while (busy.ticks.load() < 10) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        vov::SimulationEngine::destroy();
        // Handed over: the engine is still there for the simulation thread.
    });
    sc_core::sc_start();  // the destruction ends the run (the engine's end stops the kernel)
    other.join();
    EXPECT_EQ(vov::SimulationEngine::instance(), nullptr);
    EXPECT_EQ(controller.shutdowns.load(), 1);
    EXPECT_TRUE(controller.callbacks.empty());
}

TEST_F(EngineTest, DebuggersComeAndGoWhileTheSimulationThreadNotifiesThem) {
    vov::SimulationEngine& engine = create();
    ThreadsDebugger debuggers[4];
    std::atomic<bool> done{false};
    std::thread other([&] {
        while (!done.load()) {
            for (ThreadsDebugger& d : debuggers) engine.SelectSimulation(0, nullptr, &d);
            for (ThreadsDebugger& d : debuggers) engine.RemoveCallbackObject(&d);
            for (int i = 0; i < 4; ++i) engine.Release(false);
        }
    });
    testing::internal::CaptureStdout();
    for (int i = 0; i < 2000; ++i) engine.simExecPortSimMessage("m");
    testing::internal::GetCapturedStdout();
    done = true;
    other.join();
    EXPECT_TRUE(engine.callbackObjects().empty());
    EXPECT_FALSE(engine.hasSkivConnections());
}

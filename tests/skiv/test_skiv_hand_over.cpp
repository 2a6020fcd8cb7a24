// Memory access, loading and "LoadApp:" from debugger threads run on the simulation thread of
// a real SystemC simulation while the caller waits; other calls stay on the caller's thread;
// a refused or discarded hand-over answers TargetBusy.
// ctest-labels: threads
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <systemc>
#include <thread>

#include "SKIVTestBench.h"
#include "runtime/ReportHandler.h"
#include "runtime/SchedulerMapping.h"
#include "runtime/SimulationControl.h"
#include "tests/support/ControllerDouble.h"

using namespace skivtest;

namespace {

using ControllerDouble = qntest::SchedulerControllerDouble;

// The engine's hand-over: queue, wake the simulation thread through a scheduler callback,
// wait until the runnable has run or was discarded. Refuses once the run is ending.
class HandOverEngine : public tq::v1_scheduler::SchedulerCallback {
  public:
    explicit HandOverEngine(tq::v1_scheduler::SchedulerInterfaceForComponents* s) : scheduler(s) {
        engine.proxyingOK = [this] { return std::this_thread::get_id() != simThread; };
        engine.runRunnable = [this](Runnable& r) { return handOver(r); };
    }
    SKIVReturn_t handOver(Runnable& r) {
        if (ending) return SKIV_STATUS_TargetBusy;
        Item item{&r, false};
        std::unique_lock<std::mutex> lock(mutex);
        queue.push_back(&item);
        scheduler->addCallback(this);
        done.wait(lock, [&] { return item.finished; });
        return SKIV_STATUS_OK;  // also when discarded
    }
    const char* getName() const override { return "skiv hand-over"; }
    void schedulerCallback() override {
        std::lock_guard<std::mutex> lock(mutex);
        while (!queue.empty()) {
            Item* item = queue.front();
            queue.pop_front();
            if (!discard) {
                ranOnSimThread = ranOnSimThread && std::this_thread::get_id() == simThread;
                item->runnable->run();
                ++runs;
            }
            item->finished = true;
        }
        done.notify_all();
    }

    struct Item {
        Runnable* runnable;
        bool finished;
    };
    EngineDouble engine;
    tq::v1_scheduler::SchedulerInterfaceForComponents* scheduler;
    std::thread::id simThread = std::this_thread::get_id();
    std::atomic<bool> ending{false}, discard{false};
    bool ranOnSimThread = true;
    int runs = 0;
    std::mutex mutex;
    std::condition_variable done;
    std::deque<Item*> queue;
};

// A component with one 256-byte RAM block read and written byte-wise; it notes the thread.
struct RamComponent {
    uint8_t ram[256] = {};
    std::thread::id lastThread;
    static SKIVReturn_t read(void* o, uint64_t, uint32_t offset, uint64_t, uint8_t* data,
                             uint32_t size, bool) {
        auto* self = static_cast<RamComponent*>(o);
        self->lastThread = std::this_thread::get_id();
        std::memcpy(data, self->ram + offset, size);
        return SKIV_STATUS_OK;
    }
    static SKIVReturn_t write(void* o, uint64_t, uint32_t offset, uint64_t, const uint8_t* data,
                              uint32_t size, bool) {
        auto* self = static_cast<RamComponent*>(o);
        self->lastThread = std::this_thread::get_id();
        std::memcpy(self->ram + offset, data, size);
        return SKIV_STATUS_OK;
    }
};

struct Bench {
    ControllerDouble controller;
    std::unique_ptr<HandOverEngine> hand;
    SKIVBase base{"top.ram", nullptr};
    RamComponent ram;
    ComponentDouble component;

    Bench() {
        vov_set_report_handler(vov::vov_report_handler_instance());
        controller.get_scheduler();
        hand.reset(new HandOverEngine(controller.mapping.get()));
        hand->engine.attach(base);
        base.AddMemorySpace("mem", "RAM", 7, 8, 0xFF, false, 0, 0, 0, 0);
        const uint32_t widths[32] = {1, 2, 4, 8};
        SKIVBase::MemoryBlock* b = base.AddMemoryBlock(
            7, "ram", "", 0, 0, 256, 0, SKIV_MEM_ReadWrite, widths, nullptr, 0, 0, 0);
        b->readBytes = {&ram, &RamComponent::read};
        b->writeBytes = {&ram, &RamComponent::write};
        base.getSKIVPort().connectTo(&component.port);
        component.bindLoader();
    }
    // Runs `debugger` on its own thread while the simulation runs, until it returns.
    void runWithDebugger(const std::function<void()>& debugger) {
        std::atomic<bool> finished{false};
        sc_core::sc_spawn([&] {
            while (!finished) {
                sc_core::wait(1, sc_core::SC_NS);
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
            sc_core::sc_stop();
        });
        std::thread t([&] {
            debugger();
            finished = true;
        });
        sc_core::sc_start(sc_core::sc_time(10, sc_core::SC_SEC));
        t.join();
    }
};

SKIVAddrComplete_t at(uint64_t addr) {
    SKIVAddrComplete_t a;
    a.location.spaceId = 0;
    a.location.addr = addr;
    return a;
}

TEST(SKIVHandOver, StateTouchingCallsFromADebuggerThreadRunOnTheSimulationThread) {
    Bench bench;
    const std::thread::id simThread = std::this_thread::get_id();
    SKIVReturn_t writeStatus = 99, readStatus = 99, loadStatus = 99, bypassStatus = 99,
                 propertyStatus = 99;
    uint32_t written = 0, read = 0;
    uint8_t back[4] = {};
    std::thread::id writeThread, propertyThread;
    bench.component.properties["colour"] = "blue";
    bench.component.bindProperties();
    bench.runWithDebugger([&] {
        const uint8_t bytes[4] = {1, 2, 3, 4};
        writeStatus = bench.base.SKIVMemWrite(at(0x10), 4, 1, bytes, &written, 0);
        writeThread = bench.ram.lastThread;
        readStatus = bench.base.SKIVMemRead(at(0x10), 4, 1, back, &read, 0);
        loadStatus = bench.base.SKIVExecLoadApplication("a.axf", true, false, nullptr);
        const char cmd[] = "LoadApp:b.axf";
        bypassStatus = bench.base.SKIVXfaceBypass(sizeof cmd, cmd, 0, nullptr);
        char response[16] = {};
        const char get[] = "GetProperty:colour";
        propertyStatus = bench.base.SKIVXfaceBypass(sizeof get, get, sizeof response, response);
        propertyThread = std::this_thread::get_id();
    });
    EXPECT_EQ(writeStatus, SKIV_STATUS_OK);
    EXPECT_EQ(written, 4u);
    EXPECT_EQ(writeThread, simThread);
    EXPECT_EQ(readStatus, SKIV_STATUS_OK);
    EXPECT_EQ(read, 4u);
    EXPECT_EQ(std::vector<uint8_t>(back, back + 4), (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(loadStatus, SKIV_STATUS_OK);
    EXPECT_EQ(bypassStatus, SKIV_STATUS_OK);
    EXPECT_EQ(bench.component.loaded, (std::vector<std::string>{"a.axf", "b.axf"}));
    EXPECT_EQ(bench.hand->runs, 4);  // write, read, load, LoadApp; not the property query
    EXPECT_TRUE(bench.hand->ranOnSimThread);
    EXPECT_EQ(propertyStatus, SKIV_STATUS_OK);
    EXPECT_NE(propertyThread, simThread);
}

TEST(SKIVHandOver, CallsOnTheSimulationThreadRunDirectly) {
    Bench bench;
    uint8_t byte = 5;
    uint32_t n = 0;
    EXPECT_EQ(bench.base.SKIVMemWrite(at(3), 1, 1, &byte, &n, 0), SKIV_STATUS_OK);
    EXPECT_EQ(bench.ram.ram[3], 5);
    // "LoadApp:" alone is no load command and is not handed over either.
    EXPECT_EQ(bench.base.SKIVXfaceBypass(8, "LoadApp:", 0, nullptr), SKIV_STATUS_UnknownCommand);
    EXPECT_EQ(bench.hand->runs, 0);
}

TEST(SKIVHandOver, RefusedOrDiscardedHandOversAnswerTargetBusyAndDoNothing) {
    Bench bench;
    bench.hand->ending = true;
    SKIVReturn_t refused = 99, discarded = 99;
    uint32_t n = 77;
    bench.runWithDebugger([&] {
        const uint8_t bytes[2] = {9, 9};
        refused = bench.base.SKIVMemWrite(at(0), 2, 1, bytes, &n, 0);
        bench.hand->ending = false;
        bench.hand->discard = true;
        discarded = bench.base.SKIVExecLoadApplication("x.axf", true, false, nullptr);
    });
    EXPECT_EQ(refused, SKIV_STATUS_TargetBusy);
    EXPECT_EQ(n, 77u);
    EXPECT_EQ(bench.ram.ram[0], 0);
    EXPECT_EQ(discarded, SKIV_STATUS_TargetBusy);
    EXPECT_TRUE(bench.component.loaded.empty());
}

TEST(SKIVHandOver, WithoutAnEngineEverythingRunsOnTheCallingThread) {
    SKIVBase base("lonely", nullptr);
    ComponentDouble component;
    base.getSKIVPort().connectTo(&component.port);
    component.bindLoader();
    std::thread([&] {
        EXPECT_EQ(base.SKIVExecLoadApplication("c.axf", true, false, nullptr), SKIV_STATUS_OK);
    }).join();
    EXPECT_EQ(component.loaded, std::vector<std::string>{"c.axf"});
}

}  // namespace

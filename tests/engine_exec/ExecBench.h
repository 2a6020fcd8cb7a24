// Test bench of the engine's hand-over and Orvi instance: an engine stand-in that owns the
// real simulation controller (and through it the scheduler mapping), the hand-over, the Orvi
// global instance and the engine's Orvi instance, with the "skivExec" behaviours bound to the
// hand-over; and a component debug interface over a 256-byte RAM that notes the reading thread.
#pragma once

#include <gtest/gtest.h>
#include <sysc/kernel/sc_dynamic_processes.h>  // sc_spawn, whatever included <systemc> first

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <systemc>
#include <thread>
#include <vector>

#include "debug/orvi/OrviGlobalInstance.h"
#include "framework/skiv/SKIVBase.h"
#include "framework/skiv/SKIVProtocols.h"
#include "runtime/EngineAccess.h"
#include "runtime/ReportHandler.h"
#include "runtime/SimulationController.h"
#include "runtime/engine/EngineOrviInstance.h"
#include "runtime/engine/EngineRequestHandOver.h"
#include "tests/support/Eventually.h"

namespace exectest {

using Clock = std::chrono::steady_clock;
using vov::EngineRequestHandOver;

inline uint32_t tid() { return EngineRequestHandOver::currentThreadId(); }

using qntest::eventually;
using qntest::Ticker;

class ExecEngine : public vov::SimulationEngineAccess,
                   public vov::vov_simcallback_if,
                   public vov::EngineRequestHandOverHost,
                   public vov::EngineOrviInstanceHost {
  public:
    using vov::SimulationEngineAccess::startOrviServer;
    // The hand-over's queue holds this many events (0: its default).
    explicit ExecEngine(size_t queueCapacity = 0);
    ~ExecEngine() override;
    void setUpOrvi();

    // "skivExec" behaviours.
    bool getProxyingOK() { return handOver->getProxyingOK(); }
    ksnapi::SKIVReturn_t runRunnable(tq::Runnable& r);

    // SimulationEngineAccess.
    tq::v1_scheduler::SchedulerInterfaceForComponents* engineScheduler() override {
        return scheduler;
    }
    vov::vov_simcontrol_if* engineController() override { return &controller; }

    // vov_simcallback_if.
    void notify_running() override;
    void notify_stopped() override { ++stopped; }
    void notify_debuggable() override;
    void notify_idle() override { handOver->notifyIdle(); }

    // EngineRequestHandOverHost.
    const char* handOverName() const override { return "test.engine"; }
    bool handOverEnded() const override { return ended; }
    bool handOverStopping() const override { return stopping; }
    void handOverResetSubsystems() override;
    void handOverIdleSubsystems() override { ++idles; }

    // EngineOrviInstanceHost.
    std::vector<orvi::r0master::ResourceInfo> getOrviParameterInfos() override;
    bool setParameter(const std::string& name, const std::string& value) override;
    bool isSingleSubsystem() const override { return single; }
    bool isStopping() const override { return stopping; }
    void requestStop() override;
    void resetEachSubsystem() override;
    void callbackReset(uint32_t level) override;
    void startOrviServer(uint16_t minPort, uint16_t maxPort) override;
    uint32_t initThreadId() const override { return simThread; }

    vov::vov_simcontroller controller;
    tq::v1_scheduler::SchedulerInterfaceForComponents* scheduler = nullptr;
    orvi::r0master::OrviGlobalInstance global;
    std::unique_ptr<EngineRequestHandOver> handOver;
    std::unique_ptr<vov::EngineOrviInstance> orvi;
    tq::SKIVExecutionControlProtocolTrask skivExec;
    uint32_t simThread = 0;
    std::atomic<bool> ended{false}, stopping{false};
    bool single = false;
    std::atomic<int> running{0}, stopped{0}, debuggable{0}, idles{0}, subsystemResets{0};
    std::function<void()> onSubsystemReset;
    std::vector<std::string> parameters;
    std::vector<uint32_t> callbackResets;
    std::vector<std::pair<uint16_t, uint16_t>> serverStarts;
};

// A debug interface over 256 bytes of RAM (space 7); each access notes its OS thread.
struct RamTarget {
    RamTarget(ExecEngine& engine);
    static ksnapi::SKIVReturn_t read(void* o, uint64_t, uint32_t offset, uint64_t, uint8_t* data,
                                     uint32_t size, bool);
    static ksnapi::SKIVReturn_t write(void* o, uint64_t, uint32_t offset, uint64_t,
                                      const uint8_t* data, uint32_t size, bool);
    // One byte at `address` through the debug interface.
    ksnapi::SKIVReturn_t readByte(uint64_t address, uint8_t& value);

    tq::SKIVBase base{"top.ram", nullptr};
    uint8_t ram[256] = {};
    std::atomic<uint32_t> lastThread{0};
    std::function<void()> onAccess;
};

}  // namespace exectest

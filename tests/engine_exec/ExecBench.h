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
    ExecEngine() {
        vov_set_report_handler(vov::vov_report_handler_instance());
        scheduler = static_cast<tq::v1_scheduler::SchedulerInterfaceForComponents*>(
            controller.get_scheduler()->ObtainInterface("tq.SchedulerInterfaceForComponents", 1,
                                                        nullptr));
        vov::vov_set_simulation_engine_access(this);
        controller.add_callback(this);
        simThread = tid();
        handOver.reset(new EngineRequestHandOver(*this, scheduler, &controller));
        handOver->addSimulationThread(simThread);
        skivExec.getProxyingOK.bindMember<&ExecEngine::getProxyingOK>(this);
        skivExec.runRunnable.bindMember<&ExecEngine::runRunnable>(this);
    }
    ~ExecEngine() override {
        orvi.reset();
        controller.remove_callback(this);
        handOver.reset();
        vov::vov_set_simulation_engine_access(nullptr);
    }
    void setUpOrvi() {
        orvi.reset(new vov::EngineOrviInstance(*this, *handOver, &controller, scheduler));
        orvi->setUp(&global);
    }

    // "skivExec" behaviours.
    bool getProxyingOK() { return handOver->getProxyingOK(); }
    ksnapi::SKIVReturn_t runRunnable(tq::Runnable& r) {
        return handOver->skivExecPortRunRunnable(r);
    }

    // SimulationEngineAccess.
    tq::v1_scheduler::SchedulerInterfaceForComponents* engineScheduler() override {
        return scheduler;
    }
    vov::vov_simcontrol_if* engineController() override { return &controller; }

    // vov_simcallback_if.
    void notify_running() override {
        handOver->awaitDirectCalls();
        ++running;
    }
    void notify_stopped() override { ++stopped; }
    void notify_debuggable() override {
        ++debuggable;
        handOver->notifyDebuggable();
    }
    void notify_idle() override { handOver->notifyIdle(); }

    // EngineRequestHandOverHost.
    const char* handOverName() const override { return "test.engine"; }
    bool handOverEnded() const override { return ended; }
    bool handOverStopping() const override { return stopping; }
    void handOverResetSubsystems() override {
        if (orvi) orvi->resetSubsystems();
    }
    void handOverIdleSubsystems() override { ++idles; }

    // EngineOrviInstanceHost.
    std::vector<orvi::r0master::ResourceInfo> getOrviParameterInfos() override { return {}; }
    bool setParameter(const std::string& name, const std::string& value) override {
        parameters.push_back(name + "=" + value);
        return true;
    }
    bool isSingleSubsystem() const override { return single; }
    bool isStopping() const override { return stopping; }
    void requestStop() override {
        if (!stopping.exchange(true)) controller.shutdown();
    }
    void resetEachSubsystem() override {
        ++subsystemResets;
        if (onSubsystemReset) onSubsystemReset();
    }
    void callbackReset(uint32_t level) override { callbackResets.push_back(level); }
    void startOrviServer(uint16_t minPort, uint16_t maxPort) override {
        serverStarts.push_back({minPort, maxPort});
    }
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
    RamTarget(ExecEngine& engine) {
        base.getSKIVExecPort().connectTo(&engine.skivExec);
        base.AddMemorySpace("mem", "RAM", 7, 8, 0xFF, false, 0, 0, 0, 0);
        const uint32_t widths[32] = {1, 2, 4, 8};
        tq::SKIVBase::MemoryBlock* b = base.AddMemoryBlock(
            7, "ram", "", 0, 0, 256, 0, ksnapi::SKIV_MEM_ReadWrite, widths, nullptr, 0, 0, 0);
        b->readBytes = {this, &RamTarget::read};
        b->writeBytes = {this, &RamTarget::write};
        for (int i = 0; i < 256; ++i) ram[i] = uint8_t(i);
    }
    static ksnapi::SKIVReturn_t read(void* o, uint64_t, uint32_t offset, uint64_t, uint8_t* data,
                                     uint32_t size, bool) {
        auto* self = static_cast<RamTarget*>(o);
        self->lastThread = tid();
        if (self->onAccess) self->onAccess();
        std::memcpy(data, self->ram + offset, size);
        return ksnapi::SKIV_STATUS_OK;
    }
    static ksnapi::SKIVReturn_t write(void* o, uint64_t, uint32_t offset, uint64_t,
                                      const uint8_t* data, uint32_t size, bool) {
        auto* self = static_cast<RamTarget*>(o);
        self->lastThread = tid();
        std::memcpy(self->ram + offset, data, size);
        return ksnapi::SKIV_STATUS_OK;
    }
    // One byte at `address` through the debug interface.
    ksnapi::SKIVReturn_t readByte(uint64_t address, uint8_t& value) {
        ksnapi::SKIVAddrComplete_t a;
        a.location.spaceId = 0;  // the first (only) space
        a.location.addr = address;
        uint32_t count = 0;
        return base.SKIVMemRead(a, 1, 1, &value, &count, 0);
    }

    tq::SKIVBase base{"top.ram", nullptr};
    uint8_t ram[256] = {};
    std::atomic<uint32_t> lastThread{0};
    std::function<void()> onAccess;
};

}  // namespace exectest

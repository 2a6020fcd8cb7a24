// Test bench of the export layer's runtime: the process report handler, a stand-in for the
// simulation engine (it holds the controller's scheduler and records the notifications),
// and a capture of SystemC reports.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <systemc>
#include <vector>

#include "framework/tq/scheduler/SchedulerInterface.h"
#include "runtime/EngineAccess.h"
#include "runtime/ReportHandler.h"
#include "runtime/SchedulerMapping.h"
#include "runtime/SimulationControl.h"

namespace qntest {

struct CapturedReport {
    sc_core::sc_severity severity;
    std::string type;
    std::string message;
    std::string file;
    sc_core::sc_actions actions;
};

// Replaces SystemC's report handler for the life of the object; reports are recorded, not shown.
class ReportCapture {
  public:
    ReportCapture();
    ~ReportCapture();
    std::vector<CapturedReport> reports();
    std::vector<std::string> messagesOfType(const std::string& type);
    int count(const std::string& type, const std::string& message);

  private:
    static ReportCapture*& instance();
    static void handle(const sc_core::sc_report& report, const sc_core::sc_actions& actions);
    std::mutex mutex_;
    std::vector<CapturedReport> reports_;
    sc_core::sc_report_handler_proc previous_ = nullptr;
};

// Stands in for the simulation engine: registers itself as the engine and as a simulation
// callback of the controller, and holds the scheduler obtained from it.
class EngineDouble : public vov::SimulationEngineAccess, public vov::vov_simcallback_if {
  public:
    explicit EngineDouble(vov::vov_simcontrol_if* controller);
    ~EngineDouble() override;

    tq::v1_scheduler::SchedulerInterfaceForComponents* engineScheduler() override {
        return scheduler_;
    }
    vov::vov_simcontrol_if* engineController() override { return controller_; }
    vov::scheduler_mapping* mapping() { return static_cast<vov::scheduler_mapping*>(scheduler_); }

    void notify_running() override;
    void notify_stopped() override;
    void notify_debuggable() override;
    void notify_idle() override { ++idle; }

    std::atomic<int> running{0}, stopped{0}, debuggable{0}, idle{0};
    std::function<void()> onRunning, onStopped, onDebuggable;

  private:
    vov::vov_simcontrol_if* controller_;
    tq::v1_scheduler::SchedulerInterfaceForComponents* scheduler_ = nullptr;
};

// A runnable whose body is a function.
class FunctionRunnable : public tq::v1_scheduler::SchedulerRunnable {
  public:
    explicit FunctionRunnable(std::function<void()> body, const char* name = "test runnable");
    const char* getName() const override { return name_; }
    void threadProc() override { body_(); }
    void breakQuantum(uint64_t cycles) override { lastBreakQuantum = cycles; }
    bool stopRequest() override;
    void clearStopRequest() override { ++clearStopRequests; }
    bool setThreadProperty(uint32_t id, uint64_t value) override;
    bool getThreadProperty(uint32_t id, uint64_t* value) override;

    bool takeStopRequests = false;
    uint64_t stackSize = 0;
    uint64_t localTime = 0;
    uint64_t lastBreakQuantum = 0;
    int stopRequests = 0;
    std::atomic<int> clearStopRequests{0};
    std::vector<std::pair<uint32_t, uint64_t>> properties;

  private:
    std::function<void()> body_;
    const char* name_;
};

inline uint64_t nowTicks() { return sc_core::sc_time_stamp().value(); }

}  // namespace qntest

// Test bench of the export layer's runtime: the process report handler, a stand-in for the
// simulation engine (it holds the controller's scheduler and records the notifications),
// and a capture of SystemC reports.
#pragma once

#include "framework/tq/SchedulerInterface.h"
#include "runtime/EngineAccess.h"
#include "runtime/ReportHandler.h"
#include "runtime/SchedulerMapping.h"
#include "runtime/SimulationControl.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <systemc>
#include <vector>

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
    ReportCapture() {
        instance() = this;
        previous_ = sc_core::sc_report_handler::set_handler(&ReportCapture::handle);
    }
    ~ReportCapture() {
        sc_core::sc_report_handler::set_handler(previous_);
        instance() = nullptr;
    }
    std::vector<CapturedReport> reports() {
        std::lock_guard<std::mutex> lock(mutex_);
        return reports_;
    }
    std::vector<std::string> messagesOfType(const std::string& type) {
        std::vector<std::string> out;
        for (const auto& r : reports())
            if (r.type == type) out.push_back(r.message);
        return out;
    }
    int count(const std::string& type, const std::string& message) {
        int n = 0;
        for (const auto& r : reports())
            if (r.type == type && r.message == message) ++n;
        return n;
    }

private:
    static ReportCapture*& instance() {
        static ReportCapture* current = nullptr;
        return current;
    }
    static void handle(const sc_core::sc_report& report, const sc_core::sc_actions& actions) {
        ReportCapture* self = instance();
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->reports_.push_back({report.get_severity(), report.get_msg_type(), report.get_msg(),
                                  report.get_file_name(), actions});
    }
    std::mutex mutex_;
    std::vector<CapturedReport> reports_;
    sc_core::sc_report_handler_proc previous_ = nullptr;
};

// Stands in for the simulation engine: registers itself as the engine and as a simulation
// callback of the controller, and holds the scheduler obtained from it.
class EngineDouble : public vov::SimulationEngineAccess, public vov::vov_simcallback_if {
public:
    explicit EngineDouble(vov::vov_simcontrol_if* controller) : controller_(controller) {
        vov_set_report_handler(controller->get_report_handler());
        ksnapi::CAInterface* scheduler = controller->get_scheduler();
        scheduler_ = static_cast<tq::v1_scheduler::SchedulerInterfaceForComponents*>(
            scheduler->ObtainInterface("tq.SchedulerInterfaceForComponents", 1, nullptr));
        vov::vov_set_simulation_engine_access(this);
        controller->add_callback(this);
    }
    ~EngineDouble() override {
        controller_->remove_callback(this);
        vov::vov_set_simulation_engine_access(nullptr);
    }

    tq::v1_scheduler::SchedulerInterfaceForComponents* engineScheduler() override { return scheduler_; }
    vov::vov_simcontrol_if* engineController() override { return controller_; }
    vov::scheduler_mapping* mapping() { return static_cast<vov::scheduler_mapping*>(scheduler_); }

    void notify_running() override {
        ++running;
        if (onRunning) onRunning();
    }
    void notify_stopped() override {
        ++stopped;
        if (onStopped) onStopped();
    }
    void notify_debuggable() override {
        ++debuggable;
        if (onDebuggable) onDebuggable();
    }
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
    explicit FunctionRunnable(std::function<void()> body, const char* name = "test runnable")
        : body_(std::move(body)), name_(name) {}
    const char* getName() const override { return name_; }
    void threadProc() override { body_(); }
    void breakQuantum(uint64_t cycles) override { lastBreakQuantum = cycles; }
    bool stopRequest() override {
        ++stopRequests;
        return takeStopRequests;
    }
    void clearStopRequest() override { ++clearStopRequests; }
    bool setThreadProperty(uint32_t id, uint64_t value) override {
        properties.push_back({id, value});
        return true;
    }
    bool getThreadProperty(uint32_t id, uint64_t* value) override {
        if (id == tq::v1_scheduler::TP_STACK_SIZE && stackSize) {
            *value = stackSize;
            return true;
        }
        if (id == tq::v1_scheduler::TP_LOCAL_TIME && localTime) {
            *value = localTime;
            return true;
        }
        return false;
    }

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

/*
 * Takes over process-wide hooks for the length of a test. ReportCapture sends SystemC's reports
 * through a static handler to the current instance, which stores them under a mutex, and its
 * destructor puts the previous handler back. EngineDouble installs the controller's report
 * handler, fetches the scheduler, and only then registers itself as engine and callback; its
 * notifications count first and then run an optional function. The current capture and the engine
 * access are single slots, so one object of each kind may live at a time.
 */
#include "tests/runtime/RuntimeBench.h"

namespace qntest {

ReportCapture::ReportCapture() {
    // Set before the handler is installed, because handle() uses the instance without testing it.
    // The destructor goes the other way round.
    instance() = this;
    previous_ = sc_core::sc_report_handler::set_handler(&ReportCapture::handle);
}

ReportCapture::~ReportCapture() {
    sc_core::sc_report_handler::set_handler(previous_);
    instance() = nullptr;
}

std::vector<CapturedReport> ReportCapture::reports() {
    std::lock_guard<std::mutex> lock(mutex_);
    return reports_;
}

std::vector<std::string> ReportCapture::messagesOfType(const std::string& type) {
    std::vector<std::string> out;
    // Works on the copy that reports() takes under the lock, so new reports can arrive during the
    // loop.
    for (const auto& r : reports())
        if (r.type == type) out.push_back(r.message);
    return out;
}

int ReportCapture::count(const std::string& type, const std::string& message) {
    int n = 0;
    for (const auto& r : reports())
        if (r.type == type && r.message == message) ++n;
    return n;
}

ReportCapture*& ReportCapture::instance() {
    static ReportCapture* current = nullptr;
    return current;
}

void ReportCapture::handle(const sc_core::sc_report& report, const sc_core::sc_actions& actions) {
    ReportCapture* self = instance();
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->reports_.push_back({report.get_severity(), report.get_msg_type(), report.get_msg(),
                              report.get_file_name(), actions});
}

EngineDouble::EngineDouble(vov::vov_simcontrol_if* controller) : controller_(controller) {
    vov_set_report_handler(controller->get_report_handler());
    ksnapi::CAInterface* scheduler = controller->get_scheduler();
    scheduler_ = static_cast<tq::v1_scheduler::SchedulerInterfaceForComponents*>(
        scheduler->ObtainInterface("tq.SchedulerInterfaceForComponents", 1, nullptr));
    vov::vov_set_simulation_engine_access(this);
    controller->add_callback(this);
}

EngineDouble::~EngineDouble() {
    controller_->remove_callback(this);
    vov::vov_set_simulation_engine_access(nullptr);
}

void EngineDouble::notify_running() {
    ++running;
    if (onRunning) onRunning();
}

void EngineDouble::notify_stopped() {
    ++stopped;
    if (onStopped) onStopped();
}

void EngineDouble::notify_debuggable() {
    ++debuggable;
    if (onDebuggable) onDebuggable();
}

FunctionRunnable::FunctionRunnable(std::function<void()> body, const char* name)
    : body_(std::move(body)), name_(name) {}

bool FunctionRunnable::stopRequest() {
    ++stopRequests;
    return takeStopRequests;
}

bool FunctionRunnable::setThreadProperty(uint32_t id, uint64_t value) {
    properties.push_back({id, value});
    return true;
}

bool FunctionRunnable::getThreadProperty(uint32_t id, uint64_t* value) {
    // A stack size or local time of zero counts as not set: the call returns false and leaves the
    // caller's value untouched.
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

}  // namespace qntest

/*
 * Records what the engine reports and asks for, so that a test can compare it afterwards. The
 * variadic report entries format their text through add(), which appends a record under a lock,
 * and the search methods work on a copy taken by reports(). The controller counts requests and
 * keeps the list of callbacks, while the phase sink appends phase numbers in the order they
 * arrive. The fixture installs the recorder and a known environment before create() builds the
 * engine, and destroys the engine before the recorder is replaced.
 */
#include "tests/engine/EngineBench.h"

namespace enginetest {

// The level is kept and returned, but add() does not consult it, so lowering it drops no report.
int RecordingReportHandler::set_verbosity_level(int level) {
    const int old = verbosity_;
    verbosity_ = level;
    return old;
}

int RecordingReportHandler::get_verbosity_level() { return verbosity_; }

void RecordingReportHandler::info(const char* type, const char* file, int, const char* format,
                                  ...) {
    va_list a;
    va_start(a, format);
    add("info", 200, type, file, format, a);
    va_end(a);
}

void RecordingReportHandler::info_verbose(int verbosity, const char* type, const char* file, int,
                                          const char* format, ...) {
    va_list a;
    va_start(a, format);
    add("info", verbosity, type, file, format, a);
    va_end(a);
}

void RecordingReportHandler::warning(const char* type, const char* file, int, const char* format,
                                     ...) {
    va_list a;
    va_start(a, format);
    add("warning", 0, type, file, format, a);
    va_end(a);
}

void RecordingReportHandler::error(const char* type, const char* file, int, const char* format,
                                   ...) {
    va_list a;
    va_start(a, format);
    add("error", 0, type, file, format, a);
    va_end(a);
}

void RecordingReportHandler::fatal(const char* type, const char* file, int, const char* format,
                                   ...) {
    va_list a;
    va_start(a, format);
    add("fatal", 0, type, file, format, a);
    va_end(a);
}

std::vector<Report> RecordingReportHandler::reports() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return reports_;
}

void RecordingReportHandler::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    reports_.clear();
}

// A trace is an info report at verbosity 500. The loop walks the copy from reports(), so the lock
// is not held while texts are compared.
std::vector<std::string> RecordingReportHandler::traces(const std::string& type) const {
    std::vector<std::string> out;
    for (const Report& r : reports())
        if (r.kind == "info" && r.verbosity == 500 && r.type == type) out.push_back(r.text);
    return out;
}

size_t RecordingReportHandler::count(const std::string& kind, const std::string& text) const {
    size_t n = 0;
    for (const Report& r : reports())
        if (r.kind == kind && r.text == text) ++n;
    return n;
}

size_t RecordingReportHandler::countTrace(const std::string& text) const {
    size_t n = 0;
    for (const std::string& t : traces())
        if (t == text) ++n;
    return n;
}

void RecordingReportHandler::add(const char* kind, int verbosity, const char* type,
                                 const char* file, const char* format, va_list args) {
    // Text beyond 4095 characters is cut here; the formatting is done before the lock is taken.
    char text[4096];
    std::vsnprintf(text, sizeof text, format, args);
    std::lock_guard<std::mutex> lock(mutex_);
    reports_.push_back({kind, verbosity, type ? type : "", file ? file : "(unknown)", text});
}

RecordingController::RecordingController(vov::vov_report_handler_if* handler) : handler_(handler) {}

ksnapi::CAInterface* RecordingController::get_scheduler() {
    if (noScheduler) return nullptr;
    if (!mapping) mapping.reset(new vov::scheduler_mapping(this));
    return mapping.get();
}

vov::vov_report_handler_if* RecordingController::get_report_handler() { return handler_; }

void RecordingController::stop_acknowledge(tq::v1_scheduler::SchedulerRunnable* runnable) {
    if (runnable) runnable->clearStopRequest();
}

void RecordingController::shutdown() {
    ++shutdowns;
    shutdownThread = vov::currentOsThreadId();
    // Tests that call the phases directly have no running kernel; for them just the count and the
    // thread id change.
    if (sc_core::sc_is_running()) sc_core::sc_stop();
}

void RecordingController::add_callback(vov::vov_simcallback_if* callback) {
    std::lock_guard<std::mutex> lock(mutex_);
    callbacks.push_back(callback);
}

void RecordingController::remove_callback(vov::vov_simcallback_if* callback) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = callbacks.begin(); it != callbacks.end();)
        it = *it == callback ? callbacks.erase(it) : it + 1;
}

void RecordingPhaseSink::simulationPhase(uint64_t, int32_t phase) { phases.push_back(phase); }

void EngineTest::SetUp() {
    vov_set_report_handler(&reports);
    // A test may leave these set, as the stop test does with VQ_VOV_DEBUG_ONE, and the engine
    // takes them up while it is constructed.
    unsetenv("VQ_VOV_DEBUG_ONE");
    unsetenv("QN_VOV_DISABLE_SKIV_PROXYING");
    setenv("QN_VOV_DISABLE_BANNER", "1", 1);
}

void EngineTest::TearDown() {
    // The engine goes first, while the handler it reports to is still installed and the controller
    // that holds its callback still exists.
    vov::SimulationEngine::destroy();
    vov_set_report_handler(vov::vov_report_handler_instance());
}

vov::SimulationEngine& EngineTest::create(const char* name) {
    vov::SimulationEngine::create(name, &controller);
    vov::SimulationEngine* engine = vov::SimulationEngine::instance();
    if (engine) engine->setPhaseSink(&phases);
    return *engine;
}

}  // namespace enginetest

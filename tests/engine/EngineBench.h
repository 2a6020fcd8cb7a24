// What the engine tests share: a report handler that keeps every report, a simulation
// controller on the real scheduler mapping that records what the engine asks of it, a
// receiver of the simulation-phase events, and a fixture that creates the engine the way the
// export layer does and destroys it at the end.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include <systemc>

#include "runtime/ReportHandler.h"
#include "runtime/SchedulerMapping.h"
#include "runtime/SimulationControl.h"
#include "runtime/engine/SimulationEngine.h"

namespace enginetest {

struct Report {
    std::string kind;  // "info", "warning", "error", "fatal"
    int verbosity;     // for "info"
    std::string type;
    std::string file;
    std::string text;
};

class RecordingReportHandler : public vov::vov_report_handler_if {
  public:
    int set_verbosity_level(int level) override {
        const int old = verbosity_;
        verbosity_ = level;
        return old;
    }
    int get_verbosity_level() override { return verbosity_; }
    void info(const char* type, const char* file, int, const char* format, ...) override {
        va_list a;
        va_start(a, format);
        add("info", 200, type, file, format, a);
        va_end(a);
    }
    void info_verbose(int verbosity, const char* type, const char* file, int, const char* format,
                      ...) override {
        va_list a;
        va_start(a, format);
        add("info", verbosity, type, file, format, a);
        va_end(a);
    }
    void warning(const char* type, const char* file, int, const char* format, ...) override {
        va_list a;
        va_start(a, format);
        add("warning", 0, type, file, format, a);
        va_end(a);
    }
    void error(const char* type, const char* file, int, const char* format, ...) override {
        va_list a;
        va_start(a, format);
        add("error", 0, type, file, format, a);
        va_end(a);
    }
    void fatal(const char* type, const char* file, int, const char* format, ...) override {
        va_list a;
        va_start(a, format);
        add("fatal", 0, type, file, format, a);
        va_end(a);
    }

    std::vector<Report> reports() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return reports_;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        reports_.clear();
    }
    // The texts of the engine's traces, in order.
    std::vector<std::string> traces(const std::string& type = "SimulationEngine") const {
        std::vector<std::string> out;
        for (const Report& r : reports())
            if (r.kind == "info" && r.verbosity == 500 && r.type == type) out.push_back(r.text);
        return out;
    }
    size_t count(const std::string& kind, const std::string& text) const {
        size_t n = 0;
        for (const Report& r : reports())
            if (r.kind == kind && r.text == text) ++n;
        return n;
    }
    size_t countTrace(const std::string& text) const {
        size_t n = 0;
        for (const std::string& t : traces())
            if (t == text) ++n;
        return n;
    }

  private:
    void add(const char* kind, int verbosity, const char* type, const char* file,
             const char* format, va_list args) {
        char text[4096];
        std::vsnprintf(text, sizeof text, format, args);
        std::lock_guard<std::mutex> lock(mutex_);
        reports_.push_back({kind, verbosity, type ? type : "", file ? file : "(unknown)", text});
    }
    int verbosity_ = 1000;
    mutable std::mutex mutex_;
    std::vector<Report> reports_;
};

// The controller: the real scheduler mapping, and a record of what the engine asked.
class RecordingController : public vov::vov_simcontrol_if {
  public:
    explicit RecordingController(vov::vov_report_handler_if* handler) : handler_(handler) {}

    ksnapi::CAInterface* get_scheduler() override {
        if (noScheduler) return nullptr;
        if (!mapping) mapping.reset(new vov::scheduler_mapping(this));
        return mapping.get();
    }
    vov::vov_report_handler_if* get_report_handler() override { return handler_; }
    void run() override { ++runs; }
    void stop() override { ++stops; }
    bool status() override { return running; }
    void stop_acknowledge(tq::v1_scheduler::SchedulerRunnable* runnable) override {
        if (runnable) runnable->clearStopRequest();
    }
    void process_idle() override {}
    void wake() override { ++wakes; }
    // As the real controller: the kernel stops.
    void shutdown() override {
        ++shutdowns;
        shutdownThread = vov::currentOsThreadId();
        if (sc_core::sc_is_running()) sc_core::sc_stop();
    }
    void add_callback(vov::vov_simcallback_if* callback) override {
        std::lock_guard<std::mutex> lock(mutex_);
        callbacks.push_back(callback);
    }
    void remove_callback(vov::vov_simcallback_if* callback) override {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = callbacks.begin(); it != callbacks.end();)
            it = *it == callback ? callbacks.erase(it) : it + 1;
    }

    std::unique_ptr<vov::scheduler_mapping> mapping;
    bool noScheduler = false;
    std::atomic<bool> running{false};
    std::atomic<int> runs{0}, stops{0}, wakes{0}, shutdowns{0};
    std::atomic<uint32_t> shutdownThread{0};
    std::vector<vov::vov_simcallback_if*> callbacks;

  private:
    vov::vov_report_handler_if* handler_;
    std::mutex mutex_;
};

class RecordingPhaseSink : public vov::EnginePhaseSink {
  public:
    void simulationPhase(uint64_t, int32_t phase) override { phases.push_back(phase); }
    std::vector<int32_t> phases;
};

// Creates the engine as the export layer does; destroys it at the end of the test.
class EngineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        vov_set_report_handler(&reports);
        unsetenv("VQ_VOV_DEBUG_ONE");
        unsetenv("QN_VOV_DISABLE_SKIV_PROXYING");
        setenv("QN_VOV_DISABLE_BANNER", "1", 1);
    }
    void TearDown() override {
        vov::SimulationEngine::destroy();
        vov_set_report_handler(vov::vov_report_handler_instance());
    }
    vov::SimulationEngine& create(const char* name = "TestPlatform") {
        vov::SimulationEngine::create(name, &controller);
        vov::SimulationEngine* engine = vov::SimulationEngine::instance();
        if (engine) engine->setPhaseSink(&phases);
        return *engine;
    }

    RecordingReportHandler reports;
    RecordingController controller{&reports};
    RecordingPhaseSink phases;
};

}  // namespace enginetest

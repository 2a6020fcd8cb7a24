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
#include <systemc>
#include <vector>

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
    int set_verbosity_level(int level) override;
    int get_verbosity_level() override;
    void info(const char* type, const char* file, int, const char* format, ...) override;
    void info_verbose(int verbosity, const char* type, const char* file, int, const char* format,
                      ...) override;
    void warning(const char* type, const char* file, int, const char* format, ...) override;
    void error(const char* type, const char* file, int, const char* format, ...) override;
    void fatal(const char* type, const char* file, int, const char* format, ...) override;

    std::vector<Report> reports() const;
    void clear();
    // The texts of the engine's traces, in order.
    std::vector<std::string> traces(const std::string& type = "SimulationEngine") const;
    size_t count(const std::string& kind, const std::string& text) const;
    size_t countTrace(const std::string& text) const;

  private:
    void add(const char* kind, int verbosity, const char* type, const char* file,
             const char* format, va_list args);
    int verbosity_ = 1000;
    mutable std::mutex mutex_;
    std::vector<Report> reports_;
};

// The controller: the real scheduler mapping, and a record of what the engine asked.
class RecordingController : public vov::vov_simcontrol_if {
  public:
    explicit RecordingController(vov::vov_report_handler_if* handler);

    ksnapi::CAInterface* get_scheduler() override;
    vov::vov_report_handler_if* get_report_handler() override;
    void run() override { ++runs; }
    void stop() override { ++stops; }
    bool status() override { return running; }
    void stop_acknowledge(tq::v1_scheduler::SchedulerRunnable* runnable) override;
    void process_idle() override {}
    void wake() override { ++wakes; }
    // As the real controller: the kernel stops.
    void shutdown() override;
    void add_callback(vov::vov_simcallback_if* callback) override;
    void remove_callback(vov::vov_simcallback_if* callback) override;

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
    void simulationPhase(uint64_t, int32_t phase) override;
    std::vector<int32_t> phases;
};

// Creates the engine as the export layer does; destroys it at the end of the test.
class EngineTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    vov::SimulationEngine& create(const char* name = "TestPlatform");

    RecordingReportHandler reports;
    RecordingController controller{&reports};
    RecordingPhaseSink phases;
};

}  // namespace enginetest

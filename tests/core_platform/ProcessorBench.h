// The processor inside the engine on the real kernel, for tests that drive its debug
// interface: a controller whose stops really stop, and a fixture that makes the platform as
// the engine does.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <systemc>

#include "runtime/engine/ExportedVirtualSubsystem.h"
#include "tests/core_platform/CorePlatform.h"
#include "tests/engine/EngineBench.h"

namespace coreplatformtest {

// A firmware image of the test build ("hello" -> .../hello.elf).
std::string firmware(const std::string& name);

// A controller whose stop really stops: the stop request goes to the scheduler, and the
// acknowledging thread waits there (the kernel pauses) until the test resumes it.
class StoppingController : public enginetest::RecordingController {
  public:
    using enginetest::RecordingController::RecordingController;
    void stop() override;
    void stop_acknowledge(tq::v1_scheduler::SchedulerRunnable* runnable) override;
    // Lets the stopped thread go on at the next sc_start.
    void resume() { resumed.notify(sc_core::SC_ZERO_TIME); }

    int acknowledges = 0;
    std::function<void()> onStop;
    sc_core::sc_event resumed;
};

class CoreProcessor : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    coreplatform::CorePlatformTop& platform();
    // cpu0 with `name` loaded and a breakpoint at its entry, stopped there.
    coremodel::ZYLQXEv8MJX& stoppedAtEntry(const std::string& name);
    uint32_t setBreakpoint(coremodel::ZYLQXEv8MJX& cpu, uint32_t address);
    // Resumes and runs until the next stop (at most `limitMs` of simulated time).
    void runToStop(double limitMs = 10);

    enginetest::RecordingReportHandler reports;
    StoppingController controller{&reports};
    vov::SimulationEngine* engine = nullptr;
    std::unique_ptr<vov::ExportedVirtualSubsystem> evs;
    uint32_t entryBreakpoint = 0;
    coreplatform::CorePlatformTop* top = nullptr;  // the last platform()
};

uint32_t readRegister(coremodel::ZYLQXEv8MJX& cpu, uint32_t number);
std::string lastError(coremodel::ZYLQXEv8MJX& cpu);

}  // namespace coreplatformtest

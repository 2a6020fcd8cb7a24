/*
 * Drives the simulation kernel for tests that stop and resume a processor. A stop request goes
 * from the controller to the scheduler, whose thread comes back through stop_acknowledge, pauses
 * the kernel and waits on an event, so that sc_start returns to the test. The test goes on by
 * notifying that event and calling sc_start again; the acknowledge count tells whether a stop took
 * place. SetUp has to make the engine before platform() can connect a subsystem to it.
 */
#include "tests/core_platform/ProcessorBench.h"

#include <cstdlib>
#include <cstring>

namespace coreplatformtest {

std::string firmware(const std::string& name) {
    return std::string(QN_CORE_PLATFORM_FIRMWARE_DIR) + "/" + name + ".elf";
}

void StoppingController::stop() {
    enginetest::RecordingController::stop();
    if (mapping) mapping->stopRequest();
}

void StoppingController::stop_acknowledge(tq::v1_scheduler::SchedulerRunnable* runnable) {
    enginetest::RecordingController::stop_acknowledge(runnable);
    // The count and onStop come before the pause, so both are done when sc_start returns to the
    // test.
    ++acknowledges;
    if (onStop) onStop();
    sc_core::sc_pause();
    // sc_pause only asks for a pause; this wait is what holds the thread until resume() notifies
    // the event.
    sc_core::wait(resumed);
}

void CoreProcessor::SetUp() {
    vov_set_report_handler(&reports);
    unsetenv("VQ_VOV_DEBUG_ONE");
    setenv("QN_VOV_DISABLE_BANNER", "1", 1);
    vov::SimulationEngine::create("CorePlatform", &controller);
    engine = vov::SimulationEngine::instance();
}

void CoreProcessor::TearDown() {
    // The subsystem goes while the engine it was connected to still exists.
    evs.reset();
    vov::SimulationEngine::destroy();
    vov_set_report_handler(vov::vov_report_handler_instance());
}

coreplatform::CorePlatformTop& CoreProcessor::platform() {
    auto* factory = new coreplatform::CorePlatformFactory("tp");
    evs.reset(new vov::ExportedVirtualSubsystem("tp", factory));
    engine->connect();
    evs->reset();
    top = factory->lastTop();
    return *top;
}

coremodel::ZYLQXEv8MJX& CoreProcessor::stoppedAtEntry(const std::string& name) {
    coremodel::ZYLQXEv8MJX& cpu = platform().cpu(0);
    EXPECT_EQ(cpu.skiv().SKIVExecLoadApplication(firmware(name).c_str(), true, false, nullptr),
              ksnapi::SKIV_STATUS_OK);
    // Loading has set the PC to the image's entry, so the PC gives the breakpoint's address.
    entryBreakpoint = setBreakpoint(cpu, uint32_t(cpu.skiv().SKIVGetPC()));
    sc_core::sc_start(1, sc_core::SC_MS);
    EXPECT_EQ(controller.acknowledges, 1);
    return cpu;
}

uint32_t CoreProcessor::setBreakpoint(coremodel::ZYLQXEv8MJX& cpu, uint32_t address) {
    ksnapi::SKIVBptRequest_t request;
    request.type = ksnapi::SKIV_BPT_PROGRAM;
    request.enabled = 1;
    request.address.location.addr = address;
    uint32_t id = 0;
    EXPECT_EQ(cpu.skiv().SKIVBptSet(&request, &id), ksnapi::SKIV_STATUS_OK);
    return id;
}

void CoreProcessor::runToStop(double limitMs) {
    const int before = controller.acknowledges;
    controller.resume();
    sc_core::sc_start(sc_core::sc_time(limitMs, sc_core::SC_MS));
    EXPECT_EQ(controller.acknowledges, before + 1);
}

uint32_t readRegister(coremodel::ZYLQXEv8MJX& cpu, uint32_t number) {
    ksnapi::SKIVReg_t reg;
    reg.regNumber = number;
    uint32_t n = 0;
    EXPECT_EQ(cpu.skiv().SKIVRegRead(1, &reg, &n, false), ksnapi::SKIV_STATUS_OK);
    uint32_t v;
    std::memcpy(&v, reg.bytes, 4);
    return v;
}

std::string lastError(coremodel::ZYLQXEv8MJX& cpu) {
    char text[1024] = {};
    uint32_t length = 0;
    cpu.skiv().SKIVXfaceGetError(sizeof text, &length, text);
    return text;
}

}  // namespace coreplatformtest

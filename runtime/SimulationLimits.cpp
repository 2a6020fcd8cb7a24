/*
 * Ends the simulation after a set time and exposes the scheduler's minimum sync latency as plain
 * functions. vov_set_simlimit() creates a single SimLimit, whose scheduler thread waits, reports
 * the limit and then shuts the controller down. The latency functions convert seconds to ticks
 * where needed; without a scheduler the setters do nothing and the getters return 0.
 */
#include "runtime/SimulationLimits.h"

#include <memory>

#include "framework/tq/scheduler/SchedulerTime.h"
#include "runtime/EngineAccess.h"
#include "runtime/ReportHandler.h"
#include "runtime/SimulationControl.h"

namespace vov {

namespace {
constexpr const char* kSourceFile = "Framework/Runtime/vov_sched";
SimLimit* g_simLimit = nullptr;
}  // namespace

SimLimit::SimLimit(uint64_t ticks) : ticks_(ticks) {
    if (tq::v1_scheduler::SchedulerInterfaceForComponents* scheduler = vov_get_scheduler()) {
        thread_ = scheduler->createThread(kThreadName, this);
        if (thread_) thread_->start();
    }
}

// thread_ is owned here and is null when no thread was created, which delete accepts.
SimLimit::~SimLimit() { delete thread_; }

void SimLimit::threadProc() {
    // Used unchecked, because this thread is created only when a scheduler exists.
    vov_get_scheduler()->wait(ticks_);
    vov_get_report_handler()->info(kStopType, kSourceFile, 66, "%s", kStopText);
    vov_simulation_engine_access().engineController()->shutdown();
}

const SimLimit* vov_get_simlimit() { return g_simLimit; }

void vov_sync(double seconds) {
    vov_get_report_handler()->warning(VOV_ID_QN_DEPRECATION, kSourceFile, 103, "%s",
                                      "vov::vov_sync(): deprecated, use "
                                      "sc_core::sc_prim_channel::async_request_update() instead.");
    // Kept for old callers: the ticks go to an operation that has no effect.
    tq::v1_scheduler::SchedulerInterfaceForComponents* scheduler = vov_get_scheduler();
    if (scheduler) scheduler->reservedTicks(tq::secondsToTicks(seconds, scheduler));
}

}  // namespace vov

void vov_set_simlimit(double seconds) {
    // Written as a negated comparison so that NaN is rejected along with zero and negative values.
    // The first accepted limit stays: after 2.0, a call with 5.0 is ignored.
    if (!(seconds > 0.0) || vov::g_simLimit) return;
    // Made after the controller and its scheduler, so destroyed before them at exit.
    static std::unique_ptr<vov::SimLimit> limit(
        vov::g_simLimit = new vov::SimLimit(tq::secondsToTicks(seconds, vov_get_scheduler())));
}

void vov_set_min_sync_latency(double seconds) {
    tq::v1_scheduler::SchedulerInterfaceForComponents* scheduler = vov_get_scheduler();
    if (scheduler) scheduler->setMinSyncLatency(tq::secondsToTicks(seconds, scheduler));
}

void vov_set_min_sync_latency_ticks(uint64_t ticks) {
    if (tq::v1_scheduler::SchedulerInterfaceForComponents* scheduler = vov_get_scheduler())
        scheduler->setMinSyncLatency(ticks);
}

uint64_t vov_get_min_sync_latency_ticks() {
    tq::v1_scheduler::SchedulerInterfaceForComponents* scheduler = vov_get_scheduler();
    return scheduler ? scheduler->getMinSyncLatency() : 0;
}

double vov_get_min_sync_latency() {
    tq::v1_scheduler::SchedulerInterfaceForComponents* scheduler = vov_get_scheduler();
    // The scheduler is passed along because the conversion between ticks and seconds depends on
    // it.
    return scheduler ? tq::ticksToSeconds(scheduler->getMinSyncLatency(), scheduler) : 0.0;
}

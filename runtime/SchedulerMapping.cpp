// The scheduler mapping's core: construction, time and quanta, scheduler callbacks, stop
// requests and the thread "vov::async_thread" that serves requests from other host threads.
#include "runtime/SchedulerMapping.h"

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <string>
#include <tlm>

#include "host/ProcessSingletonRegistry.h"
#include "runtime/ReportHandler.h"
#include "runtime/SimulationControl.h"

namespace vov {

namespace {
constexpr const char* kType = "vov::scheduler_mapping";
constexpr const char* kSourceFile = "gen/vov_scheduler_mapping";

// The name of a kernel object of the mapping: its own name while free, else the first free
// name_N. The kernel keeps a mapping's channels after the mapping has gone, so a later mapping
// of the same process (a test making several platforms) would meet them.
std::string freeKernelName(const char* name) {
    if (!sc_core::sc_find_object(name)) return name;
    for (unsigned n = 1;; ++n) {
        const std::string candidate = std::string(name) + "_" + std::to_string(n);
        if (!sc_core::sc_find_object(candidate.c_str())) return candidate;
    }
}
}  // namespace

class scheduler_mapping::clear_stop_request_proxy_class
    : public tq::v1_scheduler::SchedulerRunnable {
  public:
    explicit clear_stop_request_proxy_class(scheduler_mapping* mapping) : mapping_(mapping) {}
    const char* getName() const override { return "vov::clear_stop_request_proxy_class"; }
    void threadProc() override {}
    void breakQuantum(uint64_t) override {}
    bool stopRequest() override { return false; }
    void clearStopRequest() override { mapping_->clear_stop_request(); }
    bool setThreadProperty(uint32_t, uint64_t) override { return false; }
    bool getThreadProperty(uint32_t, uint64_t*) override { return false; }

  private:
    scheduler_mapping* mapping_;
};

scheduler_mapping::scheduler_mapping(vov_simcontrol_if* controller)
    : controller_(controller),
      registry_("vov::scheduler_mapping::schedulerInterfaceRegistry", false) {
    if (const char* flags = std::getenv("VOV_EVS_VERBOSE"))
        verbose_ = static_cast<unsigned>(std::strtoul(flags, nullptr, 0));
    if (verbose_ != 0)
        trace(~0u, kType, __LINE__, "scheduler_mapping(): enabled verbose messages (flags 0x%04X)",
              verbose_);
    vov_get_report_handler()->info_verbose(500, kType, kSourceFile, __LINE__,
                                           "scheduler_mapping(): SystemC implementation has "
                                           "sc_core::sc_time::from_value(sc_dt::uint64)");
    simulationThread_.store(std::this_thread::get_id());

    stopRequestChannel_ =
        new async_request(freeKernelName("vov::async_stop_request").c_str(), this);
    stopRequestChannel_->onSimulationPhase = [this](bool running) {
        kernelRunning_.store(running, std::memory_order_release);
    };
    clearStopRequestRunnable_ = new clear_stop_request_proxy_class(this);
    callbacksChannel_ =
        new async_request(freeKernelName("vov::pending_async_callbacks").c_str(), this);
    kernelRunning_.store(sc_core::sc_is_running());
    sc_core::sc_spawn_options options;
    // The body holds the flag, not only the mapping: a mapping gone before the kernel first ran
    // the thread, or while it waited, leaves a body that ends at once.
    asyncThread_ = sc_core::sc_spawn(
        [this, alive = alive_] {
            if (*alive) async_thread_proc(*alive);
        },
        freeKernelName("vov::async_thread").c_str(), &options);

    registry_.RegisterInterface(IFNAME(), IFREVISION(), this);
    if (const char* ta = std::getenv("TARVEX_DISABLE_TA")) taDisabled_ = std::string(ta) == "1";
    if (const char* local = std::getenv("QN_VOV_ENABLE_TIMER_LOCAL_TIME"))
        timerLocalTime_ = std::string(local) == "1";
}

scheduler_mapping::~scheduler_mapping() {
    delete clearStopRequestRunnable_;
    // SystemC keeps its primitive channels registered until the kernel goes away: they are
    // left to it, only detached from this mapping.
    stopRequestChannel_->onSimulationPhase = nullptr;
    *alive_ = false;
    asyncThread_ = sc_core::sc_process_handle();
    for (auto& entry : sc_thread_map_) delete entry.second;
    for (auto& entry : sc_method_map_) delete entry.second;
}

void scheduler_mapping::trace(unsigned mask, const char* msgType, int line, const char* format,
                              ...) {
    if (!tracing(mask)) return;
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    vov_get_report_handler()->info_verbose(500, msgType, kSourceFile, line, "%s", text);
}

ksnapi::CAInterface* scheduler_mapping::ObtainInterface(ksnapi::if_name_t name,
                                                        ksnapi::if_rev_t minRevision,
                                                        ksnapi::if_rev_t* revisionOut) {
    return registry_.ObtainInterface(name, minRevision, revisionOut);
}

bool canSuspendProcess(const sc_core::sc_process_handle& handle) {
    return handle.valid() && !handle.terminated() &&
           sc_core::sc_get_current_process_handle() != handle &&
           sc_core::sc_get_status() != sc_core::SC_STOPPED &&
           !sc_core::sc_end_of_simulation_invoked();
}

bool scheduler_mapping::isSimulationThread() const {
    return simulationThread_.load(std::memory_order_acquire) == std::this_thread::get_id();
}

void scheduler_mapping::waitForHostRequests(bool on) {
    stopRequestChannel_->waitForHostRequests(on);
    callbacksChannel_->waitForHostRequests(on);
}

// --- time and quanta ---

double scheduler_mapping::getSecondsPerTick() {
    return sc_core::sc_get_time_resolution().to_seconds();
}

void scheduler_mapping::setTimeResolution(double seconds) {
    sc_core::sc_set_time_resolution(seconds, sc_core::SC_SEC);
}

uint64_t scheduler_mapping::getCurrentTime(tq::v1_scheduler::SchedulerThread*) {
    return sc_core::sc_time_stamp().value();
}

void scheduler_mapping::setGlobalQuantum(uint64_t ticks) {
    trace(kTraceQuantum, kType, __LINE__, "setGlobalQuantum(ticks=%llu)",
          static_cast<unsigned long long>(ticks));
    tlm::tlm_global_quantum::instance().set(sc_core::sc_time::from_value(ticks));
}

uint64_t scheduler_mapping::getGlobalQuantum(tq::v1_scheduler::SchedulerThread*) {
    return tlm::tlm_global_quantum::instance().get().value();
}

void scheduler_mapping::setMinSyncLatency(uint64_t ticks) {
    trace(kTraceQuantum, kType, __LINE__, "setMinSyncLatency(ticks=%llu)",
          static_cast<unsigned long long>(ticks));
    minSyncLatency_ = ticks;
}

uint64_t scheduler_mapping::getMinSyncLatency(tq::v1_scheduler::SchedulerThread*) {
    return minSyncLatency_;
}

void scheduler_mapping::reservedTicks(uint64_t) {}

uint64_t scheduler_mapping::getNextSyncPoint(tq::v1_scheduler::SchedulerThread*) {
    const uint64_t q = tlm::tlm_global_quantum::instance().compute_local_quantum().value();
    // Asked once a quantum by every processor: the traces cost a call only while on.
    QN_QUANTUM_TRACE(
        kTraceSystemC,
        "getNextSyncPoint(): tlm::tlm_global_quantum::instance().compute_local_quantum()=%llu",
        static_cast<unsigned long long>(q));
    const uint64_t latency = minSyncLatency_;
    uint64_t result = q;
    // Cut the quantum short to the next timed event when there is room for the latency on
    // both sides of the cut. An event closer than the latency is met at the latency: no
    // quantum is shorter than it, and none runs on past an event by more than it (ending at
    // the quantum's end instead would let a whole quantum pass an event due a moment later).
    // The event is the next one of the timed queue whatever else is due now: another process
    // runnable at this time, or a request a host thread posted a moment ago, must not let the
    // quantum run past it (the end of a quantum would then hang on when a host thread
    // happened to post).
    sc_core::sc_time next;
    if (q / 2 >= latency && sc_core::sc_get_curr_simcontext()->next_time(next)) {
        const uint64_t now = sc_core::sc_time_stamp().value();
        const uint64_t a = next.value() > now ? next.value() - now : 0;
        const uint64_t cut = std::max(a, latency);
        if (a > 0 && cut + latency <= q) result = cut;
    }
    QN_QUANTUM_TRACE(kTraceQuantum, "getNextSyncPoint(): %llu",
                     static_cast<unsigned long long>(result));
    return result;
}

uint64_t scheduler_mapping::getSyncTimes(uint64_t* latency, uint64_t* nextSyncPoint) {
    const uint64_t next = getNextSyncPoint();
    if (latency) *latency = minSyncLatency_;
    if (nextSyncPoint) *nextSyncPoint = next;
    return next;
}

// --- scheduler callbacks (any host thread) ---

void scheduler_mapping::addCallback(tq::v1_scheduler::SchedulerCallback* callback) {
    trace(kTraceCallbacks, kType, __LINE__, "addCallback()");
    if (!callback) return;
    LabelledLock lock(callbacksMutex_, "");
    pendingCallbacks_.push_back(callback);
    if (!callbacksChannel_->pending()) {
        trace(kTraceCallbacks, kType, __LINE__, "addCallback(): setting pending_callbacks...");
        callbacksChannel_->requestChannel();
    }
}

void scheduler_mapping::removeCallback(tq::v1_scheduler::SchedulerCallback* callback) {
    trace(kTraceCallbacks, kType, __LINE__, "removeCallback()");
    LabelledLock lock(callbacksMutex_, "");
    pendingCallbacks_.remove(callback);
}

void scheduler_mapping::process_async_callbacks() {
    LabelledLock lock(callbacksMutex_, "");
    trace(kTraceCallbacks, kType, __LINE__, "process_async_callbacks()");
    while (!pendingCallbacks_.empty()) {
        tq::v1_scheduler::SchedulerCallback* callback = pendingCallbacks_.front();
        pendingCallbacks_.pop_front();
        callbacksMutex_.unlock();
        callback->schedulerCallback();
        callbacksMutex_.lock();
    }
    trace(kTraceCallbacks, kType, __LINE__, "clear_pending_async_callbacks()");
    callbacksChannel_->clear();
}

// --- stop requests ---

void scheduler_mapping::stopRequest() {
    if (!isSimulationThread()) {
        trace(kTraceStop, kType, __LINE__, "stopRequest() from non-simulation thread");
        push_stop_request();
        return;
    }
    tq::v1_scheduler::SchedulerRunnable* runnable = current_runnable();
    trace(kTraceStop, kType, __LINE__,
          "stopRequest() from simulation thread (sending stop request to %s)",
          runnable ? "current runnable" : "scheduler adapter itself");
    if (!runnable || !runnable->stopRequest()) push_stop_request();
}

void scheduler_mapping::stopAcknowledge(tq::v1_scheduler::SchedulerRunnable* runnable) {
    const char* name = runnable ? runnable->getName() : "(NULL)";
    trace(kTraceStop, kType, __LINE__,
          "stopAcknowledge(runnable->getName()=%s) enter (pausing (blocking) simulation)", name);
    if (controller_) controller_->stop_acknowledge(runnable);
    trace(kTraceStop, kType, __LINE__,
          "stopAcknowledge(runnable->getName()=%s) leave (resuming simulation)", name);
}

void scheduler_mapping::push_stop_request() {
    if (stopRequestChannel_->pending()) return;
    trace(kTraceStop, kType, __LINE__, "push_stop_request(): setting stop_request...");
    stopRequestChannel_->requestChannel();
}

void scheduler_mapping::clear_stop_request() {
    trace(kTraceStop, kType, __LINE__, "clear_stop_request()");
    stopRequestChannel_->clear();
}

void scheduler_mapping::async_thread_proc(const bool& alive) {
    simulationThread_.store(std::this_thread::get_id(), std::memory_order_release);
    kernelRunning_.store(true, std::memory_order_release);
    for (;;) {
        if (stopRequestChannel_->pending()) {
            trace(kTraceStop, kType, __LINE__, "stop_acknowledge_from_async_stop_thread()");
            stopAcknowledge(clearStopRequestRunnable_);
        } else if (callbacksChannel_->pending()) {
            process_async_callbacks();
        } else {
            trace(kTraceStop, kType, __LINE__, "async_thread_proc(): waiting for async request...");
            sc_core::wait(stopRequestChannel_->event() | callbacksChannel_->event());
            if (!alive) return;  // the mapping went while this waited
        }
    }
}

}  // namespace vov

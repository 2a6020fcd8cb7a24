// Scheduler threads, thread signals and waits on SystemC.
//
// Life of a thread's SystemC process: the wrapper (scheduler_mapping_sc_thread) is entered in
// the mapping's sc_thread_map under its process when spawned; the process body finds its
// wrapper there each time it needs it, so a wrapper ended while the body is blocked or
// running is never touched again. A wrapper that has not started stays in the map without
// its thread, and the body, when it runs, ends it.
#include <cmath>
#include <cstdio>
#include <tlm>

#include "runtime/ReportHandler.h"
#include "runtime/SchedulerMapping.h"

namespace vov {

namespace {
// Message types handed to trace and the report handler, one for each class whose actions are
// reported. kSourceFile goes to the report handler's warnings as the file name, beside __LINE__.
constexpr const char* kType = "vov::scheduler_mapping";
constexpr const char* kThreadType = "vov::scheduler_mapping_Thread";
constexpr const char* kSignalType = "vov::scheduler_mapping_ThreadSignal";
constexpr const char* kScThreadType = "vov::scheduler_mapping_sc_thread";
constexpr const char* kScEventType = "vov::scheduler_mapping_sc_event";
constexpr const char* kSourceFile = "gen/vov_scheduler_mapping";

// Lets traces take a null signal or frequency source: the fallback is printed instead of calling
// getName on null.
const char* nameOr(const tq::v1_scheduler::SchedulerObject* object, const char* fallback) {
    return object ? object->getName() : fallback;
}
}  // namespace

// A null runnable, a refused property or too small a wish all end at the default. For example
// 65536 gives 131072, while 131073 gives (131073 + 4095) / 4096 = 33 pages, that is 135168 bytes.
uint64_t threadStackSizeFor(tq::v1_scheduler::SchedulerRunnable* runnable) {
    uint64_t wanted = 0;
    if (runnable && runnable->getThreadProperty(tq::v1_scheduler::TP_STACK_SIZE, &wanted) &&
        wanted >= kDefaultThreadStackSize)
        return (wanted + 4095) / 4096 * 4096;
    return kDefaultThreadStackSize;
}

uint64_t secondsToThreadCycles(double seconds, double frequency) {
    if (seconds == 0.0) return 0;
    const uint64_t cycles = static_cast<uint64_t>(std::ceil(seconds * frequency));
    // Reached with 0 when the frequency is 0.0, as for a thread without a frequency source; any
    // positive time then counts as one cycle.
    return cycles == 0 ? 1 : cycles;
}

scheduler_mapping_sc_event::scheduler_mapping_sc_event(scheduler_mapping* m, const char* n)
    : mapping(m), name(n) {}

// --- the mapping's thread and signal operations ---

tq::v1_scheduler::SchedulerThread* scheduler_mapping::createThread(
    const char* name, tq::v1_scheduler::SchedulerRunnable* runnable) {
    // Refused before anything is allocated, so scheduler_mapping_Thread can use its runnable_
    // without a null check.
    if (!runnable) return nullptr;
    if (!name) name = "(anonymous thread)";
    trace(kTraceThreads, kType, __LINE__, "createThread(name=%s, runnable=%s)", name,
          runnable->getName() ? runnable->getName() : "(NULL)");
    auto* thread = new scheduler_mapping_Thread(this, name, runnable);
    // The list holds a plain pointer; the thread's destructor takes it out again through
    // remove_thread. No process exists yet, as start() spawns it.
    threads_.push_back(thread);
    return thread;
}

tq::v1_scheduler::ThreadSignal* scheduler_mapping::createThreadSignal(const char* name) {
    if (!name) name = "(anonymous thread signal)";
    trace(kTraceSignals, kType, __LINE__, "createThreadSignal(name=%s)", name);
    auto* signal = new scheduler_mapping_ThreadSignal(this, name);
    // As with threads, the signal takes itself off the list in its destructor.
    signals_.push_back(signal);
    return signal;
}

// The returned pointer belongs to the thread object, so use it at once and do not keep it across a
// wait, during which the thread may be destroyed.
const char* scheduler_mapping::current_thread_name() const {
    scheduler_mapping_sc_thread* current = current_sc_thread();
    return current && current->thread() ? current->thread()->sc_thread_name() : "(unkown)";
}

// The waits are on every quantum's path: a trace's arguments (the thread's name is a lookup)
// are worked out only while it is on.
void scheduler_mapping::wait(tq::v1_scheduler::ThreadSignal* signal) {
    QN_QUANTUM_TRACE(kTraceSignals, "wait(threadSignal=%s, thread='%s')", nameOr(signal, "(NULL)"),
                     current_thread_name());
    // A null signal returns without blocking and leaves the quantum as it was; the trace above has
    // already recorded the call.
    if (!signal) return;
    // The unchecked downcast requires a signal made by createThreadSignal; another implementation
    // of the interface must not be passed in.
    auto& scEvent = static_cast<scheduler_mapping_ThreadSignal*>(signal)->scEvent();
    QN_QUANTUM_TRACE(kTraceSystemC, "wait(): sc_core::wait(thread_signal_event)");
    // Blocks the calling SystemC thread process, so this cannot be called from a method process.
    // Other processes run meanwhile and may change the mapping's maps and lists.
    sc_core::wait(scEvent.event);
    scEvent.pending = false;
    // Simulation time may have moved during the wait, so the distance to the next sync point has
    // to be worked out afresh before the thread runs on.
    update_next_quantum();
}

void scheduler_mapping::wait(uint64_t ticks) {
    QN_QUANTUM_TRACE(kTraceThreads, "wait(%llu, thread='%s')",
                     static_cast<unsigned long long>(ticks), current_thread_name());
    // Ticks are raw sc_time values, counted in units of the kernel's time resolution: at a
    // resolution of 1 ps, 1000 ticks are 1 ns. Zero ticks still yield, and the caller resumes in
    // the next delta cycle.
    const sc_core::sc_time time = sc_core::sc_time::from_value(ticks);
    QN_QUANTUM_TRACE(kTraceSystemC, "wait(): sc_core::wait(%llu)",
                     static_cast<unsigned long long>(time.value()));
    sc_core::wait(time);
    update_next_quantum();
}

// Called at the end of both waits. Does nothing unless taDisabled_ is set; otherwise it hands the
// time up to the next sync point to the calling thread's runnable.
void scheduler_mapping::update_next_quantum() {
    if (!taDisabled_) return;
    scheduler_mapping_sc_thread* current = current_sc_thread();
    // A wait may come from a SystemC thread that was not spawned here, or from a body whose thread
    // object was destroyed during the wait. There is then no runnable to inform.
    if (!current || !current->thread()) {
        trace(kTraceThreads, kType, __LINE__,
              "wait(): not setting next quantum size because not in one of our sc_threads");
        return;
    }
    // Turned from ticks into seconds here because set_next_quantum_size converts seconds into
    // cycles of the thread's own frequency. With 1 ps ticks, 1000 ticks become 1 ns, which a 1.5
    // GHz thread takes as 2 cycles.
    const double seconds = static_cast<double>(getNextSyncPoint()) * getSecondsPerTick();
    QN_QUANTUM_TRACE(kTraceThreads,
                     "set_next_quantum_size() name=%s: scheduler_mapping::getNextSyncPoint()=%.9fs",
                     current->thread()->sc_thread_name(), seconds);
    current->thread()->set_next_quantum_size(seconds);
}

tq::v1_scheduler::SchedulerThread* scheduler_mapping::getCurrentThread() {
    scheduler_mapping_sc_thread* current = current_sc_thread();
    if (!current || !current->thread()) return nullptr;
    // The wrapper knows its thread just by the driving interface, so a cast across to the class
    // that also implements SchedulerThread is needed.
    return dynamic_cast<scheduler_mapping_Thread*>(current->thread());
}

scheduler_mapping_sc_thread* scheduler_mapping::current_sc_thread() const {
    // The host thread is checked first, so a call from another host thread returns before it reads
    // kernel state or the unlocked sc_thread_map_. Outside a running simulation the answer is null
    // too.
    if (!isSimulationThread() || !sc_core::sc_is_running()) return nullptr;
    // Asked on every wait: the process itself, without a handle counted up and down.
    return find_sc_thread(sc_core::sc_get_current_process_b());
}

tq::v1_scheduler::SchedulerRunnable* scheduler_mapping::current_runnable() const {
    scheduler_mapping_sc_thread* current = current_sc_thread();
    return current && current->thread() ? current->thread()->get_runnable() : nullptr;
}

void scheduler_mapping::remove_thread(scheduler_mapping_Thread* thread) {
    trace(kTraceThreads, kType, __LINE__, "remove_thread()");
    // Unlists the thread without deleting it; a pointer that is not in the list is ignored.
    threads_.remove(thread);
}

void scheduler_mapping::remove_thread_signal(scheduler_mapping_ThreadSignal* signal) {
    trace(kTraceSignals, "scheduler_mapping", __LINE__, "remove_thread_signal()");
    signals_.remove(signal);
}

void scheduler_mapping::add_sc_thread(sc_core::sc_object* process,
                                      scheduler_mapping_sc_thread* thread) {
    trace(kTraceThreads, kType, __LINE__, "add_sc_thread(): sc_thread_map[%p] -> %p",
          static_cast<void*>(process), static_cast<void*>(thread));
    // Keyed by the process object, the one thing the body can find out about itself. The map does
    // not own the wrapper.
    sc_thread_map_[process] = thread;
}

void scheduler_mapping::remove_sc_thread(sc_core::sc_object* process) {
    auto it = sc_thread_map_.find(process);
    // An unknown process is accepted silently. Erasing the entry does not delete the wrapper;
    // terminate() does that itself.
    if (it == sc_thread_map_.end()) return;
    trace(kTraceThreads, kType, __LINE__, "remove_sc_thread(): erasing sc_thread_map[%p] -> %p",
          static_cast<void*>(process), static_cast<void*>(it->second));
    sc_thread_map_.erase(it);
}

scheduler_mapping_sc_thread* scheduler_mapping::find_sc_thread(sc_core::sc_object* process) const {
    // The current process is null when the kernel is running no process, so callers may pass it on
    // unchecked.
    if (!process) return nullptr;
    auto it = sc_thread_map_.find(process);
    return it == sc_thread_map_.end() ? nullptr : it->second;
}

// --- scheduler_mapping_Thread ---

scheduler_mapping_Thread::scheduler_mapping_Thread(scheduler_mapping* mapping, const char* name,
                                                   tq::v1_scheduler::SchedulerRunnable* runnable)
    : name_(name ? name : ""), mapping_(mapping), runnable_(runnable) {}

scheduler_mapping_Thread::~scheduler_mapping_Thread() {
    mapping_->trace(kTraceThreads, kThreadType, __LINE__, "~scheduler_mapping_Thread() name=%s",
                    name_.c_str());
    // The source must forget this observer before the object goes, or its next frequency change
    // would call into freed memory.
    if (source_) source_->removeFrequencyObserver(this);
    mapping_->remove_thread(this);
    // Has to happen in the destructor's body: terminate() calls back sc_thread_name() and
    // process_ended(), which use members that are still alive here. If the body has not run yet,
    // the wrapper outlives this object without its thread.
    if (scThread_) scThread_->terminate();
}

void scheduler_mapping_Thread::start() {
    mapping_->trace(kTraceThreads, kThreadType, __LINE__, "start() name=%s", name_.c_str());
    // A second start is ignored, and so is one after the process has ended: a thread runs at most
    // once.
    if (scThread_ || terminated_) return;
    if (mapping_->taDisabled()) {
        const double quantum = tlm::tlm_global_quantum::instance().get().to_seconds();
        mapping_->trace(
            kTraceThreads, kThreadType, __LINE__,
            "set_default_quantum_size() name=%s: tlm::tlm_global_quantum::instance().get()=%.9fs",
            name_.c_str(), quantum);
        // Gives the runnable a default before its process exists. thread_proc sets it again on
        // entry, since the global quantum may change between start() and the first run.
        set_default_quantum_size(quantum);
    }
    // The constructor spawns the process and enters it in the map. The body does not run inside
    // this call, so scThread_ is set before threadProc begins.
    scThread_ = new scheduler_mapping_sc_thread(mapping_, this);
    mapping_->trace(kTraceThreads, kThreadType, __LINE__, "start() name=%s returned",
                    name_.c_str());
}

void scheduler_mapping_Thread::setFrequency(tq::v1_scheduler::FrequencySource* source) {
    // The warning does not stop the call: the new source is still taken over below.
    if (!mapping_->taDisabled())
        vov_get_report_handler()->warning(
            VOV_ID_QN_DEPRECATION, kSourceFile, __LINE__,
            "%s: tq::SchedulerThread::setFrequency() is not supported", name_.c_str());
    mapping_->trace(kTraceThreads, kThreadType, __LINE__, "setFrequency(%s:%.1fHz) name=%s",
                    nameOr(source, "(NULL)"), source ? source->getFrequency() : 0.0, name_.c_str());
    // Detaching from the old source before attaching to the new one keeps a single registration,
    // even when the same source is set twice. A null source just detaches and leaves the frequency
    // at 0.
    if (source_) source_->removeFrequencyObserver(this);
    source_ = source;
    frequency_ = source ? source->getFrequency() : 0.0;
    if (source_) source_->addFrequencyObserver(this);
}

void scheduler_mapping_Thread::notifyFrequencyChanged(tq::v1_scheduler::FrequencySource* source) {
    mapping_->trace(kTraceThreads, kThreadType, __LINE__,
                    "notifyFrequencyChanged(%s:%.1fHz) name=%s", nameOr(source, "(NULL)"),
                    source ? source->getFrequency() : 0.0, name_.c_str());
    // Reads the source held here, not the argument, so the stored frequency follows the source
    // last set.
    frequency_ = source_ ? source_->getFrequency() : 0.0;
}

void scheduler_mapping_Thread::notifyFrequencySourceDestroyed(
    tq::v1_scheduler::FrequencySource* source) {
    mapping_->trace(kTraceThreads, kThreadType, __LINE__,
                    "notifyFrequencySourceDestroyed(%s:%.1fHz) name=%s", nameOr(source, "(NULL)"),
                    source ? source->getFrequency() : 0.0, name_.c_str());
    // Dropped without removeFrequencyObserver, as the source is going away; the destructor and
    // setFrequency then find null and leave it alone.
    source_ = nullptr;
    frequency_ = 0.0;
}

void scheduler_mapping_Thread::run() { runnable_->threadProc(); }

bool scheduler_mapping_Thread::set_default_quantum_size(double seconds) {
    const uint64_t cycles = secondsToThreadCycles(seconds, frequency_);
    mapping_->trace(kTraceThreads, kThreadType, __LINE__,
                    "set_default_quantum_size(%.9fs) name=%s: "
                    "runnable->setThreadProperty(TP_DEFAULT_QUANTUM_SIZE, ticks=%llu)",
                    seconds, name_.c_str(), static_cast<unsigned long long>(cycles));
    // The result tells whether the runnable accepted the property; both callers here ignore it.
    return runnable_->setThreadProperty(tq::v1_scheduler::TP_DEFAULT_QUANTUM_SIZE, cycles);
}

bool scheduler_mapping_Thread::set_next_quantum_size(double seconds) {
    const uint64_t cycles = secondsToThreadCycles(seconds, frequency_);
    // After every wait of the thread: traced only while on.
    if (mapping_->tracing(kTraceThreads))
        mapping_->trace(
            kTraceThreads, kThreadType, __LINE__,
            "set_next_quantum_size(%.9fs) name=%s: runnable->setThreadProperty(TP_BREAK_QUANTUM, "
            "ticks=%llu)",
            seconds, name_.c_str(), static_cast<unsigned long long>(cycles));
    // Goes through the property interface and so can report refusal, unlike break_quantum, which
    // calls the runnable's breakQuantum and returns nothing.
    return runnable_->setThreadProperty(tq::v1_scheduler::TP_BREAK_QUANTUM, cycles);
}

void scheduler_mapping_Thread::break_quantum(double seconds) {
    const uint64_t cycles = secondsToThreadCycles(seconds, frequency_);
    mapping_->trace(kTraceThreads, kThreadType, __LINE__,
                    "break_quantum(%.9fs) name=%s: runnable->breakQuantum(ticks=%llu)", seconds,
                    name_.c_str(), static_cast<unsigned long long>(cycles));
    runnable_->breakQuantum(cycles);
}

bool scheduler_mapping_Thread::stop_request() { return runnable_->stopRequest(); }

// Called by the wrapper from terminate(), whichever side ended first. Clearing scThread_ keeps the
// destructor from ending the wrapper a second time, and terminated_ blocks a new start.
void scheduler_mapping_Thread::process_ended() {
    scThread_ = nullptr;
    terminated_ = true;
}

// --- scheduler_mapping_sc_thread ---

scheduler_mapping_sc_thread::scheduler_mapping_sc_thread(
    scheduler_mapping* mapping, scheduler_mapping_sc_thread_runnable* thread)
    : mapping_(mapping), thread_(thread) {
    mapping_->trace(kTraceThreads, kScThreadType, __LINE__, "scheduler_mapping_sc_thread() name=%s",
                    thread_->sc_thread_name());
    const uint64_t stackSize = threadStackSizeFor(thread_->get_runnable());
    mapping_->trace(
        kTraceSystemC, kScThreadType, __LINE__,
        "scheduler_mapping_sc_thread('%s'): sc_core::sc_spawn(thread_proc, stack_size=%d)",
        thread_->sc_thread_name(), static_cast<int>(stackSize));
    sc_core::sc_spawn_options options;
    options.set_stack_size(static_cast<int>(stackSize));
    scheduler_mapping* m = mapping_;
    // The lambda captures the mapping and not this, because the wrapper may be deleted while the
    // process still exists. With a null name SystemC picks a unique one itself.
    handle_ = sc_core::sc_spawn([m] { thread_proc(m); }, nullptr, &options);
    // sc_spawn only schedules the body, so the entry is in place by the time thread_proc looks for
    // it.
    mapping_->add_sc_thread(handle_.get_process_object(), this);
}

void scheduler_mapping_sc_thread::thread_proc(scheduler_mapping* mapping) {
    sc_core::sc_object* self = sc_core::sc_get_current_process_handle().get_process_object();
    scheduler_mapping_sc_thread* wrapper = mapping->find_sc_thread(self);
    if (!wrapper) return;
    // From here on terminate() ends the wrapper at once instead of leaving that to this body.
    wrapper->started_ = true;
    // Null when the thread object was destroyed between start() and this first run; the body then
    // goes straight to the clean-up at the end.
    if (wrapper->thread_) {
        // On this stack, not the heap: a thread still waiting when the simulation ends is never
        // unwound, and a heap copy would then be reported as leaked.
        char name[256];
        // The copy, cut to 255 characters, also stays valid if run() destroys the thread, whose
        // own name would be gone by the traces below.
        std::snprintf(name, sizeof name, "%s", wrapper->thread_->sc_thread_name());
        mapping->trace(kTraceThreads, kScThreadType, __LINE__, "thread_proc() name=%s: enter",
                       name);
        if (mapping->taDisabled()) {
            const double quantum = tlm::tlm_global_quantum::instance().get().to_seconds();
            mapping->trace(kTraceThreads, kScThreadType, __LINE__,
                           "set_default_quantum_size() name=%s: "
                           "tlm::tlm_global_quantum::instance().get()=%.9fs",
                           name, quantum);
            wrapper->thread_->set_default_quantum_size(quantum);
        }
        try {
            // The wrapper may be deleted during this call, so what follows uses just the mapping,
            // the copied name and a new lookup.
            wrapper->thread_->run();
            mapping->trace(
                kTraceThreads, kScThreadType, __LINE__,
                "thread_proc() name=%s: thread terminated because thread function returned", name);
        } catch (const sc_core::sc_unwind_exception&) {
            throw;  // the kernel is killing or resetting the process
        } catch (...) {
            // Other exceptions stop here and do not reach the kernel; the process then ends like
            // one whose function returned.
            vov_get_report_handler()->warning(name, kSourceFile, __LINE__,
                                              "Uncaught exception, thread terminated");
        }
    }
    // The thread may have been destroyed while its body ran: look the wrapper up again.
    if (scheduler_mapping_sc_thread* still = mapping->find_sc_thread(self)) still->terminate();
}

void scheduler_mapping_sc_thread::terminate() {
    mapping_->trace(kTraceThreads, kScThreadType, __LINE__, "terminate() name=%s",
                    thread_ ? thread_->sc_thread_name() : "");
    // The spawned process cannot find out that its wrapper is gone except through the map, so
    // before the first run the wrapper must stay there. Its body later calls terminate() again,
    // now with started_ set, and that call deletes it.
    if (!started_) {
        // The body, when it runs, finds no thread and ends the wrapper.
        if (thread_) thread_->process_ended();
        thread_ = nullptr;
        return;
    }
    mapping_->trace(kTraceThreads, kScThreadType, __LINE__,
                    "~scheduler_mapping_sc_thread() name=%s",
                    thread_ ? thread_->sc_thread_name() : "");
    // Taken out while handle_ still names the process, since the entry's key comes from it. A body
    // that is still running then finds no wrapper and does not end it twice.
    mapping_->remove_sc_thread(handle_.get_process_object());
    if (thread_) thread_->process_ended();
    // A process ended from another process stays blocked for good; one ending itself returns.
    if (canSuspendProcess(handle_)) handle_.suspend();
    handle_ = sc_core::sc_process_handle();
    // The caller must not touch the wrapper after terminate(); both callers make it their last
    // step.
    delete this;
}

// --- thread signals ---

scheduler_mapping_ThreadSignal::scheduler_mapping_ThreadSignal(scheduler_mapping* mapping,
                                                               const char* name)
    : name_(name), mapping_(mapping), event_(mapping, "thread_signal") {}

scheduler_mapping_ThreadSignal::~scheduler_mapping_ThreadSignal() {
    mapping_->trace(kTraceSignals, kSignalType, __LINE__,
                    "~scheduler_mapping_ThreadSignal() name=%s", name_.c_str());
    mapping_->remove_thread_signal(this);
}

void scheduler_mapping_ThreadSignal::notify() {
    mapping_->trace(kTraceSignals, kSignalType, __LINE__, "notify() name=%s", name_.c_str());
    // Set even while the kernel is not running, when no event is fired. The waiting side clears it
    // after waking.
    event_.pending = true;
    if (sc_core::sc_is_running()) {
        mapping_->trace(kTraceSystemC, kScEventType, __LINE__, "notify('%s'): sc_event::notify()",
                        event_.name.c_str());
        // Without an argument the notification is immediate: processes already waiting on the
        // event become runnable in the current evaluation phase, with no delta cycle between.
        event_.event.notify();
    }
}

}  // namespace vov

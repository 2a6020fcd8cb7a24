// The framework scheduler on SystemC: a scheduler thread is a spawned SystemC thread
// process, a thread signal a SystemC event, a timer a spawned method process with an event,
// a wait a sc_core::wait; the quanta live in tlm::tlm_global_quantum. Requests from other
// host threads (scheduler callbacks, stop requests) travel through two primitive channels
// served by the SystemC thread "vov::async_thread".
//
// Everything but addCallback, removeCallback and stopRequest runs on the simulation thread.
#pragma once

#include <sysc/kernel/sc_dynamic_processes.h>  // sc_spawn, whatever included <systemc> first

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <systemc>
#include <thread>
#include <unordered_map>

#include "framework/tq/scheduler/SchedulerInterface.h"
#include "host/HostSync.h"
#include "host/InterfaceRegistry.h"
#include "runtime/AsyncRequest.h"

namespace vov {

class vov_simcontrol_if;
class scheduler_mapping;
class scheduler_mapping_sc_thread;
class scheduler_mapping_sc_method;

// Trace groups of VOV_EVS_VERBOSE; bit 0x001 switches every group on.
enum SchedulerTraceGroup : unsigned {
    kTraceAll = 0x001,
    kTraceSystemC = 0x002,
    kTraceTimers = 0x010,
    kTraceThreads = 0x020,
    kTraceSignals = 0x040,
    kTraceCallbacks = 0x080,
    kTraceStop = 0x100,
    kTraceQuantum = 0x800,
};

constexpr uint64_t kDefaultThreadStackSize = 0x20000;

// Stack size for a runnable: 131072 bytes unless it asks for at least that much, which is
// then rounded up to a multiple of 4096.
uint64_t threadStackSizeFor(tq::v1_scheduler::SchedulerRunnable* runnable);
// Whether a process of ours may be suspended: one of a live simulation, not the caller's own
// (a process ending itself simply returns).
bool canSuspendProcess(const sc_core::sc_process_handle& handle);
// Seconds as cycles of a clock: 0 for 0 seconds, else ceil(seconds * frequency), at least 1.
uint64_t secondsToThreadCycles(double seconds, double frequency);

// An event with the name used in traces and a pending flag.
struct scheduler_mapping_sc_event {
    scheduler_mapping_sc_event(scheduler_mapping* mapping, const char* name);
    scheduler_mapping* mapping;
    std::string name;
    bool pending = false;
    sc_core::sc_event event;
};

// How a scheduler_mapping_sc_thread drives its scheduler thread.
class scheduler_mapping_sc_thread_runnable {
  public:
    virtual const char* sc_thread_name() const = 0;
    virtual void run() = 0;
    virtual bool set_default_quantum_size(double seconds) = 0;
    virtual void break_quantum(double seconds) = 0;
    virtual bool set_next_quantum_size(double seconds) = 0;
    virtual bool stop_request() = 0;
    virtual void process_ended() = 0;
    virtual tq::v1_scheduler::SchedulerRunnable* get_runnable() { return nullptr; }
    virtual ~scheduler_mapping_sc_thread_runnable() = default;
};

// How a scheduler_mapping_sc_method drives its timer.
class scheduler_mapping_sc_method_runnable {
  public:
    virtual const char* sc_method_name() const = 0;
    virtual void method_released() = 0;
    virtual void method_run() = 0;
    virtual ~scheduler_mapping_sc_method_runnable() = default;
};

class scheduler_mapping_Thread : public tq::v1_scheduler::SchedulerThread,
                                 public tq::v1_scheduler::FrequencyObserver,
                                 public scheduler_mapping_sc_thread_runnable {
  public:
    scheduler_mapping_Thread(scheduler_mapping* mapping, const char* name,
                             tq::v1_scheduler::SchedulerRunnable* runnable);
    ~scheduler_mapping_Thread() override;

    const char* getName() const override { return name_.c_str(); }
    void setFrequency(tq::v1_scheduler::FrequencySource* source) override;
    void start() override;
    tq::v1_scheduler::SchedulerRunnable* getRunnable() override { return runnable_; }

    void notifyFrequencyChanged(tq::v1_scheduler::FrequencySource* source) override;
    void notifyFrequencySourceDestroyed(tq::v1_scheduler::FrequencySource* source) override;

    const char* sc_thread_name() const override { return name_.c_str(); }
    void run() override;
    bool set_default_quantum_size(double seconds) override;
    void break_quantum(double seconds) override;
    bool set_next_quantum_size(double seconds) override;
    bool stop_request() override;
    void process_ended() override;
    tq::v1_scheduler::SchedulerRunnable* get_runnable() override { return runnable_; }

    double frequency() const { return frequency_; }
    bool terminated() const { return terminated_; }
    bool hasProcess() const { return scThread_ != nullptr; }

  private:
    std::string name_;
    scheduler_mapping* mapping_;
    tq::v1_scheduler::FrequencySource* source_ = nullptr;
    double frequency_ = 0.0;
    tq::v1_scheduler::SchedulerRunnable* runnable_;
    scheduler_mapping_sc_thread* scThread_ = nullptr;
    bool terminated_ = false;
};

class scheduler_mapping_ThreadSignal : public tq::v1_scheduler::ThreadSignal {
  public:
    scheduler_mapping_ThreadSignal(scheduler_mapping* mapping, const char* name);
    ~scheduler_mapping_ThreadSignal() override;
    const char* getName() const override { return name_.c_str(); }
    void notify() override;
    scheduler_mapping_sc_event& scEvent() { return event_; }

  private:
    std::string name_;
    scheduler_mapping* mapping_;
    scheduler_mapping_sc_event event_;
};

class scheduler_mapping_Timer : public tq::v1_scheduler::Timer,
                                public scheduler_mapping_sc_method_runnable {
  public:
    scheduler_mapping_Timer(scheduler_mapping* mapping, const char* name,
                            tq::v1_scheduler::TimerCallback* callback);
    ~scheduler_mapping_Timer() override;

    const char* getName() const override { return name_.c_str(); }
    void setFrequency(tq::v1_scheduler::FrequencySource* source) override;
    void cancel() override;
    bool set(uint64_t ticks) override;
    bool isSet() override;
    uint64_t remaining() override;

    const char* sc_method_name() const override { return name_.c_str(); }
    void method_released() override;
    void method_run() override;

  private:
    void arm(uint64_t ticks);
    void disarm();

    std::string name_;
    scheduler_mapping* mapping_;
    tq::v1_scheduler::TimerCallback* callback_;
    uint64_t interval_ = 0;
    uint64_t startTime_ = 0;
    bool armed_ = false;
    scheduler_mapping_sc_event event_;
    scheduler_mapping_sc_method* scMethod_ = nullptr;
};

// Drives a scheduler thread from a SystemC thread process.
class scheduler_mapping_sc_thread {
  public:
    scheduler_mapping_sc_thread(scheduler_mapping* mapping,
                                scheduler_mapping_sc_thread_runnable* thread);
    // Ends the wrapper (see the thread life cycle in SchedulerMappingThreads.cpp); may delete it.
    void terminate();
    scheduler_mapping_sc_thread_runnable* thread() const { return thread_; }

  private:
    static void thread_proc(scheduler_mapping* mapping);
    scheduler_mapping* mapping_;
    scheduler_mapping_sc_thread_runnable* thread_;
    sc_core::sc_process_handle handle_;
    bool started_ = false;
};

// Drives a timer from a SystemC method process sensitive to the timer's event.
class scheduler_mapping_sc_method {
  public:
    scheduler_mapping_sc_method(scheduler_mapping* mapping, scheduler_mapping_sc_event& event,
                                scheduler_mapping_sc_method_runnable* timer);
    // Ends the wrapper; deletes it.
    void release();

  private:
    static void method_proc(scheduler_mapping* mapping);
    scheduler_mapping* mapping_;
    scheduler_mapping_sc_method_runnable* timer_;
    sc_core::sc_process_handle handle_;
    bool started_ = false;
};

class scheduler_mapping : public tq::v1_scheduler::SchedulerInterfaceForComponents {
  public:
    // Built by the controller's first get_scheduler, on the simulation thread, before the
    // end of elaboration (it creates primitive channels).
    explicit scheduler_mapping(vov_simcontrol_if* controller);
    ~scheduler_mapping() override;

    ksnapi::CAInterface* ObtainInterface(ksnapi::if_name_t name, ksnapi::if_rev_t minRevision,
                                         ksnapi::if_rev_t* revisionOut) override;

    tq::v1_scheduler::Timer* createTimer(const char* name,
                                         tq::v1_scheduler::TimerCallback* callback) override;
    tq::v1_scheduler::ThreadSignal* createThreadSignal(const char* name) override;

    using SchedulerInterfaceForComponents::wait;
    void wait(tq::v1_scheduler::ThreadSignal* signal) override;
    void wait(uint64_t ticks) override;

    using SchedulerInterfaceForComponents::setGlobalQuantum;
    void setGlobalQuantum(uint64_t ticks) override;
    uint64_t getGlobalQuantum(tq::v1_scheduler::SchedulerThread* thread = nullptr) override;
    using SchedulerInterfaceForComponents::setMinSyncLatency;
    void setMinSyncLatency(uint64_t ticks) override;
    uint64_t getMinSyncLatency(tq::v1_scheduler::SchedulerThread* thread = nullptr) override;
    using SchedulerInterfaceForComponents::reservedTicks;
    void reservedTicks(uint64_t ticks) override;
    uint64_t getNextSyncPoint(tq::v1_scheduler::SchedulerThread* thread = nullptr) override;
    uint64_t getSyncTimes(uint64_t* latency, uint64_t* nextSyncPoint) override;

    void addCallback(tq::v1_scheduler::SchedulerCallback* callback) override;
    void removeCallback(tq::v1_scheduler::SchedulerCallback* callback) override;

    uint64_t getCurrentTime(tq::v1_scheduler::SchedulerThread* thread = nullptr) override;
    double getSecondsPerTick() override;
    void setTimeResolution(double seconds) override;

    tq::v1_scheduler::SchedulerThread* getCurrentThread() override;
    tq::v1_scheduler::SchedulerThread* createThread(
        const char* name, tq::v1_scheduler::SchedulerRunnable* runnable) override;

    void stopRequest() override;
    void stopAcknowledge(tq::v1_scheduler::SchedulerRunnable* runnable) override;

    // Whether the caller runs on the host thread that runs SystemC.
    bool isSimulationThread() const;
    // Whether SystemC is running (sc_is_running), readable from any thread.
    bool simulationRunning() const { return kernelRunning_.load(std::memory_order_acquire); }
    // Keeps the kernel waiting for host requests instead of ending on starvation.
    void waitForHostRequests(bool on);

    unsigned verboseFlags() const { return verbose_; }
    bool taDisabled() const { return taDisabled_; }
    bool timerLocalTime() const { return timerLocalTime_; }

    // Tracing: an information report at verbosity 500 when the flags hold a bit of the mask.
    bool tracing(unsigned mask) const { return (verbose_ & (mask | kTraceAll)) != 0; }
    void trace(unsigned mask, const char* msgType, int line, const char* format, ...)
        __attribute__((format(printf, 5, 6)));
// A trace on a path taken every quantum (in a member, with the file's kType): its arguments,
// a thread's name among them, are worked out only while the trace is on.
#define QN_QUANTUM_TRACE(mask, ...)                                   \
    do {                                                              \
        if (tracing(mask)) trace(mask, kType, __LINE__, __VA_ARGS__); \
    } while (0)

    // Bookkeeping of the objects and processes made here (simulation thread).
    void remove_thread(scheduler_mapping_Thread* thread);
    void remove_thread_signal(scheduler_mapping_ThreadSignal* signal);
    void remove_timer(scheduler_mapping_Timer* timer);
    void add_sc_thread(sc_core::sc_object* process, scheduler_mapping_sc_thread* thread);
    void remove_sc_thread(sc_core::sc_object* process);
    scheduler_mapping_sc_thread* find_sc_thread(sc_core::sc_object* process) const;
    void add_sc_method(sc_core::sc_object* process, scheduler_mapping_sc_method* method);
    void remove_sc_method(sc_core::sc_object* process);
    scheduler_mapping_sc_method* find_sc_method(sc_core::sc_object* process) const;
    // The wrapper of the SystemC thread process the caller runs in, if it is one of ours.
    scheduler_mapping_sc_thread* current_sc_thread() const;
    // The runnable of the calling scheduler thread, or null.
    tq::v1_scheduler::SchedulerRunnable* current_runnable() const;

    void clear_stop_request();

  private:
    class clear_stop_request_proxy_class;

    void push_stop_request();
    void process_async_callbacks();
    // Ends when `alive` (the mapping's flag, held by the thread's body) is cleared.
    void async_thread_proc(const bool& alive);
    void update_next_quantum();
    const char* current_thread_name() const;

    unsigned verbose_ = 0;
    std::list<scheduler_mapping_Timer*> timers_;
    std::list<scheduler_mapping_Thread*> threads_;
    std::list<scheduler_mapping_ThreadSignal*> signals_;
    std::unordered_map<sc_core::sc_object*, scheduler_mapping_sc_thread*> sc_thread_map_;
    std::unordered_map<sc_core::sc_object*, scheduler_mapping_sc_method*> sc_method_map_;

    std::list<tq::v1_scheduler::SchedulerCallback*> pendingCallbacks_;
    HostMutex callbacksMutex_;

    vov_simcontrol_if* controller_;
    async_request* stopRequestChannel_ = nullptr;
    clear_stop_request_proxy_class* clearStopRequestRunnable_ = nullptr;
    async_request* callbacksChannel_ = nullptr;
    sc_core::sc_process_handle asyncThread_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // cleared by the destructor

    std::atomic<std::thread::id> simulationThread_;
    std::atomic<bool> kernelRunning_{false};
    ksnapi::CAInterfaceRegistry registry_;
    bool taDisabled_ = false;
    bool timerLocalTime_ = false;
    uint64_t minSyncLatency_ = 0;
};

}  // namespace vov

// The scheduler as components see it: threads, thread signals, timers, waits, quanta,
// callbacks from other host threads and stop requests. Registered by the simulation's
// "scheduler" component as "tq.SchedulerInterfaceForComponents" revision 1.
//
// Time is counted in ticks: one tick is one unit of the kernel's time resolution,
// getSecondsPerTick() seconds long. Many operations come in pairs (ticks, and cycles of a
// frequency source or seconds); the base class implements each member of a pair through
// the other, so an implementation overrides at least one member of every pair.
#pragma once

#include <cstdint>

#include "host/InterfaceRegistry.h"

namespace tq {
namespace v1_scheduler {

class FrequencyObserver;

// Base of every object the scheduler knows by name.
class SchedulerObject {
  public:
    // The name lives as long as the object.
    virtual const char* getName() const = 0;
    virtual ~SchedulerObject() = default;
};

// Thread property ids of SchedulerRunnable::setThreadProperty / getThreadProperty.
enum ThreadProperty : uint32_t {
    TP_BREAK_QUANTUM = 0,         // size of the next quantum, in cycles of the thread's clock
    TP_DEFAULT_QUANTUM_SIZE = 1,  // in cycles of the thread's clock
    TP_LOCAL_TIME = 7,            // how far the thread's local time is ahead, in ticks
    // Set only: the quantum under way ends at the latest at the first cycle of the thread's
    // clock at or after this many ticks past the simulation time (at least the instruction
    // under way runs). For a device that arms an event from inside the quantum and wants it
    // met where it is due: ending the quantum at once would leave the thread a next quantum
    // no shorter than the minimum synchronisation latency.
    TP_QUANTUM_END = 8,
    TP_STACK_SIZE = 128,  // bytes wanted for the thread's stack
};

// The body of a scheduler thread, supplied by the component that owns the thread.
class SchedulerRunnable : public SchedulerObject {
  public:
    virtual void threadProc() = 0;
    virtual void breakQuantum(uint64_t cycles) = 0;
    // true: the runnable takes the request over and calls stopAcknowledge(this) itself
    // when it has stopped.
    virtual bool stopRequest() = 0;
    virtual void clearStopRequest() = 0;
    virtual bool setThreadProperty(uint32_t id, uint64_t value) = 0;
    // false: the id is not supported.
    virtual bool getThreadProperty(uint32_t id, uint64_t* value) = 0;
};

class FrequencySource : public SchedulerObject {
  public:
    virtual void addFrequencyObserver(FrequencyObserver* observer) = 0;
    virtual void removeFrequencyObserver(FrequencyObserver* observer) = 0;
    virtual double getFrequency() = 0;
    // -1.0 when the source knows its frequency to be invalid.
    virtual double getValidFrequency() { return getFrequency(); }
    // The chain of sources ending in this one.
    virtual const char* getClockPath() { return ""; }
    virtual void notifyFrequencyObservers() = 0;
};

class FrequencyObserver : public SchedulerObject {
  public:
    virtual void notifyFrequencyChanged(FrequencySource* source) = 0;
    // The source is going away: do not touch it again (not even to remove yourself).
    virtual void notifyFrequencySourceDestroyed(FrequencySource* source) = 0;
};

class SchedulerThread : public SchedulerObject {
  public:
    virtual void setFrequency(FrequencySource* source) = 0;
    // The thread runs from the next time the kernel schedules it; a second start does nothing.
    virtual void start() = 0;
    virtual SchedulerRunnable* getRunnable() { return nullptr; }
};

class ThreadSignal : public SchedulerObject {
  public:
    // Wakes the threads waiting on the signal now; a notification nobody waits for is lost.
    virtual void notify() = 0;
};

class Timer : public SchedulerObject {
  public:
    virtual void setFrequency(FrequencySource* source) = 0;
    virtual void cancel() = 0;
    // Expires `ticks` after the current time, replacing a running interval.
    virtual bool set(uint64_t ticks) = 0;
    virtual bool isSet() = 0;
    // Ticks until expiry; 0 when not armed.
    virtual uint64_t remaining() = 0;
};

class TimerCallback : public SchedulerObject {
  public:
    // The next interval in ticks; 0: the timer is not armed again.
    virtual uint64_t timerCallback() = 0;
};

// Code to run on the simulation thread, queued from any host thread.
class SchedulerCallback : public SchedulerObject {
  public:
    virtual void schedulerCallback() = 0;
};

class SchedulerInterfaceForComponents : public ksnapi::CAInterface {
  public:
    static constexpr const char* IFNAME() { return "tq.SchedulerInterfaceForComponents"; }
    static constexpr uint32_t IFREVISION() { return 1; }

    ~SchedulerInterfaceForComponents() override;

    virtual Timer* createTimer(const char* name, TimerCallback* callback) = 0;
    virtual ThreadSignal* createThreadSignal(const char* name) = 0;

    // Waits from a scheduler thread. A wait of 0 ticks yields for one delta cycle.
    virtual void wait(ThreadSignal* signal) = 0;
    virtual void wait(uint64_t cycles, FrequencySource* source);
    virtual void wait(uint64_t ticks);

    virtual void setGlobalQuantum(uint64_t cycles, FrequencySource* source);
    virtual void setGlobalQuantum(uint64_t ticks);
    virtual double getGlobalQuantumSeconds();
    // The thread argument is not used by the schedulers of this system.
    virtual uint64_t getGlobalQuantum(SchedulerThread* thread = nullptr);

    virtual void setMinSyncLatency(uint64_t cycles, FrequencySource* source);
    virtual void setMinSyncLatency(uint64_t ticks);
    virtual double getMinSyncLatencySeconds();
    virtual uint64_t getMinSyncLatency(SchedulerThread* thread = nullptr);

    virtual void reservedTicks(uint64_t cycles, FrequencySource* source);
    virtual void reservedTicks(uint64_t ticks);

    virtual double getNextSyncPointSeconds();
    virtual uint64_t getNextSyncPoint(SchedulerThread* thread = nullptr);
    // Fills the minimum synchronisation latency and the next sync point; returns the latter.
    virtual uint64_t getSyncTimes(uint64_t* latency, uint64_t* nextSyncPoint);
    virtual double getSyncTimesSeconds(double* latency, double* nextSyncPoint);

    // From any host thread: runs callback->schedulerCallback() once on the simulation thread.
    virtual void addCallback(SchedulerCallback* callback) = 0;
    // Removes every pending entry of the callback.
    virtual void removeCallback(SchedulerCallback* callback) = 0;

    virtual double getCurrentTimeSeconds();
    virtual uint64_t getCurrentTime(SchedulerThread* thread = nullptr);
    virtual double getSecondsPerTick();
    virtual void setTimeResolution(double seconds);

    // The scheduler thread the caller runs in, or null.
    virtual SchedulerThread* getCurrentThread() { return nullptr; }
    // A thread that runs runnable->threadProc() once started; null for a null runnable.
    virtual SchedulerThread* createThread(const char* name, SchedulerRunnable* runnable) = 0;

    // From any host thread: asks the simulation to stop at the next point it can.
    virtual void stopRequest() = 0;
    // On the simulation thread: the stop has been reached; returns when the simulation resumes.
    virtual void stopAcknowledge(SchedulerRunnable* runnable) = 0;

  private:
    FrequencySource* builtInFrequencySource();
    FrequencySource* builtInSource_ = nullptr;  // created on first use, owned
};

// Cycles of a frequency source in ticks of the given tick length: 0 when the source is null
// or not running; otherwise cycles / frequency / secondsPerTick rounded half up.
uint64_t cyclesOfSourceToTicks(uint64_t cycles, FrequencySource* source, double secondsPerTick);

}  // namespace v1_scheduler
}  // namespace tq

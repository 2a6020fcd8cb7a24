// The hand-over of work from other host threads to the simulation thread: the engine's queue
// of asynchronous events, and the engine's Orvi proxy that queues an Orvi message arriving on
// another thread whole (a copy) and delivers it on the simulation thread; the sender does not
// wait.
//
// The queue is bounded: a producer that finds it full waits for room (back-pressure on the
// network thread instead of unbounded memory); once the queue is closed (the simulation has
// ended) new events are dropped and the producer is told.
#pragma once

#include "debug/orvi/OrviInterface.h"
#include "debug/orvi/OrviMessageCopy.h"
#include "framework/tq/SchedulerInterface.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace vov {

class vov_simcontrol_if;

// One unit of work for the simulation thread.
class EngineAsyncEvent {
public:
    virtual ~EngineAsyncEvent() = default;
    virtual void run() = 0;
};

// An Orvi message with its receiver, copied when it was queued.
class OrviMessageAsyncEvent : public EngineAsyncEvent {
public:
    OrviMessageAsyncEvent(orvi::r0master::OrviInterface* receiver, const uint64_t* message)
        : receiver_(receiver), copy_(message) {}
    void run() override;
    const orvi::r0master::OrviMessageCopy& message() const { return copy_; }

private:
    orvi::r0master::OrviInterface* receiver_;
    orvi::r0master::OrviMessageCopy copy_;
};

class EngineAsyncEventQueue : public tq::v1_scheduler::SchedulerCallback {
public:
    static constexpr size_t kDefaultCapacity = 4096;

    // scheduler and controller may be null (nothing to wake).
    EngineAsyncEventQueue(tq::v1_scheduler::SchedulerInterfaceForComponents* scheduler,
                          vov_simcontrol_if* controller, size_t capacity = kDefaultCapacity);
    ~EngineAsyncEventQueue() override;
    EngineAsyncEventQueue(const EngineAsyncEventQueue&) = delete;
    EngineAsyncEventQueue& operator=(const EngineAsyncEventQueue&) = delete;

    // Any thread: appends the event, wakes the waiters, asks the scheduler for a callback and
    // wakes the controller's idle loop. False when the queue is closed (the event is dropped).
    bool queueOrviMessageEvent(std::unique_ptr<EngineAsyncEvent> event);
    // Simulation thread: runs the events queued so far, in order; answers how many ran.
    size_t processQueue();
    // Simulation thread: waits until an event is queued or the queue is closed.
    void waitForEvent();
    // Drops what is queued; later events are refused and waiting producers released.
    void close();
    size_t size() const;
    size_t capacity() const { return capacity_; }

    const char* getName() const override { return "vov::EngineAsyncEventQueue"; }
    void schedulerCallback() override { processQueue(); }

private:
    tq::v1_scheduler::SchedulerInterfaceForComponents* scheduler_;
    vov_simcontrol_if* controller_;
    size_t capacity_;
    mutable std::mutex mutex_;
    std::condition_variable requestCondition_;
    std::condition_variable roomCondition_;
    std::deque<std::unique_ptr<EngineAsyncEvent>> events_;
    bool closed_ = false;
};

// The engine's Orvi proxy: delivers at once on a simulation thread, queues from any other.
class OrviEngineProxy : public orvi::r0master::OrviProxyInterface {
public:
    OrviEngineProxy(EngineAsyncEventQueue& queue, std::function<bool()> onSimulationThread)
        : queue_(queue), onSimulationThread_(std::move(onSimulationThread)) {}

    void deliver(orvi::r0master::OrviInterface* receiver, uint64_t destInstId,
                 const uint64_t* message) override;
    orvi::r0master::OrviErrorCode processAsyncMessages(bool wait) override;

private:
    EngineAsyncEventQueue& queue_;
    std::function<bool()> onSimulationThread_;
};

// quoteCString without line splitting, for the engine's diagnostics.
std::string quoteText(const std::string& text);

}  // namespace vov

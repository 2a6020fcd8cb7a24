// The hand-over of work from other host threads to the simulation thread: the engine's queue
// of asynchronous events, and the Orvi message copied whole for it (the engine's proxy,
// runtime/engine/EngineRequestHandOver, queues one for each message arriving on another thread).
//
// The queue is bounded in count and in bytes. A producer that may wait (one that waits for its
// event to run anyway) waits for room; a network thread must not wait, so it offers its event
// and is told when there is no room. Once the queue is closed (the simulation has ended) new
// events are dropped and the producer is told. An event may be offered with a key (whoever it
// came from); the events of a key can be taken out unrun, from any thread, when their sender
// has gone.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "framework/tq/scheduler/SchedulerInterface.h"
#include "protocol/orvi/OrviInterface.h"
#include "protocol/orvi/OrviMessageCopy.h"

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
    // What the queued events may hold together; one event of any size still enters an empty
    // queue (the transport bounds a single message).
    static constexpr size_t kDefaultByteCapacity = size_t(64) << 20;
    // What an event that gives no size counts for.
    static constexpr size_t kEventOverhead = 64;

    // scheduler and controller may be null (nothing to wake).
    EngineAsyncEventQueue(tq::v1_scheduler::SchedulerInterfaceForComponents* scheduler,
                          vov_simcontrol_if* controller, size_t capacity = kDefaultCapacity,
                          size_t byteCapacity = kDefaultByteCapacity);
    ~EngineAsyncEventQueue() override;
    EngineAsyncEventQueue(const EngineAsyncEventQueue&) = delete;
    EngineAsyncEventQueue& operator=(const EngineAsyncEventQueue&) = delete;

    // Any thread: appends the event, wakes the waiters, asks the scheduler for a callback and
    // wakes the controller's idle loop. False when the queue is closed (the event is dropped).
    bool queueOrviMessageEvent(std::unique_ptr<EngineAsyncEvent> event,
                               size_t bytes = kEventOverhead);
    // Any thread, never waits: as queueOrviMessageEvent when there is room; otherwise (or when
    // closed) the event is handed back untouched and the result is false.
    bool offerEvent(std::unique_ptr<EngineAsyncEvent>& event, size_t bytes,
                    const void* key = nullptr);
    // Any thread: takes the queued events offered with this key (not null) out of the queue
    // and destroys them unrun, after the lock is released; their room is free at once. An
    // event the simulation thread has taken already runs as it would have. Answers how many
    // were taken out.
    size_t removeEvents(const void* key);
    // Any thread: ends the simulation thread's waitForEvent once (now, or the next time it
    // waits) without an event: something it may be waiting for arrived another way.
    void poke();
    // Simulation thread: runs the events queued so far, in order; answers how many ran.
    size_t processQueue();
    // Simulation thread: waits until an event is queued, the queue is closed or it was poked.
    void waitForEvent();
    // Drops what is queued; later events are refused and waiting producers released.
    void close();
    size_t size() const;
    size_t queuedBytes() const;
    size_t capacity() const { return capacity_; }
    size_t byteCapacity() const { return byteCapacity_; }

    const char* getName() const override { return "vov::EngineAsyncEventQueue"; }
    void schedulerCallback() override { processQueue(); }

  private:
    tq::v1_scheduler::SchedulerInterfaceForComponents* scheduler_;
    vov_simcontrol_if* controller_;
    bool hasRoomLocked(size_t bytes) const;
    void wakeConsumers();

    size_t capacity_;
    size_t byteCapacity_;
    mutable std::mutex mutex_;
    std::condition_variable requestCondition_;
    std::condition_variable roomCondition_;
    struct Entry {
        std::unique_ptr<EngineAsyncEvent> event;
        size_t bytes;
        const void* key;
    };
    std::deque<Entry> events_;
    size_t bytes_ = 0;
    bool closed_ = false;
    bool poked_ = false;
};

// quoteCString without line splitting, for the engine's diagnostics.
std::string quoteText(const std::string& text);

}  // namespace vov

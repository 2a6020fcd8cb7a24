// The hand-over of debugger work to the simulation thread. Every object of the platform belongs
// to the simulation thread; debuggers call from others (the Orvi TCP worker, the remote SKIV
// receiver, plug-in threads). Their work travels through one queue of asynchronous events that
// the simulation thread drains from the scheduler callback while time runs, from the
// controller's debuggable notification while it is parked in the idle loop, and from
// processAsyncMessages while code on the simulation thread waits for an Orvi answer.
//
// The queue itself is vov::EngineAsyncEventQueue (bounded, closed at the end); each queued
// tq::AsyncEvent sits in it behind a small adaptor, so that the queue calls exactly one of
// run or cancel for it.
//
// Locks: the request mutex (re-entrant) guards the debuggable flag and the mark that the
// simulation thread is busy with queued work or idle handling; it is held while a runnable runs
// directly on a debugger's thread, or a request that only reads is served there, so such a call
// never overlaps a drain or another direct call.
// It is never held while a queued event runs, nor while a producer waits, nor around a push (a
// bounded push may wait for room). Each TQAsyncEvent has its own lock; the two never nest.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "debug/orvi/transport/OrviRequestSource.h"
#include "framework/skiv/Runnable.h"
#include "framework/tq/scheduler/SchedulerInterface.h"
#include "host/SKIVTypes.h"
#include "protocol/orvi/OrviInterface.h"
#include "runtime/OrviMessageHandOver.h"

namespace vov {
class vov_simcontrol_if;
}

namespace tq {

// Everything in the engine's request queue. The queue calls exactly one of run or cancel;
// afterwards it no longer refers to the event (the event looks after its own lifetime).
class AsyncEvent {
  public:
    virtual ~AsyncEvent() = default;
    virtual bool run() = 0;
    virtual void cancel() = 0;
};

}  // namespace tq

// An event a producer may wait for: pending, then done (run), cancelled, or abandoned (its
// waiter gave up). Heap-allocated. A synchronous event has two owners, its waiter and the one
// call of run or cancel, and the last of them to finish with it destroys it: the waiter is woken
// after the event's lock is released, so it never wakes only to wait for that lock, and the
// waking call may still touch the event when the waiter has gone. An event nobody waits for
// destroys itself in run or cancel.
class TQAsyncEvent : public tq::AsyncEvent {
  public:
    enum State : uint32_t { kPending = 0, kDone = 1, kCancelled = 2, kAbandoned = 3 };
    enum class Outcome { kDone, kCancelled, kAbandoned, kNotWaitable };

    explicit TQAsyncEvent(bool synchronous);
    ~TQAsyncEvent() override;
    TQAsyncEvent(const TQAsyncEvent&) = delete;
    TQAsyncEvent& operator=(const TQAsyncEvent&) = delete;

    bool run() override;
    void cancel() override;
    // Milliseconds: positive waits at most that long, 0 without limit, negative not at all.
    // True when the waiter gave up (the event stays queued, marked abandoned); false otherwise,
    // and then a synchronous event has been destroyed. False at once for a non-synchronous one.
    virtual bool wait(int32_t timeoutMs);
    // As wait, telling a run event from a cancelled one (the event is gone afterwards).
    Outcome waitForOutcome(int32_t timeoutMs);

    bool isSynchronous() const { return synchronous; }

  protected:
    virtual bool payload() = 0;

  private:
    // Marks the end of the pending state (under the lock) and wakes the waiter (after it).
    void finish(std::unique_lock<std::mutex>& guard, State final);
    // Gives up one owner's share; the last one destroys the event.
    void release();

    const bool synchronous;
    State state = kPending;
    std::mutex lock;
    std::condition_variable ended;
    std::atomic<int> owners{2};
};

// A debug call handed over by a component's debug interface; the runnable lives in the
// waiting caller's frame and is not owned.
class TQRunnableSKIVEvent : public TQAsyncEvent {
  public:
    explicit TQRunnableSKIVEvent(tq::Runnable& runnable) : TQAsyncEvent(true), runnable(runnable) {}

  protected:
    bool payload() override;

  private:
    tq::Runnable& runnable;
};

namespace vov {

// What the hand-over needs of the engine.
class EngineRequestHandOverHost {
  public:
    // The engine's name (the scheduler callback's name); stable for the engine's life.
    virtual const char* handOverName() const = 0;
    // m_ended, m_stopping: read from any thread.
    virtual bool handOverEnded() const = 0;
    virtual bool handOverStopping() const = 0;
    // The debugger-requested reset of every exported subsystem
    // (EngineOrviInstance::resetSubsystems).
    virtual void handOverResetSubsystems() = 0;
    // The idle operation of every exported subsystem, in registration order, until stopping.
    virtual void handOverIdleSubsystems() = 0;

  protected:
    ~EngineRequestHandOverHost() = default;
};

// A debugger reset (the "skivExec" reset behaviour); nobody waits for it.
class ResetSKIVEvent : public TQAsyncEvent {
  public:
    explicit ResetSKIVEvent(EngineRequestHandOverHost& engine)
        : TQAsyncEvent(false), engine(engine) {}

  protected:
    bool payload() override;

  private:
    EngineRequestHandOverHost& engine;
};

// An Orvi message copied for the simulation thread. Running it delivers the copy; cancelling
// a request answers it with an error through the response sink, so the sender never waits
// for an answer that cannot come. Notifications and responses are dropped. A message of a
// server connection holds a share of that connection's room in the queue until it has run; when
// the connection closes, its messages still queued are taken out of the queue and dropped unrun
// and unanswered (one the simulation thread has taken already runs; its answer has nobody to
// go to).
class OrviMessageQueuedEvent : public tq::AsyncEvent {
  public:
    static constexpr orvi::r0master::OrviErrorCode kCancelledCode =
        orvi::r0master::E_operation_interrupted;
    static constexpr const char* kCancelledMessage =
        "Request cancelled: the simulation no longer serves debugger requests.";
    static constexpr const char* kQueueFullMessage =
        "Request refused: too many debugger requests are waiting for the simulation.";
    static constexpr const char* kConnectionShareFullMessage =
        "Request refused: too many debugger requests of this connection are waiting for the "
        "simulation.";

    OrviMessageQueuedEvent(orvi::r0master::OrviInterface* receiver, const uint64_t* message,
                           orvi::r0master::OrviInterface* responseSink,
                           std::shared_ptr<orvi::impl::OrviRequestSource> source = nullptr,
                           size_t share = 0)
        : message(receiver, message),
          responseSink(responseSink),
          source(std::move(source)),
          share(share) {}
    ~OrviMessageQueuedEvent() override;
    bool run() override;
    void cancel() override;

  private:
    // Whether the message's connection has closed (its message is then dropped).
    bool sourceClosed();

    OrviMessageAsyncEvent message;
    orvi::r0master::OrviInterface* responseSink;
    std::shared_ptr<orvi::impl::OrviRequestSource> source;
    size_t share;
};

class EngineRequestHandOver : public orvi::r0master::OrviProxyInterface {
  public:
    static constexpr const char* kDisableProxyingVariable = "QN_VOV_DISABLE_SKIV_PROXYING";
    static constexpr const char* kQueueFullMessage = OrviMessageQueuedEvent::kQueueFullMessage;

    // The engine's scheduler callback: drains the queue on the simulation thread.
    class SchedulerCallback : public tq::v1_scheduler::SchedulerCallback {
      public:
        explicit SchedulerCallback(EngineRequestHandOver& owner) : owner(owner) {}
        const char* getName() const override;
        void schedulerCallback() override;

      private:
        EngineRequestHandOver& owner;
    };

    // Reads QN_VOV_DISABLE_SKIV_PROXYING. The scheduler and the controller are not owned and
    // must outlive this object; either may be null (nothing to wake, time never runs).
    EngineRequestHandOver(EngineRequestHandOverHost& host,
                          tq::v1_scheduler::SchedulerInterfaceForComponents* scheduler,
                          vov_simcontrol_if* controller,
                          size_t queueCapacity = EngineAsyncEventQueue::kDefaultCapacity,
                          size_t queueByteCapacity = EngineAsyncEventQueue::kDefaultByteCapacity);
    // Cancels whatever is still queued, releasing every waiting producer.
    ~EngineRequestHandOver() override;
    EngineRequestHandOver(const EngineRequestHandOver&) = delete;
    EngineRequestHandOver& operator=(const EngineRequestHandOver&) = delete;

    // The OS thread id (gettid) of the calling thread.
    static uint32_t currentThreadId();
    // m_proxyingEnabled for a value of the variable (null: unset).
    static bool proxyingEnabledFor(const char* value);

    void addSimulationThread(uint32_t threadId);
    bool isSimulationThread() const;
    std::vector<uint32_t> simulationThreadIds() const;
    bool proxyingEnabled() const { return m_proxyingEnabled; }

    // Debugging started / debugger reset under way (under the request mutex).
    void setDebuggable(bool debuggable);
    bool isDebuggable() const;
    // The response sink of cancelled Orvi requests (the global instance's message interface).
    void setOrviResponseSink(orvi::r0master::OrviInterface* sink) { m_orviResponseSink = sink; }
    tq::v1_scheduler::SchedulerCallback* schedulerCallbackObject() { return &m_schedulerCallback; }

    // --- Producers (any thread) ---
    // "skivExec" getProxyingOK: whether a debug call on this thread must be handed over.
    bool getProxyingOK();
    // "skivExec" runRunnable: runs it on the simulation thread (or directly where that is
    // safe) and returns when it has run: SKIV_STATUS_OK, or SKIV_STATUS_TargetBusy when it was
    // refused or cancelled unrun.
    ksnapi::SKIVReturn_t skivExecPortRunRunnable(tq::Runnable& runnable);
    // OrviProxyInterface: at once on a simulation thread. From any other thread an answer is
    // delivered at once too (its receiver takes it on any thread); a request that only reads
    // (instance_ping, memory_read) is served at once, under the request mutex, when the
    // simulation is parked and nothing is queued (as a direct debug call); any other request or
    // notification is copied and queued; it is refused instead (a request answered with an
    // error, a notification dropped) from the start of the end of the simulation on, and when
    // the queue has no room. Never waits.
    void deliver(orvi::r0master::OrviInterface* receiver, uint64_t destInstId,
                 const uint64_t* message) override;
    // On a simulation thread (or while a request is served in place) deliver hands over at once.
    bool deliversInPlace() const override;
    // Appends an event, then wakes waiters, the scheduler and the controller. Takes ownership
    // in the queue's sense (run or cancel is called exactly once).
    void queueAsyncEvent(tq::AsyncEvent* event);
    // The queueing part of the "skivExec" reset behaviour: SKIV_STATUS_TargetBusy with
    // proxying off while debuggable, else a ResetSKIVEvent for the next drain (nobody is woken).
    ksnapi::SKIVReturn_t queueDebuggerReset();

    // --- Consumer (simulation thread) ---
    void processDebug(bool reject);
    void schedulerCallback();
    // vov_simcallback_if parts of the engine.
    void notifyDebuggable();
    void notifyIdle();
    // For notify_running, before the model runs again: waits until no debugger call that
    // started while the simulation was parked is still running on its caller's thread (later
    // ones see the simulation running and are queued).
    void awaitDirectCalls();
    // OrviProxyInterface: serves the queue while simulation-thread code waits for a message.
    orvi::r0master::OrviErrorCode processAsyncMessages(bool waitForMessage) override;

    size_t queuedCount() const { return m_requestQueue.size(); }
    size_t queuedBytes() const { return m_requestQueue.queuedBytes(); }

  private:
    class QueuedEvent;
    friend class QueuedEvent;
    // Told by a server connection that has closed: takes its messages out of the queue.
    class SourceHolder;
    // Marks the simulation thread busy with queued work (or idle handling) for its scope.
    class SimulationThreadBusy;

    void push(tq::AsyncEvent* event, bool wake);
    // A request that only reads, served on the delivering thread while the simulation is
    // parked; false when it must be queued.
    bool serveInPlace(orvi::r0master::OrviInterface* receiver, const uint64_t* message);
    void refuse(const uint64_t* message, const char* text);
    static constexpr unsigned kRequestKind = 0xE0;
    static constexpr unsigned kResponseKind = 0xE2;
    bool rejectingNow() const;

    EngineRequestHandOverHost& m_host;
    tq::v1_scheduler::SchedulerInterfaceForComponents* m_scheduler;
    vov_simcontrol_if* m_simController;
    const bool m_proxyingEnabled;

    mutable std::mutex m_threadIdsMutex;
    std::vector<uint32_t> m_simulationThreadIds;

    mutable std::recursive_mutex m_requestMutex;
    // Written under the request mutex; read without it where only its value is asked.
    std::atomic<bool> m_debuggable{false};
    // Depth of drains and idle handling in progress on the simulation thread.
    unsigned m_simulationThreadBusy = 0;
    // Simulation thread only: the innermost drain rejects.
    bool m_rejecting = false;

    EngineAsyncEventQueue m_requestQueue;
    // Refers to m_requestQueue until the destructor detaches it.
    std::shared_ptr<SourceHolder> m_sourceHolder;
    SchedulerCallback m_schedulerCallback;
    orvi::r0master::OrviInterface* m_orviResponseSink = nullptr;
};

}  // namespace vov

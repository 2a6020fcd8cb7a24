#include "runtime/engine/EngineRequestHandOver.h"

#include <cxxabi.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <typeinfo>

#include "protocol/orvi/OrviMessage.h"
#include "protocol/orvi/OrviRequestContext.h"
#include "runtime/SimulationControl.h"
#include "runtime/engine/EngineTraces.h"

// --- TQAsyncEvent ---

TQAsyncEvent::TQAsyncEvent(bool synchronous) : synchronous(synchronous) {}

TQAsyncEvent::~TQAsyncEvent() = default;

bool TQAsyncEvent::run() {
    if (!synchronous) {
        const bool result = state == kPending ? payload() : false;
        state = kDone;
        delete this;
        return result;
    }
    std::unique_lock<std::mutex> guard(lock);
    if (state == kAbandoned) {
        guard.unlock();
        release();
        return false;
    }
    bool result = false;
    try {
        result = payload();
    } catch (...) {
        // The waiter must not wait for ever: it learns that the work was not done.
        finish(guard, kCancelled);
        throw;
    }
    finish(guard, kDone);
    return result;
}

void TQAsyncEvent::cancel() {
    if (!synchronous) {
        delete this;
        return;
    }
    std::unique_lock<std::mutex> guard(lock);
    if (state == kAbandoned) {
        guard.unlock();
        release();
        return;
    }
    finish(guard, kCancelled);
}

void TQAsyncEvent::finish(std::unique_lock<std::mutex>& guard, State final) {
    state = final;
    guard.unlock();
    // This call's share keeps the event alive while it wakes a waiter that may already be
    // gone with its own share.
    ended.notify_one();
    release();
}

void TQAsyncEvent::release() {
    if (owners.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

bool TQAsyncEvent::wait(int32_t timeoutMs) {
    return waitForOutcome(timeoutMs) == Outcome::kAbandoned;
}

TQAsyncEvent::Outcome TQAsyncEvent::waitForOutcome(int32_t timeoutMs) {
    if (!synchronous) return Outcome::kNotWaitable;
    std::unique_lock<std::mutex> guard(lock);
    auto over = [this] { return state != kPending; };
    if (timeoutMs > 0)
        ended.wait_for(guard, std::chrono::milliseconds(timeoutMs), over);
    else if (timeoutMs == 0)
        ended.wait(guard, over);
    Outcome outcome;
    if (state == kPending) {
        state = kAbandoned;
        outcome = Outcome::kAbandoned;
    } else {
        outcome = state == kDone ? Outcome::kDone : Outcome::kCancelled;
    }
    guard.unlock();
    release();
    return outcome;
}

bool TQRunnableSKIVEvent::payload() {
    runnable.run();
    return false;
}

namespace vov {

namespace {

std::string dynamicTypeName(const tq::Runnable& runnable) {
    const char* raw = typeid(runnable).name();
    int status = 0;
    char* demangled = abi::__cxa_demangle(raw, nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : raw;
    std::free(demangled);
    return name;
}

}  // namespace

bool ResetSKIVEvent::payload() {
    engine.handOverResetSubsystems();
    return false;
}

// --- OrviMessageQueuedEvent ---

OrviMessageQueuedEvent::~OrviMessageQueuedEvent() {
    if (source) source->giveBack(share);
}

bool OrviMessageQueuedEvent::sourceClosed() {
    if (!source || !source->isClosed()) return false;
    if (source->firstDrop())
        ENGINE_TRACE("dropping the queued requests of a closed debugger connection");
    return true;
}

bool OrviMessageQueuedEvent::run() {
    if (sourceClosed()) {
        delete this;
        return false;
    }
    try {
        message.run();
    } catch (const std::exception&) {
        // A malformed message has no answer; it must not take the drain down with it.
    }
    delete this;
    return false;
}

void OrviMessageQueuedEvent::cancel() {
    const orvi::r0master::OrviMessageCopy& copy = message.message();
    if (!sourceClosed() && responseSink && !copy.empty() &&
        orvi::r0master::getMessageKind(copy.data()) == 0xE0) {
        try {
            orvi::r0master::OrviRequestContext context(copy.data(), copy.data() + copy.size());
            const std::vector<uint64_t> words = context.setError(kCancelledCode, kCancelledMessage);
            responseSink->orviHandleMessage(words.data());
        } catch (const std::exception&) {
            // Unreadable request: there is nobody to answer.
        }
    }
    delete this;
}

// --- The queue's adaptor ---

// Owns nothing: the event looks after itself once run or cancel was called. Destroyed
// without having been dispatched (the queue was closed), it cancels.
class EngineRequestHandOver::QueuedEvent : public EngineAsyncEvent {
  public:
    QueuedEvent(EngineRequestHandOver& owner, tq::AsyncEvent* event) : owner(owner), event(event) {}
    ~QueuedEvent() override {
        if (event) event->cancel();
    }
    // The event, no longer this adaptor's to run or cancel.
    tq::AsyncEvent* release() {
        tq::AsyncEvent* e = event;
        event = nullptr;
        return e;
    }
    void run() override {
        tq::AsyncEvent* e = event;
        event = nullptr;
        if (owner.rejectingNow())
            e->cancel();
        else
            e->run();
    }

  private:
    EngineRequestHandOver& owner;
    tq::AsyncEvent* event;
};

class EngineRequestHandOver::SourceHolder final : public orvi::impl::OrviRequestSource::Holder {
  public:
    explicit SourceHolder(EngineAsyncEventQueue& queue) : queue(&queue) {}
    // The closing thread (a network thread): the closed connection's messages leave the queue
    // now, not at the next drain, which may be a long time coming while the model runs.
    void sourceClosed(const orvi::impl::OrviRequestSource& source) override {
        std::lock_guard<std::mutex> guard(mutex);
        if (queue) queue->removeEvents(&source);
    }
    // The hand-over is going: waits for a removal under way, later closures are not told.
    void detach() {
        std::lock_guard<std::mutex> guard(mutex);
        queue = nullptr;
    }

  private:
    std::mutex mutex;
    EngineAsyncEventQueue* queue;
};

class EngineRequestHandOver::SimulationThreadBusy {
  public:
    explicit SimulationThreadBusy(EngineRequestHandOver& owner) : owner(owner) {
        std::lock_guard<std::recursive_mutex> guard(owner.m_requestMutex);
        ++owner.m_simulationThreadBusy;
    }
    ~SimulationThreadBusy() {
        std::lock_guard<std::recursive_mutex> guard(owner.m_requestMutex);
        --owner.m_simulationThreadBusy;
    }

  private:
    EngineRequestHandOver& owner;
};

// --- EngineRequestHandOver ---

namespace {

// Depth of requests a debugger's thread is serving in the simulation thread's stead (under the
// request mutex): what they deliver in turn runs at once, as it would on the simulation thread.
thread_local unsigned t_servingInPlace = 0;

// Requests that read the model and do nothing else: no outgoing call waiting for an answer, no
// change of the run state. While the simulation is parked they are served on the thread that
// delivers them (as a direct debug call is), which spares two thread switches per request.
bool readsOnly(const uint64_t* message) {
    try {
        const uint64_t length = orvi::r0master::getMessageLength(message);
        orvi::r0master::OrviParsedRequest request(message, message + length);
        if (request.isNotification()) return false;
        const std::string& method = request.getMethod();
        return method == "instance_ping" || method == "memory_read";
    } catch (const std::exception&) {
        // Malformed: the simulation thread's handling answers it as it always has.
        return false;
    }
}

}  // namespace

const char* EngineRequestHandOver::SchedulerCallback::getName() const {
    return owner.m_host.handOverName();
}

void EngineRequestHandOver::SchedulerCallback::schedulerCallback() { owner.schedulerCallback(); }

bool EngineRequestHandOver::proxyingEnabledFor(const char* value) {
    return !value || std::strcmp(value, "1") != 0;
}

uint32_t EngineRequestHandOver::currentThreadId() {
    // Asked on every debugger call: the system call is made once per thread.
    static thread_local const uint32_t id = static_cast<uint32_t>(::gettid());
    return id;
}

EngineRequestHandOver::EngineRequestHandOver(
    EngineRequestHandOverHost& host, tq::v1_scheduler::SchedulerInterfaceForComponents* scheduler,
    vov_simcontrol_if* controller, size_t queueCapacity, size_t queueByteCapacity)
    : m_host(host),
      m_scheduler(scheduler),
      m_simController(controller),
      m_proxyingEnabled(proxyingEnabledFor(std::getenv(kDisableProxyingVariable))),
      // The queue wakes nobody itself: push adds this object's callback and wakes the controller.
      m_requestQueue(nullptr, nullptr, queueCapacity, queueByteCapacity),
      m_sourceHolder(std::make_shared<SourceHolder>(m_requestQueue)),
      m_schedulerCallback(*this) {}

EngineRequestHandOver::~EngineRequestHandOver() {
    m_sourceHolder->detach();
    if (m_scheduler) m_scheduler->removeCallback(&m_schedulerCallback);
    m_requestQueue.close();
}

void EngineRequestHandOver::addSimulationThread(uint32_t threadId) {
    std::lock_guard<std::mutex> guard(m_threadIdsMutex);
    m_simulationThreadIds.push_back(threadId);
}

bool EngineRequestHandOver::isSimulationThread() const {
    const uint32_t self = currentThreadId();
    std::lock_guard<std::mutex> guard(m_threadIdsMutex);
    return std::find(m_simulationThreadIds.begin(), m_simulationThreadIds.end(), self) !=
           m_simulationThreadIds.end();
}

std::vector<uint32_t> EngineRequestHandOver::simulationThreadIds() const {
    std::lock_guard<std::mutex> guard(m_threadIdsMutex);
    return m_simulationThreadIds;
}

void EngineRequestHandOver::setDebuggable(bool debuggable) {
    std::lock_guard<std::recursive_mutex> guard(m_requestMutex);
    m_debuggable = debuggable;
}

bool EngineRequestHandOver::isDebuggable() const { return m_debuggable.load(); }

bool EngineRequestHandOver::getProxyingOK() {
    // Without the request mutex: components ask this under locks of their own, and a request
    // served in place holds the request mutex while it calls a component. The answer is only
    // a snapshot either way (the caller acts on it after asking).
    if (t_servingInPlace != 0) return false;
    if (m_proxyingEnabled || !m_debuggable || m_host.handOverEnded() || m_host.handOverStopping())
        return !isSimulationThread();
    return false;
}

ksnapi::SKIVReturn_t EngineRequestHandOver::skivExecPortRunRunnable(tq::Runnable& runnable) {
    if (!m_proxyingEnabled) {
        ENGINE_TRACE("skivExecPortRunRunnable(%s)", dynamicTypeName(runnable).c_str());
        if (m_simController && m_simController->status()) return ksnapi::SKIV_STATUS_TargetBusy;
    }
    if (m_host.handOverEnded() || m_host.handOverStopping()) return ksnapi::SKIV_STATUS_TargetBusy;
    // The simulation thread owns the model: queueing would wait for itself.
    if (isSimulationThread()) {
        runnable.run();
        return ksnapi::SKIV_STATUS_OK;
    }
    TQRunnableSKIVEvent* event = nullptr;
    {
        std::lock_guard<std::recursive_mutex> guard(m_requestMutex);
        const bool ending = m_host.handOverEnded() || m_host.handOverStopping();
        if (!m_proxyingEnabled && (!m_debuggable || ending)) return ksnapi::SKIV_STATUS_TargetBusy;
        // Parked in the idle loop and not busy with queued work: the simulation thread touches
        // no model state, and holding the lock keeps it from starting to.
        if (m_debuggable && m_simulationThreadBusy == 0 &&
            !(m_simController && m_simController->status())) {
            runnable.run();
            return ksnapi::SKIV_STATUS_OK;
        }
        event = new TQRunnableSKIVEvent(runnable);
    }
    push(event, true);
    // A cancelled runnable has not run: its result would be whatever it held before.
    return event->waitForOutcome(0) == TQAsyncEvent::Outcome::kDone
               ? ksnapi::SKIV_STATUS_OK
               : ksnapi::SKIV_STATUS_TargetBusy;
}

bool EngineRequestHandOver::serveInPlace(orvi::r0master::OrviInterface* receiver,
                                         const uint64_t* message) {
    if (!readsOnly(message)) return false;
    // A network thread never waits: with the lock taken by a direct call elsewhere (or the
    // simulation thread marking itself busy) the request is queued as before.
    std::unique_lock<std::recursive_mutex> guard(m_requestMutex, std::try_to_lock);
    if (!guard.owns_lock()) return false;
    // As for a direct debug call: parked in the idle loop and not busy with queued work, so the
    // simulation thread touches no model state, and holding the lock keeps it from starting
    // to. Work queued before this request is served first (in order) by the simulation thread.
    if (!m_debuggable || m_simulationThreadBusy != 0 ||
        (m_simController && m_simController->status()) || m_requestQueue.size() != 0)
        return false;
    struct Depth {
        Depth() { ++t_servingInPlace; }
        ~Depth() { --t_servingInPlace; }
    } depth;
    try {
        receiver->orviHandleMessage(message);
    } catch (const std::exception&) {
        // As on the simulation thread: a malformed message has no answer.
    }
    return true;
}

bool EngineRequestHandOver::deliversInPlace() const {
    return t_servingInPlace != 0 || isSimulationThread();
}

void EngineRequestHandOver::deliver(orvi::r0master::OrviInterface* receiver, uint64_t,
                                    const uint64_t* message) {
    if (deliversInPlace()) {
        receiver->orviHandleMessage(message);
        return;
    }
    const unsigned kind = orvi::r0master::getMessageKind(message);
    if (kind == kResponseKind) {
        // An answer is no work for the model: its receiver (a waiting caller's pending set, or
        // a connection) takes it on any thread. Handed over here it can never be lost to a
        // queue that rejects or has closed; a simulation thread waiting for it is woken.
        receiver->orviHandleMessage(message);
        m_requestQueue.poke();
        return;
    }
    // From the start of the end on, nothing more runs for a debugger: refused at once, on no
    // account run here.
    if (m_host.handOverEnded() || m_host.handOverStopping()) {
        refuse(message, OrviMessageQueuedEvent::kCancelledMessage);
        return;
    }
    if (kind == kRequestKind && serveInPlace(receiver, message)) return;
    const size_t bytes =
        orvi::r0master::getMessageLength(message) * 8 + EngineAsyncEventQueue::kEventOverhead;
    // A server connection's requests take no more than its share of the queue: its reader
    // holds the rest back until the share has room, so one that floods waits, not its
    // neighbours (a producer that does not wait for room is refused).
    std::shared_ptr<orvi::impl::OrviRequestSource> source =
        orvi::impl::OrviRequestSource::current();
    if (source && !source->take(bytes, m_sourceHolder)) {
        if (!source->isClosed())
            refuse(message, OrviMessageQueuedEvent::kConnectionShareFullMessage);
        return;
    }
    QueuedEvent* adaptor =
        new QueuedEvent(*this, new OrviMessageQueuedEvent(receiver, message, m_orviResponseSink,
                                                          source, source ? bytes : 0));
    std::unique_ptr<EngineAsyncEvent> event(adaptor);
    // The sender may be a network thread: it never waits for room.
    if (!m_requestQueue.offerEvent(event, bytes, source.get())) {
        // Handed back unrun: answered as refused (too much is waiting, or the queue closed).
        delete adaptor->release();
        refuse(message, kQueueFullMessage);
        return;
    }
    // Closed on another thread between the share and the queueing: its removal may have come
    // before this message was queued.
    if (source && source->isClosed()) {
        m_requestQueue.removeEvents(source.get());
        return;
    }
    if (m_scheduler) m_scheduler->addCallback(&m_schedulerCallback);
    if (m_simController) m_simController->wake();
}

void EngineRequestHandOver::refuse(const uint64_t* message, const char* text) {
    if (orvi::r0master::getMessageKind(message) != kRequestKind || !m_orviResponseSink) return;
    try {
        orvi::r0master::OrviRequestContext context(message);
        const std::vector<uint64_t> words =
            context.setError(OrviMessageQueuedEvent::kCancelledCode, text);
        m_orviResponseSink->orviHandleMessage(words.data());
    } catch (const std::exception&) {
        // Unreadable request: there is nobody to answer.
    }
}

void EngineRequestHandOver::queueAsyncEvent(tq::AsyncEvent* event) {
    if (event) push(event, true);
}

ksnapi::SKIVReturn_t EngineRequestHandOver::queueDebuggerReset() {
    {
        std::lock_guard<std::recursive_mutex> guard(m_requestMutex);
        if (!m_proxyingEnabled && m_debuggable) return ksnapi::SKIV_STATUS_TargetBusy;
    }
    push(new ResetSKIVEvent(m_host), false);
    return ksnapi::SKIV_STATUS_OK;
}

void EngineRequestHandOver::push(tq::AsyncEvent* event, bool wake) {
    // A producer here waits for its event anyway (or queues a reset): it may wait for room.
    // A closed queue destroys the adaptor, which cancels the event.
    if (!m_requestQueue.queueOrviMessageEvent(
            std::unique_ptr<EngineAsyncEvent>(new QueuedEvent(*this, event))))
        return;
    if (!wake) return;
    if (m_scheduler) m_scheduler->addCallback(&m_schedulerCallback);
    if (m_simController) m_simController->wake();
}

bool EngineRequestHandOver::rejectingNow() const {
    return m_rejecting || m_host.handOverEnded() || m_host.handOverStopping();
}

void EngineRequestHandOver::processDebug(bool reject) {
    if (!m_proxyingEnabled) ENGINE_TRACE("processDebug(reject=%s)", reject ? "true" : "false");
    SimulationThreadBusy busy(*this);
    struct Restore {
        bool& flag;
        bool saved;
        ~Restore() { flag = saved; }
    } restore{m_rejecting, m_rejecting};
    m_rejecting = reject;
    // Events queued while one runs are handled in this same drain, in arrival order.
    m_requestQueue.processQueue();
}

void EngineRequestHandOver::schedulerCallback() {
    ENGINE_TRACE("schedulerCallback()");
    processDebug(false);
}

void EngineRequestHandOver::notifyDebuggable() { processDebug(false); }

void EngineRequestHandOver::awaitDirectCalls() {
    std::lock_guard<std::recursive_mutex> guard(m_requestMutex);
}

void EngineRequestHandOver::notifyIdle() {
    // Idle handling touches the model: no direct debugger call may run meanwhile.
    SimulationThreadBusy busy(*this);
    m_host.handOverIdleSubsystems();
}

orvi::r0master::OrviErrorCode EngineRequestHandOver::processAsyncMessages(bool waitForMessage) {
    if (!isSimulationThread())
        return orvi::r0master::E_current_thread_does_not_have_a_message_queue;
    if (waitForMessage) m_requestQueue.waitForEvent();
    processDebug(false);
    return orvi::r0master::E_ok;
}

}  // namespace vov

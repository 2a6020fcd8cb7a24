#include "runtime/OrviMessageHandOver.h"

#include "runtime/SimulationControl.h"
#include "runtime/host/StringUtils.h"

namespace vov {

void OrviMessageAsyncEvent::run() {
    if (receiver_ && !copy_.empty()) receiver_->orviHandleMessage(copy_.data());
}

EngineAsyncEventQueue::EngineAsyncEventQueue(tq::v1_scheduler::SchedulerInterfaceForComponents* scheduler,
                                             vov_simcontrol_if* controller, size_t capacity)
    : scheduler_(scheduler), controller_(controller), capacity_(capacity ? capacity : 1) {}

EngineAsyncEventQueue::~EngineAsyncEventQueue() {
    close();
    if (scheduler_) scheduler_->removeCallback(this);
}

bool EngineAsyncEventQueue::queueOrviMessageEvent(std::unique_ptr<EngineAsyncEvent> event) {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        roomCondition_.wait(lock, [this] { return closed_ || events_.size() < capacity_; });
        if (closed_) return false;
        events_.push_back(std::move(event));
    }
    // Wake-ups after the lock is released.
    requestCondition_.notify_all();
    if (scheduler_) scheduler_->addCallback(this);
    if (controller_) controller_->wake();
    return true;
}

size_t EngineAsyncEventQueue::processQueue() {
    size_t ran = 0;
    for (;;) {
        std::unique_ptr<EngineAsyncEvent> event;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            if (events_.empty()) break;
            event = std::move(events_.front());
            events_.pop_front();
        }
        roomCondition_.notify_one();
        // Run without the lock: the event may queue further events.
        event->run();
        ++ran;
    }
    return ran;
}

void EngineAsyncEventQueue::waitForEvent() {
    std::unique_lock<std::mutex> lock(mutex_);
    requestCondition_.wait(lock, [this] { return closed_ || !events_.empty(); });
}

void EngineAsyncEventQueue::close() {
    std::deque<std::unique_ptr<EngineAsyncEvent>> dropped;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        closed_ = true;
        dropped.swap(events_);
    }
    roomCondition_.notify_all();
    requestCondition_.notify_all();
}

size_t EngineAsyncEventQueue::size() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return events_.size();
}

void OrviEngineProxy::deliver(orvi::r0master::OrviInterface* receiver, uint64_t, const uint64_t* message) {
    if (onSimulationThread_ && onSimulationThread_()) {
        receiver->orviHandleMessage(message);
        return;
    }
    queue_.queueOrviMessageEvent(std::unique_ptr<EngineAsyncEvent>(new OrviMessageAsyncEvent(receiver, message)));
}

orvi::r0master::OrviErrorCode OrviEngineProxy::processAsyncMessages(bool wait) {
    if (!onSimulationThread_ || !onSimulationThread_())
        return orvi::r0master::E_current_thread_does_not_have_a_message_queue;
    if (wait) queue_.waitForEvent();
    queue_.processQueue();
    return orvi::r0master::E_ok;
}

std::string quoteText(const std::string& text) { return quoteCString(text, false); }

}  // namespace vov

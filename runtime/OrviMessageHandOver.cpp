#include "runtime/OrviMessageHandOver.h"

#include <algorithm>
#include <vector>

#include "host/StringUtils.h"
#include "runtime/SimulationControl.h"

namespace vov {

void OrviMessageAsyncEvent::run() {
    if (receiver_ && !copy_.empty()) receiver_->orviHandleMessage(copy_.data());
}

EngineAsyncEventQueue::EngineAsyncEventQueue(
    tq::v1_scheduler::SchedulerInterfaceForComponents* scheduler, vov_simcontrol_if* controller,
    size_t capacity, size_t byteCapacity)
    : scheduler_(scheduler),
      controller_(controller),
      capacity_(capacity ? capacity : 1),
      byteCapacity_(byteCapacity ? byteCapacity : 1) {}

EngineAsyncEventQueue::~EngineAsyncEventQueue() {
    close();
    if (scheduler_) scheduler_->removeCallback(this);
}

bool EngineAsyncEventQueue::hasRoomLocked(size_t bytes) const {
    if (events_.empty()) return true;
    return events_.size() < capacity_ && bytes <= byteCapacity_ - std::min(bytes_, byteCapacity_);
}

void EngineAsyncEventQueue::wakeConsumers() {
    // After the lock is released.
    requestCondition_.notify_all();
    if (scheduler_) scheduler_->addCallback(this);
    if (controller_) controller_->wake();
}

bool EngineAsyncEventQueue::queueOrviMessageEvent(std::unique_ptr<EngineAsyncEvent> event,
                                                  size_t bytes) {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        roomCondition_.wait(lock, [&] { return closed_ || hasRoomLocked(bytes); });
        if (closed_) return false;
        events_.push_back(Entry{std::move(event), bytes, nullptr});
        bytes_ += bytes;
    }
    wakeConsumers();
    return true;
}

bool EngineAsyncEventQueue::offerEvent(std::unique_ptr<EngineAsyncEvent>& event, size_t bytes,
                                       const void* key) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (closed_ || !hasRoomLocked(bytes)) return false;
        events_.push_back(Entry{std::move(event), bytes, key});
        bytes_ += bytes;
    }
    wakeConsumers();
    return true;
}

size_t EngineAsyncEventQueue::removeEvents(const void* key) {
    if (!key) return 0;
    std::vector<std::unique_ptr<EngineAsyncEvent>> removed;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        auto kept = events_.begin();
        for (auto it = events_.begin(); it != events_.end(); ++it) {
            if (it->key == key) {
                removed.push_back(std::move(it->event));
                bytes_ -= it->bytes;
            } else {
                if (kept != it) *kept = std::move(*it);
                ++kept;
            }
        }
        events_.erase(kept, events_.end());
    }
    const size_t count = removed.size();
    if (count) roomCondition_.notify_all();
    // Destroyed here, without the lock: an event's end may queue or give back in turn.
    removed.clear();
    return count;
}

void EngineAsyncEventQueue::poke() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        poked_ = true;
    }
    requestCondition_.notify_all();
}

size_t EngineAsyncEventQueue::processQueue() {
    size_t ran = 0;
    for (;;) {
        std::unique_ptr<EngineAsyncEvent> event;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            if (events_.empty()) break;
            event = std::move(events_.front().event);
            bytes_ -= events_.front().bytes;
            events_.pop_front();
        }
        roomCondition_.notify_all();
        // Run without the lock: the event may queue further events.
        event->run();
        ++ran;
    }
    return ran;
}

void EngineAsyncEventQueue::waitForEvent() {
    std::unique_lock<std::mutex> lock(mutex_);
    requestCondition_.wait(lock, [this] { return closed_ || poked_ || !events_.empty(); });
    poked_ = false;
}

void EngineAsyncEventQueue::close() {
    std::deque<Entry> dropped;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        closed_ = true;
        dropped.swap(events_);
        bytes_ = 0;
    }
    roomCondition_.notify_all();
    requestCondition_.notify_all();
}

size_t EngineAsyncEventQueue::size() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return events_.size();
}

size_t EngineAsyncEventQueue::queuedBytes() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return bytes_;
}

std::string quoteText(const std::string& text) { return quoteCString(text, false); }

}  // namespace vov

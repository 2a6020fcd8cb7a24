#include "protocol/orvi/OrviRequestWatchdog.h"

#include <string>

#include "protocol/orvi/OrviInterface.h"
#include "protocol/orvi/OrviMessage.h"
#include "protocol/orvi/OrviPendingRequestSet.h"
#include "protocol/orvi/OrviRequest.h"
#include "protocol/orvi/OrviU64JsonWriter.h"

namespace orvi {
namespace r0master {

OrviRequestWatchdog& OrviRequestWatchdog::get() {
    static OrviRequestWatchdog watchdog;
    return watchdog;
}

OrviRequestWatchdog::~OrviRequestWatchdog() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

OrviRequestWatchdog::Watch::Watch(OrviPendingRequestSet& set, OrviRequest& request,
                                  OrviInterface* wakePath, Clock::time_point deadline)
    : set_(&set), request_(&request), wakePath_(wakePath), deadline_(deadline) {
    OrviRequestWatchdog::get().add(*this);
}

OrviRequestWatchdog::Watch::~Watch() { OrviRequestWatchdog::get().remove(*this); }

size_t OrviRequestWatchdog::watchCount() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return watches_.size();
}

void OrviRequestWatchdog::add(Watch& watch) {
    std::lock_guard<std::mutex> guard(mutex_);
    watch.position_ = watches_.emplace(watch.deadline_, &watch);
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    if (watch.position_ == watches_.begin()) changed_.notify_all();
}

void OrviRequestWatchdog::remove(Watch& watch) {
    // A watch that fired has left the map already and its request was failed under the
    // mutex; only a wake-up still being routed uses it, and the watchdog ends that before
    // the watch may go. (Routing a wake-up into a full engine queue would wait for this
    // thread; the queue holds thousands of events, and a waiter that reached here no
    // longer needs the wake-up, so that cannot keep it here for long in practice.)
    std::unique_lock<std::mutex> lock(mutex_);
    if (!watch.fired_) {
        watches_.erase(watch.position_);
        return;
    }
    woken_.wait(lock, [&] { return !watch.waking_; });
}

void OrviRequestWatchdog::run() {
    struct Wake {
        Watch* watch;
        OrviInterface* path;
        std::vector<uint64_t> response;
    };
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        if (watches_.empty()) {
            changed_.wait(lock);
            continue;
        }
        // A copy: the entry may go while this thread waits.
        const Clock::time_point next = watches_.begin()->first;
        if (next > Clock::now()) {
            changed_.wait_until(lock, next);
            continue;
        }
        std::vector<Wake> wakes;
        while (!watches_.empty() && watches_.begin()->first <= Clock::now()) {
            Watch& w = *watches_.begin()->second;
            watches_.erase(watches_.begin());
            w.fired_ = true;
            const uint64_t id = w.request_->getRequestId();
            OrviU64JsonWriter response;
            size_t header = response.beginResponse(callerInstIdOfRequestId(id));
            response.setResponseRequestId(header, id);
            response.setError(header, E_no_response_yet, kNoResponseMessage);
            response.endResponse(header);
            if (w.set_->failRequest(w.request_, response.data()) && w.wakePath_) {
                w.waking_ = true;
                wakes.push_back({&w, w.wakePath_, response.words()});
            }
        }
        // Routed without the mutex: delivery may run code that waits on calls of its own.
        lock.unlock();
        for (const Wake& wake : wakes) {
            try {
                wake.path->orviHandleMessage(wake.response.data());
            } catch (...) {
                // The request has its answer already; the wake-up is only a courtesy.
            }
        }
        lock.lock();
        if (!wakes.empty()) {
            for (const Wake& wake : wakes) wake.watch->waking_ = false;
            woken_.notify_all();
        }
    }
}

}  // namespace r0master
}  // namespace orvi

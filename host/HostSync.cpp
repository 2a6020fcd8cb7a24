#include "host/HostSync.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

// The flag alone cannot express "release the threads waiting now": a manual-reset event
// counts signals (a waiter passes once the count moved since it started waiting), and an
// auto-reset event hands out one grant per released waiter. Invariant: grants <= waiters.
struct HostEvent::State {
    std::mutex lock;
    std::condition_variable changed;
    bool manualReset;
    bool signalled;
    uint64_t generation = 0;  // manual reset: bumped by set() and pulse()
    unsigned waiters = 0;     // auto reset: threads inside wait()
    unsigned grants = 0;      // auto reset: releases handed to waiting threads

    State(bool manual, bool initial) : manualReset(manual), signalled(initial) {}

    // Auto reset: release one waiting thread that has no grant yet; true when there was one
    // (the caller wakes the waiters once it has released the lock).
    bool grantOne() {
        if (waiters <= grants) return false;
        ++grants;
        return true;
    }
};

HostEvent::HostEvent(bool manualReset, bool initiallySignalled)
    : state_(new (std::nothrow) State(manualReset, initiallySignalled)) {}

HostEvent::~HostEvent() = default;

void* HostEvent::handle() const { return state_.get(); }

// The waiters are woken after the lock is released: woken under it, each would wake only to wait
// for the lock the setter still holds.
int HostEvent::set() {
    const std::shared_ptr<State> s = state_;
    if (!s) return EINVAL;
    bool wake = false;
    {
        std::lock_guard<std::mutex> guard(s->lock);
        if (s->manualReset) {
            s->signalled = true;
            ++s->generation;
            wake = true;
        } else if (s->grantOne()) {
            wake = true;
        } else {
            s->signalled = true;
        }
    }
    if (wake) s->changed.notify_all();
    return 0;
}

int HostEvent::reset() {
    if (!state_) return EINVAL;
    std::lock_guard<std::mutex> guard(state_->lock);
    state_->signalled = false;
    return 0;
}

int HostEvent::pulse() {
    const std::shared_ptr<State> s = state_;
    if (!s) return EINVAL;
    bool wake = false;
    {
        std::lock_guard<std::mutex> guard(s->lock);
        if (s->manualReset) {
            ++s->generation;
            wake = true;
        } else {
            wake = s->grantOne();
        }
        s->signalled = false;
    }
    if (wake) s->changed.notify_all();
    return 0;
}

bool HostEvent::wait(unsigned milliseconds) { return waitUntil(true, milliseconds); }

bool HostEvent::wait() { return waitUntil(false, 0); }

bool HostEvent::waitUntil(bool bounded, unsigned milliseconds) {
    if (!state_) return true;
    State& s = *state_;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    std::unique_lock<std::mutex> guard(s.lock);
    if (s.signalled) {
        if (!s.manualReset) s.signalled = false;
        return false;
    }
    if (s.manualReset) {
        const uint64_t start = s.generation;
        auto passed = [&] { return s.signalled || s.generation != start; };
        if (!bounded) {
            s.changed.wait(guard, passed);
            return false;
        }
        return !s.changed.wait_until(guard, deadline, passed);
    }
    ++s.waiters;
    auto granted = [&] { return s.grants > 0; };
    bool released = true;
    if (bounded)
        released = s.changed.wait_until(guard, deadline, granted);
    else
        s.changed.wait(guard, granted);
    // A grant that arrived as the time ran out is taken, so no release is lost.
    if (released) --s.grants;
    --s.waiters;
    return !released;
}

struct HostMutex::Impl {
    std::recursive_mutex mutex;
};

HostMutex::HostMutex() : impl_(new Impl) {}

HostMutex::~HostMutex() { delete impl_; }

void HostMutex::lock() { impl_->mutex.lock(); }

bool HostMutex::tryLock() { return !impl_->mutex.try_lock(); }

void HostMutex::unlock() { impl_->mutex.unlock(); }

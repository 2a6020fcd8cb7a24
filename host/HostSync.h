// Host synchronisation objects: a signalled event with time-outs and a re-entrant lock.
// Both report host failures as numbers, never as exceptions.
#pragma once

#include <cstdint>
#include <memory>

// An unnamed event that one thread signals and others wait on.
//  - manual reset: stays signalled until reset(); every waiter passes.
//  - auto reset: a signal releases one waiter (or the next wait when nobody waits) and the
//    event resets itself; two signals before anybody waits release one wait only.
// All operations may be called from any thread.
class HostEvent {
  public:
    HostEvent(bool manualReset, bool initiallySignalled);
    ~HostEvent();
    HostEvent(const HostEvent&) = delete;
    HostEvent& operator=(const HostEvent&) = delete;

    // Each returns 0, or a host error code (the event could not be created).
    int set();
    int reset();
    // Releases the threads waiting right now (all of them for manual reset, one for auto
    // reset) and leaves the event non-signalled.
    int pulse();

    // false: signalled. true: the time ran out or the wait failed (callers treat both alike).
    bool wait(unsigned milliseconds);
    bool wait();

    // The host object behind the event; null when it could not be created.
    void* handle() const;

  private:
    struct State;
    bool waitUntil(bool bounded, unsigned milliseconds);
    // Shared with a set() or pulse() under way: it wakes the waiters after releasing the lock,
    // when a waiter may already have returned and destroyed the event.
    std::shared_ptr<State> state_;
};

// A re-entrant lock, not shared between processes: the owning thread may lock it again and
// must unlock it as often. It owns its host lock, so it cannot be copied (two owners would
// destroy the one lock twice).
class HostMutex {
  public:
    HostMutex();
    ~HostMutex();
    HostMutex(const HostMutex&) = delete;
    HostMutex& operator=(const HostMutex&) = delete;

    void lock();
    // Inverted sense, as the callers expect: false when the caller now holds the lock
    // (it was free or already the caller's), true without waiting when another thread holds it.
    bool tryLock();
    void unlock();

  private:
    struct Impl;
    Impl* impl_;
};

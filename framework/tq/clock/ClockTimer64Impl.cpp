/*
 * Runs a clock-tick countdown on a scheduler timer. An interval is either running, with any excess
 * over one stretch in carriedTicks, or parked in pendingTicks until a clock with a positive
 * frequency arrives. Expiry first uses up the carried ticks and only then calls the user, whose
 * answer starts the next interval. A frequency change converts what is left back to clock ticks
 * and sets it again at the new rate.
 */
#include "framework/tq/clock/ClockTimer64Impl.h"

#include <algorithm>

#include "framework/tq/clock/ClockConversions.h"

namespace tq {

ClockTimer64_Impl::ClockTimer64_Impl(const std::string& name,
                                     v1_scheduler::SchedulerInterfaceForComponents* scheduler)
    : name(name), scheduler(scheduler) {
    if (scheduler) timer.reset(scheduler->createTimer(this->name.c_str(), this));
}

ClockTimer64_Impl::~ClockTimer64_Impl() {
    if (clock) clock->removeFrequencyObserver(this);
    clock = nullptr;
    timer.reset();
}

void ClockTimer64_Impl::park(uint64_t ticks) {
    // A parked interval replaces one still running (a clock removed while running).
    if (timer) timer->cancel();
    pendingTicks = ticks;
    pending = true;
    carriedTicks = 0;
}

void ClockTimer64_Impl::set(uint64_t n) {
    if (inCallback) setFromCallback = true;
    if (!timer) {
        park(n);
        return;
    }
    if (clock && adoptedFrequency > 0.0) {
        // A count of 2^30 + 5 runs 2^30 ticks now and carries 5, which timerCallback starts later
        // without calling the user.
        if (n > kLongestStretch) {
            carriedTicks = n - kLongestStretch;
            n = kLongestStretch;
        } else {
            carriedTicks = 0;
        }
        pending = false;
        timer->set(clockTicksToSchedulerTicks(n, clock, scheduler));
    } else if (n == 0) {
        // Zero ticks take no time at any frequency, so this can be scheduled without a clock.
        pending = false;
        carriedTicks = 0;
        timer->set(0);
    } else {
        park(n);
    }
}

void ClockTimer64_Impl::cancel() {
    carriedTicks = 0;
    pending = false;
    if (timer) timer->cancel();
}

bool ClockTimer64_Impl::isSet() { return pending || (timer && timer->isSet()); }

uint64_t ClockTimer64_Impl::remaining() {
    if (pending) return pendingTicks;
    if (!timer || !timer->isSet()) return 0;
    // The scheduler timer covers only the current stretch, so the carried ticks are added.
    return schedulerTicksToClockTicks(timer->remaining(), adoptedFrequency, scheduler) +
           carriedTicks;
}

uint64_t ClockTimer64_Impl::timerCallback() {
    uint64_t d;
    if (carriedTicks) {
        d = std::min(carriedTicks, kLongestStretch);
        carriedTicks -= d;
    } else {
        inCallback = true;
        setFromCallback = false;
        const uint64_t r = invokeCallback();
        // Cleared before the answer is examined, so a later set from outside is not mistaken for
        // one made within the callback. A nonzero answer overrides such a set.
        inCallback = false;
        // An answer of 0 leaves a "set" made from within "signal" in force, whole.
        if (r == 0 && setFromCallback) return 0;
        pending = false;
        if (r > kLongestStretch) {
            d = kLongestStretch;
            carriedTicks = r - kLongestStretch;
        } else {
            d = r;
            carriedTicks = 0;
        }
    }
    if (d != 0 && (!clock || !(adoptedFrequency > 0.0))) {
        // Keep the whole rest of the interval, not only the next stretch.
        const uint64_t rest = d + carriedTicks;
        pendingTicks = rest;
        pending = true;
        carriedTicks = 0;
        return 0;
    }
    return clockTicksToSchedulerTicks(d, clock, scheduler);
}

void ClockTimer64_Impl::notifyFrequencyChanged(v1_scheduler::FrequencySource*) {
    if (!clock) return;
    const double f = clock->getFrequency();
    // A parked interval goes on even at an unchanged frequency, because a new clock may now be
    // able to run it.
    if (f == adoptedFrequency && !pending) return;
    uint64_t count;
    // What is left must be converted at the old frequency, before the new one is adopted. At 50
    // Hz, 2 seconds left are 100 ticks, which take 1 second once the clock runs at 100 Hz.
    if (pending)
        count = pendingTicks;
    else
        count = (timer ? schedulerTicksToClockTicks(timer->remaining(), adoptedFrequency, scheduler)
                       : 0) +
                carriedTicks;
    const bool wasRunning = pending || (timer && timer->isSet());
    carriedTicks = 0;
    pending = false;
    if (timer) timer->cancel();
    adoptedFrequency = clock->getFrequency();
    // If the new frequency is not positive, set parks the count again.
    if (wasRunning) set(count);
}

// The source is going away, so the observer is not removed from it, and the interval is dropped,
// running or parked.
void ClockTimer64_Impl::notifyFrequencySourceDestroyed(v1_scheduler::FrequencySource*) {
    clock = nullptr;
    carriedTicks = 0;
    pending = false;
    if (timer) timer->cancel();
}

// With a null source the notification returns early: a running stretch continues and remaining
// still uses the last adopted frequency. Ticks due after it are parked by timerCallback.
void ClockTimer64_Impl::setClock(v1_scheduler::FrequencySource* source) {
    if (clock) clock->removeFrequencyObserver(this);
    clock = source;
    notifyFrequencyChanged(source);
    if (source) source->addFrequencyObserver(this);
}

}  // namespace tq

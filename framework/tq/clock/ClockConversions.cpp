/*
 * Converts tick counts in double arithmetic, with truncateToU64 as the last step that brings the
 * result back into integer range.
 */
#include "framework/tq/clock/ClockConversions.h"

namespace tq {

uint64_t truncateToU64(double value) {
    // The negated comparison also catches NaN, which value <= 0.0 would let through to the cast.
    if (!(value > 0.0)) return 0;
    if (value >= 18446744073709551616.0) return UINT64_MAX;
    return static_cast<uint64_t>(value);
}

uint64_t clockTicksToSchedulerTicks(uint64_t n, v1_scheduler::FrequencySource* source,
                                    v1_scheduler::SchedulerInterfaceForComponents* scheduler) {
    if (n == 0 || !source || !scheduler) return 0;
    const double hz = source->getFrequency();
    const double secondsPerTick = scheduler->getSecondsPerTick();
    if (!(hz > 0.0) || !(secondsPerTick > 0.0)) return 0;
    // With n = 10, 4 Hz and 1 second per tick, 2.5 + 0.5 gives 3.
    return truncateToU64(static_cast<double>(n) / hz / secondsPerTick + 0.5);
}

uint64_t schedulerTicksToClockTicks(uint64_t t, double hz,
                                    v1_scheduler::SchedulerInterfaceForComponents* scheduler) {
    if (!scheduler || !(hz > 0.0)) return 0;
    return truncateToU64(scheduler->getSecondsPerTick() * static_cast<double>(t) * hz + 0.5);
}

}  // namespace tq

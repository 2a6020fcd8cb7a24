// Conversions between clock ticks and scheduler ticks, shared by every clock output and timer.
// Both round to the nearest tick, halves going up.
#pragma once

#include <cstdint>

#include "framework/tq/scheduler/SchedulerInterface.h"

namespace tq {

// n clock ticks of the source in scheduler ticks: n / frequency / seconds-per-tick + 0.5,
// truncated; 0 when n, the frequency or the tick length is 0 (or the frequency not positive,
// or there is no source or scheduler). Results beyond 64 bits saturate.
uint64_t clockTicksToSchedulerTicks(uint64_t n, v1_scheduler::FrequencySource* source,
                                    v1_scheduler::SchedulerInterfaceForComponents* scheduler);

// t scheduler ticks in clock ticks of a frequency: seconds-per-tick * t * hz + 0.5, truncated;
// 0 for a frequency that is not positive or without a scheduler.
uint64_t schedulerTicksToClockTicks(uint64_t t, double hz,
                                    v1_scheduler::SchedulerInterfaceForComponents* scheduler);

// A non-negative double truncated to 64 bits: NaN and negatives give 0, values at or beyond
// 2^64 give the largest count.
uint64_t truncateToU64(double value);

}  // namespace tq

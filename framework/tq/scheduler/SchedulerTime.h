// Conversions between scheduler ticks, seconds and clock cycles, and the lookup of the
// simulation's scheduler that the context forms use.
#pragma once

#include <cstdint>
#include <string>

#include "framework/tq/scheduler/SchedulerInterface.h"

namespace tq {

class SimulationContext;
using v1_scheduler::FrequencySource;
using v1_scheduler::SchedulerInterfaceForComponents;

// Counts round half up. A null scheduler counts as 0 seconds per tick.
uint64_t cyclesToTicks(uint64_t cycles, double hz, SchedulerInterfaceForComponents* scheduler);
uint64_t cyclesToTicks(uint64_t cycles, FrequencySource* source,
                       SchedulerInterfaceForComponents* scheduler);
uint64_t secondsToTicks(double seconds, SchedulerInterfaceForComponents* scheduler);
double ticksToSeconds(uint64_t ticks, SchedulerInterfaceForComponents* scheduler);
uint64_t ticksToCycles(uint64_t ticks, double hz, SchedulerInterfaceForComponents* scheduler);
uint64_t ticksToCycles(uint64_t ticks, FrequencySource* source,
                       SchedulerInterfaceForComponents* scheduler);
// Seconds in general notation, 9 significant digits ("1e-08", "0.000123", "0").
std::string ticksToSecondsText(uint64_t ticks, SchedulerInterfaceForComponents* scheduler);
// "fs", "ps", "ns", "us", "ms", "s" for those exact tick lengths, else (and without a
// scheduler) "tic".
std::string timeUnitName(SchedulerInterfaceForComponents* scheduler);

// The context forms find the scheduler themselves.
uint64_t cyclesToTicks(uint64_t cycles, double hz, SimulationContext* context);
uint64_t cyclesToTicks(uint64_t cycles, FrequencySource* source, SimulationContext* context);
uint64_t secondsToTicks(double seconds, SimulationContext* context);
double ticksToSeconds(uint64_t ticks, SimulationContext* context);
uint64_t ticksToCycles(uint64_t ticks, double hz, SimulationContext* context);
uint64_t ticksToCycles(uint64_t ticks, FrequencySource* source, SimulationContext* context);
std::string ticksToSecondsText(uint64_t ticks, SimulationContext* context);
inline uint64_t timeToSchedulerTicks(double seconds, SimulationContext* context) {
    return secondsToTicks(seconds, context);
}

// Seconds per tick of the simulation's scheduler, 0 when none is found. The first successful
// lookup is kept for the rest of the process (one simulation per process).
double getSecondsPerTick(SimulationContext* context);

}  // namespace tq

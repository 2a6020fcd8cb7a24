#include "framework/tq/scheduler/SchedulerTime.h"

#include <sstream>

#include "framework/tq/component/ComponentRegistry.h"
#include "framework/tq/component/SimulationContext.h"

namespace tq {

namespace {

SchedulerInterfaceForComponents* cachedScheduler = nullptr;

uint64_t roundHalfUp(double value) { return static_cast<uint64_t>(value + 0.5); }

double secondsPerTickOf(SchedulerInterfaceForComponents* scheduler) {
    return scheduler ? scheduler->getSecondsPerTick() : 0.0;
}

uint64_t cyclesToTicksWith(uint64_t cycles, double hz, double spt) {
    if (cycles == 0 || hz == 0.0 || spt == 0.0) return 0;
    return roundHalfUp(static_cast<double>(cycles) / hz / spt);
}

std::string secondsText(double seconds) {
    std::ostringstream os;
    os.precision(9);
    os << seconds;
    return os.str();
}

}  // namespace

uint64_t cyclesToTicks(uint64_t cycles, double hz, SchedulerInterfaceForComponents* scheduler) {
    return cyclesToTicksWith(cycles, hz, secondsPerTickOf(scheduler));
}

uint64_t cyclesToTicks(uint64_t cycles, FrequencySource* source,
                       SchedulerInterfaceForComponents* scheduler) {
    double hz = source ? source->getFrequency() : 0.0;
    return cyclesToTicksWith(cycles, hz, secondsPerTickOf(scheduler));
}

uint64_t secondsToTicks(double seconds, SchedulerInterfaceForComponents* scheduler) {
    double spt = secondsPerTickOf(scheduler);
    return spt == 0.0 ? 0 : roundHalfUp(seconds / spt);
}

double ticksToSeconds(uint64_t ticks, SchedulerInterfaceForComponents* scheduler) {
    return secondsPerTickOf(scheduler) * static_cast<double>(ticks);
}

uint64_t ticksToCycles(uint64_t ticks, double hz, SchedulerInterfaceForComponents* scheduler) {
    return roundHalfUp(secondsPerTickOf(scheduler) * static_cast<double>(ticks) * hz);
}

uint64_t ticksToCycles(uint64_t ticks, FrequencySource* source,
                       SchedulerInterfaceForComponents* scheduler) {
    return ticksToCycles(ticks, source ? source->getFrequency() : 0.0, scheduler);
}

std::string ticksToSecondsText(uint64_t ticks, SchedulerInterfaceForComponents* scheduler) {
    return secondsText(ticksToSeconds(ticks, scheduler));
}

std::string timeUnitName(SchedulerInterfaceForComponents* scheduler) {
    if (!scheduler) return "tic";
    double spt = scheduler->getSecondsPerTick();
    if (spt == 1e-15) return "fs";
    if (spt == 1e-12) return "ps";
    if (spt == 1e-9) return "ns";
    if (spt == 1e-6) return "us";
    if (spt == 1e-3) return "ms";
    if (spt == 1.0) return "s";
    return "tic";
}

double getSecondsPerTick(SimulationContext* context) {
    if (cachedScheduler) return cachedScheduler->getSecondsPerTick();
    if (!context) return 0.0;
    ComponentRegistry* registry = obtainComponentRegistry(context->getGlobalInterface());
    if (!registry) return 0.0;
    ksnapi::CAInterface* component = registry->findComponent("scheduler");
    if (!component) return 0.0;
    auto* scheduler = static_cast<SchedulerInterfaceForComponents*>(
        component->ObtainInterface(SchedulerInterfaceForComponents::IFNAME(),
                                   SchedulerInterfaceForComponents::IFREVISION(), nullptr));
    if (!scheduler) return 0.0;
    cachedScheduler = scheduler;
    return scheduler->getSecondsPerTick();
}

uint64_t cyclesToTicks(uint64_t cycles, double hz, SimulationContext* context) {
    return cyclesToTicksWith(cycles, hz, getSecondsPerTick(context));
}

uint64_t cyclesToTicks(uint64_t cycles, FrequencySource* source, SimulationContext* context) {
    double hz = source ? source->getFrequency() : 0.0;
    return cyclesToTicksWith(cycles, hz, getSecondsPerTick(context));
}

uint64_t secondsToTicks(double seconds, SimulationContext* context) {
    double spt = getSecondsPerTick(context);
    return spt == 0.0 ? 0 : roundHalfUp(seconds / spt);
}

double ticksToSeconds(uint64_t ticks, SimulationContext* context) {
    return getSecondsPerTick(context) * static_cast<double>(ticks);
}

uint64_t ticksToCycles(uint64_t ticks, double hz, SimulationContext* context) {
    return roundHalfUp(getSecondsPerTick(context) * static_cast<double>(ticks) * hz);
}

uint64_t ticksToCycles(uint64_t ticks, FrequencySource* source, SimulationContext* context) {
    return ticksToCycles(ticks, source ? source->getFrequency() : 0.0, context);
}

std::string ticksToSecondsText(uint64_t ticks, SimulationContext* context) {
    return secondsText(ticksToSeconds(ticks, context));
}

}  // namespace tq

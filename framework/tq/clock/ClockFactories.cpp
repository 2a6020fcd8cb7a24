/*
 * Creates the factories through which clock components are instantiated, and builds the static
 * description of the divider. The divider has its own factory because it takes parameters and
 * publishes that description; the other components share one template that needs only a name and a
 * context. The description is built when the first divider factory is constructed, and later ones
 * reuse it.
 */
#include "framework/tq/clock/ClockFactories.h"

#include "framework/tq/clock/ClockDivider.h"
#include "framework/tq/clock/ClockTimer.h"
#include "framework/tq/clock/MasterClock.h"
#include "framework/tq/port/AsyncSignal.h"
#include "host/SKIVRecords.h"

namespace tq {

namespace {

// Holds the records and the entry pointing at them in one object, so they share one lifetime. A
// copy would have an entry that still points into the original.
struct DividerDescription {
    ksnapi::SKIVTargetInfo_t record;
    ksnapi::SKIVParameterInfo_t parameters[3];  // the last one cleared
    TargetInfoEntry entry;

    DividerDescription() {
        using Info = ClockDividerFactory::ThisTargetInfo;
        record = ksnapi::SKIVTargetInfo_t(0, Info::kComponentName, "", "", Info::kDescription,
                                          Info::kKind, 2, false, 0, "", 0, "", false);
        parameters[0] = ksnapi::SKIVParameterInfo_t(0, "mul", ksnapi::SKIV_PARAM_INT,
                                                    Info::kMulDescription, 0, 0, -1, 1, "");
        parameters[1] = ksnapi::SKIVParameterInfo_t(1, "div", ksnapi::SKIV_PARAM_INT,
                                                    Info::kDivDescription, 0, 0, -1, 1, "");
        parameters[2] = ksnapi::SKIVParameterInfo_t(0, "", 0, "", 0, 0, 0, 0, "");
        entry.targetInfo = &record;
        // Counts only mul and div; the cleared third record is not included.
        entry.parameterCount = 2;
        entry.parameters = parameters;
    }
};

}  // namespace

// The object is never deleted, so no destructor runs at process exit and the returned reference
// stays usable even during static destruction.
const TargetInfoEntry& ClockDividerFactory::ThisTargetInfo::entry() {
    // Built once, thread-safe, and kept until the process ends.
    static const DividerDescription* description = new DividerDescription;
    return description->entry;
}

ClockDividerFactory::ClockDividerFactory() { addParameter(ThisTargetInfo::entry(), ""); }

ComponentBase* ClockDividerFactory::instantiate(const std::string& instanceName,
                                                SimulationContext* context, const Params& params) {
    return new ClockDivider(instanceName, context, params);
}

// Returned as a raw pointer from new, so a caller that drops it leaks the factory.
ComponentFactory* ClockDivider_GetFactory() { return new ClockDividerFactory; }
ComponentFactory* MasterClock_GetFactory() { return new SchedulerComponentFactory0<MasterClock>; }
ComponentFactory* ClockTimer_GetFactory() { return new SchedulerComponentFactory0<ClockTimer>; }
ComponentFactory* ClockTimer64_GetFactory() { return new SchedulerComponentFactory0<ClockTimer64>; }
ComponentFactory* AsyncSignal_GetFactory() { return new SchedulerComponentFactory0<AsyncSignal>; }

}  // namespace tq

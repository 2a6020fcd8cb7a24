#include "debug/orvi/services/OrviInstanceStep.h"

#include "debug/orvi/services/OrviInstanceServiceHost.h"

namespace orvi {
namespace r0master {

namespace {
constexpr OrviU64JsonKey kSteps("steps");
constexpr OrviU64JsonKey kUnit("unit");

std::string requireUnit(OrviServiceRequest& request) {
    std::string unit = request.getArgString(kUnit);
    if (unit != OrviInstanceStep::kUnitInstruction && unit != OrviInstanceStep::kUnitCycle)
        throw orviServiceError(E_unit_not_supported, OrviInstanceStep::kBadUnit);
    return unit;
}
}  // namespace

OrviInstanceStep::OrviInstanceStep(OrviServiceHost* instance) {
    if (instance) attachTo(*instance);
}

OrviInstanceStep::OrviInstanceStep(OrviInstance& instance) { attachTo(instance); }

void OrviInstanceStep::attachTo(OrviInstance& instance) {
    ownedHost_.reset(new OrviInstanceServiceHost(instance));
    attachTo(*ownedHost_);
}

void OrviInstanceStep::attachTo(OrviServiceHost& instance) {
    instance_ = &instance;
    instance.registerFunction("step_setup", kOwnerTypeName,
                              makeServiceHandler([this](OrviServiceRequest& r) { setup(r); }));
    instance.registerFunction("step_getRemainingSteps", kOwnerTypeName,
                              makeServiceHandler([this](OrviServiceRequest& r) {
                                  readCount(r, remaining_, kRemainingFailed);
                              }));
    instance.registerFunction("step_getStepCounterValue", kOwnerTypeName,
                              makeServiceHandler([this](OrviServiceRequest& r) {
                                  readCount(r, counter_, kCounterFailed);
                              }));
}

void OrviInstanceStep::setup(OrviServiceRequest& request) {
    uint64_t steps = request.getArgU64(kSteps);
    std::string unit = requireUnit(request);
    OrviErrorCode code = setup_(steps, unit);
    if (code != E_ok) throw orviServiceError(code, kSetupFailed);
    request.setResultNull();
}

void OrviInstanceStep::readCount(OrviServiceRequest& request, const StepCountDelegate& delegate,
                                 const char* failure) {
    std::string unit = requireUnit(request);
    uint64_t value = 0;
    OrviErrorCode code = delegate(value, unit);
    if (code != E_ok) throw orviServiceError(code, failure);
    request.beginResult().writeU64(value);
}

}  // namespace r0master
}  // namespace orvi

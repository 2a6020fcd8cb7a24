#include "framework/skiv/SKIVTraceStub.h"

#include "framework/tq/component/Component.h"
#include "framework/tq/component/SimulationContext.h"

namespace tv {

namespace {

void populateOwnerMap(void* owner, tq::SKIVMap& map, const std::string& prefix) {
    static_cast<tq::Component*>(owner)->populateSKIVMap(map, prefix);
}

}  // namespace

// The engine the context names (if any) answers the execution calls, as for every other target.
SKIVTraceStub::SKIVTraceStub(tq::SimulationContext* context, const std::string& typeName,
                             const std::string& instanceName, tq::Component* owner)
    : tq::SKIVBase(instanceName, context ? context->getEngineComponent() : nullptr), owner_(owner) {
    ksnapi::copySKIVText(targetFeatures().targetName, typeName.c_str());
    ksnapi::copySKIVText(targetFeatures().targetVersion, kVersion);
    if (!owner_) return;
    owner_->registerSKIVTarget("", ObtainInterface("ksnapi.SKIV2", 0, nullptr));
    tq::TQControlProtocol& control = owner_->getControlPort();
    if (control.populateSKIVMap.isUnbound())
        control.populateSKIVMap.bindFunction(owner_, &populateOwnerMap);
}

SKIVTraceStub::~SKIVTraceStub() {
    if (owner_) owner_->unregisterSKIVTarget("");
}

}  // namespace tv

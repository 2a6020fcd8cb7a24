#include "framework/skiv/SKIVTraceStub.h"

#include "framework/tq/component/Component.h"

namespace tv {

namespace {

void populateOwnerMap(void* owner, tq::SKIVMap& map, const std::string& prefix) {
    static_cast<tq::Component*>(owner)->populateSKIVMap(map, prefix);
}

}  // namespace

// The context's engine handle is opaque to the framework, so the stub reaches no engine ports:
// its debug calls all run on the calling thread.
SKIVTraceStub::SKIVTraceStub(tq::SimulationContext* context, const std::string& typeName,
                             const std::string& instanceName, tq::Component* owner)
    : tq::SKIVBase(instanceName, nullptr), owner_(owner) {
    (void)context;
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

/*
 * Gives typed access to interfaces that are looked up by name and revision. The obtain functions
 * share one helper that checks for null and asks the object, and each casts the answer to its own
 * type.
 */
#include "runtime/engine/SKIVInterfaces.h"

#include "framework/checkpoint/CheckpointInterface.h"
#include "framework/tq/scheduler/SchedulerInterface.h"
#include "host/SKIV.h"

namespace vov {

namespace {
ksnapi::CAInterface* obtain(ksnapi::CAInterface* object, const InterfaceName& which) {
    return object ? object->ObtainInterface(which.name, which.revision, nullptr) : nullptr;
}
}  // namespace

ksnapi::SKIV* obtainSKIV(ksnapi::CAInterface* object) {
    // The cast is unchecked, so the constant and the type must belong together. It also needs the
    // complete class, which is why the headers of the classes that SKIVInterfaces.h only declares
    // are included here.
    return static_cast<ksnapi::SKIV*>(obtain(object, kSKIVInterface));
}

ksnapi::CAInterfaceRegistryIF* obtainInterfaceRegistry(ksnapi::CAInterface* object) {
    return static_cast<ksnapi::CAInterfaceRegistryIF*>(obtain(object, kInterfaceRegistryInterface));
}

cp::CheckpointInterface* obtainCheckpointInterface(ksnapi::CAInterface* object) {
    return static_cast<cp::CheckpointInterface*>(obtain(object, kCheckpointInterface));
}

tq::v1_scheduler::SchedulerInterfaceForComponents* obtainScheduler(ksnapi::CAInterface* object) {
    return static_cast<tq::v1_scheduler::SchedulerInterfaceForComponents*>(
        obtain(object, kSchedulerInterface));
}

void registerInterface(ksnapi::CAInterfaceRegistryIF* registry, const InterfaceName& which,
                       ksnapi::CAInterface* object) {
    if (registry) registry->RegisterInterface(which.name, which.revision, object);
}

}  // namespace vov

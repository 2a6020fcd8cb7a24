// The interfaces the engine meets by name and revision, each with its typed way in: obtain
// asks an object for the interface and casts the answer (null when absent); register enters an
// interface into a registry under its name and revision.
#pragma once

#include "host/InterfaceRegistry.h"

namespace ksnapi {
class SKIV;
}
namespace cp {
class CheckpointInterface;
}
namespace tq {
namespace v1_scheduler {
class SchedulerInterfaceForComponents;
}
}  // namespace tq

namespace vov {

struct InterfaceName {
    const char* name;
    ksnapi::if_rev_t revision;
};
constexpr InterfaceName kSKIVInterface{"ksnapi.SKIV2", 0};
constexpr InterfaceName kSKIVBrokerInterface{"ksnapi.SKIVBroker2", 0};
constexpr InterfaceName kSKIVSimulationInterface{"ksnapi.SKIVSimulation2", 0};
constexpr InterfaceName kCAOrviInterface{"tq.CAOrviInterface", 0};
constexpr InterfaceName kCheckpointInterface{"CheckpointInterface0", 0};
constexpr InterfaceName kComponentRegistryInterface{"tq.ComponentRegistry", 0};
constexpr InterfaceName kInterfaceRegistryInterface{"ksnapi.CAInterfaceRegistry", 0};
constexpr InterfaceName kSchedulerInterface{"tq.SchedulerInterfaceForComponents", 1};
constexpr InterfaceName kStreamInterface{"StreamInterface0", 0};
constexpr InterfaceName kSystemTraceInterface{"SystemTraceInterface1", 0};

// Null for a null object or an object without the interface.
ksnapi::SKIV* obtainSKIV(ksnapi::CAInterface* object);
ksnapi::CAInterfaceRegistryIF* obtainInterfaceRegistry(ksnapi::CAInterface* object);
cp::CheckpointInterface* obtainCheckpointInterface(ksnapi::CAInterface* object);
tq::v1_scheduler::SchedulerInterfaceForComponents* obtainScheduler(ksnapi::CAInterface* object);

// Enters `object` under the interface's name and revision (a null registry does nothing).
void registerInterface(ksnapi::CAInterfaceRegistryIF* registry, const InterfaceName& which,
                       ksnapi::CAInterface* object);

}  // namespace vov

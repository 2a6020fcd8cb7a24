#include "framework/tq/plugin/TracePluginInstancesManager.h"

#include "framework/tq/component/ComponentRegistry.h"
#include "host/EnvironmentVariables.h"

namespace tq {

namespace {
using T = TracePluginInstancesTexts;
}

const char* pluginStatusName(int64_t status) {
    static const char* const names[] = {
        "OK",
        "GeneralError",
        "UnknownCommand",
        "IllegalArgument",
        "CmdNotSupported",
        "ArgNotSupported",
        "InsufficientResources",
        "TargetNotResponding",
        "TargetBusy",
        "BufferSize",
        "SecurityViolation",
        "PermissionDenied",
    };
    if (status < 0 || status >= int64_t(sizeof names / sizeof names[0])) return "(unknown)";
    return names[status];
}

TracePluginInstancesManager::TracePluginInstancesManager(
    const std::vector<PXT::v0::PluginInstance*>& instances)
    : instances_(instances),
      verbose_(QNEnvironmentVariables::is_env_present(T::kTraceVerboseVariable) ||
               QNEnvironmentVariables::is_env_present(T::kVerboseVariable)) {}

void TracePluginInstancesManager::AddInterface(ksnapi::CAInterfaceRegistry* registry,
                                               ksnapi::CAInterface* source,
                                               const char* componentName, const char* interfaceName,
                                               ksnapi::if_rev_t minRevision) {
    if (!registry || !source || !interfaceName) return;
    if (componentName) {
        ComponentRegistry* components = obtainComponentRegistry(source);
        if (!components) {
            std::fprintf(stderr, "%s", T::kNoComponentRegistry);
            return;
        }
        source = components->findComponent(componentName);
        if (!source) {
            std::fprintf(stderr, T::kComponentNotFound, componentName);
            return;
        }
    }
    ksnapi::if_rev_t revision = 0;
    ksnapi::CAInterface* found = source->ObtainInterface(interfaceName, minRevision, &revision);
    if (!found) {
        std::fprintf(stderr, T::kInterfaceNotFound, interfaceName,
                     componentName ? componentName : T::kGlobalRegistry);
        return;
    }
    registry->RegisterInterface(interfaceName, revision, found);
}

bool TracePluginInstancesManager::RegisterInstances(ksnapi::CAInterface* simulation) {
    // Lives only during the registration: instances keep what they obtain, never the registry.
    ksnapi::CAInterfaceRegistry registry(T::kRegistryName, false);
    if (simulation) {
        ksnapi::if_rev_t revision = 0;
        ksnapi::CAInterface* components =
            simulation->ObtainInterface(ComponentRegistry::IFNAME(), 0, &revision);
        if (components)
            registry.RegisterInterface(ComponentRegistry::IFNAME(), revision, components);
        else
            std::fprintf(stderr, T::kInterfaceNotFound, ComponentRegistry::IFNAME(),
                         T::kGlobalRegistry);
    }
    AddInterface(&registry, simulation, T::kTraceRegistryComponent, T::kSystemTraceInterface, 0);

    bool failed = false;
    for (PXT::v0::PluginInstance* instance : instances_) {
        const uint32_t status = instance->RegisterSimulation(&registry);
        const char* name = instance->GetName();
        if (status != 0) {
            std::fprintf(stderr, T::kRegisterFailed, name ? name : "",
                         pluginStatusName(int32_t(status)));
            failed = true;
        } else if (verbose_) {
            std::printf(T::kRegistered, name ? name : "");
        }
    }
    if (failed) std::fprintf(stderr, "%s", T::kAborting);
    return !failed;
}

void TracePluginInstancesManager::releaseInstances() {
    if (released_) return;
    for (PXT::v0::PluginInstance* instance : instances_) instance->Release();
    released_ = true;
}

}  // namespace tq

// Holds the created plug-in instances for the rest of the run: offers their parameter
// interfaces as debug targets, hands them the simulation at the end of elaboration and
// releases them, once, at the end. Simulation thread only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "framework/skiv/ParameterIFtoSKIV2Adapter.h"
#include "framework/tq/plugin/PluginInterfaces.h"

namespace tq {

struct TracePluginInstancesTexts {
    static constexpr const char* kTraceVerboseVariable = "QN_TRACE_PLUGINS_VERBOSE";
    static constexpr const char* kVerboseVariable = "QN_PLUGINS_VERBOSE";
    static constexpr const char* kRegistryName =
        "TracePluginInstancesManager::RegisterInstances::pluginInterfaceRegistry";
    static constexpr const char* kGlobalRegistry = "(global interface registry)";
    static constexpr const char* kTraceRegistryComponent = "pxtRegistry";
    static constexpr const char* kSystemTraceInterface = "SystemTraceInterface1";

    static constexpr const char* kAddingSkivInterface = "Adding SKIV interface for plugin %s\n";
    static constexpr const char* kNoComponentRegistry =
        "TracePluginInstancesManager::AddInterface(): component registry not found in global "
        "interface registry\n";
    static constexpr const char* kComponentNotFound =
        "TracePluginInstancesManager::AddInterface(): component '%s' not found\n";
    static constexpr const char* kInterfaceNotFound =
        "TracePluginInstancesManager::AddInterface(): interface '%s' not found (in component %s)\n";
    static constexpr const char* kRegisterFailed =
        "RegisterSimulation() call of plugin instance \"%s\" returned error SKIV_STATUS_%s.\n";
    static constexpr const char* kRegistered =
        "Successfully registered plugin \"%s\" with simulation.\n";
    static constexpr const char* kAborting = "Error in plugin detected, aborting.\n";
};

// The name of a status number in the registration message; "(unknown)" outside 0 to 11.
const char* pluginStatusName(int64_t status);

class TracePluginInstancesManager {
  public:
    using ParameterInterfaceEntry = std::pair<std::string, ParameterIFtoSKIV2Adapter*>;

    explicit TracePluginInstancesManager(const std::vector<PXT::v0::PluginInstance*>& instances);
    // Neither releases the instances nor destroys the adapters (they live on as debug targets).
    ~TracePluginInstancesManager() = default;
    TracePluginInstancesManager(const TracePluginInstancesManager&) = delete;
    TracePluginInstancesManager& operator=(const TracePluginInstancesManager&) = delete;

    // Built on the first request that finds any; the adapters are the caller's to keep.
    // Defined here so that the adapter's code is linked where the debug interface is.
    const std::vector<ParameterInterfaceEntry>& getParameterInterfaces() {
        if (!parameterInterfaces_.empty()) return parameterInterfaces_;
        for (PXT::v0::PluginInstance* instance : instances_) {
            auto* parameters = static_cast<ksnapi::ParameterInterface*>(
                instance->ObtainInterface(ksnapi::ParameterInterface::IFNAME(), 0, nullptr));
            if (!parameters) continue;
            const char* name = instance->GetName();
            parameterInterfaces_.emplace_back(name ? name : "",
                                              new ParameterIFtoSKIV2Adapter(parameters));
            if (verbose_)
                std::printf(TracePluginInstancesTexts::kAddingSkivInterface,
                            parameterInterfaces_.back().first.c_str());
        }
        return parameterInterfaces_;
    }
    ParameterIFtoSKIV2Adapter* getParameterInterface(size_t position) {
        return position < parameterInterfaces_.size() ? parameterInterfaces_[position].second
                                                      : nullptr;
    }

    // Copies one interface of `source` (or of its component `componentName`) into `registry`.
    static void AddInterface(ksnapi::CAInterfaceRegistry* registry, ksnapi::CAInterface* source,
                             const char* componentName, const char* interfaceName,
                             ksnapi::if_rev_t minRevision);

    // Hands every instance a registry with "tq.ComponentRegistry" and the system trace
    // interface; false when any instance failed (all are tried).
    bool RegisterInstances(ksnapi::CAInterface* simulation);
    void releaseInstances();

    const std::vector<PXT::v0::PluginInstance*>& instances() const { return instances_; }
    bool verbose() const { return verbose_; }

  private:
    std::vector<PXT::v0::PluginInstance*> instances_;
    std::vector<ParameterInterfaceEntry> parameterInterfaces_;
    bool released_ = false;
    bool verbose_ = false;
};

}  // namespace tq

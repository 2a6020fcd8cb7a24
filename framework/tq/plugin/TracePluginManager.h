// The plug-in manager: reads the plug-in lists (QN_TRACE_PLUGINS, then QN_PLUGINS), loads every
// distinct plug-in library once, publishes the parameters of every listed instance and later
// creates the instances from the values the simulation engine hands back. Plug-ins that speak
// Orvi are loaded and instantiated through the engine's Orvi instance.
//
// Simulation thread only, during elaboration. Diagnostics go to standard error; a failing entry
// or instance is reported and skipped, the others go on.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/tq/plugin/OrviPluginCalls.h"
#include "framework/tq/plugin/PluginInterfaces.h"
#include "framework/tq/plugin/PluginLibrary.h"
#include "protocol/orvi/OrviInstantiationResult.h"
#include "protocol/orvi/OrviResourceInfo.h"

namespace tq {

class TracePluginManager {
  public:
    virtual ~TracePluginManager() = default;
    virtual bool parsePluginEnvironment() = 0;
    virtual std::vector<ksnapi::SKIVParameterInfo_t> getPluginParameterInfos() = 0;
    virtual std::vector<PXT::v0::PluginInstance*> createPluginInstances(
        const std::vector<ksnapi::SKIVParameterValue_t>& values) = 0;
    virtual void setOrviInstance(OrviPluginCalls* orviInstance) = 0;
    virtual bool loadOrviPlugin(const std::string& path) = 0;
    virtual bool instantiateOrviPlugin(const std::string& path,
                                       const std::string& instanceName) = 0;
};

struct TracePluginManagerTexts {
    static constexpr const char* kTracePluginsVariable = "QN_TRACE_PLUGINS";
    static constexpr const char* kPluginsVariable = "QN_PLUGINS";

    static constexpr const char* kWhenLoading = "When loading plugin \"%s\":\n%s\n";
    static constexpr const char* kNoOrviInstance =
        "When loading plugin \"%s\":\nNo simlulation engine Orvi instance provided to "
        "TracePluginManager.\nForgot to call setOrviInstance()?\n";
    static constexpr const char* kOrviLoadFailed =
        "When loading plugin \"%s\":\nplugin load failed!\n";
    static constexpr const char* kUnknownParamType =
        "Internal Error: unknown skiv param type 0x%x\n";
    static constexpr const char* kInvalidOrviValue =
        "Internal Error: invalid parameter value for param |%s|\n";
    static constexpr const char* kUnknownOption = "Warning: Unknown parameter |%s=%s| for %s\n";
    static constexpr const char* kInstantiateFailed =
        "Failed to instantiate plugin \"%s\" instance \"%s\".\n";
    static constexpr const char* kNoPluginInstance =
        "Plugin \"%s\" does not implement PluginInstance interface of at least revision %u.\n"
        "Please update the plugin to a newer version.";
    static constexpr const char* kOrviCallFailed = "%s\n";
    static constexpr const char* kPluginInstantiateFunction = "plugin_instantiate";
};

class TracePluginManagerImpl : public TracePluginManager {
  public:
    TracePluginManagerImpl() = default;
    // Unloads the libraries it loaded; does not release factories or instances.
    ~TracePluginManagerImpl() override;

    bool parsePluginEnvironment() override;
    std::vector<ksnapi::SKIVParameterInfo_t> getPluginParameterInfos() override;
    std::vector<PXT::v0::PluginInstance*> createPluginInstances(
        const std::vector<ksnapi::SKIVParameterValue_t>& values) override;
    void setOrviInstance(OrviPluginCalls* orviInstance) override { orviInstance_ = orviInstance; }
    bool loadOrviPlugin(const std::string& path) override;
    bool instantiateOrviPlugin(const std::string& path, const std::string& instanceName) override;

    // Registers one instance of the plug-in at `path` and appends its parameter descriptions;
    // false when the plug-in could not be loaded.
    bool loadPlugin(const std::string& path, const std::string& instanceName);

    // Read access for the engine's diagnostics and for tests.
    const std::vector<std::unique_ptr<PluginLibrary>>& plugins() const { return plugins_; }
    const std::map<std::string, std::map<std::string, std::string>>& instanceOptions() const {
        return instanceOptions_;
    }
    const std::map<std::string, uint32_t>& firstParameterIndex() const {
        return firstParameterIndex_;
    }

  private:
    void readList(const char* variable);
    std::string uniqueName(const std::string& name) const;
    std::string typePrefix(const PluginLibrary& record) const;
    void createInstance(PluginLibrary& record, const std::string& instanceName,
                        const std::vector<ksnapi::SKIVParameterValue_t>& values,
                        std::vector<PXT::v0::PluginInstance*>& result);

    std::vector<ksnapi::SKIVParameterInfo_t> parameterInfos_;
    std::vector<std::unique_ptr<PluginLibrary>> plugins_;
    std::map<std::string, uint32_t> firstParameterIndex_;
    std::map<std::string, std::map<std::string, std::string>> instanceOptions_;
    std::map<std::string, uint32_t> parameterCount_;  // descriptions in each instance's block
    OrviPluginCalls* orviInstance_ = nullptr;
    std::map<std::string, std::vector<uint64_t>> orviFactoryIds_;
    std::map<std::string, std::vector<orvi::r0master::ResourceInfo>> orviParameterInfos_;
    std::map<std::string, std::vector<orvi::r0master::InstantiationParameterValue>>
        orviParameterValues_;
};

// A new, empty manager owned by the caller.
TracePluginManager* createTracePluginManager();

// The description of an Orvi instantiation parameter as the engine publishes it.
ksnapi::SKIVParameterInfo_t orviParameterDescription(const std::string& instanceName,
                                                     const orvi::r0master::ResourceInfo& resource);

// Reads a parameter's text as the resource's value (numbers as arrays of words) and names the
// value after the resource; 0, or E_invalid_numeric_value when the text is not a number of the
// resource's kind.
orvi::r0master::OrviErrorCode orviParameterValueFromText(
    orvi::r0master::InstantiationParameterValue& value, const std::string& text,
    const orvi::r0master::ResourceInfo& resource);

// Writes a list entry's option text into a value by the description's data type (integers with
// automatic base, the boolean words); false for a data type that is not 1, 2 or 3.
bool applyPluginOption(ksnapi::SKIVParameterValue_t& value, uint32_t dataType,
                       const std::string& text);

}  // namespace tq

// The engine's plug-ins: the plug-in list it appends to, the one-time loading of every listed
// library (the built-in remote debug server always last), the current value of every plug-in
// parameter as text, the creation of the instances with those values, the plug-ins' parameter
// interfaces as debug targets, the system trace interface handed to them, and their release.
//
// Runs on the thread that configures and runs the simulation; nothing here is locked.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/tq/component/SKIVTargetTable.h"
#include "framework/tq/param/Params.h"
#include "framework/tq/plugin/TracePluginInstancesManager.h"
#include "framework/tq/plugin/TracePluginManager.h"
#include "host/SKIVRecords.h"

class TQTraceManager;
class ParameterIFtoSKIV2Adapter;

namespace ksnapi {
class CAInterface;
class CAInterfaceRegistry;
}  // namespace ksnapi

namespace vov {

struct EnginePluginTexts {
    static constexpr const char* kPluginsVariable = "QN_PLUGINS";
    static constexpr const char* kTracePluginsVariable = "QN_TRACE_PLUGINS";
    static constexpr const char* kPluginsVerboseVariable = "QN_PLUGINS_VERBOSE";
    static constexpr const char* kTracePluginsVerboseVariable = "QN_TRACE_PLUGINS_VERBOSE";

    static constexpr const char* kSkivServerSpecification =
        "SKIVServer=<<internal><SKIVIPCRemoteConnection>>";
    static constexpr const char* kSkivServerInstance = "REMOTE_CONNECTION.SKIVServer";
    static constexpr const char* kInstPrefetchInstance = "InstPrefetch.InstPrefetch";

    static constexpr const char* kPluginNotLoaded =
        "plug-in not loaded: vov_get_parameter() or vov_set_parameter() already called?";
    static constexpr const char* kLoadFailed = "load plug-ins failed";
    static constexpr const char* kParameterError = "parameter error";
    static constexpr const char* kInvalidValue =
        "'%s': invalid parameter value: '%s', default value will be used instead";
    static constexpr const char* kParameterNotFound = "'%s': parameter not found";

    static constexpr const char* kRegistering = "Registering plug-in '%s'.\n";
    static constexpr const char* kAddingTarget = "Adding plug-in '%s' as target.\n";

    static constexpr const char* kComponentType = "Plugin";
    static constexpr const char* kSystemNamePrefix = "Trask:";
    static constexpr const char* kSystemTraceInterface = "SystemTraceInterface1";
};

// What the plug-in steps need of the engine.
class EnginePluginsHost {
  public:
    virtual ~EnginePluginsHost() = default;

    // The engine's component name.
    virtual std::string engineName() = 0;
    // The engine's own Orvi instance, through which Orvi plug-ins are loaded; may be null.
    virtual tq::OrviPluginCalls* pluginOrviCalls() = 0;
    // m_skivServerEnabled: keep the remote debug server's instance.
    virtual bool skivServerEnabled() = 0;
    // m_debugEnabled: offer the plug-ins' parameter interfaces as debug targets.
    virtual bool debugEnabled() = 0;
    // Whether an exported virtual subsystem is registered.
    virtual bool hasSubsystems() = 0;
    // registerTarget with the external-target flag false. The description and the target stay
    // valid until the plug-ins are deleted.
    virtual void registerPluginTarget(const ksnapi::SKIVTargetInfo_t& info,
                                      ksnapi::CAInterface* target) = 0;
    // m_skivByInstance, read when the system trace interface is built.
    virtual const tq::SKIVMap& debugTargets() = 0;
    // m_pxtInterfaceRegistry, where the system trace interface is published.
    virtual ksnapi::CAInterfaceRegistry* pxtInterfaceRegistry() = 0;
    // A new plug-in manager, or null when none can be made.
    virtual std::unique_ptr<tq::TracePluginManager> createPluginManager();
};

class EnginePlugins {
  public:
    explicit EnginePlugins(EnginePluginsHost& host);
    // deletePlugins.
    ~EnginePlugins();
    EnginePlugins(const EnginePlugins&) = delete;
    EnginePlugins& operator=(const EnginePlugins&) = delete;

    // --- Steps of the engine. ---
    // Appends a specification to QN_PLUGINS; refused with a warning once loaded.
    void loadPlugin(const std::string& specification);
    // Once: queues the remote debug server, loads every listed plug-in and takes the
    // parameters' descriptions and defaults. Every parameter access calls it first.
    void loadPlugins();
    // Once, in connect: creates the instances with the current parameter values; false only
    // when there is no plug-in manager.
    bool instantiatePlugins();
    // Once, in init: the system trace interface over the debug targets.
    void instantiateTraceManager();
    // In init: hands the simulation to every kept instance (true when there are none).
    bool registerPluginInstances(ksnapi::CAInterface* simulation);
    // In end: releases every kept instance, once.
    void releasePlugins();
    // With the engine: releases what is still held and deletes the whole plug-in machinery.
    void deletePlugins();

    // --- The plug-in parameters (each loads the plug-ins first). ---
    bool setPluginParameter(const std::string& name, const std::string& value);
    bool getPluginParameter(const std::string& name, std::string& value);
    std::map<std::string, std::string> getPluginParameterValues();
    std::map<std::string, std::string> getPluginParameterDescriptions();
    bool isPluginParameter(const std::string& name);
    const std::map<std::string, ksnapi::SKIVParameterInfo_t>& getPluginParameterInfos();

    // --- State. ---
    // Loading has run (the manager may still be missing when it could not be made).
    bool loaded() const { return m_loadAttempted; }
    tq::TracePluginManager* pluginManager() const { return m_pluginManager.get(); }
    tq::TracePluginInstancesManager* tracePluginInstances() const {
        return m_tracePluginInstances.get();
    }
    TQTraceManager* traceManager() const { return m_traceManager.get(); }
    const tq::Params& pluginParameters() const { return m_pluginParameters; }

  private:
    static bool verbose();
    void keep(std::vector<PXT::v0::PluginInstance*>& created);
    void addPluginTargets();

    EnginePluginsHost& m_host;
    bool m_loadAttempted = false;
    std::unique_ptr<tq::TracePluginManager> m_pluginManager;
    tq::Params m_pluginParameters;
    std::map<std::string, ksnapi::SKIVParameterInfo_t> m_pluginParameterInfos;
    std::unique_ptr<tq::TracePluginInstancesManager> m_tracePluginInstances;
    std::unique_ptr<TQTraceManager> m_traceManager;
    // Descriptions and adapters of the plug-in targets: they live as long as the targets.
    std::vector<std::unique_ptr<ksnapi::SKIVTargetInfo_t>> m_targetInfos;
    std::vector<std::unique_ptr<ParameterIFtoSKIV2Adapter>> m_targetAdapters;
};

}  // namespace vov

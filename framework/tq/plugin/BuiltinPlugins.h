// The plug-ins compiled into the program: the remote debug server, the example instruction and
// data prefetchers and the cycles-per-instruction plug-in. Each has one static factory whose
// address its entry function returns. The instance and working-object classes of the server and
// the analysis plug-ins belong to their own areas, which install their makers here; until one
// is installed the factory still describes its parameters but makes nothing (Instantiate and
// create answer null).
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "framework/tq/plugin/GenericPlugin.h"

class InstPrefetchPluginInterface;
class DataPrefetchPluginInterface;
class CPIPluginInterface;

namespace tq {
template <>
struct PluginInterfaceName<InstPrefetchPluginInterface> {
    static constexpr const char* value = "InstPrefetchPluginInterface";
};
template <>
struct PluginInterfaceName<DataPrefetchPluginInterface> {
    static constexpr const char* value = "DataPrefetchPluginInterface";
};
template <>
struct PluginInterfaceName<CPIPluginInterface> {
    static constexpr const char* value = "CPIPluginInterface";
};
}  // namespace tq

namespace SKIVIPCRemoteConnection {

// Factory of the remote debug server plug-in; its instance (the server) comes from the maker.
class PluginFactory : public tq::BuiltinPluginFactory {
  public:
    static constexpr const char* kType = "REMOTE_CONNECTION";
    enum ParameterId : uint32_t { kEnableRemote = 0, kListenAddress = 1, kPort = 2, kRange = 3 };

    PluginFactory();
};

PluginFactory& pluginFactory();

}  // namespace SKIVIPCRemoteConnection

class InstPrefetchFactoryPlugin : public tq::FactoryPlugin<InstPrefetchPluginInterface> {
  public:
    static constexpr const char* kType = "InstPrefetch";
    using PluginMaker = InstPrefetchPluginInterface* (*)();

    // Count and values are ignored: the plug-in has no parameters.
    InstPrefetchFactoryPlugin(const char* name, uint32_t count,
                              const ksnapi::SKIVParameterValue_t* values);

    InstPrefetchPluginInterface* create() override;
    static void setPluginMaker(PluginMaker maker);
};

class DataPrefetchFactoryPlugin : public tq::FactoryPlugin<DataPrefetchPluginInterface> {
  public:
    static constexpr const char* kType = "DataPrefetch";
    using ParameterValues = std::map<uint32_t, ksnapi::SKIVParameterValue_t>;
    using PluginMaker = DataPrefetchPluginInterface* (*)(const std::string& name,
                                                         const ParameterValues& values);

    // Keeps every value by its parameterID (a later one replaces an earlier one), unchecked.
    DataPrefetchFactoryPlugin(const char* name, uint32_t count,
                              const ksnapi::SKIVParameterValue_t* values);

    DataPrefetchPluginInterface* create() override;
    static void setPluginMaker(PluginMaker maker);

    const ParameterValues& parameterValues() const { return parameterValues_; }
    const std::string& pluginName() const { return pluginName_; }

  private:
    ParameterValues parameterValues_;
    std::string pluginName_;
};

namespace tq {

tq::BuiltinPluginFactory& instPrefetchPluginFactory();
tq::BuiltinPluginFactory& dataPrefetchPluginFactory();
// Type "CPI", one parameter "cpi_file"; the instance class comes with the analysis plug-ins.
tq::BuiltinPluginFactory& cpiPerClassPluginFactory();

}  // namespace tq

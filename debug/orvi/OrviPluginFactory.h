#pragma once
// The factory instance an Orvi plug-in library offers: its own Orvi instance
// "framework.plugin.<name>Factory" over the connection built from the host's table, with the
// functions plugin_getInstantiationParameterInfo and plugin_instantiate. What the plug-in is
// (its name, parameters and instances) comes from the library's stub.
//
// Lives in the plug-in library (the host never creates one); made by the library's entry
// point, used on the thread that delivers the factory's messages.
#include <cstdint>
#include <string>
#include <vector>

#include "debug/orvi/OrviPluginLibrarySide.h"
#include "framework/tq/plugin/OrviPluginInstantiationState.h"
#include "protocol/orvi/OrviInstance.h"
#include "protocol/orvi/OrviResourceInfo.h"

namespace orvi {
namespace impl {

// The plug-in as its library describes it to the factory.
class DynamicallyLoadedPluginStub {
  public:
    virtual ~DynamicallyLoadedPluginStub() = default;
    virtual std::string getPluginName() const = 0;
    // Empty: the plug-in name.
    virtual std::string getDefaultInstanceName() const { return std::string(); }
    virtual std::vector<r0master::OrviParameterDefinition> getParameterDefinitions() const {
        return {};
    }
    // Makes one instance from validated values (the state's values, name prefix and instance
    // name), registered through the connection. Fails by exception; an Orvi error's message
    // reaches the client in the result.
    virtual void instantiate(r0master::OrviInstantiationState& state,
                             r0master::OrviConnectionInterface& connection) = 0;
};

}  // namespace impl

namespace r0master {

class OrviRequestContext;

class OrviPluginFactory {
  public:
    static constexpr const char* kNamePrefix = "framework.plugin.";
    static constexpr const char* kNameSuffix = "Factory";
    static constexpr const char* kInstanceNamePrefix = "client.plugin";
    static constexpr const char* kComponentType = "OrviPluginFactory";
    static constexpr const char* kOwnerTypeName = "OrviPluginFactory";
    static constexpr const char* kGeneralErrorCode = "error_general_error";
    static constexpr const char* kInternalError = "Internal error while instantiating plugin";

    // Registers the factory instance (with uniquify); a refused registration throws
    // OrviErrorExceptionCString "Failed to register instance." with the registry's code.
    OrviPluginFactory(const impl::OrviCConnectionTable& table,
                      impl::DynamicallyLoadedPluginStub& stub);
    OrviPluginFactory(const OrviPluginFactory&) = delete;
    OrviPluginFactory& operator=(const OrviPluginFactory&) = delete;

    OrviInstance& getInstance() { return instance_; }
    OrviConnectionInterface& getConnection() { return connection_; }
    impl::DynamicallyLoadedPluginStub& getStub() { return stub_; }

    // The description of plugin_instantiate (relaxed JSON text).
    static std::string instantiateDescription(const std::string& pluginName,
                                              const std::string& defaultName);
    // The plug-in's parameters as the records plugin_getInstantiationParameterInfo answers.
    static std::vector<ResourceInfo> parameterInfo(
        const std::vector<OrviParameterDefinition>& definitions);

  private:
    void plugin_getInstantiationParameterInfo(OrviRequestContext& context);
    void plugin_instantiate(OrviRequestContext& context);
    std::string defaultInstanceName() const;

    // Declared first: the instance uses the connection until it is destroyed.
    OrviCConnection connection_;
    impl::DynamicallyLoadedPluginStub& stub_;
    OrviInstance instance_;
};

}  // namespace r0master
}  // namespace orvi

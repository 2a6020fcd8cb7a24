// An Orvi plug-in library that offers a plug-in factory: "HubCounter", with two
// instantiation parameters, whose instances are plain Orvi instances of the library.
#include <memory>
#include <stdexcept>
#include <vector>

#include "debug/orvi/OrviPluginFactory.h"
#include "protocol/orvi/OrviErrorException.h"

using namespace orvi::r0master;

namespace {

struct Counter : orvi::impl::DynamicallyLoadedPluginStub {
    std::string getPluginName() const override { return "HubCounter"; }
    std::vector<OrviParameterDefinition> getParameterDefinitions() const override {
        OrviParameterDefinition step;
        step.name = "step";
        step.bitWidth = 32;
        step.defaultValue = {1};
        step.max = {100};
        OrviParameterDefinition label;
        label.name = "label";
        label.type = "string";
        label.defaultString = "counter";
        return {step, label};
    }
    void instantiate(OrviInstantiationState& state, OrviConnectionInterface& connection) override {
        if (state.instanceName() == "refuse")
            throw OrviErrorExceptionString(E_unsupported_argument_value, "refused by the plug-in",
                                           "");
        if (state.instanceName() == "crash") throw std::runtime_error("not an Orvi error");
        std::unique_ptr<OrviInstance> made(
            new OrviInstance(&connection, state.namePrefix() + "." + state.instanceName(),
                             OrviInstance::kThrowOnError));
        for (const auto& v : state.values()) made->setProperty("param." + v.first, v.second);
        made->setProperty("nameSource", uint64_t(state.nameSource()));
        instances.push_back(std::move(made));
    }
    std::vector<std::unique_ptr<OrviInstance>> instances;
};

// Destroyed in reverse: the factory (and its connection) after the instances it made.
Counter stub;
std::unique_ptr<OrviPluginFactory> factory;

}  // namespace

extern "C" void orviInitPlugin(const orvi::impl::OrviCConnectionTable* table) {
    // Nothing may unwind into the host.
    try {
        factory.reset(new OrviPluginFactory(*table, stub));
    } catch (...) {
        factory.reset();
    }
}

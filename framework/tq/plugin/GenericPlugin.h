// The classes built-in plug-ins are made of: a generic instance that is handed the simulation,
// an instance that gives a factory of its own to a simulation component, and a static factory
// with a fixed parameter table.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

#include "framework/tq/component/ComponentRegistry.h"
#include "framework/tq/plugin/PluginInterfaces.h"

namespace tq {

// Status numbers of the plug-in calls.
constexpr uint32_t kPluginStatusOk = 0;
constexpr uint32_t kPluginStatusGeneralError = 1;
constexpr uint32_t kPluginStatusIllegalArgument = 3;

struct GenericPluginTexts {
    static constexpr const char* kErrorPrefix = "%s: ERROR - ";
    static constexpr const char* kNullSimulation = "NULL CAInterface simulation pointer registered";
    static constexpr const char* kNoComponentRegistry =
        "Required simulation interface is not available";
    static constexpr const char* kNotCompatible = "Simulation %s is not compatible";
    static constexpr const char* kRegistrationRefused = "Failed to register factory through %s";
};

// Writes "<name>: ERROR - <message>\n" on standard error; false, so a failing step can return it.
bool reportPluginError(const std::string& instanceName, const char* format, va_list args)
    __attribute__((format(printf, 2, 0)));

template <class Registry = ComponentRegistry>
class GenericPlugin : public PXT::v0::PluginInstance {
  public:
    explicit GenericPlugin(const char* name) : name_(name ? name : "") {}
    ~GenericPlugin() override = default;

    ksnapi::CAInterface* ObtainInterface(ksnapi::if_name_t name, ksnapi::if_rev_t minRevision,
                                         ksnapi::if_rev_t* revisionOut) override {
        if (!name || minRevision != 0) return nullptr;
        const std::string n(name);
        if (n != PXT::v0::PluginInstance::IFNAME() && n != PXT::kCAInterfaceName) return nullptr;
        if (revisionOut) *revisionOut = 0;
        return this;
    }

    uint32_t RegisterSimulation(ksnapi::CAInterface* simulation) override {
        if (!simulation) {
            reportError("%s", GenericPluginTexts::kNullSimulation);
            return kPluginStatusIllegalArgument;
        }
        simulation_ = simulation;
        componentRegistry_ =
            static_cast<Registry*>(simulation->ObtainInterface(Registry::IFNAME(), 0, nullptr));
        if (!componentRegistry_) {
            reportError("%s", GenericPluginTexts::kNoComponentRegistry);
            return kPluginStatusIllegalArgument;
        }
        return connectToSimulation() ? kPluginStatusOk : kPluginStatusGeneralError;
    }

    void Release() override { delete this; }
    const char* GetName() override { return name_.c_str(); }

  protected:
    // The last step of RegisterSimulation; the component registry is set.
    virtual bool connectToSimulation() = 0;

    bool reportError(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        va_list args;
        va_start(args, format);
        reportPluginError(name_, format, args);
        va_end(args);
        return false;
    }

    ksnapi::CAInterface* simulation() const { return simulation_; }
    Registry* componentRegistry() const { return componentRegistry_; }

  private:
    std::string name_;
    ksnapi::CAInterface* simulation_ = nullptr;
    Registry* componentRegistry_ = nullptr;
};

// An instance that, when handed the simulation, gives itself (as a factory of I objects) to the
// component named after I. A simulation without that component is no failure.
template <class I>
class FactoryPlugin : public GenericPlugin<ComponentRegistry>,
                      public FactoryPluginInterface<I>::Factory {
  public:
    using GenericPlugin<ComponentRegistry>::GenericPlugin;

  protected:
    bool connectToSimulation() override {
        const char* interfaceName = FactoryPluginInterface<I>::IFNAME();
        ksnapi::CAInterface* component = componentRegistry()->findComponent(interfaceName);
        if (!component) return true;
        auto* target = static_cast<FactoryPluginInterface<I>*>(
            component->ObtainInterface(interfaceName, 0, nullptr));
        if (!target) return reportError(GenericPluginTexts::kNotCompatible, interfaceName);
        if (!target->registerFactory(this, PXT::kFrameworkVersionMajor, PXT::kFrameworkVersionMinor,
                                     PXT::kFrameworkVersionPatch))
            return reportError(GenericPluginTexts::kRegistrationRefused, interfaceName);
        return true;
    }
};

// A static factory with a fixed parameter table. Instantiate goes to the maker, which the area
// that owns the instance class supplies; without one, no instance can be made.
class BuiltinPluginFactory : public PXT::v1::PluginFactory {
  public:
    using InstanceMaker = ksnapi::CAInterface* (*)(const char* name, uint32_t count,
                                                   const ksnapi::SKIVParameterValue_t* values);

    BuiltinPluginFactory(const char* type, std::vector<ksnapi::SKIVParameterInfo_t> parameters,
                         InstanceMaker maker = nullptr)
        : type_(type), parameters_(std::move(parameters)), maker_(maker) {}

    ksnapi::CAInterface* ObtainInterface(ksnapi::if_name_t name, ksnapi::if_rev_t minRevision,
                                         ksnapi::if_rev_t* revisionOut) override;
    uint32_t GetNumberOfParameters() override { return uint32_t(parameters_.size()); }
    uint32_t GetParameterInfos(ksnapi::SKIVParameterInfo_t* parameterInfos) override;
    ksnapi::CAInterface* Instantiate(const char* instanceName, uint32_t count,
                                     const ksnapi::SKIVParameterValue_t* values) override;
    void Release() override {}
    const char* GetType() override { return type_; }

    void setInstanceMaker(InstanceMaker maker) { maker_ = maker; }
    const std::vector<ksnapi::SKIVParameterInfo_t>& parameters() const { return parameters_; }

  private:
    const char* type_;
    std::vector<ksnapi::SKIVParameterInfo_t> parameters_;
    InstanceMaker maker_;
};

// The factory of a built-in plug-in whose instance class P is built from (name, count, values).
template <class P>
class GenericPluginFactory : public BuiltinPluginFactory {
  public:
    GenericPluginFactory(const char* type, std::vector<ksnapi::SKIVParameterInfo_t> parameters)
        : BuiltinPluginFactory(type, std::move(parameters), &make) {}

  private:
    static ksnapi::CAInterface* make(const char* name, uint32_t count,
                                     const ksnapi::SKIVParameterValue_t* values) {
        return new P(name, count, values);
    }
};

}  // namespace tq

// The object interfaces between the simulation and trace or analysis plug-ins: a plug-in's
// factory (two revisions under one name) and its instances, plus the hand-over of a factory of
// the plug-in's own to a simulation component. Everything is found by name and revision through
// ObtainInterface, never by a type check.
#pragma once

#include <cstdint>

#include "host/InterfaceRegistry.h"
#include "host/SKIVRecords.h"

namespace PXT {

// Framework version handed to components that accept a plug-in's factory.
constexpr uint32_t kFrameworkVersionMajor = 11;
constexpr uint32_t kFrameworkVersionMinor = 8;
constexpr uint32_t kFrameworkVersionPatch = 59;

// Exported by a trace plug-in library: () -> the plug-in's root interface, valid while the
// library stays loaded.
constexpr const char* kPluginEntryPointName = "GetCAInterface";
using PluginEntryPoint = ksnapi::CAInterface* (*)();

constexpr const char* kCAInterfaceName = "ksnapi.CAInterface";

namespace v0 {

class PluginFactory : public ksnapi::CAInterface {
  public:
    static constexpr const char* IFNAME() { return "PluginFactory0"; }
    static constexpr ksnapi::if_rev_t IFREVISION() { return 0; }

    virtual uint32_t GetNumberOfParameters() = 0;
    // Fills exactly GetNumberOfParameters records; 3 (IllegalArgument) for a null array.
    virtual uint32_t GetParameterInfos(ksnapi::SKIVParameterInfo_t* parameterInfos) = 0;
    // The new instance's root interface (the caller ends it with Release), or null. Name and
    // values live only during the call; `values` is null when `count` is 0.
    virtual ksnapi::CAInterface* Instantiate(const char* instanceName, uint32_t count,
                                             const ksnapi::SKIVParameterValue_t* values) = 0;
    virtual void Release() = 0;
};

class PluginInstance : public ksnapi::CAInterface {
  public:
    static constexpr const char* IFNAME() { return "PluginInstance0"; }
    static constexpr ksnapi::if_rev_t IFREVISION() { return 0; }

    // Called once, with a registry that lives only during the call: keep what you obtain from
    // it, never the registry itself. 0 for success.
    virtual uint32_t RegisterSimulation(ksnapi::CAInterface* simulation) = 0;
    // Ends the instance; it must not be used afterwards.
    virtual void Release() = 0;
    // The name given to Instantiate, for the instance's whole life.
    virtual const char* GetName() = 0;
};

}  // namespace v0

namespace v1 {

// Revision 1 of "PluginFactory0": revision 0 and the type prefix of the plug-in's names.
class PluginFactory : public v0::PluginFactory {
  public:
    static constexpr ksnapi::if_rev_t IFREVISION() { return 1; }
    static constexpr const char* kDefaultType = "TRACE";

    virtual const char* GetType() { return kDefaultType; }
};

}  // namespace v1
}  // namespace PXT

namespace tq {

// The interface name of a plug-in interface class I handed between a factory plug-in and the
// simulation component of that name; specialised next to each I.
template <class I>
struct PluginInterfaceName;

// A factory plug-in gives a component named after I an object that makes I objects.
template <class I>
class FactoryPluginInterface : public ksnapi::CAInterface {
  public:
    class Factory {
      public:
        virtual ~Factory() = default;
        // Not read by the simulation side; the built-in plug-ins answer 0.
        virtual uint64_t getFactoryInfo() { return 0; }
        // A new I owned by the caller, or null.
        virtual I* create() = 0;
    };

    static const char* IFNAME() { return PluginInterfaceName<I>::value; }
    static constexpr ksnapi::if_rev_t IFREVISION() { return 0; }

    virtual bool registerFactory(Factory* factory, uint32_t major, uint32_t minor,
                                 uint32_t patch) = 0;
};

}  // namespace tq

// Serves the parameter calls of a hand-written component's debug interface from the
// component's parameter descriptions, its construction parameters and, for parameters that may
// change while the simulation runs, the component itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/skiv/SKIVProtocols.h"
#include "framework/tq/component/ComponentFactory.h"
#include "framework/tq/param/Params.h"

namespace tq {

class ComponentWithSchedulerAccess;

// Error records of SetParameters.
constexpr uint32_t kUnknownParameterIdCode = 10;
constexpr const char* kUnknownParameterId = "unknown parameter ID";
constexpr uint32_t kCannotSetCode = 11;
constexpr const char* kCannotSetInitTime = "cannot set init-time parameter";
constexpr const char* kErrorWhileSetting = "error while setting parameter";
// Warnings of initFromInitTimeParameters (level 0 through the owner).
constexpr const char* kRuntimeParameterNotFound =
    "%s: internal error: parameter '%s' not found (runtime parameters will not be properly "
    "initialized from init-time params)\n";
constexpr const char* kRuntimeParameterInvalid = "%s: '%s': %s\n";
constexpr const char* kRuntimeParameterNotSet = "%s: '%s': error while setting parameter\n";

// The value checks a parameter write or an init-time text goes through. Each fills the error
// record (its trailing field set to 1) and returns false when the value does not fit.
bool checkSkivParameterValue(const ksnapi::SKIVParameterInfo_t& description,
                             const ksnapi::SKIVParameterValue_t& value,
                             ksnapi::SKIVFactoryErrorMessage_t* error);
bool parseSkivParameterValue(const ksnapi::SKIVParameterInfo_t& description,
                             const std::string& text, ksnapi::SKIVParameterValue_t& value,
                             ksnapi::SKIVFactoryErrorMessage_t* error);

class ComponentRuntimeParameters {
  public:
    // Copies the entry's descriptions and the parameters, binds the four parameter behaviours
    // on its own port and connects the source port (the owner's debug interface side) to it.
    ComponentRuntimeParameters(const TargetInfoEntry& entry, const Params& params,
                               SKIVProtocol* sourcePort, ComponentWithSchedulerAccess* owner);
    virtual ~ComponentRuntimeParameters();
    ComponentRuntimeParameters(const ComponentRuntimeParameters&) = delete;
    ComponentRuntimeParameters& operator=(const ComponentRuntimeParameters&) = delete;

    // True when the component knows the parameter and filled the value.
    virtual bool getRuntimeParameter(const std::string& name, int64_t& intValue,
                                     std::string& textValue) = 0;
    // True when the component accepted the value.
    virtual bool setRuntimeParameter(const std::string& name, int64_t intValue,
                                     const std::string& textValue) = 0;

    // Pushes every run-time parameter's construction value into the component; the derived
    // class calls it once its own state exists.
    void initFromInitTimeParameters();

    ksnapi::SKIVReturn_t getParameters(uint32_t start, uint32_t desired, uint32_t* actual,
                                       ksnapi::SKIVParameterInfo_t* out);
    ksnapi::SKIVReturn_t getParameterInfo(const std::string& name,
                                          ksnapi::SKIVParameterInfo_t* out);
    ksnapi::SKIVReturn_t getParameterValues(uint32_t count, uint32_t* actual,
                                            ksnapi::SKIVParameterValue_t* values);
    ksnapi::SKIVReturn_t setParameters(uint32_t count, ksnapi::SKIVParameterValue_t* values,
                                       ksnapi::SKIVFactoryErrorMessage_t* error);

    SKIVProtocol& getPort() { return port; }

  protected:
    SKIVProtocol port;
    ComponentWithSchedulerAccess* owner;
    Params initTimeParameters;
    std::vector<ksnapi::SKIVParameterInfo_t> descriptions;

  private:
    const ksnapi::SKIVParameterInfo_t* findById(uint32_t id) const;
};

}  // namespace tq

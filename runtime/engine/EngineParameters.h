// The run's one name space of parameters, set and read by dotted name as text: plug-in
// parameters (kept by the engine until the plug-ins are made), parameters of debug targets
// registered from outside the platform (read and written live through their debug interface)
// and platform parameters (handed to the exported virtual subsystem that owns them). Also the
// descriptions and values of all of them for listings, and their Orvi form for debuggers.
//
// Runs on the thread that configures and runs the simulation; nothing here is locked.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "framework/tq/param/Params.h"
#include "host/SKIVRecords.h"
#include "protocol/orvi/OrviResourceInfo.h"

namespace ksnapi {
class CAInterface;
class SKIV;
}  // namespace ksnapi

namespace vov {

class EnginePlugins;

struct EngineParameterTexts {
    static constexpr const char* kParameterError = "parameter error";
    static constexpr const char* kTargetNotFound = "target instance not found";

    static constexpr const char* kParameterNotFound = "'%s': parameter not found";
    static constexpr const char* kTargetName = "'%s'";
    static constexpr const char* kNoTargetInfo = "'%s': cannot retrieve target information";
    static constexpr const char* kNoParameterInfo = "'%s': cannot retrieve parameter information";
    static constexpr const char* kInitTimeParameter = "'%s': cannot set init-time parameter";
    static constexpr const char* kInvalidValue = "'%s': %s: '%s'";
    static constexpr const char* kNoValue = "'%s': cannot get parameter value";
    static constexpr const char* kInvalidType = "\"%s\" has invalid parameter type";

    // A name with this prefix is set in every exported subsystem.
    static constexpr const char* kEverySubsystem = "*.";
};

// What the parameter routing needs of the engine and its exported subsystems. Subsystems are
// named by their registered names; parameter names passed to them are in their own form.
class EngineParametersHost {
  public:
    virtual ~EngineParametersHost() = default;

    // The registered exported subsystems, in the iteration order of m_subsystems.
    virtual std::vector<std::string> subsystemNames() = 0;
    // m_singleSubsystem.
    virtual bool singleSubsystem() = 0;
    // m_reset: the engine's reset has run.
    virtual bool resetDone() = 0;
    // The subsystem's setParameter, getParameter, getParameterInfos and getParameters.
    virtual bool subsystemSetParameter(const std::string& subsystem, const std::string& name,
                                       const std::string& value) = 0;
    virtual bool subsystemGetParameter(const std::string& subsystem, const std::string& name,
                                       std::string& value) = 0;
    virtual std::vector<ksnapi::SKIVParameterInfo_t> subsystemParameterInfos(
        const std::string& subsystem) = 0;
    virtual std::map<std::string, std::string> subsystemParameters(
        const std::string& subsystem) = 0;
    // m_externalTargets: instance name to the target's interface source.
    virtual std::map<std::string, ksnapi::CAInterface*> externalTargets() = 0;
};

class EngineParameters {
  public:
    EngineParameters(EngineParametersHost& host, EnginePlugins& plugins);
    EngineParameters(const EngineParameters&) = delete;
    EngineParameters& operator=(const EngineParameters&) = delete;

    // --- By full name; every one loads the plug-ins first. ---
    bool setParameter(const std::string& name, const std::string& value);
    bool getParameter(const std::string& name, std::string& value);
    std::vector<ksnapi::SKIVParameterInfo_t> getParameterInfos();
    std::map<std::string, std::string> getParameterValues();
    std::vector<orvi::r0master::ResourceInfo> getOrviParameterInfos();

    // --- Parameters of targets registered from outside. ---
    bool setExternalParameter(const std::string& name, const std::string& value);
    bool getExternalParameter(const std::string& name, std::string& value);
    bool isExternalParameter(const std::string& name);
    // Refreshes the descriptions (and first values) of every external target's parameters.
    void collectExternalParameters();
    // Cuts `name` to the parameter's own name when its prefix names an external target.
    ksnapi::SKIV* findExternalTarget(std::string& name);

    // Cuts `name` to the subsystem's own form and gives the owning subsystem's name; false,
    // with `name` unchanged, when no subsystem owns it. Also used for applications and data.
    bool findSubsystemForParameter(std::string& name, std::string& subsystem);

    // The Orvi form of one description (warns for an invalid data type).
    static orvi::r0master::ResourceInfo orviParameterInfo(const ksnapi::SKIVParameterInfo_t& info);

    const tq::Params& externalParameters() const { return m_externalParameters; }
    const std::map<std::string, ksnapi::SKIVParameterInfo_t>& externalParameterInfos() const {
        return m_externalParameterInfos;
    }

  private:
    bool setInSubsystem(const std::string& subsystem, const std::string& name,
                        const std::string& value, const std::string& fullName);

    EngineParametersHost& m_host;
    EnginePlugins& m_plugins;
    tq::Params m_externalParameters;
    std::map<std::string, ksnapi::SKIVParameterInfo_t> m_externalParameterInfos;
};

}  // namespace vov

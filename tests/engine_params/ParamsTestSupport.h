// Shared pieces of the parameter and plug-in tests: a recorder of warnings and errors, hosts
// that stand in for the engine, exported subsystems that keep parameter tables, and an
// external debug target with three parameters.
#pragma once

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <systemc>
#include <vector>

#include "framework/skiv/SKIVAllUnsupported.h"
#include "framework/tq/param/ParameterValueChecks.h"
#include "host/InterfaceRegistry.h"
#include "runtime/ReportHandler.h"
#include "runtime/engine/EngineParameters.h"
#include "runtime/engine/EnginePlugins.h"

namespace paramstest {

// "W|type|text" or "E|type|text" for every warning and error, in order.
std::vector<std::string>& reports();

void recordReport(const sc_core::sc_report& report, const sc_core::sc_actions&);

void recordReports();

std::vector<std::string> takeReports();

std::string field(const char* text, size_t size);

ksnapi::SKIVParameterInfo_t describe(uint32_t id, const char* name, uint32_t type, bool runTime,
                                     int64_t def = 0, const char* defString = "", int64_t min = 0,
                                     int64_t max = 100);

// A plug-in host whose switches the tests set; plug-in targets are recorded.
class PluginsHost : public vov::EnginePluginsHost {
  public:
    std::string engineName() override;
    tq::OrviPluginCalls* pluginOrviCalls() override { return nullptr; }
    bool skivServerEnabled() override { return skivServer; }
    bool debugEnabled() override { return debug; }
    bool hasSubsystems() override { return subsystems; }
    void registerPluginTarget(const ksnapi::SKIVTargetInfo_t& info,
                              ksnapi::CAInterface* target) override;
    const tq::SKIVMap& debugTargets() override { return targetMap; }
    ksnapi::CAInterfaceRegistry* pxtInterfaceRegistry() override { return &pxtRegistry; }
    std::unique_ptr<tq::TracePluginManager> createPluginManager() override;

    struct Target {
        ksnapi::SKIVTargetInfo_t info;
        ksnapi::CAInterface* target;
    };
    bool skivServer = false;
    bool debug = false;
    bool subsystems = false;
    bool failManager = false;
    std::vector<Target> targets;
    tq::SKIVMap targetMap;
    ksnapi::CAInterfaceRegistry pxtRegistry{"test pxt registry", true};
};

// An exported subsystem's parameter table, with run-time parameters that go to a target once
// the platform is reset. Every call is logged as "name: op path[=value]".
class SubsystemDouble {
  public:
    SubsystemDouble(std::string name, std::vector<std::string>& log);
    void add(const ksnapi::SKIVParameterInfo_t& info, const std::string& value);
    bool setParameter(const std::string& path, const std::string& value);
    bool getParameter(const std::string& path, std::string& value);
    std::vector<ksnapi::SKIVParameterInfo_t> getParameterInfos();
    std::map<std::string, std::string> getParameters();
    const std::string& name() const { return name_; }

    bool refuse = false;
    std::vector<std::string>& log;  // shared by all subsystems of a host

  private:
    std::string name_;
    std::map<std::string, ksnapi::SKIVParameterInfo_t> infos_;
    std::map<std::string, std::string> values_;
};

// Routes to SubsystemDouble objects in the order added; external targets by instance name.
class ParametersHost : public vov::EngineParametersHost {
  public:
    SubsystemDouble& addSubsystem(const std::string& name);
    std::vector<std::string> subsystemNames() override;
    bool singleSubsystem() override { return single; }
    bool resetDone() override { return reset; }
    bool subsystemSetParameter(const std::string& s, const std::string& n,
                               const std::string& v) override;
    bool subsystemGetParameter(const std::string& s, const std::string& n, std::string& v) override;
    std::vector<ksnapi::SKIVParameterInfo_t> subsystemParameterInfos(const std::string& s) override;
    std::map<std::string, std::string> subsystemParameters(const std::string& s) override;
    std::map<std::string, ksnapi::CAInterface*> externalTargets() override;

    SubsystemDouble& find(const std::string& name);

    std::vector<std::string> calls;
    std::vector<std::unique_ptr<SubsystemDouble>> subsystems;
    std::map<std::string, ksnapi::CAInterface*> external;
    bool single = false;
    bool reset = false;
};

// A debug target registered from outside: "speed" (integer 0..100, run-time, default 5),
// "mode" (string, init-time, default "slow"), "on" (boolean, run-time, default true).
class ExternalTarget : public ksnapi::SKIVAllUnsupported {
  public:
    explicit ExternalTarget(std::string instance);
    ksnapi::CAInterface* ObtainInterface(ksnapi::if_name_t name, ksnapi::if_rev_t,
                                         ksnapi::if_rev_t*) override;
    ksnapi::SKIVReturn_t SKIVGetTargetInfo(ksnapi::SKIVTargetInfo_t* info) override;
    ksnapi::SKIVReturn_t SKIVGetParameters(uint32_t start, uint32_t wanted, uint32_t* actual,
                                           ksnapi::SKIVParameterInfo_t* out) override;
    ksnapi::SKIVReturn_t SKIVGetParameterInfo(const char* name,
                                              ksnapi::SKIVParameterInfo_t* out) override;
    ksnapi::SKIVReturn_t SKIVGetParameterValues(uint32_t count, uint32_t* read,
                                                ksnapi::SKIVParameterValue_t* out) override;
    ksnapi::SKIVReturn_t SKIVSetParameters(uint32_t count, ksnapi::SKIVParameterValue_t* in,
                                           ksnapi::SKIVFactoryErrorMessage_t* error) override;
    const ksnapi::SKIVParameterValue_t& value(uint32_t id) const { return values_.at(id); }

    const char* refuseWith = nullptr;

  private:
    std::string instance_;
    std::vector<ksnapi::SKIVParameterInfo_t> infos_;
    std::vector<ksnapi::SKIVParameterValue_t> values_;
};

// Sets (or, with null, removes) an environment variable for the life of the object.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value);
    ~ScopedEnv();

  private:
    std::string name_;
    std::string old_;
    bool hadOld_ = false;
};

}  // namespace paramstest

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
#include "runtime/ParameterValueChecks.h"
#include "runtime/ReportHandler.h"
#include "runtime/engine/EngineParameters.h"
#include "runtime/engine/EnginePlugins.h"
#include "runtime/host/InterfaceRegistry.h"

namespace paramstest {

// "W|type|text" or "E|type|text" for every warning and error, in order.
inline std::vector<std::string>& reports() {
    static std::vector<std::string> list;
    return list;
}

inline void recordReport(const sc_core::sc_report& report, const sc_core::sc_actions&) {
    const char* kind = nullptr;
    switch (report.get_severity()) {
        case sc_core::SC_WARNING:
            kind = "W";
            break;
        case sc_core::SC_ERROR:
            kind = "E";
            break;
        case sc_core::SC_FATAL:
            kind = "F";
            break;
        default:
            return;
    }
    reports().push_back(std::string(kind) + "|" + report.get_msg_type() + "|" + report.get_msg());
}

inline void recordReports() {
    vov_set_report_handler(vov::vov_report_handler_instance());
    sc_core::sc_report_handler::set_handler(recordReport);
    reports().clear();
}

inline std::vector<std::string> takeReports() {
    std::vector<std::string> taken;
    taken.swap(reports());
    return taken;
}

inline std::string field(const char* text, size_t size) {
    return std::string(text, strnlen(text, size));
}

inline ksnapi::SKIVParameterInfo_t describe(uint32_t id, const char* name, uint32_t type,
                                            bool runTime, int64_t def = 0,
                                            const char* defString = "", int64_t min = 0,
                                            int64_t max = 100) {
    return ksnapi::SKIVParameterInfo_t(id, name, type, "a test parameter", runTime ? 1 : 0, min,
                                       max, def, defString);
}

// A plug-in host whose switches the tests set; plug-in targets are recorded.
class PluginsHost : public vov::EnginePluginsHost {
  public:
    std::string engineName() override { return "engine"; }
    tq::OrviPluginCalls* pluginOrviCalls() override { return nullptr; }
    bool skivServerEnabled() override { return skivServer; }
    bool debugEnabled() override { return debug; }
    bool hasSubsystems() override { return subsystems; }
    void registerPluginTarget(const ksnapi::SKIVTargetInfo_t& info,
                              ksnapi::CAInterface* target) override {
        targets.push_back({info, target});
    }
    const tq::SKIVMap& debugTargets() override { return targetMap; }
    ksnapi::CAInterfaceRegistry* pxtInterfaceRegistry() override { return &pxtRegistry; }
    std::unique_ptr<tq::TracePluginManager> createPluginManager() override {
        if (failManager) return nullptr;
        return vov::EnginePluginsHost::createPluginManager();
    }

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
    SubsystemDouble(std::string name, std::vector<std::string>& log)
        : log(log), name_(std::move(name)) {}
    void add(const ksnapi::SKIVParameterInfo_t& info, const std::string& value) {
        infos_[field(info.name, sizeof info.name)] = info;
        values_[field(info.name, sizeof info.name)] = value;
    }
    bool setParameter(const std::string& path, const std::string& value) {
        log.push_back(name_ + ": set " + path + "=" + value);
        if (refuse || !values_.count(path)) return false;
        values_[path] = value;
        return true;
    }
    bool getParameter(const std::string& path, std::string& value) {
        log.push_back(name_ + ": get " + path);
        if (!values_.count(path)) return false;
        value = values_[path];
        return true;
    }
    std::vector<ksnapi::SKIVParameterInfo_t> getParameterInfos() {
        std::vector<ksnapi::SKIVParameterInfo_t> list;
        for (const auto& entry : infos_) list.push_back(entry.second);
        return list;
    }
    std::map<std::string, std::string> getParameters() { return values_; }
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
    SubsystemDouble& addSubsystem(const std::string& name) {
        subsystems.push_back(std::make_unique<SubsystemDouble>(name, calls));
        return *subsystems.back();
    }
    std::vector<std::string> subsystemNames() override {
        std::vector<std::string> names;
        for (const auto& s : subsystems) names.push_back(s->name());
        return names;
    }
    bool singleSubsystem() override { return single; }
    bool resetDone() override { return reset; }
    bool subsystemSetParameter(const std::string& s, const std::string& n,
                               const std::string& v) override {
        return find(s).setParameter(n, v);
    }
    bool subsystemGetParameter(const std::string& s, const std::string& n,
                               std::string& v) override {
        return find(s).getParameter(n, v);
    }
    std::vector<ksnapi::SKIVParameterInfo_t> subsystemParameterInfos(
        const std::string& s) override {
        return find(s).getParameterInfos();
    }
    std::map<std::string, std::string> subsystemParameters(const std::string& s) override {
        return find(s).getParameters();
    }
    std::map<std::string, ksnapi::CAInterface*> externalTargets() override { return external; }

    SubsystemDouble& find(const std::string& name) {
        for (auto& s : subsystems)
            if (s->name() == name) return *s;
        std::abort();
    }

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
    explicit ExternalTarget(std::string instance) : instance_(std::move(instance)) {
        infos_ = {describe(0, "speed", ksnapi::SKIV_PARAM_INT, true, 5),
                  describe(1, "mode", ksnapi::SKIV_PARAM_STRING, false, 0, "slow"),
                  describe(2, "on", ksnapi::SKIV_PARAM_BOOL, true, 1, "", 0, 1)};
        for (const auto& info : infos_)
            values_.emplace_back(info.id, info.dataType, info.defaultValue, info.defaultString);
    }
    ksnapi::CAInterface* ObtainInterface(ksnapi::if_name_t name, ksnapi::if_rev_t,
                                         ksnapi::if_rev_t*) override {
        return std::strcmp(name, "ksnapi.SKIV2") == 0 ? this : nullptr;
    }
    ksnapi::SKIVReturn_t SKIVGetTargetInfo(ksnapi::SKIVTargetInfo_t* info) override {
        *info = ksnapi::SKIVTargetInfo_t(0, instance_.c_str(), instance_.c_str());
        info->numberOfParameters = uint32_t(infos_.size());
        return ksnapi::SKIV_STATUS_OK;
    }
    ksnapi::SKIVReturn_t SKIVGetParameters(uint32_t start, uint32_t wanted, uint32_t* actual,
                                           ksnapi::SKIVParameterInfo_t* out) override {
        *actual = 0;
        for (uint32_t i = start; i < infos_.size() && *actual < wanted; ++i)
            out[(*actual)++] = infos_[i];
        return ksnapi::SKIV_STATUS_OK;
    }
    ksnapi::SKIVReturn_t SKIVGetParameterInfo(const char* name,
                                              ksnapi::SKIVParameterInfo_t* out) override {
        for (const auto& info : infos_)
            if (field(info.name, sizeof info.name) == name) {
                *out = info;
                return ksnapi::SKIV_STATUS_OK;
            }
        return ksnapi::SKIV_STATUS_IllegalArgument;
    }
    ksnapi::SKIVReturn_t SKIVGetParameterValues(uint32_t count, uint32_t* read,
                                                ksnapi::SKIVParameterValue_t* out) override {
        *read = 0;
        for (uint32_t i = 0; i < count; ++i)
            for (const auto& v : values_)
                if (v.parameterID == out[i].parameterID) {
                    out[i] = v;
                    ++*read;
                }
        return ksnapi::SKIV_STATUS_OK;
    }
    ksnapi::SKIVReturn_t SKIVSetParameters(uint32_t count, ksnapi::SKIVParameterValue_t* in,
                                           ksnapi::SKIVFactoryErrorMessage_t* error) override {
        if (refuseWith) {
            ksnapi::copyRecordText(error->message, sizeof error->message, refuseWith);
            return ksnapi::SKIV_STATUS_IllegalArgument;
        }
        for (uint32_t i = 0; i < count; ++i)
            for (auto& v : values_)
                if (v.parameterID == in[i].parameterID) v = in[i];
        return ksnapi::SKIV_STATUS_OK;
    }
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
    ScopedEnv(const char* name, const char* value) : name_(name) {
        const char* old = std::getenv(name);
        hadOld_ = old != nullptr;
        if (old) old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (hadOld_)
            setenv(name_.c_str(), old_.c_str(), 1);
        else
            unsetenv(name_.c_str());
    }

  private:
    std::string name_;
    std::string old_;
    bool hadOld_ = false;
};

}  // namespace paramstest

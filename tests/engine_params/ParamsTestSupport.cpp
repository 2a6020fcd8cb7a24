#include "tests/engine_params/ParamsTestSupport.h"

namespace paramstest {

std::vector<std::string>& reports() {
    static std::vector<std::string> list;
    return list;
}

void recordReport(const sc_core::sc_report& report, const sc_core::sc_actions&) {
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

void recordReports() {
    vov_set_report_handler(vov::vov_report_handler_instance());
    sc_core::sc_report_handler::set_handler(recordReport);
    reports().clear();
}

std::vector<std::string> takeReports() {
    std::vector<std::string> taken;
    taken.swap(reports());
    return taken;
}

std::string field(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

ksnapi::SKIVParameterInfo_t describe(uint32_t id, const char* name, uint32_t type, bool runTime,
                                     int64_t def, const char* defString, int64_t min, int64_t max) {
    return ksnapi::SKIVParameterInfo_t(id, name, type, "a test parameter", runTime ? 1 : 0, min,
                                       max, def, defString);
}

std::string PluginsHost::engineName() { return "engine"; }

void PluginsHost::registerPluginTarget(const ksnapi::SKIVTargetInfo_t& info,
                                       ksnapi::CAInterface* target) {
    targets.push_back({info, target});
}

std::unique_ptr<tq::TracePluginManager> PluginsHost::createPluginManager() {
    if (failManager) return nullptr;
    return vov::EnginePluginsHost::createPluginManager();
}

SubsystemDouble::SubsystemDouble(std::string name, std::vector<std::string>& log)
    : log(log), name_(std::move(name)) {}

void SubsystemDouble::add(const ksnapi::SKIVParameterInfo_t& info, const std::string& value) {
    infos_[field(info.name, sizeof info.name)] = info;
    values_[field(info.name, sizeof info.name)] = value;
}

bool SubsystemDouble::setParameter(const std::string& path, const std::string& value) {
    log.push_back(name_ + ": set " + path + "=" + value);
    if (refuse || !values_.count(path)) return false;
    values_[path] = value;
    return true;
}

bool SubsystemDouble::getParameter(const std::string& path, std::string& value) {
    log.push_back(name_ + ": get " + path);
    if (!values_.count(path)) return false;
    value = values_[path];
    return true;
}

std::vector<ksnapi::SKIVParameterInfo_t> SubsystemDouble::getParameterInfos() {
    std::vector<ksnapi::SKIVParameterInfo_t> list;
    for (const auto& entry : infos_) list.push_back(entry.second);
    return list;
}

std::map<std::string, std::string> SubsystemDouble::getParameters() { return values_; }

SubsystemDouble& ParametersHost::addSubsystem(const std::string& name) {
    subsystems.push_back(std::make_unique<SubsystemDouble>(name, calls));
    return *subsystems.back();
}

std::vector<std::string> ParametersHost::subsystemNames() {
    std::vector<std::string> names;
    for (const auto& s : subsystems) names.push_back(s->name());
    return names;
}

bool ParametersHost::subsystemSetParameter(const std::string& s, const std::string& n,
                                           const std::string& v) {
    return find(s).setParameter(n, v);
}

bool ParametersHost::subsystemGetParameter(const std::string& s, const std::string& n,
                                           std::string& v) {
    return find(s).getParameter(n, v);
}

std::vector<ksnapi::SKIVParameterInfo_t> ParametersHost::subsystemParameterInfos(
    const std::string& s) {
    return find(s).getParameterInfos();
}

std::map<std::string, std::string> ParametersHost::subsystemParameters(const std::string& s) {
    return find(s).getParameters();
}

std::map<std::string, ksnapi::CAInterface*> ParametersHost::externalTargets() { return external; }

SubsystemDouble& ParametersHost::find(const std::string& name) {
    for (auto& s : subsystems)
        if (s->name() == name) return *s;
    std::abort();
}

ExternalTarget::ExternalTarget(std::string instance) : instance_(std::move(instance)) {
    infos_ = {describe(0, "speed", ksnapi::SKIV_PARAM_INT, true, 5),
              describe(1, "mode", ksnapi::SKIV_PARAM_STRING, false, 0, "slow"),
              describe(2, "on", ksnapi::SKIV_PARAM_BOOL, true, 1, "", 0, 1)};
    for (const auto& info : infos_)
        values_.emplace_back(info.id, info.dataType, info.defaultValue, info.defaultString);
}

ksnapi::CAInterface* ExternalTarget::ObtainInterface(ksnapi::if_name_t name, ksnapi::if_rev_t,
                                                     ksnapi::if_rev_t*) {
    return std::strcmp(name, "ksnapi.SKIV2") == 0 ? this : nullptr;
}

ksnapi::SKIVReturn_t ExternalTarget::SKIVGetTargetInfo(ksnapi::SKIVTargetInfo_t* info) {
    *info = ksnapi::SKIVTargetInfo_t(0, instance_.c_str(), instance_.c_str());
    info->numberOfParameters = uint32_t(infos_.size());
    return ksnapi::SKIV_STATUS_OK;
}

ksnapi::SKIVReturn_t ExternalTarget::SKIVGetParameters(uint32_t start, uint32_t wanted,
                                                       uint32_t* actual,
                                                       ksnapi::SKIVParameterInfo_t* out) {
    *actual = 0;
    for (uint32_t i = start; i < infos_.size() && *actual < wanted; ++i)
        out[(*actual)++] = infos_[i];
    return ksnapi::SKIV_STATUS_OK;
}

ksnapi::SKIVReturn_t ExternalTarget::SKIVGetParameterInfo(const char* name,
                                                          ksnapi::SKIVParameterInfo_t* out) {
    for (const auto& info : infos_)
        if (field(info.name, sizeof info.name) == name) {
            *out = info;
            return ksnapi::SKIV_STATUS_OK;
        }
    return ksnapi::SKIV_STATUS_IllegalArgument;
}

ksnapi::SKIVReturn_t ExternalTarget::SKIVGetParameterValues(uint32_t count, uint32_t* read,
                                                            ksnapi::SKIVParameterValue_t* out) {
    *read = 0;
    for (uint32_t i = 0; i < count; ++i)
        for (const auto& v : values_)
            if (v.parameterID == out[i].parameterID) {
                out[i] = v;
                ++*read;
            }
    return ksnapi::SKIV_STATUS_OK;
}

ksnapi::SKIVReturn_t ExternalTarget::SKIVSetParameters(uint32_t count,
                                                       ksnapi::SKIVParameterValue_t* in,
                                                       ksnapi::SKIVFactoryErrorMessage_t* error) {
    if (refuseWith) {
        ksnapi::copyRecordText(error->message, sizeof error->message, refuseWith);
        return ksnapi::SKIV_STATUS_IllegalArgument;
    }
    for (uint32_t i = 0; i < count; ++i)
        for (auto& v : values_)
            if (v.parameterID == in[i].parameterID) v = in[i];
    return ksnapi::SKIV_STATUS_OK;
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    hadOld_ = old != nullptr;
    if (old) old_ = old;
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
    if (hadOld_)
        setenv(name_.c_str(), old_.c_str(), 1);
    else
        unsetenv(name_.c_str());
}

}  // namespace paramstest

#include "framework/skiv/SKIVParameterStore.h"

#include <cerrno>
#include <cstdlib>

#include "framework/tq/param/Params.h"

namespace tq {

namespace {

// A whole number in base 0 ("0x" hexadecimal, leading 0 octal), else nothing.
bool parseInteger(const std::string& text, int64_t& out) {
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(begin, &end, 0);
    if (end == begin || errno == ERANGE) return false;
    while (*end == ' ' || *end == '\t') ++end;
    if (*end != '\0') return false;
    out = v;
    return true;
}

}  // namespace

SKIVBase::ParameterStore::ParameterStore(const ksnapi::SKIVParameterInfo_t* infos, uint32_t count,
                                         const Params& settings) {
    for (uint32_t i = 0; infos && i < count; ++i) {
        const ksnapi::SKIVParameterInfo_t& info = infos[i];
        ParameterHandler h;
        h.id = info.id;
        h.getInt = {this, &getInt};
        h.getString = {this, &getString};
        h.setInt = {this, &setInt};
        h.setString = {this, &setString};
        handlers_.push_back(h);
        const Params::ConstEntry setting = settings[info.name];
        switch (info.dataType) {
            case ksnapi::SKIV_PARAM_STRING:
                stringValues_.emplace(
                    info.id, setting.exists() ? setting.str() : std::string(info.defaultString));
                break;
            case ksnapi::SKIV_PARAM_BOOL: {
                // As construction reads a boolean: "false", "0" and "" are false.
                bool value = info.defaultValue != 0;
                if (setting.exists()) setting.get(value);
                intValues_.emplace(info.id, value ? 1 : 0);
                break;
            }
            case ksnapi::SKIV_PARAM_INT: {
                int64_t value = info.defaultValue;
                if (setting.exists()) {
                    int64_t parsed = 0;
                    if (parseInteger(setting.str(), parsed)) value = parsed;
                }
                intValues_.emplace(info.id, value);
                break;
            }
            default:
                break;
        }
    }
}

AccessFuncResult SKIVBase::ParameterStore::getInt(void* store, uint32_t id, int64_t* value) {
    auto& values = static_cast<ParameterStore*>(store)->intValues_;
    auto it = values.find(id);
    if (it == values.end()) return ksnapi::SKIV_STATUS_GeneralError;
    *value = it->second;
    return ksnapi::SKIV_STATUS_OK;
}

AccessFuncResult SKIVBase::ParameterStore::getString(void* store, uint32_t id, std::string& value) {
    auto& values = static_cast<ParameterStore*>(store)->stringValues_;
    auto it = values.find(id);
    if (it == values.end()) return ksnapi::SKIV_STATUS_GeneralError;
    value = it->second;
    return ksnapi::SKIV_STATUS_OK;
}

AccessFuncResult SKIVBase::ParameterStore::setInt(void*, uint32_t, int64_t*) {
    return ksnapi::SKIV_STATUS_IllegalArgument;
}

AccessFuncResult SKIVBase::ParameterStore::setString(void*, uint32_t, std::string&) {
    return ksnapi::SKIV_STATUS_IllegalArgument;
}

}  // namespace tq

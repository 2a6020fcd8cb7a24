#include "framework/tq/param/ParameterFilter.h"

#include <cstring>

namespace tq {

ParameterFilter::~ParameterFilter() = default;

namespace {

// maximum < minimum disables the bounds.
int64_t bound(int64_t value, const ksnapi::SKIVParameterInfo_t& range) {
    if (range.maxValue < range.minValue) return value;
    if (value > range.maxValue) value = range.maxValue;
    if (value < range.minValue) value = range.minValue;
    return value;
}

}  // namespace

void ParameterFilter::filterParameterList(const ksnapi::SKIVParameterInfo_t* descriptions,
                                          uint32_t count, const std::string& prefix,
                                          std::vector<ksnapi::SKIVParameterInfo_t>& output) const {
    if (!descriptions) return;
    // Each key is put together in one buffer behind the prefix.
    std::string key = prefix.empty() ? std::string() : prefix + ".";
    const size_t keyPrefix = key.size();
    key.reserve(keyPrefix + 64);
    // The records are large (their texts are fixed fields): grown once, not copied at each
    // doubling.
    output.reserve(output.size() + count);
    for (uint32_t i = 0; i < count; ++i) {
        const ksnapi::SKIVParameterInfo_t& child = descriptions[i];
        key.resize(keyPrefix);
        key.append(child.name, strnlen(child.name, sizeof child.name));
        auto it = parameters.find(key);
        if (it == parameters.end()) {
            output.push_back(child);
        } else if ((it->second.id & kTakenOverBits) == 0) {
            ksnapi::SKIVParameterInfo_t replaced = it->second;
            replaced.id = child.id;
            ksnapi::copyRecordText(replaced.name, sizeof replaced.name, child.name);
            output.push_back(replaced);
        }
    }
}

bool ParameterFilter::keepsListUnder(const std::string& prefix) const {
    if (prefix.empty()) return parameters.empty();
    const std::string keyPrefix = prefix + ".";
    auto it = parameters.lower_bound(keyPrefix);
    return it == parameters.end() || it->first.compare(0, keyPrefix.size(), keyPrefix) != 0;
}

void ParameterFilter::applyDefault(Params::Entry entry, const std::string& name) const {
    auto it = parameters.find(name);
    if (it == parameters.end()) return;
    if (it->second.dataType == ksnapi::SKIV_PARAM_STRING)
        entry = std::string(it->second.defaultString);
    else
        entry = static_cast<long long>(it->second.defaultValue);
}

void ParameterFilter::clampValue(ksnapi::SKIVParameterValue_t& value) const {
    if (value.dataType != ksnapi::SKIV_PARAM_INT) return;
    for (const auto& [key, info] : parameters)
        if ((info.id & kChildIdBits) == value.parameterID)
            value.intValue = bound(value.intValue, info);
}

void ParameterFilter::clampEntry(Params::Entry entry, const std::string& name) const {
    auto it = parameters.find(name);
    if (it == parameters.end() || it->second.dataType != ksnapi::SKIV_PARAM_INT) return;
    long long value = 0;
    if (!entry.get(value)) return;  // nothing to bound
    entry = static_cast<long long>(bound(value, it->second));
}

}  // namespace tq

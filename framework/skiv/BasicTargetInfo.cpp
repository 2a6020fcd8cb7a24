#include "framework/skiv/BasicTargetInfo.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace tq {

namespace {

std::string quoted(const char* text) {
    static const char* const kLetters = "abtnvfr";
    std::string out = "\"";
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        const unsigned char c = *p;
        if (c >= 7 && c <= 13) {
            out += '\\';
            out += kLetters[c - 7];
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 32 || c > 126) {
            char octal[5];
            std::snprintf(octal, sizeof octal, "\\%03o", c);
            out += octal;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string identifier(const char* name) {
    if (!*name) return "_";
    std::string out;
    if (*name >= '0' && *name <= '9') out += '_';
    for (const char* p = name; *p; ++p) {
        const char c = *p;
        const bool keep =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        out += keep ? c : '_';
    }
    return out;
}

std::string hex64(int64_t v) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%016" PRIx64, static_cast<uint64_t>(v));
    return text;
}

}  // namespace

void BasicTargetInfo::set(const char* targetName, const char* description, const char* instanceName,
                          const char* type) {
    targetName_ = targetName ? targetName : "";
    description_ = description ? description : "";
    instanceName_ = instanceName ? instanceName : "";
    componentType_ = type;
    isCore_ = std::strcmp(type, "Core") == 0;
}

void BasicTargetInfo::setCluster(const char* t, const char* d, const char* i) {
    set(t, d, i, "Cluster");
}
void BasicTargetInfo::setCore(const char* t, const char* d, const char* i) { set(t, d, i, "Core"); }
void BasicTargetInfo::setPeripheral(const char* t, const char* d, const char* i) {
    set(t, d, i, "Peripheral");
}

void BasicTargetInfo::add(const char* name, uint32_t type, const char* description,
                          uint32_t isRunTime, int64_t minValue, int64_t maxValue,
                          int64_t defaultValue, const char* defaultString) {
    parameters_.emplace_back(name, type, description, isRunTime, minValue, maxValue, defaultValue,
                             defaultString);
}

void BasicTargetInfo::addStringParameter(const char* name, const char* defaultString,
                                         uint32_t isRunTime, const char* description) {
    add(name, ksnapi::SKIV_PARAM_STRING, description, isRunTime, 0, 0, 0, defaultString);
}
void BasicTargetInfo::addIntegerParameter(const char* name, int64_t minValue, int64_t maxValue,
                                          int64_t defaultValue, uint32_t isRunTime,
                                          const char* description) {
    add(name, ksnapi::SKIV_PARAM_INT, description, isRunTime, minValue, maxValue, defaultValue, "");
}
void BasicTargetInfo::addIntegerParameter(const char* name, int64_t minValue, int64_t maxValue,
                                          int64_t defaultValue, const char* description) {
    addIntegerParameter(name, minValue, maxValue, defaultValue, 0, description);
}
void BasicTargetInfo::addBoolParameter(const char* name, bool defaultValue, uint32_t isRunTime,
                                       const char* description) {
    add(name, ksnapi::SKIV_PARAM_BOOL, description, isRunTime, 0, 1, defaultValue ? 1 : 0, "");
}

namespace {
std::string formatIndexed(const char* format, uint32_t i) {
    char text[ksnapi::kSKIVTextSize];
    std::snprintf(text, sizeof text, format, i);
    return text;
}
}  // namespace

void BasicTargetInfo::addStringParameters(uint32_t count, const char* nameFormat,
                                          const char* descriptionFormat, const char* defaultString,
                                          uint32_t isRunTime) {
    for (uint32_t i = 0; i < count; ++i)
        addStringParameter(formatIndexed(nameFormat, i).c_str(), defaultString, isRunTime,
                           formatIndexed(descriptionFormat, i).c_str());
}
void BasicTargetInfo::addIntegerParameters(uint32_t count, const char* nameFormat,
                                           const char* descriptionFormat, int64_t minValue,
                                           int64_t maxValue, int64_t defaultValue,
                                           uint32_t isRunTime) {
    for (uint32_t i = 0; i < count; ++i)
        addIntegerParameter(formatIndexed(nameFormat, i).c_str(), minValue, maxValue, defaultValue,
                            isRunTime, formatIndexed(descriptionFormat, i).c_str());
}
void BasicTargetInfo::addBoolParameters(uint32_t count, const char* nameFormat,
                                        const char* descriptionFormat, bool defaultValue,
                                        uint32_t isRunTime) {
    for (uint32_t i = 0; i < count; ++i)
        addBoolParameter(formatIndexed(nameFormat, i).c_str(), defaultValue, isRunTime,
                         formatIndexed(descriptionFormat, i).c_str());
}

void BasicTargetInfo::ensurePopulated() {
    if (populated_) return;
    populated_ = true;
    populate();
}

uint32_t BasicTargetInfo::getParameterCount() {
    ensurePopulated();
    return static_cast<uint32_t>(parameters_.size());
}

const ksnapi::SKIVTargetInfo_t* BasicTargetInfo::getTargetInfo() {
    ensurePopulated();
    if (!targetInfo_)
        targetInfo_.reset(new ksnapi::SKIVTargetInfo_t(
            0, targetName_.c_str(), instanceName_.c_str(), kVersion, description_.c_str(),
            componentType_.c_str(), static_cast<uint32_t>(parameters_.size()), isCore_, 0, "", 0,
            "", false));
    return targetInfo_.get();
}

const ksnapi::SKIVParameterInfo_t* BasicTargetInfo::getParameterInfos() {
    ensurePopulated();
    if (!parameterInfos_) {
        parameterInfos_.reset(new ksnapi::SKIVParameterInfo_t[parameters_.size() + 1]);
        for (size_t i = 0; i < parameters_.size(); ++i) {
            parameterInfos_[i] = parameters_[i].info();
            parameterInfos_[i].id = static_cast<uint32_t>(i);
        }
    }
    return parameterInfos_.get();
}

const TargetInfoEntry& BasicTargetInfo::getTargetBundle() {
    if (!bundleBuilt_) {
        bundle_.targetInfo = getTargetInfo();
        bundle_.parameterCount = getParameterCount();
        bundle_.parameters = getParameterInfos();
        bundle_.instanceName = instanceName_;
        bundleBuilt_ = true;
    }
    return bundle_;
}

std::unique_ptr<ksnapi::SKIVParameterInfo_t[]> BasicTargetInfo::getParameterInfosWithPrefix(
    const std::string& prefix) {
    const ksnapi::SKIVParameterInfo_t* base = getParameterInfos();
    std::unique_ptr<ksnapi::SKIVParameterInfo_t[]> out(
        new ksnapi::SKIVParameterInfo_t[parameters_.size() + 1]);
    for (size_t i = 0; i <= parameters_.size(); ++i) {
        out[i] = base[i];
        if (i < parameters_.size())
            ksnapi::copySKIVText(out[i].name, (prefix + base[i].name).c_str());
    }
    return out;
}

const TargetInfoEntry& BasicTargetInfo::addCpuTarget(uint32_t n) {
    const ksnapi::SKIVTargetInfo_t* own = getTargetInfo();
    std::unique_ptr<ksnapi::SKIVTargetInfo_t> cpu(new ksnapi::SKIVTargetInfo_t(*own));
    const std::string name = "cpu" + std::to_string(n);
    ksnapi::copySKIVText(cpu->instanceName, name.c_str());
    std::unique_ptr<TargetInfoEntry> bundle(new TargetInfoEntry);
    bundle->targetInfo = cpu.get();
    bundle->parameterCount = getParameterCount();
    bundle->parameters = getParameterInfos();
    bundle->instanceName = name;
    cpuTargets_.push_back(std::move(cpu));
    cpuBundles_.push_back(std::move(bundle));
    return *cpuBundles_.back();
}

std::string BasicTargetInfo::dumpParameterDescriptions() const {
    std::string out;
    for (const BasicSKIVParameter& p : parameters_) {
        const ksnapi::SKIVParameterInfo_t& info = p.info();
        out += "PARAMETER {\n";
        out += "        name( " + quoted(info.name) + " ),\n";
        out += "        description( " + quoted(info.description) + " ),\n";
        switch (info.dataType) {
            case 1:
            case 0:
            case 0xFFFFFFFFu:
                out += "        type( string ),\n";
                out += "        default( " + quoted(info.defaultString) + " )\n";
                break;
            case 2:
                out += "        type( bool ),\n";
                out += std::string("        default( ") + (info.defaultValue ? "true" : "false") +
                       " )\n";
                break;
            case 3:
                out += "        type( uint64_t ),\n";
                out += "        default( " + hex64(info.defaultValue) + " )," + "    min( " +
                       hex64(info.minValue) + ")," + "    max( " + hex64(info.maxValue) + ")\n";
                break;
            default:
                break;
        }
        out += "        } " + identifier(info.name) + ";\n";
    }
    return out;
}

}  // namespace tq

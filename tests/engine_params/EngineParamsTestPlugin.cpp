// A trace plug-in library for the engine's plug-in tests: factory type "PTEST" with an
// integer "count" (0 to 100, default 7), a boolean "enabled" (default true) and a string
// "label" (default "plain"); its instances offer "ParameterInterface0". What the engine does
// to it is logged, read through qnt_engine_plugin_log().
#include <cstring>
#include <string>

#include "framework/skiv/ParameterIFtoSKIV2Adapter.h"
#include "framework/tq/plugin/PluginInterfaces.h"

#define QNT_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::string pluginLog;

ksnapi::SKIVParameterInfo_t describe(uint32_t id, const char* name, uint32_t type, int64_t max,
                                     int64_t def, const char* defString) {
    ksnapi::SKIVParameterInfo_t info;
    info.id = id;
    std::strncpy(info.name, name, sizeof info.name - 1);
    info.dataType = type;
    std::strncpy(info.description, "engine test parameter", sizeof info.description - 1);
    info.maxValue = max;
    info.defaultValue = def;
    std::strncpy(info.defaultString, defString, sizeof info.defaultString - 1);
    return info;
}

const ksnapi::SKIVParameterInfo_t kParameters[] = {
    describe(0, "count", 3, 100, 7, ""),
    describe(1, "enabled", 2, 1, 1, ""),
    describe(2, "label", 1, 0, 0, "plain"),
};

class Instance : public PXT::v0::PluginInstance, public ksnapi::ParameterInterface {
  public:
    explicit Instance(const char* name) : name_(name) {}
    ksnapi::CAInterface* ObtainInterface(ksnapi::if_name_t name, ksnapi::if_rev_t minRevision,
                                         ksnapi::if_rev_t* revisionOut) override {
        if (minRevision != 0) return nullptr;
        if (revisionOut) *revisionOut = 0;
        if (!std::strcmp(name, "PluginInstance0"))
            return static_cast<PXT::v0::PluginInstance*>(this);
        if (!std::strcmp(name, "ParameterInterface0"))
            return static_cast<ksnapi::ParameterInterface*>(this);
        return nullptr;
    }
    uint32_t RegisterSimulation(ksnapi::CAInterface*) override {
        pluginLog += "register " + name_ + "\n";
        return 0;
    }
    void Release() override {
        pluginLog += "release " + name_ + "\n";
        delete this;
    }
    const char* GetName() override { return name_.c_str(); }

    ksnapi::SKIVReturn_t GetParameters(uint32_t start, uint32_t wanted, uint32_t* actual,
                                       ksnapi::SKIVParameterInfo_t* out) override {
        *actual = 0;
        for (uint32_t i = start; i < 3 && *actual < wanted; ++i) out[(*actual)++] = kParameters[i];
        return 0;
    }
    ksnapi::SKIVReturn_t GetParameterInfo(const char*, ksnapi::SKIVParameterInfo_t*) override {
        return 4;
    }
    ksnapi::SKIVReturn_t GetParameterValues(uint32_t, uint32_t*,
                                            ksnapi::SKIVParameterValue_t*) override {
        return 4;
    }
    ksnapi::SKIVReturn_t SetParameters(uint32_t, ksnapi::SKIVParameterValue_t*,
                                       ksnapi::SKIVFactoryErrorMessage_t*) override {
        return 4;
    }

  private:
    std::string name_;
};

class Factory : public PXT::v1::PluginFactory {
  public:
    ksnapi::CAInterface* ObtainInterface(ksnapi::if_name_t name, ksnapi::if_rev_t minRevision,
                                         ksnapi::if_rev_t* revisionOut) override {
        if (std::strcmp(name, "PluginFactory0") != 0 || minRevision > 1) return nullptr;
        if (revisionOut) *revisionOut = 1;
        return this;
    }
    uint32_t GetNumberOfParameters() override { return 3; }
    uint32_t GetParameterInfos(ksnapi::SKIVParameterInfo_t* infos) override {
        if (!infos) return 3;
        for (int i = 0; i < 3; ++i) infos[i] = kParameters[i];
        return 0;
    }
    ksnapi::CAInterface* Instantiate(const char* name, uint32_t count,
                                     const ksnapi::SKIVParameterValue_t* values) override {
        std::string line = std::string("instantiate ") + name;
        for (uint32_t i = 0; i < count; ++i) {
            line += " " + std::to_string(values[i].parameterID) + "=";
            line += values[i].dataType == 1 ? std::string(values[i].stringValue)
                                            : std::to_string(values[i].intValue);
        }
        pluginLog += line + "\n";
        return static_cast<PXT::v0::PluginInstance*>(new Instance(name));
    }
    void Release() override {}
    const char* GetType() override { return "PTEST"; }
};

Factory factory;

}  // namespace

QNT_EXPORT ksnapi::CAInterface* GetCAInterface() { return &factory; }
QNT_EXPORT const char* qnt_engine_plugin_log() { return pluginLog.c_str(); }

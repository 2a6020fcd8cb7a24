// A plug-in library for the plug-in framework's tests. QN_TEST_PLUGIN_KIND selects what it
// exports; the trace kinds keep a log of what the simulation side did to them, read by the tests
// through qnt_plugin_log().
//   1 trace plug-in, revision-1 factory of type "TESTTRACE" with four parameters
//   2 trace plug-in, revision-0 factory without parameters
//   3 Orvi plug-in only          4 both entry points (a trace plug-in)
//   5 no entry point             6 entry point returning null       7 root without factory
#include <cstdio>
#include <cstring>
#include <string>

#include "framework/skiv/ParameterIFtoSKIV2Adapter.h"
#include "framework/tq/plugin/PluginInterfaces.h"

#define QNT_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::string pluginLog;

void copyText(char* field, size_t size, const char* text) {
    std::memset(field, 0, size);
    std::strncpy(field, text, size - 1);
}

ksnapi::SKIVParameterInfo_t describe(uint32_t id, const char* name, uint32_t type, int64_t def,
                                     const char* defString) {
    ksnapi::SKIVParameterInfo_t info;
    info.id = id;
    copyText(info.name, sizeof info.name, name);
    info.dataType = type;
    copyText(info.description, sizeof info.description, "test parameter");
    info.minValue = 0;
    info.maxValue = 1000;
    info.defaultValue = def;
    copyText(info.defaultString, sizeof info.defaultString, defString);
    return info;
}

bool contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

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
    uint32_t RegisterSimulation(ksnapi::CAInterface* simulation) override {
        const bool components = simulation->ObtainInterface("tq.ComponentRegistry", 0, nullptr);
        const bool trace = simulation->ObtainInterface("SystemTraceInterface1", 0, nullptr);
        pluginLog += "register " + name_ + " components=" + std::to_string(components) +
                     " trace=" + std::to_string(trace) + "\n";
        return contains(name_, "failreg") ? 6 : 0;
    }
    void Release() override {
        pluginLog += "release " + name_ + "\n";
        delete this;
    }
    const char* GetName() override { return name_.c_str(); }

    ksnapi::SKIVReturn_t GetParameters(uint32_t, uint32_t, uint32_t* actual,
                                       ksnapi::SKIVParameterInfo_t*) override {
        pluginLog += "GetParameters " + name_ + "\n";
        *actual = 0;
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

// Answers "PluginFactory0" only (no PluginInstance0): what a broken factory hands out.
class NotAnInstance : public ksnapi::CAInterface {
  public:
    ksnapi::CAInterface* ObtainInterface(ksnapi::if_name_t, ksnapi::if_rev_t,
                                         ksnapi::if_rev_t*) override {
        return nullptr;
    }
};

class Factory : public PXT::v1::PluginFactory {
  public:
    ksnapi::CAInterface* ObtainInterface(ksnapi::if_name_t name, ksnapi::if_rev_t minRevision,
                                         ksnapi::if_rev_t* revisionOut) override {
        if (std::strcmp(name, "PluginFactory0") != 0) return nullptr;
        if (minRevision > kRevision) return nullptr;
        if (revisionOut) *revisionOut = kRevision;
        return this;
    }
    uint32_t GetNumberOfParameters() override { return kRevision == 1 ? 4 : 0; }
    uint32_t GetParameterInfos(ksnapi::SKIVParameterInfo_t* infos) override {
        if (!infos) return 3;
        infos[0] = describe(7, "level", 3, 5, "");
        infos[1] = describe(8, "flag", 2, 0, "");
        infos[2] = describe(9, "label", 1, 0, "none");
        infos[3] = describe(10, "group.depth", 3, 2, "");
        return 0;
    }
    ksnapi::CAInterface* Instantiate(const char* name, uint32_t count,
                                     const ksnapi::SKIVParameterValue_t* values) override {
        std::string line = std::string("instantiate ") + name + " n=" + std::to_string(count);
        for (uint32_t i = 0; i < count; ++i) {
            line += " " + std::to_string(values[i].parameterID) + "=";
            line += values[i].dataType == 1 ? std::string(values[i].stringValue)
                                            : std::to_string(values[i].intValue);
        }
        pluginLog += line + "\n";
        if (contains(name, "nullinst")) return nullptr;
        if (contains(name, "notinst")) return &notAnInstance_;
        return static_cast<PXT::v0::PluginInstance*>(new Instance(name));
    }
    void Release() override {}
    const char* GetType() override { return "TESTTRACE"; }

  private:
#if QN_TEST_PLUGIN_KIND == 2
    static constexpr ksnapi::if_rev_t kRevision = 0;
#else
    static constexpr ksnapi::if_rev_t kRevision = 1;
#endif
    NotAnInstance notAnInstance_;
};

Factory factory;
NotAnInstance bareRoot;

}  // namespace

QNT_EXPORT const char* qnt_plugin_log() { return pluginLog.c_str(); }
QNT_EXPORT void qnt_plugin_log_clear() { pluginLog.clear(); }

#if QN_TEST_PLUGIN_KIND == 1 || QN_TEST_PLUGIN_KIND == 2 || QN_TEST_PLUGIN_KIND == 4
QNT_EXPORT ksnapi::CAInterface* GetCAInterface() {
    pluginLog += "GetCAInterface\n";
    return &factory;
}
#elif QN_TEST_PLUGIN_KIND == 6
QNT_EXPORT ksnapi::CAInterface* GetCAInterface() { return nullptr; }
#elif QN_TEST_PLUGIN_KIND == 7
QNT_EXPORT ksnapi::CAInterface* GetCAInterface() { return &bareRoot; }
#endif

#if QN_TEST_PLUGIN_KIND == 3 || QN_TEST_PLUGIN_KIND == 4
QNT_EXPORT int orviInitPlugin() { return 0; }
#endif

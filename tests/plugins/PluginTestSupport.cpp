#include "tests/plugins/PluginTestSupport.h"

namespace plugintest {

std::string pluginPath(const std::string& kind) {
    return std::string(QN_TEST_PLUGIN_DIR) + "/test_plugin_" + kind + ".so";
}

std::string pluginLog(const std::string& kind) {
    void* handle = dlopen(pluginPath(kind).c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle) return "(not loaded)";
    auto log = reinterpret_cast<const char* (*)()>(dlsym(handle, "qnt_plugin_log"));
    std::string text = log ? log() : "";
    dlclose(handle);
    return text;
}

bool pluginLoaded(const std::string& kind) {
    void* handle = dlopen(pluginPath(kind).c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle) dlclose(handle);
    return handle != nullptr;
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

}  // namespace plugintest

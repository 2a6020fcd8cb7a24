// Helpers of the plug-in framework's tests: paths of the test plug-in libraries, their logs,
// and environment variables set for one test.
#pragma once

#include <dlfcn.h>

#include <cstdlib>
#include <string>

namespace plugintest {

inline std::string pluginPath(const std::string& kind) {
    return std::string(QN_TEST_PLUGIN_DIR) + "/test_plugin_" + kind + ".so";
}

// The log of a loaded test plug-in; "(not loaded)" when the library is not in the process.
inline std::string pluginLog(const std::string& kind) {
    void* handle = dlopen(pluginPath(kind).c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle) return "(not loaded)";
    auto log = reinterpret_cast<const char* (*)()>(dlsym(handle, "qnt_plugin_log"));
    std::string text = log ? log() : "";
    dlclose(handle);
    return text;
}

inline bool pluginLoaded(const std::string& kind) {
    void* handle = dlopen(pluginPath(kind).c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle) dlclose(handle);
    return handle != nullptr;
}

// Sets (or, with a null value, removes) variables for the life of the object.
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
    ScopedEnv(const char* name, const std::string& value) : ScopedEnv(name, value.c_str()) {}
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

}  // namespace plugintest

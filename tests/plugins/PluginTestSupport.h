// Helpers of the plug-in framework's tests: paths of the test plug-in libraries, their logs,
// and environment variables set for one test.
#pragma once

#include <dlfcn.h>

#include <cstdlib>
#include <string>

namespace plugintest {

std::string pluginPath(const std::string& kind);

// The log of a loaded test plug-in; "(not loaded)" when the library is not in the process.
std::string pluginLog(const std::string& kind);

bool pluginLoaded(const std::string& kind);

// Sets (or, with a null value, removes) variables for the life of the object.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value);
    ScopedEnv(const char* name, const std::string& value) : ScopedEnv(name, value.c_str()) {}
    ~ScopedEnv();

  private:
    std::string name_;
    std::string old_;
    bool hadOld_ = false;
};

}  // namespace plugintest

// Loads the test library (its own copy of the runtime) for one test and resolves its functions.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "tests/host/SingletonTestLibrary.h"

class LoadedTestLibrary {
  public:
    LoadedTestLibrary() : handle_(dlopen(QN_SINGLETON_TEST_LIB, RTLD_NOW | RTLD_LOCAL)) {
        if (!handle_) throw std::runtime_error(std::string("dlopen: ") + dlerror());
    }
    ~LoadedTestLibrary() { dlclose(handle_); }
    LoadedTestLibrary(const LoadedTestLibrary&) = delete;
    LoadedTestLibrary& operator=(const LoadedTestLibrary&) = delete;

    template <class Fn>
    Fn fn(const char* name) const {
        void* symbol = dlsym(handle_, name);
        if (!symbol) throw std::runtime_error(std::string("dlsym: ") + name);
        return reinterpret_cast<Fn>(symbol);
    }
    void* call(const char* name) const { return fn<QntPointerFn>(name)(); }

  private:
    void* handle_;
};

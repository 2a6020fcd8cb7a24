// The only code that touches the core-model library: loads it once per process, checks its
// version and wraps each factory it makes in a ShimFactory, a component factory like any
// other. Runs while the platform is built, on one thread; every failure is a
// std::runtime_error whose what() is the text to show.
#pragma once

#include <cstdint>
#include <string>

#include "framework/loader/CoreModelLibrary.h"
#include "framework/tq/component/ComponentFactory.h"
#include "host/HostPortability.h"

// Owns the library factory; lists its entries, copied at construction.
class ShimFactory : public tq::BasicComponentFactory {
  public:
    explicit ShimFactory(CoreModelFactory* libraryFactory);
    ~ShimFactory() override;
    ShimFactory(const ShimFactory&) = delete;
    ShimFactory& operator=(const ShimFactory&) = delete;

    // The first release destroys the factory: nothing adds a reference.
    void release() override;
    tq::ComponentBase* instantiate(const std::string& instanceName, tq::SimulationContext* context,
                                   const tq::Params& params) override;

  private:
    int32_t referenceCount = 1;
    CoreModelFactory* libraryFactory;
};

// The library's handle, loaded by the first call that finds it and kept for the life of the
// process. A failed search leaves it unloaded (the next call searches again).
ModuleHandle coreModelModule();
// A new factory (reference count 1) for a model the library knows; the caller releases it.
tq::ComponentFactory* loadCoreModelFactory(const char* modelName);

// "ZYL_QXEv8M": the processors.
tq::ComponentFactory* cpuModelFactory();
// "DebugAccessPort".
tq::ComponentFactory* debugAccessPortFactory();

namespace coremodelloader {

constexpr const char* kNoVersionFunction = "Couldn't find JXModel version function in DLL.\n";
constexpr const char* kNoFactoryFunction = "Couldn't find JXModel core factory function in DLL.\n";
constexpr const char* kNoFactory = "Couldn't instantiate factory from DLL.\n";
constexpr const char* kNoComponent = "Couldn't instantiate JXModel core from DLL.\n";
constexpr const char* kVersionCheckVariable = "TARVEX_DISABLE_VERSIONCHECK";

// "Version mismatch between model and core. Expected: 11.8.59 found: M.m.p\n"
std::string versionMismatchText(uint32_t major, uint32_t minor, uint32_t patch);

}  // namespace coremodelloader

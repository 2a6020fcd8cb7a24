// The binary interface between the program and the core-model library "zyljxmodel.so": the
// factory object the library makes, and the two functions it exports. Both sides are built
// from this header by the same compiler, so std::string crosses the boundary as it is.
#pragma once

#include <cstdint>
#include <string>

#include "framework/tq/component/ComponentFactory.h"

namespace tq {
class ComponentBase;
class SimulationContext;
class Params;
}  // namespace tq

// Made by the library, owned by whoever asked for it; deleted through its own destructor so
// that the library frees it. The order of the virtual operations is part of the interface.
class CoreModelFactory {
  public:
    virtual ~CoreModelFactory() = default;
    // The number of target-info entries.
    virtual uint32_t count() = 0;
    // Entry `index`; it stays owned by the factory (its records live as long as the process).
    virtual const tq::TargetInfoEntry* targetInfo(uint32_t index) = 0;
    // 0 with `*component` set, or non-zero with `*error` filled.
    virtual int32_t instantiate(tq::ComponentBase** component, const std::string& instanceName,
                                tq::SimulationContext* context, const tq::Params& params,
                                std::string* error) = 0;
};

extern "C" {
// Fills major, minor and patch.
using GetJXModelVersionFunction = void (*)(uint32_t* major, uint32_t* minor, uint32_t* patch);
// 0 with `*factory` set, or non-zero with `*error` filled.
using MakeCpuFactoryFunction = int32_t (*)(const char* modelName, CoreModelFactory** factory,
                                           std::string* error);
}

namespace coremodellibrary {

constexpr const char* kLibraryFileName = "zyljxmodel.so";
constexpr const char* kVersionExport = "getJXModelVersion";
constexpr const char* kFactoryExport = "makeCpuFactory";
// The version the program is built against.
constexpr uint32_t kMajor = 11, kMinor = 8, kPatch = 59;
// Model names.
constexpr const char* kProcessorModel = "ZYL_QXEv8M";
constexpr const char* kDebugAccessPortModel = "DebugAccessPort";

}  // namespace coremodellibrary

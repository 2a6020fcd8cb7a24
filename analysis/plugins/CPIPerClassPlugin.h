// The cycles-per-instruction plug-in: reads a class description file when it is made, gives
// the processor model its factory, and answers per core the CPI of each executed opcode.
#pragma once

#include <cstdint>
#include <memory>

#include "analysis/cpi/Mappings.h"
#include "framework/tq/plugin/AnalysisPluginInterfaces.h"
#include "framework/tq/plugin/BuiltinPlugins.h"
#include "framework/tq/plugin/GenericPlugin.h"

namespace CPIPerClass {

// The model's view of the plug-in's tables; one per create, owned by the caller.
class PluginImplementation : public CPIPluginInterface {
  public:
    explicit PluginImplementation(Mappings& mappings) : mappings_(mappings) {}

    bool LoadCpiFile(const char* path) override;
    tq::CpiPluginHandlerInterface* CreateHandler(const char* instanceName,
                                                 const char* typeName) override;
    void ReleaseHandler(tq::CpiPluginHandlerInterface* handler) override;

  private:
    Mappings& mappings_;
};

// One core's lookup over a profile of the plug-in's tables (which outlive it).
class HandlerImplementation : public tq::CpiPluginHandlerInterface {
  public:
    explicit HandlerImplementation(const CorePerformanceProfile& profile) : profile_(profile) {}
    double ComputeCpi(uint32_t opcode, int32_t codeType) override;
    const CorePerformanceProfile& profile() const { return profile_; }

  private:
    const CorePerformanceProfile& profile_;
};

// The model's instruction-set code as a table index; ISetMax for Ruzo and unknown codes.
Utils::EnumInstructSet InstructSetOfCode(int32_t codeType);

}  // namespace CPIPerClass

class CPIPerClassPlugin : public tq::FactoryPlugin<CPIPluginInterface> {
  public:
    static constexpr const char* kName = "CPIPerClassPlugin";
    static constexpr uint32_t kCpiFileParameter = 0;

    // The instance name is not used: the plug-in is always "CPIPerClassPlugin".
    CPIPerClassPlugin(const char* name, uint32_t count, const ksnapi::SKIVParameterValue_t* values);
    ~CPIPerClassPlugin() override;

    // The built-in factory's maker.
    static ksnapi::CAInterface* make(const char* name, uint32_t count,
                                     const ksnapi::SKIVParameterValue_t* values);

    CPIPluginInterface* create() override;

    bool loaded() const { return loaded_; }
    CPIPerClass::Mappings& mappings() { return *mappings_; }

  private:
    void report(const char* message) const;

    std::unique_ptr<CPIPerClass::Mappings> mappings_;
    bool loaded_ = false;
};

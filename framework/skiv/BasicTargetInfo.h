// The description a component factory publishes of the type it makes: texts and parameters
// filled once, on first use, by the derived class's populate(), and the records built from
// them, cached for the description's lifetime.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/skiv/SKIVParameter.h"
#include "framework/tq/component/ComponentFactory.h"

namespace tq {

class BasicTargetInfo {
  public:
    static constexpr const char* kVersion = "11.8.59";

    BasicTargetInfo() = default;
    virtual ~BasicTargetInfo() = default;
    BasicTargetInfo(const BasicTargetInfo&) = delete;
    BasicTargetInfo& operator=(const BasicTargetInfo&) = delete;

    void setCluster(const char* targetName, const char* description, const char* instanceName);
    void setCore(const char* targetName, const char* description, const char* instanceName);
    void setPeripheral(const char* targetName, const char* description, const char* instanceName);

    void addStringParameter(const char* name, const char* defaultString, uint32_t isRunTime,
                            const char* description);
    void addIntegerParameter(const char* name, int64_t minValue, int64_t maxValue,
                             int64_t defaultValue, uint32_t isRunTime, const char* description);
    void addIntegerParameter(const char* name, int64_t minValue, int64_t maxValue,
                             int64_t defaultValue, const char* description);
    void addBoolParameter(const char* name, bool defaultValue, uint32_t isRunTime,
                          const char* description);
    // Names and descriptions from printf formats taking the index 0 .. count-1.
    void addStringParameters(uint32_t count, const char* nameFormat, const char* descriptionFormat,
                             const char* defaultString, uint32_t isRunTime);
    void addIntegerParameters(uint32_t count, const char* nameFormat, const char* descriptionFormat,
                              int64_t minValue, int64_t maxValue, int64_t defaultValue,
                              uint32_t isRunTime);
    void addBoolParameters(uint32_t count, const char* nameFormat, const char* descriptionFormat,
                           bool defaultValue, uint32_t isRunTime);

    uint32_t getParameterCount();
    const ksnapi::SKIVTargetInfo_t* getTargetInfo();
    // count + 1 records, parameter i with id i, then a cleared one.
    const ksnapi::SKIVParameterInfo_t* getParameterInfos();
    const TargetInfoEntry& getTargetBundle();
    // A new array (the caller owns it) with `prefix` before every name.
    std::unique_ptr<ksnapi::SKIVParameterInfo_t[]> getParameterInfosWithPrefix(
        const std::string& prefix);
    // Another target record named "cpu<n>", kept here with its bundle.
    const TargetInfoEntry& addCpuTarget(uint32_t n);
    // The parameters present now, in the description format; does not populate.
    std::string dumpParameterDescriptions() const;

  protected:
    virtual void populate() = 0;

  private:
    void ensurePopulated();
    void set(const char* targetName, const char* description, const char* instanceName,
             const char* type);
    void add(const char* name, uint32_t type, const char* description, uint32_t isRunTime,
             int64_t minValue, int64_t maxValue, int64_t defaultValue, const char* defaultString);

    std::string targetName_, instanceName_, description_, componentType_;
    bool isCore_ = false;
    std::vector<BasicSKIVParameter> parameters_;
    bool populated_ = false;
    std::unique_ptr<ksnapi::SKIVTargetInfo_t> targetInfo_;
    std::unique_ptr<ksnapi::SKIVParameterInfo_t[]> parameterInfos_;
    TargetInfoEntry bundle_;
    bool bundleBuilt_ = false;
    std::vector<std::unique_ptr<ksnapi::SKIVTargetInfo_t>> cpuTargets_;
    std::vector<std::unique_ptr<TargetInfoEntry>> cpuBundles_;
};

}  // namespace tq

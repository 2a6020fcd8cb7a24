// The callback object the engine registers with every debug target when debugging is set up:
// it traces the target's execution-mode changes and unregisters itself when destroyed.
#pragma once

#include <cstdint>
#include <string>

#include "host/InterfaceRegistry.h"
#include "host/SKIV.h"

namespace vov {

// What the callback object asks of the engine that created it.
class SKIVCallbackObjEngine {
  public:
    // Whether the engine still holds a target description under this instance name.
    virtual bool hasTargetDescription(const std::string& instanceName) = 0;

  protected:
    ~SKIVCallbackObjEngine() = default;
};

class SKIVCallbackObj : public ksnapi::SKIVCallbackObj {
  public:
    static constexpr const char* kRegistryName = "vov::SKIVCallbackObj";

    // `target` may be a call-logging wrapper of the target; neither pointer is owned.
    SKIVCallbackObj(SKIVCallbackObjEngine* engine, ksnapi::SKIV* target,
                    const std::string& instanceName);
    ~SKIVCallbackObj() override;
    SKIVCallbackObj(const SKIVCallbackObj&) = delete;
    SKIVCallbackObj& operator=(const SKIVCallbackObj&) = delete;

    ksnapi::CAInterface* ObtainInterface(ksnapi::if_name_t name, ksnapi::if_rev_t minRevision,
                                         ksnapi::if_rev_t* revisionOut) override;
    uint32_t appliOpen(const char* sFileName, const char* mode) override;
    void appliInput(uint32_t streamId, uint32_t count, uint32_t* actualCount,
                    char* buffer) override;
    void appliOutput(uint32_t streamId, uint32_t count, uint32_t* actualCount,
                     const char* buffer) override;
    uint32_t appliClose(uint32_t streamID) override;
    void doString(const char* stringArg) override;
    void modeChange(uint32_t newMode, uint32_t bptNumber) override;
    void reset(uint32_t resetLevel) override;
    void cycleTick() override;
    void killInterface() override;
    uint32_t bypass(uint32_t commandLength, const char* command, uint32_t maxResponseLength,
                    char* response) override;
    uint32_t lookupSymbol(uint32_t symbolLength, const char* symbol, uint32_t maxResponseLength,
                          char* response) override;
    void refresh(uint32_t refreshReason) override;

    const std::string& instanceName() const { return m_instanceName; }
    ksnapi::SKIV* target() const { return m_target; }

  private:
    SKIVCallbackObjEngine* m_engine;
    ksnapi::SKIV* m_target;
    std::string m_instanceName;
    ksnapi::CAInterfaceRegistry m_registry;
};

}  // namespace vov

// The debug targets of the platform's generated components. Each component X has the class
// KDR_TQB2_QXEv8M_QKT_NMS::Component__X_SKIV: the common debug base with the identity the
// target reports (type name, version, its "ETFR" register) and the "GetFeatures" bypass
// answer; the RAM device's class also declares the "ram_contents" memory space. The classes
// come from one list (GeneratedSKIVClassList.h); registers and parameters are handed over by
// the component afterwards.
//
// Threads: constructed and destroyed on the simulation thread (the component's configure and
// terminate); the "GetFeatures" answer touches no state and runs on the caller's thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "framework/skiv/GeneratedSKIVClassList.h"
#include "framework/skiv/SKIVBase.h"

namespace tq {
class ComponentBase;
class Node;
}  // namespace tq

namespace KDR_TQB2_QXEv8M_QKT_NMS {

// What differs between the generated debug classes.
struct GeneratedSKIVIdentity {
    const char* targetName;
    const char* targetVersion;
    uint32_t etfrRegister;  // nExtendedTargetFeaturesRegNum
};

class GeneratedComponentSKIV : public tq::SKIVBase {
  public:
    static constexpr const char* kGetFeaturesCommand = "GetFeatures";
    static constexpr const char* kFeaturesAnswer = "::GLENVOGEN:";

    // "GetFeatures" (followed by anything, the length counting more than its 11 characters) is
    // answered here; every other command goes to the base.
    ksnapi::SKIVReturn_t SKIVXfaceBypass(uint32_t commandLength, const char* command,
                                         uint32_t maxResponseLength, char* response) override;

  protected:
    // `owner` (may be null) gives the instance name, its node name; `engine` may be null.
    GeneratedComponentSKIV(const tq::Node* owner, tq::ComponentBase* engine,
                           const GeneratedSKIVIdentity& identity);
};

#define QN_DECLARE_GENERATED_SKIV_CLASS(component, version, etfr)                       \
    class Component__##component##_SKIV : public GeneratedComponentSKIV {               \
      public:                                                                           \
        static constexpr GeneratedSKIVIdentity kIdentity{#component, version, etfr};    \
        Component__##component##_SKIV(const tq::Node* owner, tq::ComponentBase* engine) \
            : GeneratedComponentSKIV(owner, engine, kIdentity) {}                       \
    };
QN_GENERATED_SKIV_CLASSES(QN_DECLARE_GENERATED_SKIV_CLASS)
#undef QN_DECLARE_GENERATED_SKIV_CLASS

// The debug memory access the RAM device offers its debug target: one call per access unit
// of the "ram_contents" space, `values` holding one entry per MAU (8 bits each), `address`
// the address within the space. The device maps the address onto its storage (modulo its
// size) and answers 0.
class RAMDeviceDebugMemory {
  public:
    virtual ~RAMDeviceDebugMemory() = default;
    virtual tq::AccessFuncResult debugRead(uint32_t spaceId, uint32_t blockIndex, uint64_t address,
                                           uint32_t mausPerUnit, uint64_t* values,
                                           bool doSideEffects,
                                           const tq::SKIVBase::MemAccessContext& context) = 0;
    virtual tq::AccessFuncResult debugWrite(uint32_t spaceId, uint32_t blockIndex, uint64_t address,
                                            uint32_t mausPerUnit, uint64_t* values,
                                            bool doSideEffects,
                                            const tq::SKIVBase::MemAccessContext& context) = 0;
};

class Component__RAMDevice_SKIV : public GeneratedComponentSKIV {
  public:
#define QN_GENERATED_SKIV_IDENTITY(component, version, etfr) \
    { #component, version, etfr }
    static constexpr GeneratedSKIVIdentity kIdentity =
        QN_GENERATED_SKIV_RAM_DEVICE(QN_GENERATED_SKIV_IDENTITY);
#undef QN_GENERATED_SKIV_IDENTITY
    static constexpr const char* kSpaceName = "ram_contents";
    static constexpr uint64_t kSpaceSize = uint64_t(1) << 40;  // whatever the RAM's size

    // The owner reaches the RAM through RAMDeviceDebugMemory; an owner without it (or none)
    // leaves the block without access functions.
    Component__RAMDevice_SKIV(const tq::Node* owner, tq::ComponentBase* engine);
};

// Every generated debug class by its component's name, for whoever creates them by name.
struct GeneratedSKIVClass {
    const char* component;
    const GeneratedSKIVIdentity* identity;
    std::unique_ptr<tq::SKIVBase> (*create)(const tq::Node* owner, tq::ComponentBase* engine);
};
const std::vector<GeneratedSKIVClass>& generatedSKIVClasses();
// Null for a name without a class.
const GeneratedSKIVClass* findGeneratedSKIVClass(const std::string& component);

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS

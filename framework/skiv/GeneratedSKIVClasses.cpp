// The common form of the generated debug classes and the RAM device's memory space.
#include "framework/skiv/GeneratedSKIVClasses.h"

#include <cstring>

#include "framework/tq/component/Node.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

using ksnapi::SKIVReturn_t;

namespace {
std::string nodeName(const tq::Node* owner) { return owner ? owner->getName() : std::string(); }
}  // namespace

GeneratedComponentSKIV::GeneratedComponentSKIV(const tq::Node* owner, tq::ComponentBase* engine,
                                               const GeneratedSKIVIdentity& identity)
    : tq::SKIVBase(nodeName(owner), engine) {
    ksnapi::SKIVTargetFeatures_t& f = targetFeatures();
    ksnapi::copySKIVText(f.targetName, identity.targetName);
    ksnapi::copySKIVText(f.targetVersion, identity.targetVersion);
    f.fProfilingAvailable = false;
    f.nExtendedTargetFeaturesRegNumValid = true;
    f.nExtendedTargetFeaturesRegNum = identity.etfrRegister;
    f.nPCRegNum = kNone;
}

SKIVReturn_t GeneratedComponentSKIV::SKIVXfaceBypass(uint32_t commandLength, const char* command,
                                                     uint32_t maxResponseLength, char* response) {
    if (!command || commandLength == 0) return ksnapi::SKIV_STATUS_IllegalArgument;
    const size_t keyword = std::strlen(kGetFeaturesCommand);
    if (commandLength > keyword && std::strncmp(command, kGetFeaturesCommand, keyword) == 0) {
        if (maxResponseLength == 0 || !response) return ksnapi::SKIV_STATUS_IllegalArgument;
        std::strncpy(response, kFeaturesAnswer, maxResponseLength);
        response[maxResponseLength - 1] = '\0';
        return ksnapi::SKIV_STATUS_OK;
    }
    return tq::SKIVBase::SKIVXfaceBypass(commandLength, command, maxResponseLength, response);
}

namespace {

tq::AccessFuncResult ramRead(void* memory, uint32_t spaceId, uint32_t blockIndex, uint64_t address,
                             uint32_t mausPerUnit, uint64_t* values, bool doSideEffects,
                             const tq::SKIVBase::MemAccessContext& context) {
    return static_cast<RAMDeviceDebugMemory*>(memory)->debugRead(
        spaceId, blockIndex, address, mausPerUnit, values, doSideEffects, context);
}
tq::AccessFuncResult ramWrite(void* memory, uint32_t spaceId, uint32_t blockIndex, uint64_t address,
                              uint32_t mausPerUnit, uint64_t* values, bool doSideEffects,
                              const tq::SKIVBase::MemAccessContext& context) {
    return static_cast<RAMDeviceDebugMemory*>(memory)->debugWrite(
        spaceId, blockIndex, address, mausPerUnit, values, doSideEffects, context);
}

}  // namespace

Component__RAMDevice_SKIV::Component__RAMDevice_SKIV(const tq::Node* owner,
                                                     tq::ComponentBase* engine)
    : GeneratedComponentSKIV(owner, engine, kIdentity) {
    AddMemorySpace(kSpaceName, kSpaceName, 0, 8, kSpaceSize - 1, false, 1, 0, 0, 0);
    const uint32_t oneMau[32] = {1};
    tq::SKIVBase::MemoryBlock* block =
        AddMemoryBlock(0, kSpaceName, kSpaceName, 0xFFFF, 0, kSpaceSize, 0,
                       ksnapi::SKIV_MEM_ReadWrite, oneMau, nullptr, 0, 0, 0);
    auto* memory = dynamic_cast<RAMDeviceDebugMemory*>(const_cast<tq::Node*>(owner));
    if (block && memory) {
        block->writeMau = {memory, &ramWrite};
        block->readMau = {memory, &ramRead};
    }
}

namespace {
template <class T>
std::unique_ptr<tq::SKIVBase> make(const tq::Node* owner, tq::ComponentBase* engine) {
    return std::unique_ptr<tq::SKIVBase>(new T(owner, engine));
}
}  // namespace

const std::vector<GeneratedSKIVClass>& generatedSKIVClasses() {
#define QN_GENERATED_SKIV_ENTRY(component, version, etfr) \
    {#component, &Component__##component##_SKIV::kIdentity, &make<Component__##component##_SKIV>},
    static const std::vector<GeneratedSKIVClass> classes = {QN_GENERATED_SKIV_CLASSES(
        QN_GENERATED_SKIV_ENTRY) QN_GENERATED_SKIV_RAM_DEVICE(QN_GENERATED_SKIV_ENTRY)};
#undef QN_GENERATED_SKIV_ENTRY
    return classes;
}

const GeneratedSKIVClass* findGeneratedSKIVClass(const std::string& component) {
    for (const GeneratedSKIVClass& c : generatedSKIVClasses())
        if (component == c.component) return &c;
    return nullptr;
}

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS

#include "framework/tq/component/ComponentFactory.h"

namespace tq {

void BasicComponentFactory::release() {
    if (references > 0 && --references == 0) delete this;
}

uint32_t BasicComponentFactory::getTargetInfoCount() {
    return static_cast<uint32_t>(targetInfos.size());
}

const TargetInfoEntry* BasicComponentFactory::findTargetInfo(const std::string& instanceName) {
    for (const TargetInfoEntry& entry : targetInfos)
        if (entry.instanceName == instanceName) return &entry;
    return nullptr;
}

const TargetInfoEntry* BasicComponentFactory::getTargetInfo(uint32_t index) {
    if (index >= targetInfos.size()) return nullptr;
    return &targetInfos[index];
}

void BasicComponentFactory::addParameter(const TargetInfoEntry& entry, std::string instanceName) {
    TargetInfoEntry copy = entry;  // before the append can move the list
    copy.instanceName = std::move(instanceName);
    targetInfos.push_back(std::move(copy));
}

void BasicComponentFactory::addChildParameters(ComponentFactory* child, std::string prefix,
                                               bool includeUnnamed) {
    if (!child || child->getTargetInfoCount() == 0) return;
    for (uint32_t i = 0; i < child->getTargetInfoCount(); ++i) {
        const TargetInfoEntry* entry = child->getTargetInfo(i);
        if (!entry) continue;
        if (!entry->instanceName.empty())
            addParameter(*entry, prefix + "." + entry->instanceName);
        else if (includeUnnamed)
            addParameter(*entry, prefix);
    }
}

}  // namespace tq

#include "framework/tq/trace/TQTraceManager.h"

#include <cstdio>
#include <cstring>

TQTraceManager::TQTraceManager(const TargetMap& targets) {
    using PXT::v1::ComponentTraceInterface;
    using PXT::v1::SystemTraceInterface;
    if (!targets.empty()) firstComponent_ = targets.begin()->second;
    for (const auto& [path, object] : targets) {
        if (!object) continue;
        // An interface obtained by name is of the type the name stands for.
        if (auto* sub = static_cast<SystemTraceInterface*>(
                object->ObtainInterface(SystemTraceInterface::IFNAME(), 0, nullptr))) {
            for (int32_t i = 0; i < sub->getComponentTraceCount(); ++i) {
                std::string key = path;
                const char* subPath = sub->getComponentTracePath(i);
                if (subPath && *subPath) key += std::string(".") + subPath;
                traces_.emplace(key, sub->getComponentTrace(i));
            }
        } else if (auto* trace = static_cast<ComponentTraceInterface*>(
                       object->ObtainInterface(ComponentTraceInterface::IFNAME(),
                                               ComponentTraceInterface::IFREVISION(), nullptr))) {
            traces_.emplace(path, trace);
        } else if (ksnapi::CAInterface* model =
                       object->ObtainInterface(tq::kModelTraceInterfaceName, 0, nullptr)) {
            if (!modelTrace_) modelTrace_ = model;
        }
    }
    // By index in name order: the map does not change after this.
    byIndex_.reserve(traces_.size());
    for (auto it = traces_.begin(); it != traces_.end(); ++it) byIndex_.push_back(it);
    if (!firstComponent_) return;
    registry_ = static_cast<ksnapi::CAInterfaceRegistryIF*>(
        firstComponent_->ObtainInterface("ksnapi.CAInterfaceRegistry", 0, nullptr));
    if (!registry_) return;
    if (auto* concrete = dynamic_cast<ksnapi::CAInterfaceRegistry*>(registry_))
        concrete->enableErrorMessages(tq::kNewerToolHint);
    registry_->RegisterInterface(IFNAME(), 0, this);
    registry_->RegisterInterface("ksnapi.SKIV2", 0, firstComponent_);
    if (modelTrace_) registry_->RegisterInterface(tq::kModelTraceInterfaceName, 0, modelTrace_);
}

ksnapi::CAInterface* TQTraceManager::ObtainInterface(ksnapi::if_name_t name,
                                                     ksnapi::if_rev_t minRevision,
                                                     ksnapi::if_rev_t* revisionOut) {
    if (registry_) return registry_->ObtainInterface(name, minRevision, revisionOut);
    if (!name) return nullptr;
    if (std::strcmp(name, IFNAME()) == 0) {
        if (minRevision == 0) {
            if (revisionOut) *revisionOut = 0;
            return this;
        }
        std::fprintf(stderr, tq::kNewerTraceRevisionError, minRevision, IFNAME(), 0u);
        return nullptr;
    }
    if (std::strcmp(name, "ksnapi.CAInterface") == 0 && minRevision == 0) {
        if (revisionOut) *revisionOut = 0;
        return this;
    }
    return nullptr;
}

TQTraceManager::Entry TQTraceManager::entryAt(int32_t index) {
    if (index < 0 || static_cast<size_t>(index) >= byIndex_.size()) return traces_.end();
    return byIndex_[static_cast<size_t>(index)];
}

const char* TQTraceManager::getComponentTracePath(int32_t index) {
    Entry it = entryAt(index);
    return it == traces_.end() ? nullptr : it->first.c_str();
}

PXT::v1::ComponentTraceInterface* TQTraceManager::findComponentTrace(const char* path) {
    if (!path) return nullptr;
    auto it = traces_.find(path);
    return it == traces_.end() ? nullptr : it->second;
}

PXT::v1::ComponentTraceInterface* TQTraceManager::getComponentTrace(int32_t index) {
    Entry it = entryAt(index);
    return it == traces_.end() ? nullptr : it->second;
}

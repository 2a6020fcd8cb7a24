#include "framework/scaffold/GeneratedComponentFactory.h"

#include "host/HostPortability.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

ComponentFactoryBase::~ComponentFactoryBase() = default;

void ComponentFactoryBase::release() { delete this; }

void ComponentFactoryBase::ensureInitialized() {
    if (initialized.load(std::memory_order_acquire)) return;
    std::lock_guard<std::recursive_mutex> hold(initLock);
    // Another thread finished meanwhile, or this thread is inside the build.
    if (initialized.load(std::memory_order_relaxed) || initializing) return;
    initializing = true;
    try {
        initializeInfo();
    } catch (...) {
        initializing = false;
        throw;
    }
    initializing = false;
    initialized.store(true, std::memory_order_release);
}

uint32_t ComponentFactoryBase::getTargetInfoCount() {
    ensureInitialized();
    return BasicComponentFactory::getTargetInfoCount();
}

const tq::TargetInfoEntry* ComponentFactoryBase::findTargetInfo(const std::string& instanceName) {
    ensureInitialized();
    return BasicComponentFactory::findTargetInfo(instanceName);
}

const tq::TargetInfoEntry* ComponentFactoryBase::getTargetInfo(uint32_t index) {
    ensureInitialized();
    return BasicComponentFactory::getTargetInfo(index);
}

void ComponentFactoryBase::addOwnTargetInfo(const ksnapi::SKIVTargetInfo_t* targetInfo,
                                            uint32_t parameterCount,
                                            const ksnapi::SKIVParameterInfo_t* parameters) {
    addParameter(tq::TargetInfoEntry{targetInfo, parameterCount, parameters, std::string()},
                 std::string());
}

void ComponentFactoryBase::addChildTargetInfos(tq::ComponentFactory* child,
                                               const std::string& instanceName,
                                               bool includeOwnEntry,
                                               const tq::ParameterFilter* filter) {
    ensureInitialized();
    if (!child) return;
    if (filter && filter->empty()) filter = nullptr;
    const uint32_t count = child->getTargetInfoCount();
    for (uint32_t i = 0; i < count; ++i) {
        const tq::TargetInfoEntry* entry = child->getTargetInfo(i);
        if (!entry) continue;
        if (entry->instanceName.empty() && !includeOwnEntry) continue;
        const std::string name =
            entry->instanceName.empty() ? instanceName : instanceName + "." + entry->instanceName;
        // A copy of the records either way: the child's own may be records of its making
        // (its children's entries passed through its filters), gone with the child factory,
        // which the caller releases once the entries are copied.
        addCopiedEntry(*entry, name, filter);
    }
}

void ComponentFactoryBase::adoptChildTargetInfos(tq::ComponentFactory* child,
                                                 const std::string& instanceName,
                                                 const tq::ParameterFilter* filter) {
    ensureInitialized();
    if (!child) return;
    adoptedChildren.emplace_back(child);
    if (filter && filter->empty()) filter = nullptr;
    const uint32_t count = child->getTargetInfoCount();
    for (uint32_t i = 0; i < count; ++i) {
        const tq::TargetInfoEntry* entry = child->getTargetInfo(i);
        if (!entry) continue;
        const std::string name =
            entry->instanceName.empty() ? instanceName : instanceName + "." + entry->instanceName;
        const bool unfiltered = !filter || (!entry->instanceName.empty() &&
                                            filter->keepsListUnder(entry->instanceName));
        // The copy's target record counts the parameters it holds: shared only where they agree.
        const bool countAgrees =
            (entry->parameters || entry->parameterCount == 0) &&
            (!entry->targetInfo || entry->targetInfo->numberOfParameters == entry->parameterCount);
        if (unfiltered && countAgrees) {
            addParameter(tq::TargetInfoEntry{entry->targetInfo,
                                             entry->parameters ? entry->parameterCount : 0,
                                             entry->parameters, std::string()},
                         name);
        } else {
            addCopiedEntry(*entry, name, unfiltered ? nullptr : filter);
        }
    }
}

void ComponentFactoryBase::addCopiedEntry(const tq::TargetInfoEntry& entry, const std::string& name,
                                          const tq::ParameterFilter* filter) {
    auto record = std::make_unique<FilteredRecord>();
    if (entry.targetInfo) record->targetInfo = *entry.targetInfo;
    if (!filter) {
        if (entry.parameters)
            record->parameters.assign(entry.parameters, entry.parameters + entry.parameterCount);
    } else {
        filter->filterParameterList(entry.parameters, entry.parameterCount, entry.instanceName,
                                    record->parameters);
    }
    record->targetInfo.numberOfParameters = static_cast<uint32_t>(record->parameters.size());
    addParameter(tq::TargetInfoEntry{entry.targetInfo ? &record->targetInfo : nullptr,
                                     static_cast<uint32_t>(record->parameters.size()),
                                     record->parameters.data(), std::string()},
                 name);
    filteredRecords.push_back(std::move(record));
}

tq::ComponentFactory* findExportedFactory(const std::string& componentName) {
    using Getter = tq::ComponentFactory* (*)();
    void* address = getProcAddressInExecutable(componentName + "_GetFactory");
    return address ? reinterpret_cast<Getter>(address)() : nullptr;
}

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS

#include "host/InterfaceRegistry.h"

#include <cstdio>

namespace ksnapi {

CAInterfaceRegistry::CAInterfaceRegistry(if_name_t registryName, bool registerAsRegistry)
    : registryName_(registryName ? registryName : "") {
    RegisterInterface("ksnapi.CAInterface", 0, this);
    if (registerAsRegistry) RegisterInterface("ksnapi.CAInterfaceRegistry", 0, this);
}

CAInterface* CAInterfaceRegistry::ObtainInterface(if_name_t name, if_rev_t minRevision,
                                                  if_rev_t* revisionOut) {
    if (!name || !*name) return nullptr;
    auto it = entries_.find(name);
    if (it == entries_.end()) return nullptr;
    const Entry& entry = it->second;
    if (entry.revision >= minRevision) {
        if (revisionOut) *revisionOut = entry.revision;
        return entry.interface;
    }
    if (errorMessages_)
        std::fprintf(stderr, kNewerRevisionRequested, minRevision, name, entry.revision,
                     errorHint_ ? errorHint_ : "");
    return nullptr;
}

void CAInterfaceRegistry::RegisterInterface(if_name_t name, if_rev_t revision,
                                            CAInterface* interface) {
    if (!interface || !name || !*name) return;
    auto it = entries_.find(name);
    if (it == entries_.end()) {
        entries_.emplace(name, Entry{name, revision, interface});
    } else if (revision >= it->second.revision) {
        it->second = Entry{name, revision, interface};
    }
}

void CAInterfaceRegistry::UnregisterInterface(if_name_t name) {
    if (name) entries_.erase(name);
}

void CAInterfaceRegistry::enumerate(Visitor& visitor) {
    for (const auto& item : entries_) visitor.visit(item.second.name.c_str(), item.second.revision);
}

if_name_t CAInterfaceRegistry::getRegistryName() { return registryName_.c_str(); }

void CAInterfaceRegistry::enableErrorMessages(const char* hint) {
    errorMessages_ = true;
    errorHint_ = hint;
}

}  // namespace ksnapi

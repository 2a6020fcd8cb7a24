#include "host/InterfaceRegistry.h"

#include <algorithm>
#include <cstdio>

namespace ksnapi {

CAInterfaceRegistry::CAInterfaceRegistry(if_name_t registryName, bool registerAsRegistry)
    : registryName_(registryName ? registryName : "") {
    RegisterInterface("ksnapi.CAInterface", 0, this);
    if (registerAsRegistry) RegisterInterface("ksnapi.CAInterfaceRegistry", 0, this);
}

std::vector<CAInterfaceRegistry::Entry>::iterator CAInterfaceRegistry::position(
    std::string_view name) {
    return std::lower_bound(entries_.begin(), entries_.end(), name,
                            [](const Entry& e, std::string_view n) { return e.name < n; });
}

CAInterface* CAInterfaceRegistry::ObtainInterface(if_name_t name, if_rev_t minRevision,
                                                  if_rev_t* revisionOut) {
    if (!name || !*name) return nullptr;
    auto it = position(name);
    if (it == entries_.end() || it->name != name) return nullptr;
    const Entry& entry = *it;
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
    auto it = position(name);
    if (it == entries_.end() || it->name != name) {
        entries_.insert(it, Entry{name, revision, interface});
    } else if (revision >= it->revision) {
        it->revision = revision;
        it->interface = interface;
    }
}

void CAInterfaceRegistry::UnregisterInterface(if_name_t name) {
    if (!name) return;
    auto it = position(name);
    if (it != entries_.end() && it->name == name) entries_.erase(it);
}

void CAInterfaceRegistry::enumerate(Visitor& visitor) {
    // A visitor may register or unregister: the entries as they were when it began.
    const std::vector<Entry> entries = entries_;
    for (const Entry& entry : entries) visitor.visit(entry.name.c_str(), entry.revision);
}

if_name_t CAInterfaceRegistry::getRegistryName() { return registryName_.c_str(); }

void CAInterfaceRegistry::enableErrorMessages(const char* hint) {
    errorMessages_ = true;
    errorHint_ = hint;
}

}  // namespace ksnapi

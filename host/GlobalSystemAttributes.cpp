#include "host/GlobalSystemAttributes.h"

#include <atomic>

#include "host/GlobMatch.h"

namespace {
std::atomic<GlobalSystemAttributes*> registeredInstance{nullptr};
}

GlobalSystemAttributes::GlobalSystemAttributes() { registeredInstance.store(this); }

GlobalSystemAttributes::~GlobalSystemAttributes() {
    // Clear the pointer only if it is still ours, so a later instance stays registered.
    GlobalSystemAttributes* self = this;
    registeredInstance.compare_exchange_strong(self, nullptr);
}

void GlobalSystemAttributes::addFalse(const std::string& pattern) {
    if (!pattern.empty()) entries.emplace_back(pattern, false);
}

void GlobalSystemAttributes::addTrue(const std::string& pattern) {
    if (!pattern.empty()) entries.emplace_back(pattern, true);
}

bool GlobalSystemAttributes::isEnabled(const std::string& name) const {
    if (name.empty()) return false;
    bool enabled = true;
    for (const auto& [pattern, flag] : entries)
        if (GlobStyleMatch(pattern, name)) enabled = flag;
    return enabled;
}

GlobalSystemAttributes* globalSystemAttributes() { return registeredInstance.load(); }

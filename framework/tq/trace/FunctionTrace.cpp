#include "framework/tq/trace/FunctionTrace.h"

#include <memory>

namespace functiontrace {

namespace {
CAGlobalIndentationData* connected = nullptr;
uint32_t localLevel = 0;
uint32_t* level = &localLevel;
// Made here when nobody published one; it lives for the rest of the process.
std::unique_ptr<CAGlobalIndentationData>& ownData() {
    static std::unique_ptr<CAGlobalIndentationData> data;
    return data;
}
}  // namespace

void connectIndentation(ksnapi::CAInterface* object) {
    if (connected) return;
    ksnapi::CAInterface* found =
        object ? object->ObtainInterface(kIndentationInterfaceName, 0, nullptr) : nullptr;
    if (found) {
        connected = static_cast<CAGlobalIndentationData*>(found);
    } else {
        if (!ownData()) ownData() = std::make_unique<CAGlobalIndentationData>();
        connected = ownData().get();
        auto* registry = object
                             ? static_cast<ksnapi::CAInterfaceRegistryIF*>(object->ObtainInterface(
                                   "ksnapi.CAInterfaceRegistry", 0, nullptr))
                             : nullptr;
        if (registry) registry->RegisterInterface(kIndentationInterfaceName, 0, connected);
    }
    level = &connected->level;
}

void disconnectIndentation() {
    connected = nullptr;
    level = &localLevel;
}

uint32_t adjustIndentation(int32_t delta) {
    if (delta > 0) {
        const uint32_t before = *level;
        *level += static_cast<uint32_t>(delta);
        return before;
    }
    const int64_t next = static_cast<int64_t>(*level) + delta;
    *level = next < 0 ? 0 : static_cast<uint32_t>(next);
    return *level;
}

std::string indentationText(int32_t delta, int32_t base) {
    const int64_t n = 2 * (static_cast<int64_t>(adjustIndentation(delta)) + base);
    return std::string(n > 0 ? static_cast<size_t>(n) : 0, ' ');
}

}  // namespace functiontrace

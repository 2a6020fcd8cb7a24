#include "framework/tq/plugin/OrviPluginHelpers.h"

namespace tq {

orvi::r0master::OrviConnectionInterface* getGlobalOrviInterface(ksnapi::CAInterface* simulation) {
    if (!simulation) return nullptr;
    auto* orviInterface = static_cast<CAOrviInterface*>(simulation->ObtainInterface(
        CAOrviInterface::kInterfaceName, CAOrviInterface::kRevision, nullptr));
    return orviInterface ? orviInterface->getGlobalOrviInterface() : nullptr;
}

}  // namespace tq

#include "framework/tq/NullPort.h"

#include "runtime/host/ProcessSingletonRegistry.h"

namespace tq {

NullPort* NullPort::instance() { return getOrCreateProcessSingleton<NullPort>(); }

namespace {
const ProcessSingletonAtStartup<NullPort> nullPortAtStartup;
}

}  // namespace tq

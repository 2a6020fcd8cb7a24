/*
 * Fetches the process-wide null port from the singleton registry, creating it when absent.
 */
#include "framework/tq/port/NullPort.h"

#include "host/ProcessSingletonRegistry.h"

namespace tq {

NullPort* NullPort::instance() { return getOrCreateProcessSingleton<NullPort>(); }

namespace {
const ProcessSingletonAtStartup<NullPort> nullPortAtStartup;
}

}  // namespace tq

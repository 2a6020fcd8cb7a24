#pragma once
// Whether a caller reached this process from another host. Requests that read host files or
// load code (image loading from a host path, plug-in loading, semihosting file access) are
// refused for such callers. The transport knows on which connection each caller instance id
// was registered and installs the check; without one, every caller counts as local (the
// server listens on loopback unless remote connections were allowed explicitly).
#include <cstdint>

namespace orvi {
namespace r0master {

// Answers true when the caller with that instance id is connected from a peer that is not on
// loopback. Called on the thread that serves the request.
using OrviRemoteCallerCheck = bool (*)(uint64_t callerInstId);

// Process-wide; null removes it. Returns the previous one.
OrviRemoteCallerCheck setOrviRemoteCallerCheck(OrviRemoteCallerCheck check);
bool isOrviCallerRemote(uint64_t callerInstId);

}  // namespace r0master
}  // namespace orvi

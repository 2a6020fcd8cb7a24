#pragma once
// A synchronous call from a service to an instance (its own or a client's): sends the begun
// request through the host, which keeps serving incoming messages until the answer is there.
#include <string>

#include "debug/orvi/services/OrviServiceHost.h"
#include "protocol/orvi/OrviErrorCode.h"
#include "protocol/orvi/OrviRequest.h"

namespace orvi {
namespace r0master {

// Answers the response's error code (E_ok on success); a request that got no answer (the
// connection went away while waiting) answers E_no_response_yet.
OrviErrorCode callAndWait(OrviServiceHost& host, OrviRequest& request);

}  // namespace r0master
}  // namespace orvi

/*
 * Sends the request through the host and, once a response is there, decodes it before reading its
 * error code.
 */
#include "debug/orvi/services/OrviServiceCall.h"

namespace orvi {
namespace r0master {

OrviErrorCode callAndWait(OrviServiceHost& host, OrviRequest& request) {
    host.sendRequestAndWait(request);
    if (!request.hasResponseArrived()) return E_no_response_yet;
    request.decodeResponse();
    return request.getErrorCode();
}

}  // namespace r0master
}  // namespace orvi

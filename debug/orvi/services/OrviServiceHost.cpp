/*
 * Turns an OrviErrorException thrown by the wrapped function into the call's error response;
 * exceptions of other types pass through to the handler's caller.
 */
#include "debug/orvi/services/OrviServiceHost.h"

namespace orvi {
namespace r0master {

OrviServiceHost::Handler makeServiceHandler(std::function<void(OrviServiceRequest&)> function) {
    return [function = std::move(function)](OrviServiceRequest& request) {
        try {
            function(request);
        } catch (const OrviErrorException& e) {
            request.setError(e.code, e.getMessage(), e.getData());
        }
    };
}

}  // namespace r0master
}  // namespace orvi

#include "debug/orvi/services/OrviEventSourceStreams.h"

namespace orvi {
namespace r0master {

OrviErrorCode OrviEventSourceStreams::createStream(EventStream*& stream, const EventSourceInfo&,
                                                   const std::vector<std::string>&) {
    if (gate_) {
        OrviErrorCode code = gate_();
        if (code != E_ok) return code;
    }
    stream = new OrviEventStream(&streams_);
    return E_ok;
}

void OrviEventSourceStreams::disableAll() {
    std::vector<OrviEventStream*> streams(streams_.begin(), streams_.end());
    for (OrviEventStream* s : streams)
        if (streams_.count(s)) s->disable();
}

}  // namespace r0master
}  // namespace orvi

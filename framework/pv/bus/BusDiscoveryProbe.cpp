// The discovery step that bus masters, mappers, decoders and caches run on their master ports.
#include "framework/pv/bus/BusNode.h"
#include "framework/pv/bus/Channel.h"
#include "framework/pv/bus/PVBusPorts.h"

namespace pv {

BusLink* BusNode::discoverThrough(BusNode* node, Bus* port, const char* componentName) {
    const bool connected = !port->doReadAccess.isUnbound();
    const bool snoopable = !port->aceSnoopRequest.isUnbound();
    if (node->checkBusLoop(connected, snoopable, componentName)) {
        // Zero beats, no width, no grant: the probe carries nothing and opens no route.
        TransactionRecord probe;
        probe.beats = 0;
        using ReadChannel = Channel<AccessRead>;
        ReadChannel* channel = ReadChannel::create();
        channel->range = ReadChannel::Range::whole();
        channel->targetRange = ReadChannel::Range::whole();
        channel->acquire();
        DownstreamRequest<AccessRead> request(0, &probe, channel);
        (void)port->doReadAccess(&request);
        channel->release();  // the request's reference
        channel->release();  // the creator's
    }
    return node->leaveTraversal();
}

}  // namespace pv

#include "framework/pv/mapper/PVBusMapperControl.h"

namespace pv {

PVBusMapperControl::PVBusMapperControl() {
    reserveBehaviours(12);
    addBehaviour("remap", &remap);
    addBehaviour("allBusMapChanging", &allBusMapChanging);
    addBehaviour("handleUpstreamDVMMessageFromDownstream", &handleUpstreamDVMMessageFromDownstream);
    addBehaviour("handleDownstreamDVMMessageFromUpstream", &handleDownstreamDVMMessageFromUpstream);
    addBehaviour("getDVMNodesCanSendTo", &getDVMNodesCanSendTo);
    addBehaviour("sendDVMMessage", &sendDVMMessage);
    addBehaviour("getMyArcIdentifier", &getMyArcIdentifier);
    addBehaviour("printDVMNodes", &printDVMNodes);
    addBehaviour("handleSnoopRequest", &handleSnoopRequest);
    addBehaviour("injectSnoopRequest", &injectSnoopRequest);
    addBehaviour("injectSnoopRequestOnUpstreamPort", &injectSnoopRequestOnUpstreamPort);
    addBehaviour("reset", &reset);
}

PVBusMapperControl::~PVBusMapperControl() = default;

}  // namespace pv

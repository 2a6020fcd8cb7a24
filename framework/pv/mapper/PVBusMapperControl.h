// The control port of a bus mapper. The controlling component serves remap (where each access
// goes), the two DVM message handlers and the snoop handler; the mapper serves the rest, which
// the controller may call. No protocol id: connecting relies on the behaviour names alone.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "framework/pv/bus/PVConnectorInstances.h"
#include "framework/tq/port/Port.h"

class DVMNode;

namespace pv {

// A DVM node that a mapper found through one of its ports.
struct DVMNodeRecord {
    DVMNode* ownerNode = nullptr;  // the mapper's own node
    DVMNode* node = nullptr;       // the node found
    int32_t arc = 0;               // the port number under which it offered itself
    uint32_t port = 0;             // the mapper's slave (upstream) or master (downstream) port
    bool isUpstream = false;
};

class PVBusMapperControl : public tq::Port {
  public:
    PVBusMapperControl();
    ~PVBusMapperControl() override;

    // Served by the controller.
    tq::SlaveConnector<uint32_t(RemapRequest&)> remap;
    // Served by the mapper.
    tq::MasterConnector<void()> allBusMapChanging;
    // Served by the controller.
    tq::SlaveConnector<DVM::error_response_t(uint32_t, void*, DVM::Message*)>
        handleUpstreamDVMMessageFromDownstream;
    tq::SlaveConnector<DVM::error_response_t(uint32_t, void*, DVM::Message*)>
        handleDownstreamDVMMessageFromUpstream;
    // Served by the mapper.
    tq::MasterConnector<bool(std::vector<DVMNodeRecord>&, std::vector<DVMNodeRecord>&)>
        getDVMNodesCanSendTo;
    // Served by nobody: a call reaches the undefined-behaviour answer.
    tq::MasterConnector<DVM::error_response_t(const DVMNodeRecord&, DVM::Message*)> sendDVMMessage;
    tq::MasterConnector<void*()> getMyArcIdentifier;
    tq::MasterConnector<void(std::ostream&, const std::string&)> printDVMNodes;
    // Served by the controller.
    tq::SlaveConnector<void(ACE::SnoopRequest*, bool)> handleSnoopRequest;
    // Served by the mapper.
    tq::MasterConnector<void(ACE::SnoopRequest*, bool)> injectSnoopRequest;
    tq::MasterConnector<void(uint32_t, ACE::SnoopRequest*, bool)> injectSnoopRequestOnUpstreamPort;
    tq::MasterConnector<void()> reset;
};

}  // namespace pv

/*
 * Carries accesses from S slave ports to M master ports and lets the remap behaviour of the
 * control port choose the target: a master port, a slave that answers OK or one that answers
 * ABORT. An access runs through route(), which gets the target from selectPort(), applies the
 * decision to the channel, forwards the request and records the decision last. Resets and map
 * changes withdraw what was decided earlier, so that later accesses ask the controller again. DVM
 * messages and snoops take separate paths, which the constructor wires according to three
 * parameters.
 */
#include "framework/pv/mapper/BusMapper.h"

#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <ostream>

#include "framework/pv/bus/StreamFormatGuard.h"
#include "framework/skiv/SKIVTraceStub.h"
#include "framework/tq/trace/EventSourceBase.h"

namespace pv {

namespace {

// Used as a size together with base 0, this is the widest span that a 64-bit size can express.
constexpr uint64_t kWholeSize = ~uint64_t(0);

// A single port carries the bare name, such as "pvbus_m"; with several ports the index is added,
// as in "pvbus_m[3]".
std::string portName(const char* base, uint32_t count, uint32_t index) {
    return count == 1 ? std::string(base) : std::string(base) + "[" + std::to_string(index) + "]";
}

}  // namespace

// ---- texts ----

HandlingMode BusMapperTexts::parseHandling(const std::string& text) {
    // The match is exact and case-sensitive. Any other text, the empty one included, becomes
    // Unrecognised, which parameterReport() turns into an error text.
    if (text == "forward") return Forward;
    if (text == "terminate") return Terminate;
    if (text == "handle") return Handle;
    return Unrecognised;
}

const char* BusMapperTexts::handlingText(uint32_t mode) {
    switch (mode) {
        case Forward:
            return "forward";
        case Terminate:
            return "terminate";
        case Handle:
            return "handle";
        default:
            return "error";
    }
}

// Unlike handlingText(), this keeps Unrecognised ("error") apart from any other unexpected number
// ("ERROR").
const char* BusMapperTexts::snoopHandlingText(uint32_t mode) {
    switch (mode) {
        case Unrecognised:
            return "error";
        case Forward:
            return "forward";
        case Terminate:
            return "terminate";
        case Handle:
            return "handle";
        default:
            return "ERROR";
    }
}

// Returns an empty string when all three modes are acceptable; otherwise it gathers every
// complaint, so that one run shows them all. The list of allowed DVM values appears once even if
// both directions are refused.
std::string BusMapperTexts::parameterReport(bool crossbar, uint32_t fromUpstream,
                                            const std::string& fromUpstreamText,
                                            uint32_t fromDownstream,
                                            const std::string& fromDownstreamText, uint32_t snoops,
                                            const std::string& snoopsText) {
    // A crossbar accepts no forward mode, so a value that parses correctly can still be refused
    // here.
    auto refused = [crossbar](uint32_t mode) {
        return mode == Unrecognised || (crossbar && mode == Forward);
    };
    auto unknown = [](const char* name, const std::string& value) {
        return std::string("Parameter '") + name + "' is an unknown value '" + value + "'\n";
    };
    std::string text;
    if (refused(fromUpstream)) text += unknown(kFromUpstream, fromUpstreamText);
    if (refused(fromDownstream)) text += unknown(kFromDownstream, fromDownstreamText);
    if (!text.empty()) {
        text +=
            "Allowed values are:-\n"
            "    'terminate' -- terminate all DVM messages in the specified direction\n"
            "    'handle'    -- call the handleUpstreamDVMMessage/handleDownstreamDVMMessage "
            "behaviours\n"
            "                   on the PVBusMapper control port.\n";
        if (!crossbar)
            text +=
                "    'forward'   -- forward all DVM messages in the specified direction across "
                "the PVBusMapper\n";
    }
    if (refused(snoops)) {
        text += unknown(kSnoops, snoopsText);
        text +=
            "Allowed values are:-\n"
            "    'terminate' -- terminate all snoop requests\n";
        if (!crossbar) text += "    'forward'   -- forward all snoop requests\n";
    }
    return text;
}

// ---- trace sources ----

void bus_deadlock_trace_t::describe() {
    // Name and description are filled in only while empty, so values set earlier survive. The
    // fields stand in the order in which resetSeen() passes its three values to fire().
    if (!*getName()) setName("ArchMsg.Warning.BusDeadlockDetected");
    if (!*getDescription()) setDescription("A potential bus deadlock has been detected");
    defineField("INTERMEDIARY_RESET", "Bus mapper intermediary reset", tq::kFieldBool, 1);
    defineField("INTERCONNECT_RESET", "Downstream bus interconnect reset", tq::kFieldBool, 1);
    defineField("SLAVE_RESET", "Downstream bus slave reset", tq::kFieldBool, 1);
}

// Defines no fields, as route() fires this source without values.
void bus_active_during_reset_t::describe() {
    if (!*getName()) setName("ArchMsg.Error.BusActiveDuringReset");
    if (!*getDescription())
        setDescription("Transactions recieved at the bus slave port whilst reset was asserted");
}

// ---- node collections ----

template <uint32_t S, uint32_t M>
void PVBusMapper<S, M>::dvm_node_collection_t::visit(DVMNode* node, int arc) {
    // Called back from the discovery that a collect method started; the top of the port stack
    // tells which port is being explored, and without one the node is ignored.
    if (!node || portStack.empty()) return;
    const uint32_t port = portStack.back();
    // The same node can be reported more than once through one port, so a record with equal port,
    // arc and node is not added again.
    for (const DVMNodeRecord& r : records)
        if (r.port == port && r.arc == arc && r.node->isSameNode(node)) return;
    records.push_back(DVMNodeRecord{ownerNode, node, arc, port, false});
}

template <uint32_t S, uint32_t M>
void PVBusMapper<S, M>::dvm_node_collection_t::collectUpstream(uint32_t portIndex, Bus& port) {
    // Set even if the port is unbound: that means there are no nodes, which is different from not
    // having looked yet. getDVMNodesCanSendTo() depends on this difference.
    initialised = true;
    if (port.discoverUpstreamParentDVMNodes.isUnbound()) return;
    portStack.push_back(portIndex);
    port.discoverUpstreamParentDVMNodes(static_cast<DVM::UpstreamVisitor*>(this));
    portStack.pop_back();
    // visit() serves both directions and cannot tell them apart, so the flag is set afterwards.
    // Marking records of earlier ports again changes nothing, since a collection holds one
    // direction only.
    for (DVMNodeRecord& r : records) r.isUpstream = true;
}

template <uint32_t S, uint32_t M>
void PVBusMapper<S, M>::dvm_node_collection_t::collectDownstream(uint32_t portIndex, Bus& port) {
    initialised = true;
    if (port.discoverDownstreamChildDVMNodes.isUnbound()) return;
    portStack.push_back(portIndex);
    port.discoverDownstreamChildDVMNodes(static_cast<DVM::DownstreamVisitor*>(this));
    portStack.pop_back();
    for (DVMNodeRecord& r : records) r.isUpstream = false;
}

template <uint32_t S, uint32_t M>
void PVBusMapper<S, M>::dvm_node_collection_t::printRecords(std::ostream& os,
                                                            const std::string& indent) const {
    // std::dec stays in force on a stream while std::setw lasts for one output, hence the guard
    // around the caller's stream.
    StreamFormatGuard guard(os);
    if (!initialised) os << indent << "uninitialised\n";
    for (const DVMNodeRecord& r : records) {
        os << indent << "port:" << std::dec << std::setw(3) << r.port << " id:" << std::setw(0)
           << static_cast<uint32_t>(r.arc) << " arc:" << std::setw(12)
           << r.node->getDVMNodeIdentity() << " name:" << std::setw(0) << r.node->getName() << "\n";
    }
}

// ---- construction ----

template <uint32_t S, uint32_t M>
PVBusMapper<S, M>::PVBusMapper(const std::string& instanceName, tq::SimulationContext* context,
                               const tq::Params& params)
    : tq::Component(instanceName, context) {
    upstreamNodes.ownerNode = &dvmNode_;
    downstreamNodes.ownerNode = &dvmNode_;

    // These two slaves sit behind internal ports and take the accesses whose remap result names no
    // master port: one answers ABORT, the other OK.
    abortSlave = SingleValueSlave::create(SingleValueSlave::Config(SingleValueSlave::MODE_ABORT));
    ignoreSlave = SingleValueSlave::create(SingleValueSlave::Config(SingleValueSlave::MODE_OK));
    abortPort.connectTo(abortSlave.get());
    ignorePort.connectTo(ignoreSlave.get());

    for (uint32_t i = 0; i < S; ++i) publishSlavePort(portName("pvbus_s", S, i), &pvbus_s[i]);
    for (uint32_t j = 0; j < M; ++j) publishMasterPort(portName("pvbus_m", M, j), &pvbus_m[j]);
    publishSlavePort("control", &control);
    publishSlavePort("reset", &reset);

    for (uint32_t i = 0; i < S; ++i) legacyAdapters[i].init(&pvbus_s[i], getName(), this);
    for (uint32_t i = 0; i < S; ++i) {
        // The port index is bound along with the function, because the request itself is not asked
        // which slave port it came through.
        pvbus_s[i].doReadAccess.template bindMemberWithIndex<&PVBusMapper::readEntry>(i, this);
        pvbus_s[i].doWriteAccess.template bindMemberWithIndex<&PVBusMapper::writeEntry>(i, this);
    }

    control.allBusMapChanging.template bindMember<&PVBusMapper::allBusMapChanging>(this);
    control.reset.template bindMember<&PVBusMapper::resetPulse>(this);
    reset.setValue.template bindMember<&PVBusMapper::resetSignal>(this);
    // This reset is separate from the two above: it only collects the DVM nodes again and checks
    // the bindings, and leaves inReset alone.
    getControlPort().reset.template bindMember<&PVBusMapper::controlReset>(this);

    // A parameter that was not given leaves its text empty and its mode at the member's initial
    // value.
    std::string upstreamText, downstreamText, snoopText;
    if (params[BusMapperTexts::kFromUpstream].exists()) {
        upstreamText = params[BusMapperTexts::kFromUpstream].str();
        handlingFromUpstream = BusMapperTexts::parseHandling(upstreamText);
    }
    if (params[BusMapperTexts::kFromDownstream].exists()) {
        downstreamText = params[BusMapperTexts::kFromDownstream].str();
        handlingFromDownstream = BusMapperTexts::parseHandling(downstreamText);
    }
    if (params[BusMapperTexts::kSnoops].exists()) {
        snoopText = params[BusMapperTexts::kSnoops].str();
        snoopHandling = BusMapperTexts::parseHandling(snoopText);
    }
    const std::string report = BusMapperTexts::parameterReport(
        kCrossbar, handlingFromUpstream, upstreamText, handlingFromDownstream, downstreamText,
        snoopHandling, snoopText);
    if (!report.empty()) message(report, Fatal);

    // The mask collects the behaviours that are joined directly between slave port 0 and the
    // master ports, with no mapper code in between. Handle binds the mapper's own functions
    // instead, and terminate does neither, so that traffic ends here.
    uint32_t mask = snoopHandling == Forward
                        ? uint32_t(Bus::ACE_SNOOP_REQUEST | Bus::DEBUG_ACE_SNOOP_REQUEST)
                        : 0u;
    if (handlingFromUpstream == Forward)
        mask |= Bus::DISCOVER_DOWNSTREAM_CHILD_DVM_NODES;
    else if (handlingFromUpstream == Handle)
        pvbus_s[0].discoverDownstreamChildDVMNodes.bindFunction(this, &upstreamDiscoveryThunk);
    if (handlingFromDownstream == Forward) {
        mask |= Bus::DISCOVER_UPSTREAM_PARENT_DVM_NODES;
    } else if (handlingFromDownstream == Handle) {
        // One binding per master port, each with its own index, so a message handled later can be
        // traced to the port it arrived on.
        for (uint32_t j = 0; j < M; ++j)
            pvbus_m[j]
                .discoverUpstreamParentDVMNodes
                .template bindMember<&DVMNodePortBinding::discoverUpstreamParentDVMNodes>(
                    getPortBinding(static_cast<int>(j)));
    }

    control.getDVMNodesCanSendTo.template bindMember<&PVBusMapper::getDVMNodesCanSendTo>(this);
    control.getMyArcIdentifier.template bindMember<&PVBusMapper::getMyArcIdentifier>(this);
    control.printDVMNodes.template bindMember<&PVBusMapper::printDVMNodes>(this);

    for (uint32_t j = 0; j < M; ++j) {
        if (mask) pvbus_s[0].connectBehaviours(&pvbus_m[j], mask);
        // Bound in every mode: a change behind any master port has to drop the routes kept here
        // before it is passed on.
        pvbus_m[j].busMapChanged.template bindMember<&PVBusMapper::masterBusMapChanged>(this);
        if (snoopHandling == Handle) {
            pvbus_m[j].aceSnoopRequest.template bindMember<&PVBusMapper::snoopFromDownstream>(this);
            pvbus_m[j]
                .debugACESnoopRequest.template bindMember<&PVBusMapper::debugSnoopFromDownstream>(
                    this);
        }
    }

    control.injectSnoopRequest.template bindMember<&PVBusMapper::injectSnoopRequest>(this);
    control.injectSnoopRequestOnUpstreamPort
        .template bindMember<&PVBusMapper::injectSnoopRequestOnUpstreamPort>(this);

    trafficSeen = 0;
    widenNextMapChange = 0;

    // Without a context no trace sources are registered. Each source is described before it is
    // added, so that its name and fields are complete by then.
    if (context) {
        traceStub = std::make_unique<tv::SKIVTraceStub>(context, BusMapperTexts::kTypeName,
                                                        instanceName, this);
        deadlockTrace.ensureDescribed();
        traceStub->getComponentTrace().addTraceSource(&deadlockTrace);
        activeDuringResetTrace.ensureDescribed();
        traceStub->getComponentTrace().addTraceSource(&activeDuringResetTrace);
    }
}

template <uint32_t S, uint32_t M>
PVBusMapper<S, M>::~PVBusMapper() {
    // Channels still routed through the mapper lose their route with it. Handlers on such
    // paths are released now: they must not reach the mapper's registry after it has gone.
    releaseHandlers();
    // The rest goes in the reverse order of its creation: the group made by the first reset, the
    // trace stub, then the two slaves.
    currentRemapGroup.reset();
    traceStub.reset();
    ignoreSlave.reset();
    abortSlave.reset();
}

// ---- DVM node ----

template <uint32_t S, uint32_t M>
DVMNodePortBinding* PVBusMapper<S, M>::getPortBinding(int port) {
    // Each call makes a new binding, which the mapper owns until it is destroyed. The vector holds
    // pointers, so its growth does not move bindings that ports already refer to.
    arcs.push_back(std::make_unique<DVMNodePortBinding>(&dvmNode_, port));
    return arcs.back().get();
}

template <uint32_t S, uint32_t M>
void PVBusMapper<S, M>::acceptDownstreamVisitor(DVM::DownstreamVisitor* visitor, int port) {
    // Bound only in handle mode; anything else is a wiring fault of the mapper itself.
    if (handlingFromUpstream != Handle) std::abort();
    visitor->visit(&dvmNode_, port);
}

template <uint32_t S, uint32_t M>
void PVBusMapper<S, M>::acceptUpstreamVisitor(DVM::UpstreamVisitor* visitor, int port) {
    if (handlingFromDownstream != Handle) std::abort();
    visitor->visit(&dvmNode_, port);
}

template <uint32_t S, uint32_t M>
const std::string& PVBusMapper<S, M>::dvmNodeNameText() const {
    // The full name is built at the first call and kept, so the returned reference stays valid for
    // the mapper's lifetime.
    if (dvmNodeName.empty()) dvmNodeName = getHierarchicalName();
    return dvmNodeName;
}

template <uint32_t S, uint32_t M>
void PVBusMapper<S, M>::upstreamDiscoveryThunk(void* self, DVM::DownstreamVisitor* visitor) {
    // The port is 0 because the constructor binds this function to slave port 0 only.
    static_cast<PVBusMapper*>(self)->acceptDownstreamVisitor(visitor, 0);
}

template <uint32_t S, uint32_t M>
DVM::error_response_t PVBusMapper<S, M>::handleDVMMessageFromDownstream(DVMNode* sender, int port,
                                                                        DVM::Message* message) {
    // A message from downstream travels upstream, hence the controller's behaviour with that name.
    // The sender is passed as an opaque identity, the same kind of value that getMyArcIdentifier()
    // returns for this mapper.
    return control.handleUpstreamDVMMessageFromDownstream(
        static_cast<uint32_t>(port), const_cast<void*>(sender->getDVMNodeIdentity()), message);
}

template <uint32_t S, uint32_t M>
DVM::error_response_t PVBusMapper<S, M>::handleDVMMessageFromUpstream(DVMNode* sender, int port,
                                                                      DVM::Message* message) {
    return control.handleDownstreamDVMMessageFromUpstream(
        static_cast<uint32_t>(port), const_cast<void*>(sender->getDVMNodeIdentity()), message);
}

template <uint32_t S, uint32_t M>
void PVBusMapper<S, M>::checkControlPortBindings() {
    // Both lists are rebuilt from nothing on each call, so nodes that have gone since the last
    // reset do not linger.
    upstreamNodes.records.clear();
    downstreamNodes.records.clear();
    for (uint32_t i = 0; i < S; ++i) upstreamNodes.collectUpstream(i, pvbus_s[i]);
    for (uint32_t j = 0; j < M; ++j) downstreamNodes.collectDownstream(j, pvbus_m[j]);
    // The controller has to supply a message behaviour only for a direction in handle mode, so
    // with neither direction in that mode there is nothing to check.
    if (handlingFromUpstream != Handle && handlingFromDownstream != Handle) return;
    std::string text;
    if (handlingFromDownstream == Handle &&
        control.handleUpstreamDVMMessageFromDownstream.isUnbound())
        text +=
            "The parameter handling_of_dvm_messages_from_downstream is set to pass\n"
            "DVM messages from downstream to the control port's method named:-\n"
            "      handleUpstreamDVMMessageFromDownstream\n"
            "however, the method is not bound!\n";
    if (handlingFromUpstream == Handle &&
        control.handleDownstreamDVMMessageFromUpstream.isUnbound())
        text +=
            "The parameter handling_of_dvm_messages_from_upstream is set to pass\n"
            "DVM messages from upstream to the control port's method named:-\n"
            "      handleDownstreamDVMMessageFromUpstream\n"
            "however, the method is not bound!\n";
    if (text.empty()) return;
    // Both missing behaviours are gathered before this point, so the user sees them together. The
    // process then ends, because a message would otherwise be passed to a behaviour that nobody
    // implements.
    std::cerr << getHierarchicalName() << BusMapperTexts::kBindingError << text << "\n"
              << BusMapperTexts::kExitUngracefully << std::endl;
    std::exit(1);
}

template <uint32_t S, uint32_t M>
void PVBusMapper<S, M>::dumpDVMNode(std::ostream& os, const std::string& indent) {
    // The first line is written without the indent; the headings below use it, and the records go
    // four spaces deeper.
    os << getHierarchicalName()
       << ": dvm_from_upstream:" << BusMapperTexts::handlingText(handlingFromUpstream)
       << " dvm_from_downstream:" << BusMapperTexts::handlingText(handlingFromDownstream)
       << " upstream_snoop_handling:" << BusMapperTexts::snoopHandlingText(snoopHandling);
    if (!control.handleUpstreamDVMMessageFromDownstream.isUnbound())
        os << " handleUpstreamDVMMessage:implemented";
    if (!control.handleDownstreamDVMMessageFromUpstream.isUnbound())
        os << " handleDownstreamDVMMessage:implemented";
    const std::string inner = indent + "    ";
    os << "\n" << indent << "Upstream nodes:-\n";
    upstreamNodes.printRecords(os, inner);
    os << "\n" << indent << "Downstream nodes:-\n";
    downstreamNodes.printRecords(os, inner);
}

template <uint32_t S, uint32_t M>
bool PVBusMapper<S, M>::getDVMNodesCanSendTo(std::vector<DVMNodeRecord>& up,
                                             std::vector<DVMNodeRecord>& down) {
    // Before the first collection the result is false and the caller's vectors stay as they were.
    // Afterwards the caller gets copies, which a later reset does not change, though the node
    // pointers inside them are still borrowed.
    if (!upstreamNodes.initialised || !downstreamNodes.initialised) return false;
    up = upstreamNodes.records;
    down = downstreamNodes.records;
    return true;
}

template <uint32_t S, uint32_t M>
void* PVBusMapper<S, M>::getMyArcIdentifier() {
    return const_cast<void*>(dvmNode_.getDVMNodeIdentity());
}

template <uint32_t S, uint32_t M>
void PVBusMapper<S, M>::printDVMNodes(std::ostream& os, const std::string& indent) {
    dumpDVMNode(os, indent);
}

// ---- snoops ----

template <uint32_t S, uint32_t M>
void PVBusMapper<S, M>::snoopFromDownstream(ACE::SnoopRequest* request) {
    // Bound in handle mode only. The second argument is what tells the controller an ordinary
    // snoop from a debug one.
    control.handleSnoopRequest(request, false);
}

template <uint32_t S, uint32_t M>
void PVBusMapper<S, M>::debugSnoopFromDownstream(ACE::SnoopRequest* request) {
    control.handleSnoopRequest(request, true);
}

template <uint32_t S, uint32_t M>
void PVBusMapper<S, M>::injectSnoopRequest(ACE::SnoopRequest* request, bool debug) {
    injectSnoopRequestOnUpstreamPort(0, request, debug);
}

template <uint32_t S, uint32_t M>
void PVBusMapper<S, M>::injectSnoopRequestOnUpstreamPort(uint32_t port, ACE::SnoopRequest* request,
                                                         bool debug) {
    // A port the mapper does not have reaches nobody.
    if (port >= S) return;
    // The debug flag picks the matching behaviour, so a debug snoop stays one on its way upstream.
    if (debug)
        pvbus_s[port].debugACESnoopRequest(request);
    else
        pvbus_s[port].aceSnoopRequest(request);
}

// ---- reset ----

template <uint32_t S, uint32_t M>
void PVBusMapper<S, M>::setInReset(bool asserted) {
    // The first reset creates the group in which routing decisions are recorded. Accesses made
    // before it were routed without a group, so a reset could not revoke them; that is why earlier
    // traffic is reported as fatal.
    if (!currentRemapGroup) {
        if (trafficSeen) message(getHierarchicalName() + BusMapperTexts::kInitialResetLate, Fatal);
        currentRemapGroup = std::make_unique<RemapDecisionGroup>();
    }
    // Only the change from released to asserted does any work; asserting again is ignored. Kept
    // answers and recorded decisions both go, so the next access asks the controller again.
    if (asserted && !inReset) {
        forgetPageWideAnswers();
        currentRemapGroup->revokeDecisionsForReset();
        resetOccurred();
    }
    // Written last, so code called from resetOccurred() still sees the level from before the
    // change.
    inReset = asserted ? 1 : 0;
}

template <uint32_t S, uint32_t M>
void PVBusMapper<S, M>::resetPulse() {
    // The first call does the work on the rising edge, and the second releases the level so that
    // the next pulse is an edge again.
    setInReset(true);
    setInReset(false);
}

template <uint32_t S, uint32_t M>
void PVBusMapper<S, M>::resetSignal(tq::Signal::State state) {
    // Any state other than Set counts as released.
    setInReset(state == tq::Signal::Set);
}

template <uint32_t S, uint32_t M>
void PVBusMapper<S, M>::controlReset(int level) {
    (void)level;
    checkControlPortBindings();
}

template <uint32_t S, uint32_t M>
void PVBusMapper<S, M>::resetSeen(bool intermediaryReset, bool interconnectReset, bool slaveReset) {
    deadlockTrace.fire(intermediaryReset, interconnectReset, slaveReset);
}

// ---- map changes ----

template <uint32_t S, uint32_t M>
void PVBusMapper<S, M>::allBusMapChanging() {
    // The mapper's own state is dropped before the masters are told, so a master that reacts with
    // an access at once cannot get an old route.
    forgetPageWideAnswers();
    invalidateRange(0, kWholeSize);
    for (uint32_t i = 0; i < S; ++i)
        if (!pvbus_s[i].busMapChanged.isUnbound()) pvbus_s[i].busMapChanged(0, kWholeSize);
    widenNextMapChange = 0;
}

template <uint32_t S, uint32_t M>
void PVBusMapper<S, M>::masterBusMapChanged(uint64_t base, uint64_t size) {
    // The order matters as in allBusMapChanging(): local answers and routes go first, then the
    // slave ports are notified.
    forgetPageWideAnswers();
    invalidateRange(base, size);
    // Routed pages do not record where they lead: after any of them the whole map may be hit.
    const bool whole = widenNextMapChange != 0;
    for (uint32_t i = 0; i < S; ++i) {
        if (pvbus_s[i].busMapChanged.isUnbound()) continue;
        if (whole)
            pvbus_s[i].busMapChanged(0, kWholeSize);
        else
            pvbus_s[i].busMapChanged(base, size);
    }
    // The notice just sent covers the pages routed before it, so widening starts afresh.
    widenNextMapChange = 0;
}

// ---- accesses ----

template <uint32_t S, uint32_t M>
Tx_Result PVBusMapper<S, M>::readEntry(uint32_t port, DownstreamRequest<AccessRead>* request) {
    // A discovery probe arrives as a read and is passed to every master port without asking the
    // controller. As it skips route(), it does not count as traffic, and a probe before the first
    // reset raises no error there.
    if (BusDiscovery(&busNode)) {
        const std::string name = getHierarchicalName();
        for (uint32_t j = 0; j < M; ++j)
            BusNode::discoverThrough(&busNode, &pvbus_m[j], name.c_str());
        busNode.setName(name.c_str(), true);
        return Tx_Result::OK;
    }
    return route(port, request);
}

template <uint32_t S, uint32_t M>
Tx_Result PVBusMapper<S, M>::writeEntry(uint32_t port, DownstreamRequest<AccessWrite>* request) {
    return route(port, request);
}

template <uint32_t S, uint32_t M>
void PVBusMapper<S, M>::keepPageWideAnswer(const RemapRequest& remap, uint32_t result,
                                           size_t ownDecisions) {
    const uint64_t page = remap.address & ~uint64_t(0xFFF);
    // Only an answer that can be repeated from the stored fields is kept. Observers, an
    // intermediary, a revocation or a decision group joined by the controller would be lost in a
    // repeat, and so would a move to another page: 0x4010 sent to 0x5010 is not kept.
    if (!remap.liveAttributes || remap.disposition != RemapRequest::ROUTE || remap.revokeChannel ||
        remap.intermediary || remap.readChannelObserver || remap.writeChannelObserver ||
        remap.addressIndependent || remap.abortContext ||
        (remap.remappedAddress & ~uint64_t(0xFFF)) != page ||
        remap.decisions.size() != ownDecisions)
        return;
    // There is one entry per direction, so a newer answer replaces the older one.
    PageWideAnswer& kept = pageWideAnswers[remap.isRead ? 1 : 0];
    kept.valid = true;
    kept.port = remap.upstreamPort;
    kept.zeroBeats = remap.zeroBeats;
    // The attributes before the decision are the key that selectPort() compares; those after it
    // are what the controller left and what a repeat writes back.
    kept.before = remap.attributes;
    kept.after = *remap.liveAttributes;
    kept.onceOperations = remap.onceOperations;
    kept.keepOperations = remap.keepOperations;
    kept.bothDirections = remap.bothDirections;
    kept.result = result;
}

template <uint32_t S, uint32_t M>
Bus* PVBusMapper<S, M>::selectPort(RemapRequest& remap) {
    // With no controller bound, everything goes straight to master port 0.
    if (control.remap.isUnbound()) return &pvbus_m[0];
    // Joined before any answer is chosen, so repeated answers are tied to the reset group just
    // like new ones.
    if (currentRemapGroup) remap.joinDecisionGroup(currentRemapGroup.get());
    uint32_t r;
    const PageWideAnswer& kept = pageWideAnswers[remap.isRead ? 1 : 0];
    // Port, beat flags and attributes must all match, because the controller may have based its
    // answer on them. The address takes no part in the comparison.
    if (kept.valid && remap.liveAttributes && kept.port == remap.upstreamPort &&
        kept.zeroBeats == remap.zeroBeats && kept.before == remap.attributes) {
        *remap.liveAttributes = kept.after;
        remap.onceOperations = kept.onceOperations;
        remap.keepOperations = kept.keepOperations;
        remap.bothDirections = kept.bothDirections;
        remap.pageWide = 1;
        r = kept.result;
        ++pageWideAnswersGiven_;
    } else {
        // Counted after joining the mapper's own group, so any increase seen by
        // keepPageWideAnswer() comes from the controller.
        const size_t own = remap.decisions.size();
        r = control.remap(remap);
        if (remap.pageWide) keepPageWideAnswer(remap, r, own);
    }
    // Port numbers are tested first. With M = 2, the results 0 and 1 name master ports,
    // kIgnoreResult leads to the slave that answers OK, and any other number to the one that
    // answers ABORT.
    if (r < M) return &pvbus_m[r];
    if (r == kIgnoreResult) return &ignorePort;
    return &abortPort;
}

// Read and write behaviours are bound separately, so each direction is checked by itself. A target
// without the needed behaviour is replaced by the fallback, which route() sets to the abort port.
template <uint32_t S, uint32_t M>
template <class Access>
Tx_Result PVBusMapper<S, M>::forwardToPort(Bus* port, Bus* fallback,
                                           DownstreamRequest<Access>* request) {
    if constexpr (Access::isRead) {
        if (port->doReadAccess.isUnbound()) port = fallback;
        return port->doReadAccess(request);
    } else {
        if (port->doWriteAccess.isUnbound()) port = fallback;
        return port->doWriteAccess(request);
    }
}

template <uint32_t S, uint32_t M>
template <class Access>
Tx_Result PVBusMapper<S, M>::route(uint32_t port, DownstreamRequest<Access>* request) {
    Channel<Access>* const channel = request->channel;
    TransactionRecord* const record = request->transaction;
    // Read by setInReset(), which reports traffic that came before the first reset.
    trafficSeen = 1;
    // An access during reset is reported but still carried out; debug accesses are exempt.
    if (inReset && !channel->attributes.isDebug()) activeDuringResetTrace.fire();

    // Lives until the end of route(), since the decision, its saved values and its group tickets
    // are still needed after the forwarding. The flag passed by address is the one
    // masterBusMapChanged() tests.
    SoleTransactionTrackerAndRemapRequest<Access> remap(request, port, &widenNextMapChange);
    Bus* const target = selectPort(remap);

    // A revoked channel keeps no route: a holder that was not told (a master whose first access
    // this is) must find it invalid, or it would keep the route the controller withdrew. The
    // request's issuer holds a reference on the channel throughout.
    if (remap.revokeChannel) {
        channel->revokeAll();
        channel->makeDead();
    }
    // The decision was made for the direction of this access only, so the channel must not be used
    // to grant the other one.
    if (!remap.bothDirections) channel->crossGrantAllowed = 0;
    if (remap.disposition == RemapRequest::ROUTE) {
        applyRemapDecision(remap, request, &widenNextMapChange);
    } else {
        // Any disposition other than ROUTE applies the saved values directly. The mask can only
        // take bits 2 and 3 away: a keep value of 1 inverts to 2 and shifts to 8, which clears bit
        // 3, while 3 clears nothing.
        record->operation = remap.savedOperation();
        const uint32_t keep = remap.savedPermissions();
        record->accessFlags &= static_cast<uint8_t>(~((~keep & 3u) << 2));
    }

    Tx_Result out = Tx_Result::Undefined;
    // The controller has supplied the result itself, so nothing is forwarded, and neither observer
    // nor intermediary comes into play.
    if (remap.disposition == RemapRequest::ANSWERED) {
        out = remap.answer();
    } else {
        typename Channel<Access>::Handler* observer;
        if constexpr (Access::isRead)
            observer = remap.readChannelObserver;
        else
            observer = remap.writeChannelObserver;
        // Added before the forwarding, so the observer already stands on the path when the access
        // passes.
        if (observer) request->appendPathNode(observer);
        if (!remap.intermediary) {
            out = forwardToPort(target, &abortPort, request);
        } else {
            auto* handler = new ChannelHandler<Access>(this, remap.intermediary->registry(), target,
                                                       channel, remap, remap.intermediary);
            // A channel that still covers addresses takes the handler into its path, and the
            // access is then run through the channel. An empty channel can hold no path, so the
            // handler serves this one access only.
            if (!channel->range.empty()) {
                channel->addHandler(handler);
                channel->access(out, request, true);
            } else {
                request->forwardToPath(out, handler);
                // Nothing holds the path of an empty channel: a grant would outlive its route.
                if constexpr (Access::isRead) {
                    if (record->readHostPointer) record->dropReadGrant();
                } else {
                    if (record->writeHostPointer) record->dropWriteGrant();
                }
            }
            // Both branches end with these two calls, and route() does not touch the handler
            // afterwards.
            handler->finishSetup();
            handler->releaseContext();
        }
    }

    // Recorded once the access is through: a group revokes a channel it cannot keep (one that
    // arrived empty, or with a stale ticket), and a revocation before the forwarding would empty
    // the path in front of this hop, so that the access would skip the nodes upstream hops put
    // there. A group changed meanwhile finds the ticket stale, so nothing escapes it.
    for (size_t i = remap.decisions.size(); i-- > 0;)
        remap.decisions[i].group->recordDecision(channel, remap.decisions[i].ticket);
    return out;
}

// ---- factories ----

PVBusModifierFactory* PVBusModifier_GetFactory() { return new PVBusModifierFactory; }
PVBusModifierx2Factory* PVBusModifierx2_GetFactory() { return new PVBusModifierx2Factory; }
PVBusMapperFactory* PVBusMapper_GetFactory() { return new PVBusMapperFactory; }
PVBusMapper128Factory* PVBusMapper128_GetFactory() { return new PVBusMapper128Factory; }
PVBusCrossBarFactory* PVBusCrossBar_GetFactory() { return new PVBusCrossBarFactory; }

// The member functions are defined in this source file, so only the port counts listed here can be
// linked; a mapper of another size needs its own line.
template class PVBusMapper<1, 1>;
template class PVBusMapper<1, 2>;
template class PVBusMapper<1, 64>;
template class PVBusMapper<1, 128>;
template class PVBusMapper<256, 257>;

}  // namespace pv

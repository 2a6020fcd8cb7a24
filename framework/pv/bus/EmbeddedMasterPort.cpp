/*
 * Builds and tears down the assembly behind an embedded master port. setup creates a bus master
 * through its factory, puts a logger after it on request, leads the last stage into this port and
 * finally makes the generator that the owner's transactions use. Snoops and DVM messages travel
 * the other way: callbacks hand them to the owner's interfaces together with the port's number.
 * The generator exists only after setup, so the calls that go through it must wait until then.
 */
#include "framework/pv/bus/EmbeddedMasterPort.h"

#include "framework/pv/bridge/BusLogger.h"
#include "framework/tq/component/Component.h"

namespace pv {

// ---- DVM node ----

pvbusmaster_t::dvm_node_t::dvm_node_t(pvbusmaster_t* o) : DVMNodeSimpleImpl("Unknown"), owner(o) {}

DVM::error_response_t pvbusmaster_t::dvm_node_t::handleDVMMessageFromDownstream(
    DVMNode*, int, DVM::Message* message) {
    dvm_handler_if* receiver = owner->dvmIf;
    // A port without a receiver answers 2, the same as a receiver that declines the message.
    return receiver && receiver->handleDVMMessage(owner->portIndex, message)
               ? DVM::error_response_t(0)
               : DVM::error_response_t(2);
}

// ---- port ----

pvbusmaster_t::pvbusmaster_t() = default;

pvbusmaster_t::~pvbusmaster_t() {
    // The generator goes first: it leaves the list of the master it came from.
    ownGenerator_ = nullptr;
    delete generator;
    generator = nullptr;
    // The binding was obtained from the node, so it is unbound while the node still exists.
    if (dvmBinding_)
        discoverUpstreamParentDVMNodes
            .unbindMember<&DVMNodePortBinding::discoverUpstreamParentDVMNodes>(dvmBinding_);
    dvmNode.reset();
    // Under an owner these two pointers are empty and the resets do nothing; the components stay
    // with the owner.
    ownedMaster_.reset();
    ownedLogger_.reset();
    loggerInput_.reset();
    if (deviceIf) {
        aceSnoopRequest.unbindMember<&pvbusmaster_t::aceSnoop>(this);
        debugACESnoopRequest.unbindMember<&pvbusmaster_t::debugAceSnoop>(this);
    }
}

// For example, name "l1" and index 2 give "l1[2].pvbusmaster".
std::string pvbusmaster_t::instanceNameOf(const std::string& name, uint32_t index) {
    return name + "[" + std::to_string(index) + "].pvbusmaster";
}

// deviceIf needs no test here: setup binds this callback only when a device was given.
void pvbusmaster_t::aceSnoop(ACE::SnoopRequest* request) {
    deviceIf->snoopFromDownstream(portIndex, request, false);
}

void pvbusmaster_t::debugAceSnoop(ACE::SnoopRequest* request) {
    deviceIf->debugSnoopFromDownstream(portIndex, request);
}

void pvbusmaster_t::setup(uint32_t index, const std::string& name, tq::Component* owner,
                          tq::SimulationContext* context, device_if* device, bool withLogger) {
    portIndex = index;
    deviceIf = device;

    const std::string base = instanceNameOf(name, index);
    const std::string instanceName = owner ? owner->subcomponentName(base) : base;

    BusMasterFactory* masterFactory = BusMaster_GetFactory();
    master = static_cast<BusMaster*>(masterFactory->instantiate(instanceName, nullptr, {}));
    masterFactory->release();
    if (withLogger) {
        PVBusLoggerFactory* loggerFactory = PVBusLogger_GetFactory();
        logger = loggerFactory->instantiate(instanceName, context, {});
        loggerFactory->release();
    }
    if (owner) {
        owner->addChild(master);
        if (logger) owner->addChild(logger);
    } else {
        ownedMaster_.reset(master);
        ownedLogger_.reset(logger);
    }

    // This must precede the creation of the generator below, which is requested through the
    // control.
    control.connectTo(&master->control());
    if (logger) {
        tq::Port* loggerIn = logger->findPort("pvbus_s");
        loggerInput_ = std::make_unique<Bus>();
        loggerInput_->connectTo(loggerIn);
        master->pvbus_m().connectTo(loggerIn);
        logger->findPort("pvbus_m")->connectTo(this);
    } else {
        master->pvbus_m().connectTo(this);
    }

    if (deviceIf) {
        aceSnoopRequest.bindMember<&pvbusmaster_t::aceSnoop>(this);
        debugACESnoopRequest.bindMember<&pvbusmaster_t::debugAceSnoop>(this);
    }

    generator = control.createRandomContextTransactionGenerator();
    // Null when the master hands out another kind of generator; readRequest then goes through the
    // base pointer and answerUntouched returns false.
    ownGenerator_ = dynamic_cast<RandomContextTransactionGeneratorImpl*>(generator);
    generatorOption(1000);
}

void pvbusmaster_t::setup(uint32_t index, const std::string& name, tq::Component* owner,
                          tq::SimulationContext* context, device_if* device, bool withLogger,
                          dvm_handler_if* receiver) {
    // The node reads portIndex through its owner pointer when a message arrives, so it can be
    // created before the index is set. A null receiver leaves the port as in the plain form.
    if (receiver) {
        dvmIf = receiver;
        dvmNode = std::make_unique<dvm_node_t>(this);
        dvmBinding_ = dvmNode->getPortBinding(-1);
        discoverUpstreamParentDVMNodes
            .bindMember<&DVMNodePortBinding::discoverUpstreamParentDVMNodes>(dvmBinding_);
    }
    setup(index, name, owner, context, device, withLogger);
}

}  // namespace pv

/*
 * Wires a bus master's ports to its handlers and turns the calls arriving there into generators,
 * channel resets and bus discovery. The three kinds of generator are all built over the one
 * master_, so a reset marked there concerns the channels they share. Plain generators are tracked
 * in generators_, while streaming and random-context ones are left to their factories. Teardown
 * removes the generators and factories before the trace stub.
 */
#include "framework/pv/master/BusMaster.h"

#include <algorithm>
#include <mutex>

#include "framework/skiv/SKIVTraceStub.h"

namespace pv {

TransactionMasterControl::TransactionMasterControl() {
    addBehaviour("createTransactionGenerator", &createTransactionGenerator);
    addBehaviour("createStreamingTransactionGenerator", &createStreamingTransactionGenerator);
    addBehaviour("createRandomContextTransactionGenerator",
                 &createRandomContextTransactionGenerator);
    addBehaviour("reset", &reset);
    setProtocolID(kProtocolId);
}

TransactionMasterControl::~TransactionMasterControl() = default;

BusMaster::BusMaster(const std::string& name, tq::SimulationContext* context)
    : tq::Component(name, context),
      master_(&pvbus_m_, 1),
      streaming_(std::make_unique<StreamingTransactionGeneratorFactory>(&master_)),
      randomContext_(std::make_unique<RandomContextTransactionGeneratorFactory>(&master_)) {
    publishSlavePort("control", &control_);
    publishSlavePort("reset", &reset_);
    publishMasterPort("pvbus_m", &pvbus_m_);
    // Two different resets are bound in this constructor: this one, on the component's own control
    // port, starts bus discovery, while control_.reset below marks the cached channels.
    getControlPort().reset.bindMember<&BusMaster::onComponentReset>(this);
    control_.createTransactionGenerator.bindMember<&BusMaster::createTransactionGenerator>(this);
    control_.createStreamingTransactionGenerator
        .bindMember<&BusMaster::createStreamingTransactionGenerator>(this);
    control_.createRandomContextTransactionGenerator
        .bindMember<&BusMaster::createRandomContextTransactionGenerator>(this);
    control_.reset.bindMember<&BusMaster::onControlReset>(this);
    reset_.setValue.bindMember<&BusMaster::onResetSignal>(this);

    if (FastRAM::isRequested()) {
        fastRam_ = std::make_unique<ProcessSingleton::Pointer<FastRAM::BusMaster>>("FastRAM");
        const std::string port = getHierarchicalName() + ".pvbus_m";
        // The lookup key is the full port path, so an instance "top.cpu" asks about
        // "top.cpu.pvbus_m". Both factories get the FastRAM pointer even when the answer is false,
        // with the flag telling them so.
        fastRamEnabled_ = (*fastRam_)->isFastRamMasterEnabled(port.c_str());
        streaming_->setFastRam(fastRam_->get(), fastRamEnabled_);
        randomContext_->setFastRam(fastRam_->get(), fastRamEnabled_);
    }

    // Without a context there is no trace stub, and traceStub() returns null.
    if (context) {
        traceStub_ = std::make_unique<tv::SKIVTraceStub>(context, kInterfaceName, name, this);
        master_.deadlockTrace.ensureDescribed();
        traceStub_->getComponentTrace().addTraceSource(&master_.deadlockTrace);
    }
}

BusMaster::~BusMaster() {
    // The loop below ends only because deleting a generator takes its entry out of generators_
    // through generatorDestroyed; a generator that skipped that call would be deleted again.
    randomContext_.reset();
    while (!generators_.empty()) delete generators_.back();
    streaming_.reset();
    traceStub_.reset();
}

TransactionGenerator* BusMaster::createTransactionGenerator() {
    auto* generator = new TransactionGeneratorImpl(this, &master_);
    generators_.push_back(generator);
    return generator;
}

StreamingTransactionGenerator* BusMaster::createStreamingTransactionGenerator() {
    return streaming_->create();
}

RandomContextTransactionGenerator* BusMaster::createRandomContextTransactionGenerator() {
    return randomContext_->create();
}

void BusMaster::generatorDestroyed(TransactionGenerator* generator) {
    // The pointer is only compared, not dereferenced, since the generator may already be partly
    // destroyed. One that is not in the list is ignored.
    auto it = std::find(generators_.begin(), generators_.end(), generator);
    if (it != generators_.end()) generators_.erase(it);
}

void BusMaster::onComponentReset(int level) {
    (void)level;
    BusDiscoveryMutex* mutex = BusDiscoveryMutex::instance();
    // The discovery mutex stays held for the whole broadcast and is released on return.
    std::lock_guard<BusDiscoveryMutex> lock(*mutex);
    BusMapSingleton::broadcast(BusMapSingleton::NOTIFY_RUN_DISCOVERY_ONCE, nullptr);
}

void BusMaster::onControlReset() { master_.markResetOccurred(); }

void BusMaster::onResetSignal(tq::Signal::State state) {
    // Only the step from Set to another state counts: Set, Set, Clear marks the channels once, at
    // Clear, and a Clear with no Set before it does nothing.
    const bool wasInReset = inReset_;
    inReset_ = state == tq::Signal::Set;
    if (!inReset_ && wasInReset) master_.markResetOccurred();
}

// Returns true only when the notification was acted on; an unbound quit or message port gives
// false, as does an unknown type.
bool BusMaster::handle(int type, const char* text) {
    switch (type) {
        case BusMapSingleton::NOTIFY_DISCOVER:
            BusNode::discoverThrough(&node_, &pvbus_m_, nullptr);
            node_.setName(getHierarchicalName().c_str(), true);
            return true;
        case BusMapSingleton::NOTIFY_EXIT_REQUEST:
            if (getControlPort().quit.isUnbound()) return false;
            getControlPort().quit();
            return true;
        case BusMapSingleton::NOTIFY_ERROR:
        case BusMapSingleton::NOTIFY_WARNING:
            if (getControlPort().message.isUnbound()) return false;
            // A null text is passed on as an empty string; the second argument is -1 for an error
            // and 0 for a warning.
            getControlPort().message(text ? text : "",
                                     type == BusMapSingleton::NOTIFY_ERROR ? -1 : 0);
            return true;
        default:
            return false;
    }
}

tq::ComponentBase* BusMasterFactory::instantiate(const std::string& instanceName,
                                                 tq::SimulationContext* context,
                                                 const tq::Params& params) {
    (void)params;
    return new BusMaster(instanceName, context);
}

BusMasterFactory* BusMaster_GetFactory() { return new BusMasterFactory(); }

}  // namespace pv

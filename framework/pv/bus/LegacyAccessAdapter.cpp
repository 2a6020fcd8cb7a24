/*
 * Turns each old-style call on a bus port into one context access. init binds the four behaviours,
 * and each entry point passes through issue, which gets the private master from ensureMaster and
 * fills the request from the caller's TransactionRecord. The port given to init must outlive the
 * adapter, because the destructor unbinds from it.
 */
#include "framework/pv/bus/LegacyAccessAdapter.h"

#include "framework/pv/bus/EmbeddedMasterPort.h"
#include "framework/pv/master/RandomContextGenerator.h"
#include "framework/tq/component/Component.h"

namespace pv {

namespace {
// doReadAccess and doWriteAccess (0x20 and 0x40 select nothing), and busMapChanged: the private
// master drops its cached routes when the map below the port changes, as every master in front
// of the port does.
constexpr uint32_t kAccessBehaviours = 0x3060 | Bus::BUS_MAP_CHANGED;
constexpr int32_t kGeneratorOption = 1000;
}  // namespace

// Constructor and destructor are defined here because unique_ptr needs the complete pvbusmaster_t,
// which the header only declares.
LegacyAccessAdapter::LegacyAccessAdapter() = default;

LegacyAccessAdapter::~LegacyAccessAdapter() {
    // A null port_ means init never ran and nothing was bound. Otherwise the unbinding comes
    // before master_ is destroyed, as members go after this body.
    if (!port_) return;
    port_->read.unbindMember<&LegacyAccessAdapter::read>(this);
    port_->write.unbindMember<&LegacyAccessAdapter::write>(this);
    port_->debugRead.unbindMember<&LegacyAccessAdapter::debugRead>(this);
    port_->debugWrite.unbindMember<&LegacyAccessAdapter::debugWrite>(this);
}

void LegacyAccessAdapter::init(Bus* port, const std::string& instanceName,
                               tq::Component* component) {
    port_ = port;
    name_ = instanceName;
    component_ = component;
    port->read.bindMember<&LegacyAccessAdapter::read>(this);
    port->write.bindMember<&LegacyAccessAdapter::write>(this);
    port->debugRead.bindMember<&LegacyAccessAdapter::debugRead>(this);
    port->debugWrite.bindMember<&LegacyAccessAdapter::debugWrite>(this);
}

pvbusmaster_t& LegacyAccessAdapter::ensureMaster() {
    if (master_) return *master_;
    master_ = std::make_unique<pvbusmaster_t>();
    master_->setup(0, name_, component_, nullptr, nullptr, false);
    // The mask comes to 0x30E0. Bits 0x1 to 0x8 stay clear: those are the accesses this adapter
    // itself answers on port_.
    master_->connectBehaviours(port_, kAccessBehaviours);
    master_->generatorOption(kGeneratorOption);
    if (auto* g = dynamic_cast<RandomContextTransactionGeneratorImpl*>(master_->generator))
        g->useFastRam(false);
    return *master_;
}

template <class Access>
Tx_Result LegacyAccessAdapter::issue(const BasicTransaction<Access>& tx, bool debug) {
    TransactionRecord* caller = tx.transaction;
    // Checked before ensureMaster, so a call without a record creates no master.
    if (!caller) return Tx_Result::ABORT;
    pvbusmaster_t& master = ensureMaster();

    TransactionAttributes attributes;
    // Works on a local copy, so the flag changes below never reach the caller's attributes;
    // without any, the defaults apply.
    if (tx.attributes) attributes = *tx.attributes;
    attributes.flags &= ~TransactionAttributes::CACHE_MAINTENANCE;
    if (debug)
        attributes.flags |= TransactionAttributes::DEBUG;
    else
        attributes.flags &= ~TransactionAttributes::DEBUG;

    RequestHead head;
    RandomContextParams params;
    params.log2Width = caller->log2Width;
    params.data = caller->data;
    params.beats = caller->beats;
    params.beatResponses = caller->beatResponses;
    params.metadataOp = caller->metadataOp[1];
    const Tx_Result result = Access::isRead
                                 ? master.contextRead(&attributes, &head, tx.address, &params)
                                 : master.contextWrite(&attributes, &head, tx.address, params);
    // Set whatever the result: a 4-beat access that returns ABORT still reports 4 beats done.
    caller->beatsDone = caller->beats;
    return result;
}

Tx_Result LegacyAccessAdapter::read(ReadTransaction tx) { return issue<AccessRead>(tx, false); }
Tx_Result LegacyAccessAdapter::write(WriteTransaction tx) { return issue<AccessWrite>(tx, false); }
Tx_Result LegacyAccessAdapter::debugRead(ReadTransaction tx) { return issue<AccessRead>(tx, true); }
Tx_Result LegacyAccessAdapter::debugWrite(WriteTransaction tx) {
    return issue<AccessWrite>(tx, true);
}

}  // namespace pv

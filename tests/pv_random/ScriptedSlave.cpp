/*
 * Answers bus reads and writes for tests through a replaceable function, and builds a bus master
 * wired to such an endpoint. Depending on the constructor flag, an access at the port is handled
 * at once or first makes the slave the end of its channel's path. Both routes finish in run, which
 * records before it answers.
 */
#include "tests/pv_random/ScriptedSlave.h"

#include <gtest/gtest.h>

namespace pvrandom {

ScriptedSlave::ScriptedSlave(bool endChannels) : endChannels_(endChannels) {
    port.doReadAccess.bindMember<&ScriptedSlave::doReadAccess>(this);
    port.doWriteAccess.bindMember<&ScriptedSlave::doWriteAccess>(this);
}

ScriptedSlave::~ScriptedSlave() {
    // The port holds callbacks on this object, so each binding made in the constructor is undone
    // here.
    port.doReadAccess.unbindMember<&ScriptedSlave::doReadAccess>(this);
    port.doWriteAccess.unbindMember<&ScriptedSlave::doWriteAccess>(this);
}

pv::Tx_Result ScriptedSlave::run(bool isRead, uint64_t address, pv::TransactionRecord& record,
                                 const pv::TransactionAttributes& attributes) {
    // The record is copied before serve runs, as serve may change it through its reference.
    seen.push_back(Seen{isRead, address, record, attributes});
    if (serve) return serve(isRead, address, record);
    record.beatsDone = record.beats;
    return pv::Tx_Result::OK;
}

pv::Tx_Result ScriptedSlave::doReadAccess(pv::DownstreamRequest<pv::AccessRead>* request) {
    pv::Tx_Result out = pv::Tx_Result::Undefined;
    // The answer comes back through out, which Endpoint::handle fills from run.
    if (endChannels_)
        request->forwardToPath(out, &readEnd_);
    else
        out = run(true, request->address, *request->transaction, request->channel->attributes);
    return out;
}

pv::Tx_Result ScriptedSlave::doWriteAccess(pv::DownstreamRequest<pv::AccessWrite>* request) {
    pv::Tx_Result out = pv::Tx_Result::Undefined;
    if (endChannels_)
        request->forwardToPath(out, &writeEnd_);
    else
        out = run(false, request->address, *request->transaction, request->channel->attributes);
    return out;
}

std::unique_ptr<pv::BusMaster> masterWiredTo(pv::Bus& endpoint,
                                             pv::RandomContextTransactionGenerator*& generator) {
    auto* factory = pv::BusMaster_GetFactory();
    std::unique_ptr<pv::BusMaster> master(
        static_cast<pv::BusMaster*>(factory->instantiate("top.m", nullptr, {})));
    factory->release();
    // The function returns a value, which rules out ASSERT_TRUE here.
    EXPECT_TRUE(master->pvbus_m().connectTo(&endpoint));
    generator = master->control().createRandomContextTransactionGenerator();
    return master;
}

}  // namespace pvrandom

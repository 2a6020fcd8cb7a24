/*
 * Implements the channel test doubles and instantiates them for read and write accesses. The
 * endpoint records what arrived before it answers, so a test can compare that with the record
 * after the access. Observers count and log first and run their callback last, so whatever a
 * callback triggers is logged behind its own entry. issue() is the driver that sends a request
 * through a channel to these handlers.
 */
#include "tests/pv_channels/ChannelTestDoubles.h"

namespace pvtest {

template <class Access>
void TestEndpoint<Access>::handle(pv::Tx_Result& out, Request* request) {
    ++calls;
    lastAddress = request->address;
    lastOperation = request->transaction->operation;
    lastAccessFlags = request->transaction->accessFlags;
    lastPathPosition = request->pathPosition;
    accessesInProgressSeen = request->channel->accessesInProgress();
    // The answer is set before the action runs, so an action can override it through out.
    out = result;
    if (action) action(out, request);
}

template <class Access>
void TestPathNode<Access>::handle(pv::Tx_Result& out, Request* request) {
    ++calls;
    // The node never writes out itself; the answer comes from passing the request on.
    request->passOn(out);
}

template <class Access>
void TestPathNode<Access>::pathExtended(pv::Channel<Access>*) {
    ++extensions;
}

template <class Access>
void TestObserver<Access>::channelRevoked(ChannelType* channel) {
    ++revoked;
    log.push_back(name + ":revoked");
    if (onRevoked) onRevoked(channel);
}

template <class Access>
void TestObserver<Access>::channelRangeNarrowed(ChannelType* channel,
                                                const pv::ChannelRanges& before) {
    ++narrowed;
    lastBefore = before;
    log.push_back(name + ":narrowed");
    if (onNarrowed) onNarrowed(channel);
}

template <class Access>
void TestDestroyedObserver<Access>::destroyedAndEmpty(pv::Channel<Access>* channel) {
    ++told;
    accessesSeen = channel->accessesInProgress();
    log.push_back(name + ":destroyedAndEmpty");
}

void TestMasterObserver::rangeInvalidated(tq::range_t<uint64_t> range) {
    invalidated.push_back(range);
    log.push_back(name + ":rangeInvalidated");
}

void TestMasterObserver::resetSeen(bool masterReset, bool interconnectReset, bool slaveReset) {
    ++resets;
    lastMaster = masterReset;
    lastInterconnect = interconnectReset;
    lastSlave = slaveReset;
    log.push_back(name + ":resetSeen");
}

template <class Access>
pv::Tx_Result issue(pv::Channel<Access>* channel, pv::TransactionRecord& record,
                    uint64_t holderAddress) {
    // This reference keeps the channel alive until the release below, even if a handler drops the
    // creator's reference during the access.
    channel->acquire();
    pv::DownstreamRequest<Access> request(channel->toTarget(holderAddress), &record, channel);
    // Starting from Undefined makes an access that nobody answered visible to the caller.
    pv::Tx_Result out = pv::Tx_Result::Undefined;
    channel->access(out, &request, false);
    channel->release();
    return out;
}

// These match the extern template declarations in the header. An access type listed in only one of
// the two places would fail to link or be instantiated in every user.
template class TestEndpoint<pv::AccessRead>;
template class TestEndpoint<pv::AccessWrite>;
template class TestPathNode<pv::AccessRead>;
template class TestPathNode<pv::AccessWrite>;
template class TestObserver<pv::AccessRead>;
template class TestObserver<pv::AccessWrite>;
template class TestDestroyedObserver<pv::AccessRead>;
template class TestDestroyedObserver<pv::AccessWrite>;
template pv::Tx_Result issue(pv::Channel<pv::AccessRead>*, pv::TransactionRecord&, uint64_t);
template pv::Tx_Result issue(pv::Channel<pv::AccessWrite>*, pv::TransactionRecord&, uint64_t);

}  // namespace pvtest

/*
 * Answers discovery probes and ordinary accesses on the bench's bus nodes and records what
 * arrived, so tests can check it afterwards. A probe reaches a slave or router through the same
 * doReadAccess as a real read, and pv::BusDiscovery on the component's own node tells the two
 * apart. TestMaster starts the probing from its notification handler, while issueOn sends single
 * real accesses through a channel.
 */
#include "tests/pv_graph/GraphBench.h"

namespace pvgraph {

bool TestMaster::handle(int type, const char*) {
    // False is returned on both paths, so the master never claims a notification, not even the one
    // it acts on.
    if (type != pv::BusMapSingleton::NOTIFY_DISCOVER) return false;
    ++discoveries;
    lastLink = pv::BusNode::discoverThrough(&node, &port, nullptr);
    node.setName(path.c_str(), true);
    return false;
}

TestSlave::TestSlave(std::string slaveName, uint64_t size) : name(std::move(slaveName)) {
    node.setSize(size);
    port.doReadAccess.bindMember<&TestSlave::doReadAccess>(this);
    port.doWriteAccess.bindMember<&TestSlave::doWriteAccess>(this);
}

pv::Tx_Result TestSlave::doReadAccess(pv::DownstreamRequest<pv::AccessRead>* request) {
    // The probe test comes before the counters, so reads and lastAddress describe real reads
    // alone.
    if (pv::BusDiscovery(&node)) {
        ++probes;
        probeBeats = request->transaction->beats;
        probeAddress = request->address;
        probeOnWholeSpace = request->channel->range.isWhole() &&
                            request->channel->targetRange.isWhole() &&
                            request->channel->path.empty();
        probeAsksGrant = request->transaction->grantRequested != 0;
        node.setName(name.c_str(), false);
        return pv::Tx_Result::OK;
    }
    ++reads;
    lastAddress = request->address;
    return pv::Tx_Result::OK;
}

pv::Tx_Result TestSlave::doWriteAccess(pv::DownstreamRequest<pv::AccessWrite>* request) {
    ++writes;
    lastAddress = request->address;
    return pv::Tx_Result::OK;
}

TestRouter::TestRouter(std::string routerName) : name(std::move(routerName)) {
    in.doReadAccess.bindMember<&TestRouter::doReadAccess>(this);
}

pv::Tx_Result TestRouter::doReadAccess(pv::DownstreamRequest<pv::AccessRead>* request) {
    // A probe must be caught here: discoverThrough continues it from this router's node, whereas
    // the plain forward below would pass it on without naming the router.
    if (pv::BusDiscovery(&node)) {
        pv::BusNode::discoverThrough(&node, &out, name.c_str());
        node.setName(name.c_str(), false);
        return pv::Tx_Result::OK;
    }
    return out.doReadAccess(request);
}

bool NotificationLog::handle(int type, const char* text) {
    // Logged before the check against taken, so claimed notifications appear too; null text is
    // stored as an empty string.
    seen.emplace_back(type, text ? text : "");
    for (int t : taken)
        if (t == type) return true;
    return false;
}

std::vector<std::string> NotificationLog::textsOf(int type) const {
    std::vector<std::string> out;
    for (const auto& s : seen)
        if (s.first == type) out.push_back(s.second);
    return out;
}

std::vector<int> NotificationLog::types() const {
    std::vector<int> out;
    for (const auto& s : seen) out.push_back(s.first);
    return out;
}

template <class Access>
pv::Tx_Result issueOn(pv::Channel<Access>* channel, pv::TransactionRecord& record,
                      uint64_t address) {
    // The extra reference keeps the channel alive until the access has returned, whatever happens
    // to other holders meanwhile.
    channel->acquire();
    pv::DownstreamRequest<Access> request(channel->toTarget(address), &record, channel);
    pv::Tx_Result out = pv::Tx_Result::Undefined;
    channel->access(out, &request, false);
    channel->release();
    return out;
}

// The header declares these two as extern templates, so the bodies must be instantiated here;
// another access type needs its own line.
template pv::Tx_Result issueOn(pv::Channel<pv::AccessRead>*, pv::TransactionRecord&, uint64_t);
template pv::Tx_Result issueOn(pv::Channel<pv::AccessWrite>*, pv::TransactionRecord&, uint64_t);

}  // namespace pvgraph

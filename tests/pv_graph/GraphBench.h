// Small bus components for the graph, decoder and channel-handler tests: a master that runs
// discovery from its port, slaves and a pass-through router that answer probes on their real
// nodes, a notification log, and a request issuer.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "framework/pv/bus/BusNode.h"
#include "framework/pv/bus/Channel.h"
#include "framework/pv/bus/PVBusPorts.h"

namespace pvgraph {

// Runs discovery through its port on notification 0 and then names its node after the port's
// path cut at the last dot (the component).
class TestMaster : public pv::BusNode::Handler {
  public:
    explicit TestMaster(std::string portPath) : path(std::move(portPath)) {}
    bool handle(int type, const char* text) override;

    pv::MasterBusNode node;
    pv::Bus port;
    std::string path;
    pv::BusLink* lastLink = nullptr;
    uint32_t discoveries = 0;
};

// Names its node on a probe; serves reads and writes with OK, remembering the address.
class TestSlave {
  public:
    explicit TestSlave(std::string slaveName, uint64_t size = 0x1000);
    pv::Tx_Result doReadAccess(pv::DownstreamRequest<pv::AccessRead>* request);
    pv::Tx_Result doWriteAccess(pv::DownstreamRequest<pv::AccessWrite>* request);

    pv::SlaveBusNode node;
    pv::Bus port;
    std::string name;
    uint32_t reads = 0, writes = 0, probes = 0;
    uint64_t lastAddress = ~uint64_t(0);
    // What the last probe looked like.
    uint32_t probeBeats = ~0u;
    uint64_t probeAddress = ~uint64_t(0);
    bool probeOnWholeSpace = false;
    bool probeAsksGrant = true;
};

// One port in, one port out; passes probes and accesses on like a mapper with one output.
class TestRouter {
  public:
    explicit TestRouter(std::string routerName);
    pv::Tx_Result doReadAccess(pv::DownstreamRequest<pv::AccessRead>* request);

    pv::MapperBusNode node;
    pv::Bus in;
    pv::Bus out;
    std::string name;
};

// Records every notification; takes the types it is told to.
class NotificationLog : public pv::BusNode::Handler {
  public:
    explicit NotificationLog(std::vector<int> takes = {}) : taken(std::move(takes)) {}
    bool handle(int type, const char* text) override;
    std::vector<std::string> textsOf(int type) const;
    std::vector<int> types() const;

    std::vector<int> taken;
    std::vector<std::pair<int, std::string>> seen;
};

// Issues one access the way a requester does (holder reference, address translated).
template <class Access>
pv::Tx_Result issueOn(pv::Channel<Access>* channel, pv::TransactionRecord& record,
                      uint64_t address);

extern template pv::Tx_Result issueOn(pv::Channel<pv::AccessRead>*, pv::TransactionRecord&,
                                      uint64_t);
extern template pv::Tx_Result issueOn(pv::Channel<pv::AccessWrite>*, pv::TransactionRecord&,
                                      uint64_t);

}  // namespace pvgraph

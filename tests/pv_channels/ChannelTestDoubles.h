// Small endpoints, path nodes and observers that drive channels in the channel tests. Each
// double writes what happens to it into a shared EventLog, so tests can check order.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "framework/pv/bus/Channel.h"

namespace pvtest {

using EventLog = std::vector<std::string>;

// An endpoint: answers `result`, optionally runs `action` while the access is in progress.
template <class Access>
class TestEndpoint : public pv::Channel<Access>::Handler {
  public:
    using Request = pv::DownstreamRequest<Access>;
    using Action = std::function<void(pv::Tx_Result&, Request*)>;

    explicit TestEndpoint(pv::Tx_Result answer = pv::Tx_Result::OK) : result(answer) {}
    void handle(pv::Tx_Result& out, Request* request) override;

    pv::Tx_Result result;
    Action action;
    uint32_t calls = 0;
    uint64_t lastAddress = 0;
    uint32_t lastOperation = 0;
    uint8_t lastAccessFlags = 0;
    uint32_t lastPathPosition = 0;
    uint32_t accessesInProgressSeen = 0;
};

// A node in front of the endpoint: passes every request on.
template <class Access>
class TestPathNode : public pv::Channel<Access>::Handler {
  public:
    using Request = pv::DownstreamRequest<Access>;

    explicit TestPathNode(bool pageBase = false) : wantsPage(pageBase) {}
    void handle(pv::Tx_Result& out, Request* request) override;
    void pathExtended(pv::Channel<Access>* channel) override;
    bool wantsPageBase() override { return wantsPage; }

    bool wantsPage;
    uint32_t calls = 0;
    uint32_t extensions = 0;
};

template <class Access>
class TestObserver : public pv::Channel<Access>::Observer {
  public:
    using ChannelType = pv::Channel<Access>;
    using Action = std::function<void(ChannelType*)>;

    TestObserver(EventLog& eventLog, std::string observerName)
        : log(eventLog), name(std::move(observerName)) {}
    void channelRevoked(ChannelType* channel) override;
    void channelRangeNarrowed(ChannelType* channel, const pv::ChannelRanges& before) override;

    EventLog& log;
    std::string name;
    Action onRevoked;
    Action onNarrowed;
    uint32_t revoked = 0;
    uint32_t narrowed = 0;
    pv::ChannelRanges lastBefore{};
};

template <class Access>
class TestDestroyedObserver : public pv::Channel<Access>::DestroyedAndEmptyObserver {
  public:
    TestDestroyedObserver(EventLog& eventLog, std::string observerName)
        : log(eventLog), name(std::move(observerName)) {}
    void destroyedAndEmpty(pv::Channel<Access>* channel) override;

    EventLog& log;
    std::string name;
    uint32_t told = 0;
    // Accesses in progress on the channel when told (must be 0).
    uint32_t accessesSeen = 0;
};

class TestMasterObserver : public pv::BusMasterObserver {
  public:
    TestMasterObserver(EventLog& eventLog, std::string observerName)
        : log(eventLog), name(std::move(observerName)) {}
    void rangeInvalidated(tq::range_t<uint64_t> range) override;
    void resetSeen(bool masterReset, bool interconnectReset, bool slaveReset) override;

    EventLog& log;
    std::string name;
    std::vector<tq::range_t<uint64_t>> invalidated;
    uint32_t resets = 0;
    bool lastMaster = false, lastInterconnect = false, lastSlave = false;
};

// Puts a request on a channel the way an issuer does: a holder reference around the access,
// the address translated into the endpoint's space.
template <class Access>
pv::Tx_Result issue(pv::Channel<Access>* channel, pv::TransactionRecord& record,
                    uint64_t holderAddress);

extern template class TestEndpoint<pv::AccessRead>;
extern template class TestEndpoint<pv::AccessWrite>;
extern template class TestPathNode<pv::AccessRead>;
extern template class TestPathNode<pv::AccessWrite>;
extern template class TestObserver<pv::AccessRead>;
extern template class TestObserver<pv::AccessWrite>;
extern template class TestDestroyedObserver<pv::AccessRead>;
extern template class TestDestroyedObserver<pv::AccessWrite>;
extern template pv::Tx_Result issue(pv::Channel<pv::AccessRead>*, pv::TransactionRecord&, uint64_t);
extern template pv::Tx_Result issue(pv::Channel<pv::AccessWrite>*, pv::TransactionRecord&,
                                    uint64_t);

}  // namespace pvtest

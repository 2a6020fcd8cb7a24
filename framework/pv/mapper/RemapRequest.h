// What a bus mapper hands to its controller's `remap` for every routed access, and where the
// controller records its decision: new attributes (through liveAttributes), a new page
// (remappedAddress), operation translation, an intermediary that is to see every access of the
// path, an extra path node, decision groups to join, or an answer in place of forwarding.
//
// A remap request lives on the mapper's stack for one access. What outlives it lives in the
// request's channel.
#pragma once

#include <cstdint>
#include <vector>

#include "framework/pv/bus/Channel.h"
#include "framework/pv/bus/ChannelHandler.h"
#include "framework/pv/mapper/RemapDecisionGroup.h"

namespace pv {

// The access as the controller sees it after takeTransaction.
struct RemapTransactionView {
    uint64_t address = 0;
    TransactionRecord* transaction = nullptr;
    const TransactionAttributes* attributes = nullptr;  // points at attributesCopy
    TransactionAttributes attributesCopy;
};

struct RemapRequest : RemapRequestAttributes {
    enum Disposition : uint32_t { ROUTE = 0, TAKEN = 1, ANSWERED = 2 };

    struct Decision {
        RemapDecisionGroup* group;
        DecisionTicket ticket;
    };

    RemapRequest() = default;
    virtual ~RemapRequest();
    RemapRequest(const RemapRequest&) = delete;
    RemapRequest& operator=(const RemapRequest&) = delete;

    // The controller's view of the access, for a controller that needs its data or width. The
    // mapper's default decision (operation table, page) is applied first; routing then goes on
    // as usual unless respond is called too.
    virtual const RemapTransactionView* takeTransaction() = 0;
    // Ends the access with the result instead of forwarding it; the channel is revoked.
    virtual void respond(Tx_Result result) = 0;

    // Appends {group, the group's current ticket}.
    void joinDecisionGroup(RemapDecisionGroup* group) {
        decisions.push_back(Decision{group, group->startDecision()});
    }

    bool isReadRequest() const { return isRead != 0; }
    uint64_t getAddress() const { return address; }
    uint64_t getPageBase() const { return address & ~uint64_t(0xFFF); }
    void setRemappedPage(uint64_t page) { remappedAddress = page & ~uint64_t(0xFFF); }

    // The channel's attributes: writing here changes the access and every later one of the
    // channel; `attributes` keeps the values as they arrived.
    TransactionAttributes* liveAttributes = nullptr;
    uint8_t zeroBeats = 0;
    uint8_t revokeChannel = 0;
    // Set by a controller whose answer does not depend on the page: for the same slave port,
    // direction and attributes every page goes the same way. The mapper keeps such an answer
    // and gives it for the other pages without asking again, until the bus map changes, the
    // mapper is reset or it is told to forget it. A decision that moves the page, names an
    // intermediary or adds a path node is not kept.
    uint8_t pageWide = 0;
    std::vector<Decision> decisions;
    RemapTransactionIntermediary* intermediary = nullptr;
    // A node to append to the channel's path; only the one of the access's direction counts.
    Channel<AccessRead>::Handler* readChannelObserver = nullptr;
    Channel<AccessWrite>::Handler* writeChannelObserver = nullptr;
    uint32_t disposition = ROUTE;
};

// The operation translation tables of a remap decision (24 entries: the new operation in bits
// 5:0, the kept direct-access permission bits in 7:6).
struct RemapOperationTables {
    static const uint8_t toNonSnooping[ACE::ace_operation_count];  // T0
    static const uint8_t toOnce[ACE::ace_operation_count];         // T1
    static const uint8_t keep[ACE::ace_operation_count];           // T2
};

// Shareable and allocating: such an access takes part in coherency.
bool isCoherent(const TransactionAttributes& attributes);

// The table the decision selects for the channel, or null to leave the channel's table alone.
const uint8_t* selectOperationTable(const RemapRequest& request);

// Applies the default part of a decision to the request and its channel: the operation table
// (also translating the current access) and, unless the decision is address independent, the
// page move and narrowing. Sets *widen when a page was applied.
template <class Access>
void applyRemapDecision(const RemapRequest& remap, DownstreamRequest<Access>* request,
                        uint8_t* widen);

extern template void applyRemapDecision(const RemapRequest&, DownstreamRequest<AccessRead>*,
                                        uint8_t*);
extern template void applyRemapDecision(const RemapRequest&, DownstreamRequest<AccessWrite>*,
                                        uint8_t*);

// The remap request a mapper builds for one access; the access's end point when the controller
// takes it.
template <class Access>
class SoleTransactionTrackerAndRemapRequest : public RemapRequest {
  public:
    SoleTransactionTrackerAndRemapRequest(DownstreamRequest<Access>* request, uint32_t port,
                                          uint8_t* widenFlag);

    const RemapTransactionView* takeTransaction() override;
    void respond(Tx_Result result) override;

    DownstreamRequest<Access>* request() const { return request_; }
    Tx_Result answer() const { return answer_; }
    uint32_t savedOperation() const { return savedOperation_; }
    uint8_t savedPermissions() const { return savedPermissions_; }

  private:
    uint32_t savedOperation_ = ACE::NoOperation;
    uint8_t savedPermissions_ = 0;
    DownstreamRequest<Access>* request_;
    Tx_Result answer_ = Tx_Result::Undefined;
    uint8_t* widen_;
    RemapTransactionView view_;
};

extern template class SoleTransactionTrackerAndRemapRequest<AccessRead>;
extern template class SoleTransactionTrackerAndRemapRequest<AccessWrite>;

}  // namespace pv

// The direct-access channel and the per-hop request handle.
//
// Every bus access travels as a DownstreamRequest that points to a TransactionRecord and rides on
// a Channel. The first access walks the interconnect; each hop narrows the channel's range to
// what it can vouch for and re-bases the translation, and the hop that serves the access installs
// itself as the endpoint of the channel's path. Later accesses inside the range go straight
// through the path. A hop that changes its mind revokes the channel and its holders are told.
//
// Lifetime: `useCount` holds holder references in its low half and accesses in progress in its
// high half; the channel is torn down and freed when the whole word reaches 0. Everything runs on
// the simulation thread; observers may remove themselves or others while they are told, handlers
// may revoke the channel they are serving, and accesses nest.
#pragma once

#include <cstdint>
#include <type_traits>

#include "framework/pv/bus/SmallList.h"
#include "framework/pv/bus/TransactionAttributes.h"
#include "framework/pv/bus/TransactionRecord.h"
#include "framework/pv/bus/Transactions.h"
#include "framework/tq/support/Range.h"

namespace pv {

// As the argument of restrict: a window first..last of the current target space, re-based so that
// first becomes targetFirst (targetLast unused). As the argument of channelRangeNarrowed: the
// channel's range and targetRange before the change.
struct ChannelRanges {
    uint64_t first;
    uint64_t last;
    uint64_t targetFirst;
    uint64_t targetLast;
};

// The bus master's view of its channels: granted direct access revoked by range, resets seen.
class BusMasterObserver {
  public:
    virtual void rangeInvalidated(tq::range_t<uint64_t> range) = 0;
    virtual void resetSeen(bool masterReset, bool interconnectReset, bool slaveReset) = 0;
    virtual ~BusMasterObserver() = default;
};

template <class Access>
struct DownstreamRequest;

template <class Access>
class Channel {
  public:
    using Range = tq::range_t<uint64_t>;
    using Request = DownstreamRequest<Access>;

    // A node of the path: the endpoint, or a node in front of it that passes requests on.
    class Handler {
      public:
        virtual ~Handler() = default;
        virtual void handle(Tx_Result& out, Request* request) = 0;
        // Nodes in front of the endpoint: a handler was added behind this one.
        virtual void pathExtended(Channel* channel) { (void)channel; }
        virtual bool wantsPageBase() { return false; }
        // Whether handle would answer this request without beats OK and change nothing at
        // all: not the record, not the handler's or anybody's state, no trace, no nested
        // access. Non-null: yes, and so for every request without beats of the record's
        // operation and width, with or without beat responses as it has them, on these
        // attributes, while the word pointed to keeps the value it has now. A holder of a
        // channel whose path is this handler alone, without an opcode map, may then answer
        // such requests itself (see StoredChannel::accessOrAnswer).
        virtual const uint64_t* answersUntouched(const TransactionRecord& record,
                                                 const TransactionAttributes& attributes) {
            (void)record, (void)attributes;
            return nullptr;
        }
    };

    class Observer {
      public:
        virtual ~Observer() = default;
        // The channel has already removed this observer from its list.
        virtual void channelRevoked(Channel* channel) = 0;
        virtual void channelRangeNarrowed(Channel* channel, const ChannelRanges& before) {
            (void)channel, (void)before;
        }
    };

    // Told when a revoked channel has no access in progress (at the latest at teardown).
    class DestroyedAndEmptyObserver {
      public:
        virtual ~DestroyedAndEmptyObserver() = default;
        virtual void destroyedAndEmpty(Channel* channel) = 0;
    };

    // pathState values.
    static constexpr uint32_t PATH_OPEN = 0;         // no route; an added handler is appended
    static constexpr uint32_t PATH_PLACEHOLDER = 1;  // the first added handler replaces the path
    static constexpr uint32_t PATH_PROVISIONAL = 2;  // an added handler replaces the last one

    static constexpr uint64_t HOLDER = 1;
    static constexpr uint64_t ACCESS_IN_PROGRESS = uint64_t(1) << 32;
    static constexpr uint32_t PAGE_MASK = 0xFFF;

    // A new channel: no route, empty ranges, one holder reference (the creator's).
    static Channel* create() { return new Channel(); }

    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    Range range;                         // in the holder's space
    Range targetRange;                   // the same addresses in the endpoint's space
    const uint8_t* opcodeMap = nullptr;  // 24 entries: bits 5:0 operation, 7:6 accessFlags 3:2 kept
    SmallList<Handler, 3> path;          // element 0 first, the last element is the endpoint
    uint32_t pathState = PATH_OPEN;
    uint8_t directAccessGranted = 0;  // (beside pathState, in room it leaves)
    uint8_t crossGrantAllowed = 1;
    TransactionAttributes attributes;
    uint64_t useCount = HOLDER;
    // Compared as one word: a change during an access is the only thing they signal. (Beside
    // the fields every access reads, ahead of the observer lists.)
    uint16_t masterResetCount = 0;        // bumped by the requester side
    uint16_t interconnectResetCount = 0;  // bumped by remap decision groups
    uint16_t slaveResetCount = 0;         // bumped by the endpoint side
    uint16_t fourthResetCount = 0;        // nothing bumps it
    // Room for four in place (the endpoint, a remap decision, the holder's map, an exclusive
    // monitor) and for the holder's master observer: a memory has one channel per page and
    // direction.
    SmallList<Observer, 4> observers;
    CompactList<DestroyedAndEmptyObserver, 1> destroyedAndEmptyObservers;
    CompactList<BusMasterObserver, 1> masterObservers;
    uint64_t monitoredPageBase = 1;

    bool isValid() const { return pathState != PATH_OPEN && !range.empty(); }
    // Valid and the holder-space address inside the range.
    [[gnu::always_inline]] bool covers(uint64_t address) const {
        return pathState != PATH_OPEN && range.contains(address);
    }
    uint64_t toTarget(uint64_t holderAddress) const {
        return holderAddress - range.first + targetRange.first;
    }
    uint32_t holderCount() const { return static_cast<uint32_t>(useCount); }
    uint32_t accessesInProgress() const { return static_cast<uint32_t>(useCount >> 32); }
    bool hasAccessesInProgress() const { return (useCount >> 32) != 0; }
    uint64_t resetCounterWord() const {
        return uint64_t(masterResetCount) | uint64_t(interconnectResetCount) << 16 |
               uint64_t(slaveResetCount) << 32 | uint64_t(fourthResetCount) << 48;
    }

    // The path would answer the request without beats OK and change nothing (its endpoint
    // alone says so, see Handler::answersUntouched, and no opcode map is in the way): the
    // access would be the afterAccess of an outermost access.
    const uint64_t* answersUntouched(const TransactionRecord& record) const {
        return path.size() == 1 && !opcodeMap ? path[0]->answersUntouched(record, attributes)
                                              : nullptr;
    }

    void acquire() { useCount += HOLDER; }
    // Drops one holder reference; tears down and frees the channel at 0.
    void release() {
        if ((useCount -= HOLDER) == 0) tearDown();
    }

    // Re-opens the channel over the whole space with an identity translation. With an initial
    // handler it is the placeholder path (pathState 1), else there is no route (pathState 0).
    void reset(const TransactionAttributes& attributes, Handler* initialHandler = nullptr);
    // Runs one access through the path. `nested`: an outer access of the same request is running
    // and does the grant post-processing. An access during which a reset counter changed answers
    // RESET_OCCURRED.
    void access(Tx_Result& out, Request* request, bool nested);
    void addHandler(Handler* handler);
    void restrict(const ChannelRanges* window);
    void restrictToPage(uint64_t address);
    // Tells all observers (but `skip`) that the channel is revoked. The revoker normally also
    // calls makeDead so that holders find it invalid.
    void revokeAll(Observer* skip = nullptr);
    // Revokes granted direct access over a range of the target space; the route stays.
    void revokeRange(Range targetSpaceRange);
    void notifyResetSeen(bool masterReset, bool interconnectReset, bool slaveReset);
    // Post-processes the grant after an outermost access.
    void afterAccess(TransactionRecord* transaction);
    // The core of revocation and teardown.
    void notifyRevoked(Observer* skip = nullptr, DestroyedAndEmptyObserver* drop = nullptr);
    // No route and empty ranges.
    void makeDead();

    void addObserver(Observer* observer) { observers.push_back(observer); }
    void removeObserver(Observer* observer) { observers.removeAll(observer); }
    void addDestroyedAndEmptyObserver(DestroyedAndEmptyObserver* observer) {
        destroyedAndEmptyObservers.push_back(observer);
    }
    void removeDestroyedAndEmptyObserver(DestroyedAndEmptyObserver* observer) {
        destroyedAndEmptyObservers.removeAll(observer);
    }
    void addMasterObserver(BusMasterObserver* observer) { masterObservers.push_back(observer); }
    void removeMasterObserver(BusMasterObserver* observer) { masterObservers.removeAll(observer); }

    // The opcode map's replacement for the record's operation; returns the keep mask of
    // accessFlags bits 2 (mask bit 0) and 3 (mask bit 1).
    uint32_t applyOpcodeMap(TransactionRecord* transaction) const {
        if (!opcodeMap || transaction->operation >= ACE::ace_operation_count) return 3;
        const uint8_t entry = opcodeMap[transaction->operation];
        transaction->operation = entry & 0x3Fu;
        return entry >> 6;
    }
    static void restoreOperation(TransactionRecord* transaction, uint32_t operation,
                                 uint32_t keep) {
        transaction->operation = operation;
        transaction->accessFlags &= static_cast<uint8_t>(~((~keep & 3u) << 2));
    }

  private:
    Channel() = default;
    ~Channel() = default;

    void tearDown();
    void afterAccessWithGrant(TransactionRecord* transaction);
    void resetCountersChanged(uint64_t before, uint64_t after);
};

// The handle of one transaction at one hop. The issuer holds a holder reference on the channel
// while the request exists.
template <class Access>
struct DownstreamRequest {
    using ChannelType = Channel<Access>;
    using Handler = typename ChannelType::Handler;
    using Transaction =
        typename std::conditional<Access::isRead, ReadTransaction, WriteTransaction>::type;

    uint64_t address = 0;  // in the receiver's space
    TransactionRecord* transaction = nullptr;
    ChannelType* channel = nullptr;
    uint32_t pathPosition = 0;  // index of the next path handler to call

    DownstreamRequest() = default;
    DownstreamRequest(uint64_t addr, TransactionRecord* record, ChannelType* onChannel)
        : address(addr), transaction(record), channel(onChannel) {}

    // A node in front of the endpoint hands the request to the next element of the path.
    void passOn(Tx_Result& out) {
        const uint32_t p = pathPosition;
        if (p >= channel->path.size()) {
            out = Tx_Result::ABORT;
            return;
        }
        pathPosition = p + 1;
        channel->path[p]->handle(out, this);
    }

    // The hop that ends the journey installs `handler` as endpoint and lets the path serve the
    // request. A channel whose range was empty keeps no route afterwards.
    void forwardToPath(Tx_Result& out, Handler* handler);
    // Inserts a node (an exclusive-monitor snooper) in front of the endpoint still to come.
    void appendPathNode(Handler* node);

    // The view a device gets: this request's address and record, the channel's attributes.
    Transaction toTransaction() const {
        return Transaction(address, transaction, &channel->attributes);
    }
};

// ---- the access path, kept inline ----

template <class Access>
inline void Channel<Access>::access(Tx_Result& out, Request* request, bool nested) {
    const uint64_t resetsBefore = resetCounterWord();
    TransactionRecord* const transaction = request->transaction;
    const uint32_t operation = transaction->operation;
    const uint32_t keep = applyOpcodeMap(transaction);

    useCount += ACCESS_IN_PROGRESS;
    request->pathPosition = 1;
    if (!path.empty())
        path[0]->handle(out, request);
    else
        out = Tx_Result::ABORT;
    useCount -= ACCESS_IN_PROGRESS;
    // When the last reference went during the access, keep the channel until it is finished
    // with, then free it.
    const bool lastReference = useCount == 0;
    if (lastReference) useCount = HOLDER;

    restoreOperation(transaction, operation, keep);
    const uint64_t resetsAfter = resetCounterWord();
    if (resetsAfter == resetsBefore) {
        if (!nested) afterAccess(transaction);
    } else {
        out = Tx_Result::RESET_OCCURRED;
        resetCountersChanged(resetsBefore, resetsAfter);
    }
    if (lastReference) release();
}

template <class Access>
[[gnu::always_inline]] inline void Channel<Access>::afterAccess(TransactionRecord* transaction) {
    if (transaction->grantRequested && !transaction->grantRange.empty()) {
        afterAccessWithGrant(transaction);
        return;
    }
    transaction->readHostPointer = nullptr;
    transaction->writeHostPointer = nullptr;
    transaction->grantRange.setEmpty();
    transaction->tagGrant.setEmpty();
}

// Defined once, for both directions, in Channel.cpp.
extern template class Channel<AccessRead>;
extern template class Channel<AccessWrite>;
extern template struct DownstreamRequest<AccessRead>;
extern template struct DownstreamRequest<AccessWrite>;

}  // namespace pv

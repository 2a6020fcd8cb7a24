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
#include <vector>

#include "framework/pv/bus/CompactListTrio.h"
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

    // The handlers of the path, element 0 first. Up to three sit in place without a count: the
    // path ends at the first empty slot. A longer path keeps its elements from the third on in
    // a vector whose address, with bit 0 set, takes the third slot. Elements are never null.
    class Path {
      public:
        Path() = default;
        ~Path() { releaseStorage(); }
        Path(const Path&) = delete;
        Path& operator=(const Path&) = delete;

        bool empty() const { return slots_[0] == nullptr; }
        // Exactly one handler: the endpoint alone.
        bool single() const { return slots_[0] != nullptr && slots_[1] == nullptr; }
        uint32_t size() const {
            if (third_ == 0) return slots_[1] ? 2 : slots_[0] ? 1 : 0;
            return spilled() ? 2 + static_cast<uint32_t>(spill()->size()) : 3;
        }
        Handler* operator[](uint32_t i) const {
            if (i < 2) return slots_[i];
            return spilled() ? (*spill())[i - 2] : reinterpret_cast<Handler*>(third_);
        }
        // Element i, or null past the end.
        Handler* at(uint32_t i) const {
            if (i < 2) return slots_[i];
            if (!spilled()) return i == 2 ? reinterpret_cast<Handler*>(third_) : nullptr;
            return i - 2 < spill()->size() ? (*spill())[i - 2] : nullptr;
        }
        Handler* back() const { return (*this)[size() - 1]; }
        bool usesHeap() const { return spilled(); }

        void push_back(Handler* handler) {
            if (!slots_[0]) {
                slots_[0] = handler;
            } else if (!slots_[1]) {
                slots_[1] = handler;
            } else if (third_ == 0) {
                third_ = reinterpret_cast<uintptr_t>(handler);
            } else if (!spilled()) {
                auto* rest = new std::vector<Handler*>{reinterpret_cast<Handler*>(third_), handler};
                third_ = reinterpret_cast<uintptr_t>(rest) | 1;
            } else {
                spill()->push_back(handler);
            }
        }
        void replaceBack(Handler* handler) {
            if (spilled())
                spill()->back() = handler;
            else if (third_ != 0)
                third_ = reinterpret_cast<uintptr_t>(handler);
            else
                slots_[slots_[1] ? 1 : 0] = handler;
        }
        // Takes the last element out; null when the path is empty.
        Handler* takeLast() {
            if (spilled()) {
                std::vector<Handler*>* rest = spill();
                Handler* const last = rest->back();
                rest->pop_back();
                if (rest->size() == 1) {
                    third_ = reinterpret_cast<uintptr_t>(rest->front());
                    delete rest;
                }
                return last;
            }
            Handler* last;
            if (third_ != 0) {
                last = reinterpret_cast<Handler*>(third_);
                third_ = 0;
            } else {
                const uint32_t i = slots_[1] ? 1 : 0;
                last = slots_[i];
                slots_[i] = nullptr;
            }
            return last;
        }
        void clear() { releaseStorage(); }
        void releaseStorage() {
            if (spilled()) delete spill();
            slots_[0] = slots_[1] = nullptr;
            third_ = 0;
        }

      private:
        bool spilled() const { return (third_ & 1) != 0; }
        std::vector<Handler*>* spill() const {
            return reinterpret_cast<std::vector<Handler*>*>(third_ - 1);
        }

        Handler* slots_[2] = {};
        uintptr_t third_ = 0;  // the third handler, or the vector of the third onwards | 1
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

    // A processor holds one channel per page it touches: the fields accesses read come first,
    // what only revocation and teardown read comes last, and only two bytes (beside pathState)
    // are padding.
    Range range;  // in the holder's space
    uint32_t pathState = PATH_OPEN;
    uint8_t directAccessGranted = 0;
    uint8_t crossGrantAllowed = 1;
    Path path;                           // element 0 first, the last element is the endpoint
    const uint8_t* opcodeMap = nullptr;  // 24 entries: bits 5:0 operation, 7:6 accessFlags 3:2 kept
    uint64_t useCount = HOLDER;
    // Compared as one word: a change during an access is the only thing they signal.
    uint16_t masterResetCount = 0;        // bumped by the requester side
    uint16_t interconnectResetCount = 0;  // bumped by remap decision groups
    uint16_t slaveResetCount = 0;         // bumped by the endpoint side
    uint16_t fourthResetCount = 0;        // nothing bumps it
    Range targetRange;                    // the same addresses in the endpoint's space
    TransactionAttributes attributes;
    // The observers, the master observers and the destroyed-and-empty observers. Room for five
    // in place: a memory's page channel has the endpoint, a remap decision, the holder's map and
    // an exclusive monitor as observers and the holder as master observer.
    CompactListTrio<Observer, BusMasterObserver, DestroyedAndEmptyObserver, 5> observerLists;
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
        return path.single() && !opcodeMap ? path[0]->answersUntouched(record, attributes)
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

    // The lists of observerLists.
    static constexpr uint32_t OBSERVERS = 0;
    static constexpr uint32_t MASTER_OBSERVERS = 1;
    static constexpr uint32_t DESTROYED_AND_EMPTY_OBSERVERS = 2;

    void addObserver(Observer* observer) { observerLists.template push_back<OBSERVERS>(observer); }
    void removeObserver(Observer* observer) {
        observerLists.template removeAll<OBSERVERS>(observer);
    }
    void addDestroyedAndEmptyObserver(DestroyedAndEmptyObserver* observer) {
        observerLists.template push_back<DESTROYED_AND_EMPTY_OBSERVERS>(observer);
    }
    void removeDestroyedAndEmptyObserver(DestroyedAndEmptyObserver* observer) {
        observerLists.template removeAll<DESTROYED_AND_EMPTY_OBSERVERS>(observer);
    }
    void addMasterObserver(BusMasterObserver* observer) {
        observerLists.template push_back<MASTER_OBSERVERS>(observer);
    }
    void removeMasterObserver(BusMasterObserver* observer) {
        observerLists.template removeAll<MASTER_OBSERVERS>(observer);
    }
    // Slots in use in each list, holes left by a walk that is running included.
    uint32_t observerCount() const { return observerLists.template size<OBSERVERS>(); }
    uint32_t masterObserverCount() const { return observerLists.template size<MASTER_OBSERVERS>(); }
    uint32_t destroyedAndEmptyObserverCount() const {
        return observerLists.template size<DESTROYED_AND_EMPTY_OBSERVERS>();
    }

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
        Handler* const next = channel->path.at(p);
        if (!next) {
            out = Tx_Result::ABORT;
            return;
        }
        pathPosition = p + 1;
        next->handle(out, this);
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
    if (Handler* const first = path[0])
        first->handle(out, request);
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

// Channel handlers: where a mapper's remap decision names a transaction intermediary (a bus
// logger, a memory gate, a security labeller), the requester's channel ends at a
// pv::ChannelHandler instead of at the real endpoint. The handler passes every access to the
// intermediary, which sends it on through the handler's own downstream channel (from the
// mapper's chosen master port to the real endpoint). The handler keeps both channels
// consistent: resets, revocations and range invalidations on one side are carried to the other,
// and no direct host-memory grant passes unless the intermediary allows it.
//
// Simulation thread only. A handler is re-entered from both channels and from its registries;
// its reference count (2 at creation: the upstream path's and the creating mapper's) is taken
// around every access, so it outlives every call that reaches it.
#pragma once

#include <cstdint>
#include <vector>

#include "framework/pv/bus/Channel.h"
#include "framework/pv/bus/SmallList.h"

namespace pv {

class Bus;
class RemapTransactionIntermediary;

// A handler on a channel's path, registered with the objects that must be able to reset,
// invalidate or release it.
class ChannelHandlerBase {
  public:
    // A registry of handlers: an indexed table whose free entries hold the link to the next
    // free entry as 2 x index + 1 (-1 at the end), so walks skip entries with bit 0 set.
    // Walks read the count afresh after every call, so entries added meanwhile are visited.
    class Observer {
      public:
        Observer() = default;
        virtual ~Observer();
        Observer(const Observer&) = delete;
        Observer& operator=(const Observer&) = delete;

        // A reset happened during an access below one of the registered handlers.
        virtual void resetSeen(bool intermediaryReset, bool interconnectReset, bool slaveReset) {
            (void)intermediaryReset, (void)interconnectReset, (void)slaveReset;
        }

        uint64_t registerHandler(ChannelHandlerBase* handler);
        void unregisterHandler(uint64_t index);
        // Every live handler revokes its downstream channel where it overlaps
        // [base, base + size - 1].
        void invalidateRange(uint64_t base, uint64_t size);
        // Every live handler sees the reset of the position it sits in.
        void resetOccurred();
        // Tells every live handler that the registry's owner is going away.
        void releaseHandlers();

        uint64_t entryCount() const { return count_; }
        uint64_t freeCount() const { return freeCount_; }
        // The live handler at index i, or null for a free entry.
        ChannelHandlerBase* handlerAt(uint64_t i) const {
            const uint64_t e = slot(i);
            return (e & 1) ? nullptr : reinterpret_cast<ChannelHandlerBase*>(e);
        }
        bool usesOverflow() const { return !overflow_.empty(); }

        template <class F>
        void forEachHandler(F&& f) {
            for (uint64_t i = 0; i < count_; ++i)
                if (ChannelHandlerBase* h = handlerAt(i)) f(h);
        }

      private:
        static constexpr uint64_t kInline = 4;
        uint64_t slot(uint64_t i) const {
            return i < kInline ? inline_[i] : overflow_[i - kInline];
        }
        uint64_t& slotRef(uint64_t i) { return i < kInline ? inline_[i] : overflow_[i - kInline]; }

        uint64_t count_ = 0;
        uint64_t inline_[kInline] = {};
        std::vector<uint64_t> overflow_;  // entry i > 3 at i - 4
        uint64_t freeHead_ = ~uint64_t(0);
        uint64_t freeCount_ = 0;
    };

    virtual ~ChannelHandlerBase() = default;
    // The intermediary's registry is being destroyed.
    virtual void intermediaryGone() = 0;
    // The routing changed over [base, base + size - 1]; empty when size is 0 or it wraps.
    virtual void invalidateRange(uint64_t base, uint64_t size) = 0;
    // The position the handler sits in (the mapper) was reset.
    virtual void resetOccurred() = 0;
};

// What a remap request says about the access and the controller's decision.
struct RemapRequestAttributes {
    TransactionAttributes attributes;  // as the access reached the mapper
    uint64_t address = 0;              // as the access reached the mapper
    uint32_t upstreamPort = 0;
    uint8_t isRead = 0;
    uint64_t intermediaryContext = 0;  // for the intermediary's own use
    uint64_t remappedAddress = 0;      // only its 4 KiB page counts
    uint8_t onceOperations = 0;
    uint8_t keepOperations = 0;
    uint8_t addressIndependent = 0;
    uint8_t bothDirections = 0;
    // Set by a controller that wants every access of the intermediary's context to fail once
    // the intermediary holds it (retainContext marks the handler dead).
    uint8_t abortContext = 0;
};

// The intermediary's handle on one remapped path: it reads the request's attributes and sends
// accesses down the path.
class RemapContextTransactionGenerator : public RemapRequestAttributes {
  public:
    virtual void issueDownstream(Tx_Result& out, uint64_t address, TransactionRecord* transaction,
                                 bool grantAllowed) = 0;
    virtual void retainContext() = 0;
    virtual void releaseContext() = 0;
    virtual ~RemapContextTransactionGenerator() = default;
};

// The base of components that intercept the reads and writes of a remapped path. A hook may
// pass the access on through the generator, answer ABORT, or fill the data and answer OK.
class RemapTransactionIntermediary {
  public:
    // The handlers that currently pass through the intermediary.
    class private_state_t : public ChannelHandlerBase::Observer {
      public:
        // Releases every handler still registered.
        ~private_state_t() override;
    };

    RemapTransactionIntermediary();
    virtual ~RemapTransactionIntermediary();
    RemapTransactionIntermediary(const RemapTransactionIntermediary&) = delete;
    RemapTransactionIntermediary& operator=(const RemapTransactionIntermediary&) = delete;

    virtual void read(Tx_Result& out, uint64_t address, TransactionRecord* transaction,
                      RemapContextTransactionGenerator* generator) = 0;
    virtual void write(Tx_Result& out, uint64_t address, TransactionRecord* transaction,
                       RemapContextTransactionGenerator* generator) = 0;
    // The handler's context has ended.
    virtual void contextEnded(RemapContextTransactionGenerator* generator) { (void)generator; }

    ChannelHandlerBase::Observer* registry() { return state_; }
    // Releases every registered handler; the registry stays.
    void releaseHandlers() { state_->releaseHandlers(); }

  private:
    private_state_t* state_;
};

// The placeholder handler of a downstream channel: hands requests to a bus port.
template <class Access>
class forward_downstream_handler_t : public Channel<Access>::Handler {
  public:
    explicit forward_downstream_handler_t(Bus* port) : port_(port) {}
    void handle(Tx_Result& out, DownstreamRequest<Access>* request) override;
    Bus* port() const { return port_; }

  private:
    Bus* port_;
};

template <class Access>
class ChannelHandler : public Channel<Access>::Handler,
                       public Channel<Access>::Observer,
                       public Channel<Access>::DestroyedAndEmptyObserver,
                       public BusMasterObserver,
                       public RemapContextTransactionGenerator,
                       public ChannelHandlerBase {
  public:
    using ChannelType = Channel<Access>;
    using Request = DownstreamRequest<Access>;
    using Range = typename ChannelType::Range;

    enum State : uint32_t { SETTING_UP = 0, UPSTREAM_GONE_IN_SETUP = 1, SET_UP = 2 };

    // By a mapper: its registry, the intermediary's registry (or null), the chosen master port,
    // the request's channel and the remap request; hook is the decision's intermediary.
    ChannelHandler(ChannelHandlerBase::Observer* mapperRegistry,
                   ChannelHandlerBase::Observer* intermediaryRegistry, Bus* port,
                   ChannelType* upstream, const RemapRequestAttributes& request,
                   RemapTransactionIntermediary* hook);

    // Channel<Access>::Handler: an access of the upstream channel.
    void handle(Tx_Result& out, Request* request) override;
    // RemapContextTransactionGenerator
    void issueDownstream(Tx_Result& out, uint64_t address, TransactionRecord* transaction,
                         bool grantAllowed) override;
    void retainContext() override;
    void releaseContext() override;
    // Channel<Access>::Observer
    void channelRevoked(ChannelType* channel) override;
    // Channel<Access>::DestroyedAndEmptyObserver
    void destroyedAndEmpty(ChannelType* channel) override;
    // BusMasterObserver: the downstream channel's events.
    void rangeInvalidated(tq::range_t<uint64_t> range) override;
    void resetSeen(bool masterReset, bool interconnectReset, bool slaveReset) override;
    // ChannelHandlerBase
    void intermediaryGone() override;
    void invalidateRange(uint64_t base, uint64_t size) override;
    void resetOccurred() override;

    // Ends the set-up after the first access: the upstream channel is narrowed to the window the
    // downstream side can serve.
    void finishSetup();

    uint32_t state() const { return state_; }
    uint32_t referenceCount() const { return references_; }
    bool isDead() const { return dead_ != 0; }
    ChannelType* upstreamChannel() const { return upstream_; }
    ChannelType* downstreamChannel() const { return downstream_; }
    Range promisedRange() const { return promised_; }
    uint32_t invalidationCount() const { return invalidations_; }
    uint32_t resetCount() const { return resets_; }
    RemapTransactionIntermediary* hook() const { return hook_; }
    const TransactionAttributes& channelAttributes() const { return channelAttributes_; }

  private:
    ~ChannelHandler() override;
    void revokeUpstream();

    TransactionAttributes channelAttributes_;  // the upstream channel's, after the remap
    ChannelHandlerBase::Observer* registry_;
    uint64_t registryIndex_ = 0;
    ChannelHandlerBase::Observer* intermediaryRegistry_;
    uint64_t intermediaryRegistryIndex_ = 0;
    forward_downstream_handler_t<Access> forward_;
    ChannelType* upstream_;
    ChannelType* downstream_ = nullptr;
    Range promised_;
    RemapTransactionIntermediary* hook_;
    uint32_t state_ = SETTING_UP;
    uint32_t invalidations_ = 0;
    uint32_t resets_ = 0;
    SmallList<ChannelType, 4> revoked_;  // opened here and revoked before adoption
    uint8_t dead_ = 0;
    uint32_t references_ = 2;
};

extern template class forward_downstream_handler_t<AccessRead>;
extern template class forward_downstream_handler_t<AccessWrite>;
extern template class ChannelHandler<AccessRead>;
extern template class ChannelHandler<AccessWrite>;

}  // namespace pv

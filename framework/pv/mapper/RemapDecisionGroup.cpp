#include "framework/pv/mapper/RemapDecisionGroup.h"

#include <initializer_list>

namespace pv {

namespace {

// An intrusive doubly linked list node; unlinking needs no knowledge of the list.
struct DecisionLink {
    DecisionLink* prev = nullptr;
    DecisionLink* next = nullptr;

    bool linked() const { return next != nullptr; }
    void unlink() {
        if (!next) return;
        prev->next = next;
        next->prev = prev;
        prev = next = nullptr;
    }
};

// Head and tail sentinels; elements are appended before the tail.
class DecisionChain {
  public:
    DecisionChain() {
        head_.next = &tail_;
        tail_.prev = &head_;
    }
    DecisionChain(const DecisionChain&) = delete;
    DecisionChain& operator=(const DecisionChain&) = delete;

    bool empty() const { return head_.next == &tail_; }
    DecisionLink* first() const { return empty() ? nullptr : head_.next; }
    DecisionLink* end() { return &tail_; }
    const DecisionLink* end() const { return &tail_; }
    void pushBack(DecisionLink* link) {
        link->prev = tail_.prev;
        link->next = &tail_;
        tail_.prev->next = link;
        tail_.prev = link;
    }
    uint32_t count() const {
        uint32_t n = 0;
        for (const DecisionLink* l = head_.next; l != &tail_; l = l->next) ++n;
        return n;
    }

  private:
    DecisionLink head_;
    DecisionLink tail_;
};

}  // namespace

class RemapDecisionGroup::RemapDecisionGroup_Impl {
  public:
    template <class Access>
    class DecisionList;

    explicit RemapDecisionGroup_Impl(RemapDecisionGroup* group);
    ~RemapDecisionGroup_Impl();

    void addReference() { ++references_; }
    // Deletes the state at 0.
    void dropReference() {
        if (--references_ == 0) delete this;
    }

    bool idle() const;
    void releasedIfIdle() {
        if (owner && idle()) owner->allDecisionsReleased();
    }

    template <class Access>
    bool record(DecisionList<Access>& list, Channel<Access>* channel, const DecisionTicket& ticket);
    void revokeAllLists();

    uint32_t references_ = 1;
    RemapDecisionGroup* owner;
    uint64_t resetEpoch = 0;
    uint64_t revokeEpoch = 0;
    uint32_t openTickets = 0;
    DecisionList<AccessRead>* readDecisions;
    DecisionList<AccessWrite>* writeDecisions;
};

namespace {

// Holds the group state for the duration of an operation that calls out.
class StateReference {
  public:
    explicit StateReference(RemapDecisionGroup::RemapDecisionGroup_Impl* state) : state_(state) {
        state_->addReference();
    }
    ~StateReference() { state_->dropReference(); }
    StateReference(const StateReference&) = delete;
    StateReference& operator=(const StateReference&) = delete;

  private:
    RemapDecisionGroup::RemapDecisionGroup_Impl* state_;
};

}  // namespace

template <class Access>
class RemapDecisionGroup::RemapDecisionGroup_Impl::DecisionList {
  public:
    using ChannelType = Channel<Access>;

    // One channel granted through the group. Live: registered in its channel's observers.
    // Parked: its channel was revoked while an access was in progress; it waits in the channel's
    // destroyed-and-empty observers for the channel to become idle or go.
    class Decision : public DecisionLink,
                     public ChannelType::Observer,
                     public ChannelType::DestroyedAndEmptyObserver {
      public:
        Decision(DecisionList* owningList, ChannelType* onChannel)
            : list(owningList), channel(onChannel) {}
        ~Decision() override {
            if (channel) channel->removeObserver(this);
            if (parkedChannel) parkedChannel->removeDestroyedAndEmptyObserver(this);
            unlink();
        }

        static Decision* of(DecisionLink* link) { return static_cast<Decision*>(link); }

        void parkOn(ChannelType* revoked) {
            parkedChannel = revoked;
            revoked->addDestroyedAndEmptyObserver(this);
            list->parked.pushBack(this);
        }

        // The channel is being revoked while an access through it is in progress: tell
        // everybody else, then wait for the access to end.
        void park() {
            unlink();
            ChannelType* const revoked = channel;
            revoked->acquire();
            revoked->revokeAll(this);
            channel = nullptr;
            if (revoked->hasAccessesInProgress()) {
                parkOn(revoked);
                revoked->release();
            } else {
                revoked->release();
                delete this;
            }
        }

        void channelRevoked(ChannelType* revoked) override {
            channel = nullptr;
            unlink();
            if (revoked->hasAccessesInProgress()) {
                parkOn(revoked);
                return;
            }
            RemapDecisionGroup_Impl* const state = list->owner;
            StateReference hold(state);
            state->releasedIfIdle();
            delete this;
        }

        void channelRangeNarrowed(ChannelType*, const ChannelRanges&) override {
            // A decision stays valid while its channel only shrinks.
        }

        void destroyedAndEmpty(ChannelType*) override {
            parkedChannel = nullptr;
            unlink();
            RemapDecisionGroup_Impl* const state = list->owner;
            StateReference hold(state);
            state->releasedIfIdle();
            delete this;
        }

        DecisionList* list;
        ChannelType* channel;
        ChannelType* parkedChannel = nullptr;
    };

    explicit DecisionList(RemapDecisionGroup_Impl* state) : owner(state) {}
    ~DecisionList() {
        deleteAll(parked);
        deleteAll(live);
    }

    Decision* add(ChannelType* channel) {
        Decision* decision = new Decision(this, channel);
        channel->addObserver(decision);
        live.pushBack(decision);
        return decision;
    }

    void revokeAll() {
        // Other decisions on the same channel leave the list from their channelRevoked, so
        // always continue with the current first element.
        while (DecisionLink* link = live.first()) {
            Decision* const decision = Decision::of(link);
            decision->unlink();
            ChannelType* const revoked = decision->channel;
            revoked->acquire();
            revoked->acquire();
            revoked->notifyRevoked(decision, nullptr);
            revoked->makeDead();
            revoked->release();
            decision->channel = nullptr;
            if (!revoked->hasAccessesInProgress()) {
                revoked->release();
                delete decision;
            } else {
                decision->parkOn(revoked);
                revoked->release();
            }
        }
    }

    void markReset() {
        for (DecisionChain* chain : {&live, &parked}) {
            for (DecisionLink* l = chain->first(); l && l != chain->end(); l = l->next) {
                Decision* const decision = Decision::of(l);
                if (decision->channel) ++decision->channel->interconnectResetCount;
                if (decision->parkedChannel) ++decision->parkedChannel->interconnectResetCount;
            }
        }
    }

    bool hasAccessesInProgress() const {
        for (const DecisionChain* chain : {&live, &parked}) {
            for (const DecisionLink* l = chain->first(); l && l != chain->end(); l = l->next) {
                const Decision* decision = static_cast<const Decision*>(l);
                if (decision->channel && decision->channel->hasAccessesInProgress()) return true;
                if (decision->parkedChannel && decision->parkedChannel->hasAccessesInProgress())
                    return true;
            }
        }
        return false;
    }

    bool empty() const { return live.empty() && parked.empty(); }

    RemapDecisionGroup_Impl* owner;
    DecisionChain live;
    DecisionChain parked;

  private:
    static void deleteAll(DecisionChain& chain) {
        while (DecisionLink* link = chain.first()) delete Decision::of(link);
    }
};

RemapDecisionGroup::RemapDecisionGroup_Impl::RemapDecisionGroup_Impl(RemapDecisionGroup* group)
    : owner(group),
      readDecisions(new DecisionList<AccessRead>(this)),
      writeDecisions(new DecisionList<AccessWrite>(this)) {}

RemapDecisionGroup::RemapDecisionGroup_Impl::~RemapDecisionGroup_Impl() {
    delete writeDecisions;
    delete readDecisions;
}

bool RemapDecisionGroup::RemapDecisionGroup_Impl::idle() const {
    return openTickets == 0 && readDecisions->empty() && writeDecisions->empty();
}

template <class Access>
bool RemapDecisionGroup::RemapDecisionGroup_Impl::record(DecisionList<Access>& list,
                                                         Channel<Access>* channel,
                                                         const DecisionTicket& ticket) {
    StateReference hold(this);
    // A ticket that was never handed out must not make the count wrap.
    if (openTickets > 0) --openTickets;
    const bool stale = ticket.revokeEpoch != revokeEpoch;
    if (!channel) {
        releasedIfIdle();
        return stale;
    }
    // A reset revocation happened while the request was in flight: the access through this
    // channel that carries the request completes with RESET_OCCURRED.
    if (ticket.resetEpoch != resetEpoch) ++channel->interconnectResetCount;
    if (!channel->range.empty() && !stale) {
        list.add(channel);
        return false;
    }
    // Stale or unusable: nobody may go on holding this channel.
    if (channel->hasAccessesInProgress()) list.add(channel)->park();
    channel->revokeAll(nullptr);
    channel->makeDead();
    releasedIfIdle();
    return stale;
}

void RemapDecisionGroup::RemapDecisionGroup_Impl::revokeAllLists() {
    readDecisions->revokeAll();
    writeDecisions->revokeAll();
    ++revokeEpoch;
}

RemapDecisionGroup::RemapDecisionGroup() : impl_(new RemapDecisionGroup_Impl(this)) {}

RemapDecisionGroup::~RemapDecisionGroup() {
    {
        StateReference hold(impl_);
        impl_->revokeAllLists();
    }
    impl_->owner = nullptr;
    impl_->dropReference();
}

DecisionTicket RemapDecisionGroup::startDecision() {
    ++impl_->openTickets;
    return DecisionTicket{impl_->resetEpoch, impl_->revokeEpoch};
}

bool RemapDecisionGroup::recordDecision(Channel<AccessRead>* channel,
                                        const DecisionTicket& ticket) {
    return impl_->record(*impl_->readDecisions, channel, ticket);
}

bool RemapDecisionGroup::recordDecision(Channel<AccessWrite>* channel,
                                        const DecisionTicket& ticket) {
    return impl_->record(*impl_->writeDecisions, channel, ticket);
}

void RemapDecisionGroup::revokeDecisions() {
    StateReference hold(impl_);
    impl_->revokeAllLists();
}

void RemapDecisionGroup::revokeDecisionsForReset() {
    StateReference hold(impl_);
    impl_->readDecisions->markReset();
    impl_->writeDecisions->markReset();
    ++impl_->resetEpoch;
    revokeDecisions();
}

bool RemapDecisionGroup::hasAccessesInProgress() const {
    return impl_->readDecisions->hasAccessesInProgress() ||
           impl_->writeDecisions->hasAccessesInProgress();
}

RemapDecisionGroup::Census RemapDecisionGroup::census() const {
    Census c;
    c.liveReadDecisions = impl_->readDecisions->live.count();
    c.parkedReadDecisions = impl_->readDecisions->parked.count();
    c.liveWriteDecisions = impl_->writeDecisions->live.count();
    c.parkedWriteDecisions = impl_->writeDecisions->parked.count();
    c.openTickets = impl_->openTickets;
    c.resetEpoch = impl_->resetEpoch;
    c.revokeEpoch = impl_->revokeEpoch;
    return c;
}

}  // namespace pv

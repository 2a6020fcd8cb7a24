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

// The live decisions of one list: channels in the order they were recorded, found by channel in
// O(1). A channel recorded twice is held twice. Removal leaves a hole; holes in front are
// skipped by a cursor, and the array is compacted once holes outnumber the channels. The index
// is an open-addressing table (linear probing, deletion by backward shift) of positions + 1.
// Nothing here calls out, so positions may move on any change; callers keep none across one.
template <class T>
class RecordedChannels {
  public:
    static constexpr uint32_t NONE = ~uint32_t(0);

    RecordedChannels() = default;
    ~RecordedChannels() { releaseStorage(); }
    RecordedChannels(const RecordedChannels&) = delete;
    RecordedChannels& operator=(const RecordedChannels&) = delete;

    uint32_t count() const { return live_; }
    bool empty() const { return live_ == 0; }

    void add(T* channel) {
        if (used_ == capacity_) {
            if (live_ <= used_ / 2 && used_ != 0)
                compact();
            else if (reallocate(capacity_ < 8 ? 8 : capacity_ + capacity_ / 2))
                rebuildIndex(indexBits_);
        }
        if ((live_ + 1) * 4 > tableSize() * 3) rebuildIndex(indexBits_ < 3 ? 3 : indexBits_ + 1);
        const uint32_t position = used_++;
        entries_[position] = channel;
        ++live_;
        insertIndex(position);
    }

    // The latest recording of the channel, NONE when it has none.
    uint32_t findNewest(const T* channel) const {
        if (live_ == 0) return NONE;
        uint32_t newest = NONE;
        for (uint32_t i = home(channel); slots_[i] != 0; i = (i + 1) & mask()) {
            const uint32_t position = slots_[i] - 1;
            if (entries_[position] == channel && (newest == NONE || position > newest))
                newest = position;
        }
        return newest;
    }

    // The oldest recording taken out; null when there is none.
    T* takeFirst() {
        if (live_ == 0) return nullptr;
        T* const channel = entries_[first_];
        remove(first_);
        return channel;
    }

    void remove(uint32_t position) {
        uint32_t hole = home(entries_[position]);
        while (slots_[hole] != position + 1) hole = (hole + 1) & mask();
        for (uint32_t j = (hole + 1) & mask(); slots_[j] != 0; j = (j + 1) & mask()) {
            const uint32_t h = home(entries_[slots_[j] - 1]);
            if (((j - h) & mask()) >= ((j - hole) & mask())) {
                slots_[hole] = slots_[j];
                hole = j;
            }
        }
        slots_[hole] = 0;
        entries_[position] = nullptr;
        --live_;
        if (live_ == 0) {
            // Small arrays stay for the next recording; large ones go.
            if (capacity_ > 64) releaseStorage();
            used_ = first_ = 0;
            return;
        }
        while (!entries_[first_]) ++first_;
        if (used_ - live_ > live_ + 8) compact();
    }

    template <class F>
    void forEach(F&& f) const {
        for (uint32_t p = first_; p < used_; ++p)
            if (T* channel = entries_[p]) f(channel);
    }

  private:
    uint32_t tableSize() const { return slots_ ? uint32_t(1) << indexBits_ : 0; }
    uint32_t mask() const { return (uint32_t(1) << indexBits_) - 1; }
    uint32_t home(const T* channel) const {
        const uint64_t h = uint64_t(reinterpret_cast<uintptr_t>(channel)) * 0x9E3779B97F4A7C15ull;
        return static_cast<uint32_t>(h >> (64 - indexBits_));
    }

    void insertIndex(uint32_t position) {
        uint32_t i = home(entries_[position]);
        while (slots_[i] != 0) i = (i + 1) & mask();
        slots_[i] = position + 1;
    }

    void rebuildIndex(uint32_t bits) {
        delete[] slots_;
        indexBits_ = bits;
        slots_ = new uint32_t[size_t(1) << bits]();
        for (uint32_t p = first_; p < used_; ++p)
            if (entries_[p]) insertIndex(p);
    }

    // Moves the channels to a fresh array of `capacity` slots, in order and without holes.
    // True when positions changed (the index no longer fits).
    bool reallocate(uint32_t capacity) {
        T** entries = new T*[capacity];
        uint32_t n = 0;
        for (uint32_t p = first_; p < used_; ++p)
            if (entries_[p]) entries[n++] = entries_[p];
        delete[] entries_;
        const bool moved = n != used_;
        entries_ = entries;
        capacity_ = capacity;
        used_ = n;
        first_ = 0;
        return moved;
    }

    // Closes the holes, shrinking both arrays to fit what is left.
    void compact() {
        reallocate(live_ < 6 ? 8 : live_ + live_ / 2);
        uint32_t bits = 3;
        while ((uint32_t(1) << bits) < live_ * 2) ++bits;
        rebuildIndex(bits);
    }

    void releaseStorage() {
        delete[] entries_;
        delete[] slots_;
        entries_ = nullptr;
        slots_ = nullptr;
        capacity_ = used_ = first_ = live_ = 0;
        indexBits_ = 0;
    }

    T** entries_ = nullptr;  // recorded order; null: a hole
    uint32_t* slots_ = nullptr;
    uint32_t capacity_ = 0;
    uint32_t used_ = 0;   // entries in use, holes included
    uint32_t first_ = 0;  // no channel before this position
    uint32_t live_ = 0;
    uint32_t indexBits_ = 0;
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

// The decisions of one direction. A live decision is its channel in `live`, with the list
// registered once per decision among the channel's observers (the callback names the channel).
// A parked decision (its channel was revoked while an access was in progress) is a record that
// waits in the channel's destroyed-and-empty observers for the channel to become idle or go.
template <class Access>
class RemapDecisionGroup::RemapDecisionGroup_Impl::DecisionList final
    : public Channel<Access>::Observer {
  public:
    using ChannelType = Channel<Access>;

    class Parked : public DecisionLink, public ChannelType::DestroyedAndEmptyObserver {
      public:
        Parked(DecisionList* owningList, ChannelType* revoked)
            : list(owningList), channel(revoked) {
            revoked->addDestroyedAndEmptyObserver(this);
            owningList->parked.pushBack(this);
        }
        ~Parked() override {
            if (channel) channel->removeDestroyedAndEmptyObserver(this);
            unlink();
        }

        static Parked* of(DecisionLink* link) { return static_cast<Parked*>(link); }

        void destroyedAndEmpty(ChannelType*) override {
            channel = nullptr;
            unlink();
            RemapDecisionGroup_Impl* const state = list->owner;
            StateReference hold(state);
            state->releasedIfIdle();
            delete this;
        }

        DecisionList* list;
        ChannelType* channel;
    };

    explicit DecisionList(RemapDecisionGroup_Impl* state) : owner(state) {}
    ~DecisionList() override {
        while (DecisionLink* link = parked.first()) delete Parked::of(link);
        live.forEach([this](ChannelType* channel) { channel->removeObserver(this); });
    }

    void add(ChannelType* channel) {
        live.add(channel);
        channel->addObserver(this);
    }

    // Tells everybody else that the channel is revoked; parks a decision on it while an access
    // through it is in progress.
    void revokeParking(ChannelType* channel) {
        channel->acquire();
        channel->revokeAll(nullptr);
        if (channel->hasAccessesInProgress()) new Parked(this, channel);
        channel->release();
    }

    void channelRevoked(ChannelType* revoked) override {
        const uint32_t position = live.findNewest(revoked);
        // The registration of a decision the group is revoking itself: nothing left to do.
        if (position == RecordedChannels<ChannelType>::NONE) return;
        live.remove(position);
        if (revoked->hasAccessesInProgress()) {
            new Parked(this, revoked);
            return;
        }
        RemapDecisionGroup_Impl* const state = owner;
        StateReference hold(state);
        state->releasedIfIdle();
    }

    void channelRangeNarrowed(ChannelType*, const ChannelRanges&) override {
        // A decision stays valid while its channel only shrinks.
    }

    void revokeAll() {
        // Callbacks may record, revoke or remove decisions of this list, so always continue
        // with the current oldest one.
        while (ChannelType* const revoked = live.takeFirst()) {
            // Our other registrations on the channel, if it was recorded more than once, remove
            // the other decisions from their callbacks; the one for this decision is skipped
            // when it is the only one (it finds nothing when it is not).
            const bool recordedAgain =
                live.findNewest(revoked) != RecordedChannels<ChannelType>::NONE;
            revoked->acquire();
            revoked->acquire();
            revoked->notifyRevoked(recordedAgain ? nullptr : this, nullptr);
            revoked->makeDead();
            revoked->release();
            if (revoked->hasAccessesInProgress()) new Parked(this, revoked);
            revoked->release();
        }
    }

    void markReset() {
        live.forEach([](ChannelType* channel) { ++channel->interconnectResetCount; });
        for (DecisionLink* l = parked.first(); l && l != parked.end(); l = l->next)
            if (ChannelType* channel = Parked::of(l)->channel) ++channel->interconnectResetCount;
    }

    bool hasAccessesInProgress() const {
        bool inProgress = false;
        live.forEach([&](ChannelType* channel) { inProgress |= channel->hasAccessesInProgress(); });
        if (inProgress) return true;
        for (const DecisionLink* l = parked.first(); l && l != parked.end(); l = l->next) {
            const ChannelType* channel = static_cast<const Parked*>(l)->channel;
            if (channel && channel->hasAccessesInProgress()) return true;
        }
        return false;
    }

    bool empty() const { return live.empty() && parked.empty(); }

    RemapDecisionGroup_Impl* owner;
    RecordedChannels<ChannelType> live;
    DecisionChain parked;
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
    if (channel->hasAccessesInProgress()) list.revokeParking(channel);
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

/*
 * Stands between an upstream channel and a downstream channel that is opened on demand. An access
 * arrives in handle, goes through the hook if there is one, and reaches the port through
 * issueDownstream, which keeps the channel it opened only if nothing disturbed the path meanwhile.
 * Resets and invalidations come in through the registries, whose table is also implemented here,
 * and the counters they raise are how issueDownstream notices them. Many calls can drop a
 * reference and so delete the handler, which is why releaseContext or a revocation comes last in
 * several methods.
 */
#include "framework/pv/bus/ChannelHandler.h"

#include "framework/pv/bus/PVBusPorts.h"

namespace pv {

namespace {

// [base, base + size - 1]; empty when size is 0 or the end wraps.
tq::range_t<uint64_t> spanOf(uint64_t base, uint64_t size) {
    // The end is computed from size - 1, so a span may finish on the very last address: base
    // 0xFFFFFFFFFFFFF000 with size 0x1000 is valid, while size 0x1001 wraps to 0 and gives the
    // empty range.
    if (size == 0 || base + (size - 1) < base) return tq::range_t<uint64_t>();
    return tq::range_t<uint64_t>(base, base + (size - 1));
}

}  // namespace

// ---- the registry ----

ChannelHandlerBase::Observer::~Observer() = default;

// Reuses the most recently freed entry before growing the table, so an index stays valid only
// until it is unregistered. Handler pointers must have bit 0 clear, because a set bit marks a free
// entry.
uint64_t ChannelHandlerBase::Observer::registerHandler(ChannelHandlerBase* handler) {
    const uint64_t entry = reinterpret_cast<uint64_t>(handler);
    if (freeCount_ > 0) {
        const uint64_t index = freeHead_;
        uint64_t& s = slotRef(index);
        // Pops the free list: a stored 3 links to index 1, and all ones means that no free entry
        // follows.
        freeHead_ = s == ~uint64_t(0) ? ~uint64_t(0) : (s - 1) / 2;
        s = entry;
        --freeCount_;
        return index;
    }
    const uint64_t index = count_;
    if (index >= kInline)
        overflow_.push_back(entry);
    else
        inline_[index] = entry;
    ++count_;
    return index;
}

// Ignores an index that is out of range or already free. The last entry is cut off; one further
// down joins the free list, so the other handlers keep their indices.
void ChannelHandlerBase::Observer::unregisterHandler(uint64_t index) {
    if (index >= count_ || (slot(index) & 1)) return;
    if (index + 1 == count_) {
        --count_;
        if (index >= kInline) overflow_.pop_back();
    } else {
        slotRef(index) = freeHead_ == ~uint64_t(0) ? ~uint64_t(0) : 2 * freeHead_ + 1;
        freeHead_ = index;
        ++freeCount_;
    }
    // With only free entries left, the table starts over. Example: of entries 0, 1 and 2, removing
    // 1 frees it, removing 2 cuts count_ to 2, and removing 0 makes freeCount_ 2 as well, so
    // everything is cleared.
    if (freeCount_ == count_) {
        count_ = 0;
        freeHead_ = ~uint64_t(0);
        freeCount_ = 0;
        overflow_.clear();
    }
}

void ChannelHandlerBase::Observer::invalidateRange(uint64_t base, uint64_t size) {
    forEachHandler([&](ChannelHandlerBase* h) { h->invalidateRange(base, size); });
}

void ChannelHandlerBase::Observer::resetOccurred() {
    forEachHandler([](ChannelHandlerBase* h) { h->resetOccurred(); });
}

void ChannelHandlerBase::Observer::releaseHandlers() {
    forEachHandler([](ChannelHandlerBase* h) { h->intermediaryGone(); });
}

// Runs while the base class's table still exists, since each handler unregisters itself from it
// during the walk.
RemapTransactionIntermediary::private_state_t::~private_state_t() { releaseHandlers(); }

RemapTransactionIntermediary::RemapTransactionIntermediary() : state_(new private_state_t) {}

RemapTransactionIntermediary::~RemapTransactionIntermediary() { delete state_; }

// ---- forwarding into a port ----

template <class Access>
void forward_downstream_handler_t<Access>::handle(Tx_Result& out,
                                                  DownstreamRequest<Access>* request) {
    // The branch must be constexpr: the request type depends on Access, and the discarded call is
    // not compiled for the other direction.
    if constexpr (Access::isRead)
        out = port_->doReadAccess(request);
    else
        out = port_->doWriteAccess(request);
}

// ---- the handler ----

template <class Access>
ChannelHandler<Access>::ChannelHandler(ChannelHandlerBase::Observer* mapperRegistry,
                                       ChannelHandlerBase::Observer* intermediaryRegistry,
                                       Bus* port, ChannelType* upstream,
                                       const RemapRequestAttributes& request,
                                       RemapTransactionIntermediary* hook)
    : registry_(mapperRegistry),
      intermediaryRegistry_(intermediaryRegistry),
      forward_(port),
      upstream_(upstream),
      hook_(hook) {
    static_cast<RemapRequestAttributes&>(*this) = request;
    // Kept because every downstream channel opened later is reset with these attributes, even when
    // the upstream channel is gone by then.
    channelAttributes_ = upstream->attributes;
    if (registry_) registryIndex_ = registry_->registerHandler(this);
    if (intermediaryRegistry_)
        intermediaryRegistryIndex_ = intermediaryRegistry_->registerHandler(this);
    upstream->addDestroyedAndEmptyObserver(this);
}

// Reached through releaseContext when the count hits zero. The observer is removed before the
// upstream channel is revoked; otherwise destroyedAndEmpty could call releaseContext again on a
// count of zero.
template <class Access>
ChannelHandler<Access>::~ChannelHandler() {
    if (upstream_) {
        upstream_->removeDestroyedAndEmptyObserver(this);
        revokeUpstream();
    }
    if (ChannelType* c = downstream_) {
        // Cleared first, so that a callback during the teardown finds no downstream channel.
        downstream_ = nullptr;
        c->removeMasterObserver(this);
        c->revokeAll(this);
        c->makeDead();
        c->release();
    }
    if (intermediaryRegistry_) intermediaryRegistry_->unregisterHandler(intermediaryRegistryIndex_);
    if (registry_) registry_->unregisterHandler(registryIndex_);
}

template <class Access>
void ChannelHandler<Access>::revokeUpstream() {
    // Holders that still point at the channel find it without a route: its path ends here.
    // The revocation may drop the last holder reference: the channel is kept until it is dead.
    ChannelType* c = upstream_;
    c->acquire();
    c->revokeAll(this);
    c->makeDead();
    c->release();
}

template <class Access>
void ChannelHandler<Access>::handle(Tx_Result& out, Request* request) {
    // Holds the handler through the hook's call, which may release the context or revoke the
    // upstream channel. Without it, the members read afterwards could be gone.
    ++references_;
    if (hook_) {
        if (Access::isRead)
            hook_->read(out, request->address, request->transaction, this);
        else
            hook_->write(out, request->address, request->transaction, this);
    } else {
        // With no hook nobody can approve a grant, so the access is sent with grants refused.
        issueDownstream(out, request->address, request->transaction, false);
    }
    releaseContext();
}

// Sends one access down, opening a channel if none is held. The new channel is not stored in
// downstream_ until the access has returned, so events arriving in between are collected in
// revoked_, invalidations_ and resets_ and judged afterwards.
template <class Access>
void ChannelHandler<Access>::issueDownstream(Tx_Result& out, uint64_t address,
                                             TransactionRecord* transaction, bool grantAllowed) {
    if (dead_) {
        out = Tx_Result::ABORT;
        return;
    }
    // Withdraws the request for a grant before the access, and the clearing near the end removes
    // whatever was filled in regardless.
    if (!grantAllowed) {
        transaction->grantRequested = 0;
        transaction->writeWatchRequested = 0;
        transaction->grantRange.setEmpty();
        transaction->readHostPointer = nullptr;
        transaction->writeHostPointer = nullptr;
    }
    ChannelType* c = downstream_;
    const bool opened = c == nullptr;
    if (opened) {
        c = ChannelType::create();
        c->reset(channelAttributes_, &forward_);
        c->addObserver(this);
    }
    c->acquire();
    Request request(c->toTarget(address), transaction, c);
    // Second guard besides the one in handle, needed because an intermediary may call this method
    // outside handle.
    ++references_;
    const uint32_t invalidationsBefore = invalidations_;
    const uint32_t resetsBefore = resets_;
    c->access(out, &request, false);

    // True if the channel was just opened, or if it was the held one and channelRevoked dropped it
    // during the access.
    if (c != downstream_) {
        const bool resetDuring = resets_ != resetsBefore;
        // resetOccurred could not count the reset on this channel, as downstream_ did not point to
        // it yet.
        if (opened && resetDuring) ++c->masterResetCount;
        uint32_t before = revoked_.size();
        revoked_.removeAll(c);
        const bool wasRevoked = revoked_.size() != before;
        // A nested access may have adopted its own channel first, hence the null test. An
        // invalidation or reset during the access means the route found may be out of date, so the
        // channel serves this access only.
        const bool adopt = opened && !wasRevoked && downstream_ == nullptr &&
                           c->pathState != ChannelType::PATH_OPEN &&
                           invalidations_ == invalidationsBefore && !resetDuring;
        if (adopt) {
            downstream_ = c;
            c->addMasterObserver(this);
            // The upstream channel was narrowed to promised_. If the replacement covers less, for
            // example half of a promised page, the upstream channel is revoked so that requesters
            // look up the route again.
            if (upstream_ && !promised_.empty() && !c->range.contains(promised_)) revokeUpstream();
        } else {
            if (opened) c->release();
            c->revokeAll(this);
            transaction->clearAllGrants();
        }
    }
    if (!grantAllowed) transaction->clearAllGrants();
    // May delete the handler, so only the local c is used after it.
    releaseContext();
    c->release();
}

template <class Access>
void ChannelHandler<Access>::retainContext() {
    ++references_;
    if (abortContext) dead_ = 1;
}

template <class Access>
void ChannelHandler<Access>::releaseContext() {
    if (--references_ == 0) delete this;
}

// Leaves the set-up state. If the upstream channel ended during set-up, the hook hears of it only
// now, because destroyedAndEmpty merely recorded it.
template <class Access>
void ChannelHandler<Access>::finishSetup() {
    if (state_ == UPSTREAM_GONE_IN_SETUP && hook_) hook_->contextEnded(this);
    state_ = SET_UP;
    if (!upstream_) return;
    Range window;
    if (downstream_ && downstream_->pathState != ChannelType::PATH_OPEN) {
        window = downstream_->range;
    } else {
        // Without a usable downstream channel the window is one 4 KiB page: remappedAddress
        // 0x12345678 gives 0x12345000 to 0x12345FFF.
        const uint64_t page = (addressIndependent ? address : remappedAddress) & ~uint64_t(0xFFF);
        if (page + 0xFFF >= page) window = Range(page, page + 0xFFF);
    }
    promised_ = window;
    const ChannelRanges narrow{window.first, window.last, window.first, window.last};
    upstream_->restrict(&narrow);
}

// Drops the held channel, so the next access opens a new one. Any other channel is noted for the
// issueDownstream call still working with it.
template <class Access>
void ChannelHandler<Access>::channelRevoked(ChannelType* channel) {
    if (channel == downstream_) {
        downstream_ = nullptr;
        channel->removeMasterObserver(this);
        channel->release();
    } else {
        revoked_.push_back(channel);
    }
}

template <class Access>
void ChannelHandler<Access>::destroyedAndEmpty(ChannelType* channel) {
    (void)channel;
    if (state_ != SET_UP)
        state_ = UPSTREAM_GONE_IN_SETUP;
    else if (hook_)
        hook_->contextEnded(this);
    upstream_ = nullptr;
    // Gives back the upstream path's reference; this may delete the handler, so nothing may
    // follow.
    releaseContext();
}

template <class Access>
void ChannelHandler<Access>::rangeInvalidated(tq::range_t<uint64_t> range) {
    // The downstream channel's holder space is the upstream channel's target space.
    if (upstream_) upstream_->revokeRange(range);
}

template <class Access>
void ChannelHandler<Access>::resetSeen(bool masterReset, bool interconnectReset, bool slaveReset) {
    if (intermediaryRegistry_)
        intermediaryRegistry_->resetSeen(masterReset, interconnectReset, slaveReset);
    if (registry_) registry_->resetSeen(masterReset, interconnectReset, slaveReset);
}

template <class Access>
void ChannelHandler<Access>::intermediaryGone() {
    // A count of zero means that the destructor is already running and does the unregistering
    // itself.
    if (references_ == 0) return;
    hook_ = nullptr;
    if (ChannelHandlerBase::Observer* r = intermediaryRegistry_) {
        // Cleared so that the destructor does not touch a registry that may be destroyed by then.
        intermediaryRegistry_ = nullptr;
        r->unregisterHandler(intermediaryRegistryIndex_);
    }
    if (upstream_) revokeUpstream();
}

template <class Access>
void ChannelHandler<Access>::invalidateRange(uint64_t base, uint64_t size) {
    // Counted even when nothing overlaps, since a channel being opened has no place in downstream_
    // yet; issueDownstream then declines to adopt it.
    ++invalidations_;
    const tq::range_t<uint64_t> span = spanOf(base, size);
    if (downstream_ && downstream_->range.overlaps(span)) downstream_->revokeAll();
}

// The handler sits between the two channels, so one reset counts as a slave reset for the upstream
// channel and as a master reset for the downstream one.
template <class Access>
void ChannelHandler<Access>::resetOccurred() {
    if (upstream_) ++upstream_->slaveResetCount;
    ++resets_;
    if (downstream_) ++downstream_->masterResetCount;
}

// The member templates are defined in this source file, so another Access type needs its own
// instantiation here and a matching extern declaration in the header.
template class forward_downstream_handler_t<AccessRead>;
template class forward_downstream_handler_t<AccessWrite>;
template class ChannelHandler<AccessRead>;
template class ChannelHandler<AccessWrite>;

}  // namespace pv

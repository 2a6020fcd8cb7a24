/*
 * Changes a channel's route, ranges and observers, while the header keeps the per-access path
 * inline. A hop narrows the range and installs a handler; revocation later tells the observers,
 * and the last release ends in teardown. Callbacks may drop references, so functions that notify
 * hold one of their own until they have finished with the members.
 */
#include "framework/pv/bus/Channel.h"

namespace pv {

template <class Access>
void Channel<Access>::reset(const TransactionAttributes& newAttributes, Handler* initialHandler) {
    acquire();
    // Observers are told before anything changes, so they still see the old path and ranges.
    notifyRevoked();
    path.clear();
    if (initialHandler) {
        path.push_back(initialHandler);
        pathState = PATH_PLACEHOLDER;
    } else {
        pathState = PATH_OPEN;
    }
    attributes = newAttributes;
    range = Range::whole();
    targetRange = Range::whole();
    opcodeMap = nullptr;
    release();
}

template <class Access>
void Channel<Access>::addHandler(Handler* handler) {
    // After a reset with a placeholder, adding A gives [A] and adding B then gives [B]. On an open
    // path holding node N, adding E gives [N, E] and N hears of it.
    if (pathState == PATH_PROVISIONAL && !path.empty()) {
        path.replaceBack(handler);
    } else {
        if (pathState == PATH_PLACEHOLDER) path.clear();
        path.push_back(handler);
        pathState = PATH_PROVISIONAL;
    }
    for (uint32_t i = 0; i + 1 < path.size(); ++i) path[i]->pathExtended(this);
}

template <class Access>
void Channel<Access>::restrict(const ChannelRanges* window) {
    if (range.empty()) return;
    const ChannelRanges before{range.first, range.last, targetRange.first, targetRange.last};
    const uint64_t lo = targetRange.first > window->first ? targetRange.first : window->first;
    const uint64_t hi = targetRange.last < window->last ? targetRange.last : window->last;
    if (lo > hi) {
        range.setEmpty();
        targetRange.setEmpty();
    } else {
        // Unsigned wraparound keeps both offsets right when the target lies above the holder
        // address. With range 0x8000..0x8FFF, target 0x0..0xFFF and window 0x400..0x7FF re-based
        // to 0x10400, toHolder is 0x8000 and rebase 0x10000, giving range 0x8400..0x87FF and
        // target 0x10400..0x107FF.
        const uint64_t toHolder = range.first - targetRange.first;
        const uint64_t rebase = window->targetFirst - window->first;
        range = Range(lo + toHolder, hi + toHolder);
        targetRange = Range(lo + rebase, hi + rebase);
    }
    acquire();
    observerLists.template forEach<OBSERVERS>(
        [&](Observer* o) { o->channelRangeNarrowed(this, before); });
    release();
}

template <class Access>
void Channel<Access>::restrictToPage(uint64_t address) {
    // The address is in the current target space. Equal first and targetFirst make the rebase 0,
    // so this narrows without moving the translation: 0x12345 leaves at most 0x12000..0x12FFF.
    const uint64_t base = address & ~uint64_t(PAGE_MASK);
    const ChannelRanges window{base, address | PAGE_MASK, base, address | PAGE_MASK};
    restrict(&window);
}

template <class Access>
void Channel<Access>::notifyRevoked(Observer* skip, DestroyedAndEmptyObserver* drop) {
    // Skipped observers are unregistered, not just passed over, so later revocations miss them
    // too.
    if (skip) removeObserver(skip);
    if (drop) removeDestroyedAndEmptyObserver(drop);
    // The most recently registered first; an observer added meanwhile is told too.
    while (Observer* observer = observerLists.template takeLast<OBSERVERS>())
        observer->channelRevoked(this);
    // During an access this list stays registered; a later revocation or teardown tells it.
    if (hasAccessesInProgress()) return;
    while (DestroyedAndEmptyObserver* observer =
               observerLists.template takeLast<DESTROYED_AND_EMPTY_OBSERVERS>())
        observer->destroyedAndEmpty(this);
}

template <class Access>
void Channel<Access>::revokeAll(Observer* skip) {
    acquire();
    notifyRevoked(skip, nullptr);
    release();
}

// Tells no observer; that is left to the revoke functions.
template <class Access>
void Channel<Access>::makeDead() {
    path.clear();
    pathState = PATH_OPEN;
    range.setEmpty();
    targetRange.setEmpty();
}

template <class Access>
void Channel<Access>::revokeRange(Range targetSpaceRange) {
    if (!directAccessGranted) return;
    const Range hit = targetSpaceRange.intersect(targetRange);
    if (hit.empty()) return;
    const uint64_t toHolder = range.first - targetRange.first;
    const Range holderRange(hit.first + toHolder, hit.last + toHolder);
    acquire();
    observerLists.template forEach<MASTER_OBSERVERS>(
        [&](BusMasterObserver* o) { o->rangeInvalidated(holderRange); });
    // A partial hit leaves the flag set, so that later revocations of the remaining range still
    // reach the masters.
    if (holderRange.isWhole() || (!range.isWhole() && holderRange.span() == range.span()))
        directAccessGranted = 0;
    release();
}

template <class Access>
void Channel<Access>::notifyResetSeen(bool masterReset, bool interconnectReset, bool slaveReset) {
    acquire();
    observerLists.template forEach<MASTER_OBSERVERS>(
        [&](BusMasterObserver* o) { o->resetSeen(masterReset, interconnectReset, slaveReset); });
    release();
}

template <class Access>
void Channel<Access>::resetCountersChanged(uint64_t before, uint64_t after) {
    // XOR leaves a 16-bit lane nonzero exactly when its counter moved. An interconnect count going
    // from 1 to 2 gives 0x30000, so only i is set and the masters are told.
    const uint64_t changed = before ^ after;
    const bool m = (changed & 0xFFFFu) != 0;
    const bool i = (changed & 0xFFFF0000u) != 0;
    const bool s = (changed & 0xFFFF00000000ull) != 0;
    // Both ends reset together, or only the fourth counter moved: nobody needs telling.
    if (m != s || (i && !m && !s)) notifyResetSeen(m, i, s);
}

template <class Access>
void Channel<Access>::afterAccessWithGrant(TransactionRecord* transaction) {
    // The route may have been closed while the access ran, and then no host pointer may outlive
    // it.
    if (pathState == PATH_OPEN) {
        transaction->clearAllGrants();
    } else if (!crossGrantAllowed) {
        if (Access::isRead)
            transaction->dropWriteGrant();
        else
            transaction->dropReadGrant();
    }
    transaction->translateGrant(range, targetRange);
    // Tested after the steps above, since they can remove the grant. The flag is what lets
    // revokeRange act.
    if ((transaction->readHostPointer || transaction->writeHostPointer) &&
        transaction->grantRequested && !transaction->grantRange.empty())
        directAccessGranted = 1;
}

// Entered with the count at 0. Without the reference taken here, an acquire and release pair in a
// callback would reach 0 again and start a second teardown.
template <class Access>
void Channel<Access>::tearDown() {
    // Teardown's own reference: observers may take and drop references while they are told.
    useCount = HOLDER;
    notifyRevoked();
    path.releaseStorage();
    observerLists.releaseStorage();
    delete this;
}

template <class Access>
void DownstreamRequest<Access>::forwardToPath(Tx_Result& out, Handler* handler) {
    TransactionRecord* const record = transaction;
    ChannelType* const onChannel = channel;
    const uint32_t operation = record->operation;
    // A map entry of 0x4B yields operation 11 and keep 1, so restoreOperation later clears
    // accessFlags bit 3 and leaves bit 2.
    const uint32_t keep = onChannel->applyOpcodeMap(record);
    // Sampled before the handler runs, because handling the request may change the range.
    const bool rangeWasEmpty = onChannel->range.empty();
    onChannel->addHandler(handler);
    // Element 0 is called directly, so passOn must continue from element 1.
    pathPosition = 1;
    onChannel->path[0]->handle(out, this);
    if (rangeWasEmpty) {
        onChannel->path.clear();
        onChannel->pathState = ChannelType::PATH_OPEN;
    }
    ChannelType::restoreOperation(record, operation, keep);
}

template <class Access>
void DownstreamRequest<Access>::appendPathNode(Handler* node) {
    // Left as a placeholder, the path would be cleared by the next addHandler and lose this node;
    // open, it gets the endpoint appended behind.
    if (channel->pathState == ChannelType::PATH_PLACEHOLDER) {
        channel->path.clear();
        channel->pathState = ChannelType::PATH_OPEN;
    }
    channel->path.push_back(node);
    if (node->wantsPageBase()) channel->monitoredPageBase = address & ~uint64_t(0xFFF);
}

// The header declares these instantiations extern, so the members defined here are emitted for
// both directions only through these lines.
template class Channel<AccessRead>;
template class Channel<AccessWrite>;

// A processor keeps one write channel per page it touches: 168 bytes take a 176-byte heap chunk.
static_assert(sizeof(Channel<AccessRead>) <= 168 && sizeof(Channel<AccessWrite>) <= 168,
              "a channel grew past its heap chunk");
template struct DownstreamRequest<AccessRead>;
template struct DownstreamRequest<AccessWrite>;

}  // namespace pv

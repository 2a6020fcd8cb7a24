/*
 * Reads a window of addresses as a stream and hands out pointers to the bytes. The window is
 * covered by an address-ordered linked list of regions, made as the stream reaches them; each one
 * either borrows a page of host memory through a read grant or reads into a page buffer of its
 * own. seek finds the region for a position, fetchOther takes bytes from it and moves on, and
 * refreshFastPage publishes or withdraws the current borrowed page after both. Changing the
 * window, the attributes or the prefetch setting drops all regions, so a seek must follow before
 * data flows again.
 */
#include "framework/pv/master/StreamingGenerator.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace pv {

namespace {

using tq::WriteSnooper_MT_AS::WriteQuery;
using tq::WriteSnooper_MT_AS::WriteSnooper;

constexpr uint64_t kPageSize = 4096;
// With the mask 0xfff, a | mask is the last byte of a page and a & ~mask its first: 0x1234 gives
// 0x1fff and 0x1000.
constexpr uint64_t kPageMask = kPageSize - 1;

}  // namespace

// ---- PrefetchBuffer ----

PrefetchBuffer::~PrefetchBuffer() { release(); }

// Points the buffer at host memory it does not own and chooses how later writes are noticed: a
// snooper query that must be given back, an empty token whose changes are reported through
// callbacks, or an untracked token that refreshFastPage treats as never valid.
void PrefetchBuffer::borrow(Range newRange, uint8_t* h, bool snooperActive, bool prefetch) {
    // Comes first because it resets every field set below and still needs the old token to end the
    // old watch.
    release();
    range = newRange;
    data = h;
    borrowed = 1;
    if (snooperActive) {
        token = WriteSnooper::beginQuery(h);
        watching = true;
    } else if (prefetch) {
        token = WriteQuery();
    } else {
        token = WriteQuery::makeUntracked(reinterpret_cast<uint64_t>(h) & ~kPageMask);
    }
}

// May be called repeatedly: after the first call data is null and watching is false, so nothing is
// freed or given back twice. The range is left as it was, so the region keeps its place in the
// list.
void PrefetchBuffer::release() {
    if (data && !borrowed) std::free(data);
    // A watch that already saw a change holds no reference any more.
    if (watching && !token.hasChanged()) WriteSnooper::releasePage(token.page);
    watching = false;
    token = WriteQuery();
    borrowed = 0;
    data = nullptr;
}

// ---- PrefetchRegion ----

PrefetchRegion::PrefetchRegion(StreamingTransactionGeneratorImpl* owner, Range r)
    : generator(owner) {
    range = r;
    // A copy of the generator's switch, taken when the region is made.
    enabled = owner->fastRamEnabled() ? 1 : 0;
}

PrefetchRegion::~PrefetchRegion() {
    // The channel goes first, so it no longer has this region as an observer while the page is let
    // go.
    dropChannel();
    release();
}

void PrefetchRegion::dropChannel() {
    if (!channel) return;
    ChannelType* c = channel;
    // Both registrations are removed before revokeAll, so the region is not an observer of the
    // revocation it causes itself. The channel's reference is given up last, after its final use.
    c->removeMasterObserver(this);
    c->removeObserver(this);
    c->revokeAll(this);
    channel = nullptr;
    c->release();
}

// Does nothing if a channel exists. The attributes are applied only when the channel is made,
// which is why setAttributes has to drop the regions.
void PrefetchRegion::ensureChannel() {
    if (channel) return;
    channel = ChannelType::create();
    ChannelBusMaster* master = generator->busMaster();
    channel->reset(generator->attributes(), master->forwardHandler<AccessRead>());
    channel->addObserver(this);
    channel->addMasterObserver(this);
}

void PrefetchRegion::channelRevoked(ChannelType* revoked) {
    // A notice about a channel other than the current one is ignored.
    if (revoked != channel) return;
    revoked->removeMasterObserver(this);
    revoked->removeObserver(this);
    channel = nullptr;
    revoked->release();
    // A borrowed page came from a grant that may be gone with the channel, so it is dropped. A
    // buffer of the region's own holds copied bytes and can stay. The generator is told last, when
    // the region is already in its new state.
    if (borrowed) release();
    generator->regionChanged(this);
}

void PrefetchRegion::rangeInvalidated(Range r) {
    (void)r;
    // The borrowed page is dropped whatever the range says; the channel is kept for the next fill.
    if (borrowed) release();
    generator->regionChanged(this);
}

void PrefetchRegion::resetSeen(bool masterReset, bool interconnectReset, bool slaveReset) {
    (void)masterReset, (void)interconnectReset, (void)slaveReset;
}

// Cuts last off just before the next region, so neighbours never overlap: with the next region at
// 0x3000, 0x3fff becomes 0x2fff. A successor starts above this region, so first - 1 does not wrap.
uint64_t PrefetchRegion::successorFirstOr(uint64_t last) const {
    if (nextRegion && nextRegion->range.first - 1 < last) return nextRegion->range.first - 1;
    return last;
}

PrefetchRegion* PrefetchRegion::next(uint64_t limit) {
    // Tested first because last + 1 would wrap to 0 below.
    if (range.last == UINT64_MAX) return nullptr;
    if (nextRegion) {
        // Filling a region shrinks it to at most a page, which can leave a hole before its
        // successor. For 0x1000-0x1fff followed by 0x3000, a region for 0x2000-0x2fff is linked in
        // between.
        if (nextRegion->range.first == range.last + 1) return nextRegion;
        auto* gap =
            new PrefetchRegion(generator, Range(range.last + 1, nextRegion->range.first - 1));
        gap->nextRegion = nextRegion;
        nextRegion = gap;
        return gap;
    }
    // At the end of the list one region takes all that is left up to the limit; null means the
    // limit is reached.
    if (range.last < limit) {
        nextRegion = new PrefetchRegion(generator, Range(range.last + 1, limit));
        return nextRegion;
    }
    return nullptr;
}

uint8_t* PrefetchRegion::getPlatformDmi(uint64_t slabBase, uint64_t size) {
    if (size == 0 || slabBase + size - 1 < slabBase) return nullptr;
    ensureChannel();
    TransactionRecord record;
    record.beats = 0;
    record.log2Width = -1;
    record.grantRequested = 1;
    if (accessThrough(channel, range.first, &record) != Tx_Result::OK) return nullptr;
    // Only a grant over the whole slab will do: FastRAM indexes all of it.
    const GrantedRange g = record.grantedRead();
    // A grant that starts after the slab's first byte or stops before its last one is refused,
    // even if it covers the position being read.
    if (!g.hostPointer || g.first > slabBase || g.last < slabBase + size - 1) return nullptr;
    return g.hostPointer + (slabBase - g.first);
}

void PrefetchRegion::invalidateDmi(uint64_t base, uint64_t size) {
    (void)base, (void)size;
    // Only raises a flag, for any range; the next getData lets the page go. The release store
    // pairs with the acquire operations there.
    __atomic_store_n(&dmiInvalidated, 1, __ATOMIC_RELEASE);
}

bool PrefetchRegion::getData(uint64_t a, uint64_t maximum, const uint8_t** pointer,
                             uint64_t* length, uint8_t* fresh) {
    // The plain load keeps the usual call free of an atomic write. The exchange stands before the
    // borrowed test, so the flag is cleared even when there is no page to drop.
    if (__atomic_load_n(&dmiInvalidated, __ATOMIC_ACQUIRE) &&
        __atomic_exchange_n(&dmiInvalidated, 0, __ATOMIC_ACQUIRE) && borrowed)
        release();
    if (borrowed && data) {
        // The pointer leads to the live memory, so a change needs no new read, only a report. A
        // watched token is renewed to catch the next change; an untracked one reports fresh on
        // every call.
        if (token.hasChanged()) {
            if (watching) WriteSnooper::renewQuery(token, data);
            *fresh = 1;
        }
        *pointer = data + (a - range.first);
        *length = range.last - a + 1;
        return true;
    }
    if (fillFromChannel(a)) {
        if (!range.contains(a)) {
            *pointer = nullptr;
            *length = 0;
            return false;
        }
        *fresh = 1;
        *pointer = data + (a - range.first);
        *length = range.last - a + 1;
        return true;
    }
    // Last resort when no page can be borrowed. Each call reads again, so the bytes are always
    // fresh, and byte a lands at the start of the buffer, hence data without an offset.
    if (readIntoBuffer(a, maximum, length)) {
        *pointer = data;
        *fresh = 1;
        return true;
    }
    *pointer = nullptr;
    *length = 0;
    return false;
}

bool PrefetchRegion::fillFromChannel(uint64_t a) {
    const uint32_t snooper = WriteSnooper::mode();
    // The snooper and the prefetch watch exclude each other: any snooper mode other than 0 turns
    // the prefetch watch off.
    const bool prefetch = generator->prefetchAllowed() && snooper == 0;
    TransactionRecord record;
    record.beats = 0;
    record.log2Width = -1;
    record.grantRequested = 1;
    record.writeWatchRequested = prefetch ? 1 : 0;
    if (!issue(a, &record)) return false;

    const GrantedRange g = record.grantedRead();
    // Only a whole page with a page-aligned host pointer is borrowed: one grant never pins
    // more than a page per region.
    if (!g.hostPointer || g.last != g.first + kPageMask ||
        (reinterpret_cast<uintptr_t>(g.hostPointer) & kPageMask) != 0)
        return false;
    // For a grant of 0x2000-0x2fff, a region from 0x2400 and a successor at 0x2c00, the borrowed
    // part is 0x2400-0x2bff and its host pointer moves up by 0x400.
    const uint64_t first = std::max(g.first, range.first);
    const uint64_t last = successorFirstOr(g.last);
    // A grant beside the position would leave the stream outside its region: read instead.
    if (first > last || a < first || a > last) return false;
    borrow(Range(first, last), g.hostPointer + (first - g.first), snooper != 0, prefetch);
    return true;
}

bool PrefetchRegion::readIntoBuffer(uint64_t a, uint64_t maximum, uint64_t* length) {
    const uint64_t end = std::min(a | kPageMask, range.last);
    // A borrowed page must not be read into, so it is replaced by an owned one. An owned buffer is
    // reused by later calls, and its region was already narrowed to this page.
    if (!data || borrowed) {
        release();
        const uint64_t first = std::max(a & ~kPageMask, range.first);
        range = Range(first, successorFirstOr(end));
        data = static_cast<uint8_t*>(std::malloc(kPageSize));
        if (!data) return false;
        borrowed = 0;
        token = WriteQuery::makeUntracked(0);
    }
    if (maximum == 0) maximum = 1;
    // A sum that wraps becomes UINT64_MAX and is then cut by end. For a = 0x1ff0 and maximum 64,
    // lastWanted is 0x202f, end at most 0x1fff, and n at most 16. Since end never leaves the page
    // of a, n always fits the buffer.
    const uint64_t lastWanted = a + maximum - 1 < a ? UINT64_MAX : a + maximum - 1;
    const uint64_t n = std::min(lastWanted, end) - a + 1;
    *length = n;
    TransactionRecord record;
    record.beats = static_cast<uint32_t>(n);
    // One-byte beats allow any start address and length.
    record.log2Width = 0;
    record.data = data;
    return issue(a, &record);
}

bool PrefetchRegion::issue(uint64_t a, TransactionRecord* request) {
    FastRAM::BusMaster* fastRam = generator->fastRam();
    if (enabled && fastRam) {
        const uint64_t len = request->beats * request->width();
        if (fastRam->isFastRamAddress(a, len)) {
            FastRAM::GrantRecord grant;
            grant.master = this;
            grant.watch = request->writeWatchRequested;
            const uint8_t* from =
                fastRam->fastRamPageAccess(a, len, &grant, request->writeWatchRequested ? 2 : 0);
            // Without host memory for the slab the access goes to the bus instead.
            if (from) {
                if (len) std::memcpy(request->data, from, len);
                // The FastRAM answer is written into the record in the form of a bus grant, so
                // fillFromChannel handles both alike.
                request->grantRange = Range(grant.pageBase, grant.pageBase + grant.pageSize - 1);
                request->readHostPointer = grant.hostPointer;
                request->readGrantValid = grant.hostPointer != nullptr;
                return true;
            }
        }
    }
    // A channel narrowed elsewhere is made again for this address.
    if (channel && channel->pathState != ChannelType::PATH_OPEN && !channel->covers(a))
        dropChannel();
    ensureChannel();
    // Latency is carried through the generator only for accesses that move data; a request for a
    // grant alone leaves the running total unchanged.
    if (request->beats) request->latency = generator->latency();
    const Tx_Result result = accessThrough(channel, a, request);
    if (request->beats) generator->latency() = request->latency;
    return result == Tx_Result::OK;
}

// ---- StreamingTransactionGeneratorImpl ----

StreamingTransactionGeneratorImpl::StreamingTransactionGeneratorImpl(
    StreamingTransactionGeneratorFactory* factory, ChannelBusMaster* busMaster,
    FastRAM::BusMaster* fastRam, bool fastRamEnabled)
    : factory_(factory),
      busMaster_(busMaster),
      fastRam_(fastRam),
      fastRamEnabled_(fastRamEnabled && fastRam) {}

StreamingTransactionGeneratorImpl::~StreamingTransactionGeneratorImpl() {
    if (factory_) factory_->generatorDestroyed(this);
    dropRegions();
}

void StreamingTransactionGeneratorImpl::dropRegions() {
    while (regions_) {
        PrefetchRegion* r = regions_;
        // The successor is read before the delete, which destroys the link.
        regions_ = r->nextRegion;
        delete r;
    }
    // Both the current region and the published page point into the deleted regions, so they must
    // be cleared with them.
    current_ = nullptr;
    handedOut_ = false;
    forgetFastPage();
}

void StreamingTransactionGeneratorImpl::setRange(uint64_t base, uint64_t size) {
    const uint64_t length = window_.empty() ? 0 : window_.last - window_.first + 1;
    // Setting the same window again keeps the regions, the borrowed pages and the position.
    if (base == window_.first && size == length) return;
    dropRegions();
    if (size == 0 || base + size - 1 < base)
        window_ = Range();
    else
        window_ = Range(base, base + size - 1);
}

void StreamingTransactionGeneratorImpl::seek(uint64_t a) {
    if (window_.empty() || !window_.contains(a)) {
        current_ = nullptr;
        forgetFastPage();
        return;
    }
    // A page already reported fresh is let go, so coming back to it fetches it again.
    if (current_ && handedOut_) current_->release();
    if (!regions_) regions_ = new PrefetchRegion(this, window_);
    // The first region may have shrunk to one page. With a window from 0x1000 and that page at
    // 0x3000, a seek to 0x1800 adds a region for 0x1000-0x2fff in front.
    if (a < regions_->range.first) {
        auto* front = new PrefetchRegion(this, Range(window_.first, regions_->range.first - 1));
        front->nextRegion = regions_;
        regions_ = front;
    }
    // The regions are in the order of their addresses: a position at or past the start of the
    // region the stream was in is looked for from there (a stream going through many pages
    // walks none of those behind it). Regions go only all together (dropRegions).
    PrefetchRegion* const from = current_ && current_->range.first <= a ? current_ : regions_;
    setStreamPosition(a);
    handedOut_ = false;
    current_ = nullptr;
    for (PrefetchRegion* r = from; r; r = r->next(window_.last)) {
        if (r->range.contains(a)) {
            current_ = r;
            break;
        }
        if (r->range.first > a) break;
    }
    refreshFastPage();
}

void StreamingTransactionGeneratorImpl::refreshFastPage() {
    const PrefetchRegion* r = current_;
    // A buffer of the region's own is never published: its bytes start at the last fetch position,
    // not at range.first, so an offset from the range would point to the wrong byte.
    if (!r || !r->borrowed || !r->data || !r->range.contains(streamPosition())) {
        forgetFastPage();
        return;
    }
    const uint64_t* word;
    uint64_t expected;
    // The published page holds only while the word equals the expected value: here the snooper
    // slot's sequence number, in the next case the flag that invalidateDmi raises from 0 to 1.
    if (r->watching && !r->enabled) {
        word = &r->token.slot->seq_id;
        expected = r->token.seq_id;
    } else if (r->token.slot == &tq::WriteSnooper_MT_AS::kEmptyCell) {
        word = &r->dmiInvalidated;
        expected = 0;
    } else {
        // Never valid: every fetch reports the page fresh. Or watched by the snooper while
        // FastRAM may also tell of a store: the slow path asks both.
        forgetFastPage();
        return;
    }
    publishFastPage(r->data, r->range.first, r->range.last, word, expected);
}

StreamingTransactionGenerator::Fetched StreamingTransactionGeneratorImpl::fetchOther(
    uint32_t wanted) {
    if (!current_) {
        handedOut_ = false;
        forgetFastPage();
        return Fetched{nullptr, 0, 0};
    }
    // Once fresh bytes were handed out and the stream is still inside the region, later fetches
    // through here report fresh too, until it leaves the region or seeks.
    uint8_t fresh = handedOut_ ? 1 : 0;
    const uint8_t* pointer = nullptr;
    uint64_t n = 0;
    const uint64_t at = streamPosition();
    if (current_->getData(at, wanted, &pointer, &n, &fresh)) {
        // A borrowed page offers everything up to its end, so the count is cut to what was asked
        // for, which also makes it fit 32 bits.
        n = std::min<uint64_t>(n, wanted);
        const uint64_t position = at + n;
        setStreamPosition(position);
        // Position 0 after a fetch means the stream ran past the top address: 16 bytes at
        // 0xfffffffffffffff0 wrap to 0.
        if (!current_->range.contains(position) || !window_.contains(position) || position == 0) {
            current_ = current_->next(window_.last);
            handedOut_ = false;
        } else if (fresh) {
            handedOut_ = true;
        }
    } else {
        // A failed fetch moves neither the position nor the region, so the next one tries the same
        // address again.
        pointer = nullptr;
        n = 0;
    }
    refreshFastPage();
    return Fetched{pointer, static_cast<uint32_t>(n), fresh};
}

void StreamingTransactionGeneratorImpl::setAttributes(const TransactionAttributes& attributes) {
    attributes_ = attributes;
    dropRegions();
}

void StreamingTransactionGeneratorImpl::disablePrefetch(bool disable) {
    prefetchAllowed_ = !disable;
    // Borrowed pages keep the kind of watch they were filled with, so they are dropped for the new
    // setting to take effect.
    dropRegions();
}

// ---- StreamingTransactionGeneratorFactory ----

StreamingTransactionGeneratorFactory::~StreamingTransactionGeneratorFactory() {
    while (!generators_.empty()) delete generators_.back();
}

StreamingTransactionGenerator* StreamingTransactionGeneratorFactory::create() {
    auto* generator =
        new StreamingTransactionGeneratorImpl(this, busMaster_, fastRam_, fastRamEnabled_);
    // The list owns the generator until either the factory or an earlier delete by the caller ends
    // it.
    generators_.push_back(generator);
    return generator;
}

void StreamingTransactionGeneratorFactory::generatorDestroyed(
    StreamingTransactionGeneratorImpl* generator) {
    auto it = std::find(generators_.begin(), generators_.end(), generator);
    // An unknown pointer changes nothing. For a listed one this removal is what lets the
    // destructor's loop reach an empty list.
    if (it != generators_.end()) generators_.erase(it);
}

}  // namespace pv

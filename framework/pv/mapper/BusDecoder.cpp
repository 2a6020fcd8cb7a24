/*
 * Sends each access on the slave port to the address range that holds it, or else to a default
 * range, and ends it with ABORT if there is neither. The control behaviours create and delete
 * ranges at run time and announce the changed addresses upstream. Notices from behind a range take
 * the opposite path: they are translated from the remap window back to the addresses under which
 * masters see them, leaving out what other ranges hide. Searches and callbacks share one list of
 * ranges and a walk counter, which decides whether a removed entry may be refilled at once.
 */
#include "framework/pv/mapper/BusDecoder.h"

#include <cinttypes>
#include <cstdio>
#include <ostream>

namespace pv {

namespace {

constexpr uint64_t kAllOnes = ~uint64_t(0);
constexpr uint64_t kPageMask = 0xFFF;

// Lower-case digits without a prefix; 64 bits need at most 16 digits and the terminator, which
// fits the buffer.
std::string hex(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "%" PRIx64, value);
    return text;
}

}  // namespace

template <class Access>
void AbortingDownStreamRequestEndpoint<Access>::handle(Tx_Result& out,
                                                       DownstreamRequest<Access>* request) {
    TransactionRecord* t = request->transaction;
    // The array of beat responses is optional, but beatsDone is set in either case, so the burst
    // counts as finished.
    if (t->beatResponses)
        for (uint32_t i = 0; i < t->beats; ++i)
            t->beatResponses[i] = static_cast<uint8_t>(Tx_Result::ABORT);
    t->beatsDone = t->beats;
    out = Tx_Result::ABORT;
}

// The header declares these two instantiations extern, so their code must be emitted here.
template class AbortingDownStreamRequestEndpoint<AccessRead>;
template class AbortingDownStreamRequestEndpoint<AccessWrite>;

// ---- range ports ----

BusDecoder::BusMapping::BusMapping(BusDecoder* owner, const std::string& portName,
                                   uint64_t firstAddress, uint64_t endAddress, uint64_t base,
                                   uint64_t windowPeriod)
    : decoder(owner),
      upstream(&owner->upstream_),
      first(firstAddress),
      end(endAddress),
      remapBase(base),
      period(windowPeriod) {
    setName(portName);
    setParent(owner);
}

BusDecoder::BusMapping::~BusMapping() = default;

// ---- the decoder ----

BusDecoder::BusDecoder(const std::string& name) : tq::Component(name, nullptr) {
    legacy_.init(&upstream_, getName(), this);
    control_.mapRange.bindMember<&BusDecoder::mapRange>(this);
    control_.unmapRange.bindMember<&BusDecoder::unmapRange>(this);
    control_.mapDefault.bindMember<&BusDecoder::mapDefault>(this);
    upstream_.doReadAccess.bindMember<&BusDecoder::doReadAccess>(this);
    upstream_.doWriteAccess.bindMember<&BusDecoder::doWriteAccess>(this);
    upstream_.discoverDownstreamChildDVMNodes
        .bindMember<&BusDecoder::discoverDownstreamChildDVMNodes>(this);
    publishSlavePort("pvbus_m_range", &control_);
    publishSlavePort("pvbus_s", &upstream_);
}

BusDecoder::~BusDecoder() {
    // Each range leaves the list before it is deleted, so the list never holds a pointer to a
    // deleted range.
    while (count_ > 0) {
        BusMapping* r = slot(count_ - 1);
        dropLast();
        delete r;
    }
    delete default_;
    default_ = nullptr;
}

BusDecoder::BusMapping* BusDecoder::makeRange(const std::string& portName, uint64_t first,
                                              uint64_t end, uint64_t remapBase, uint64_t period) {
    BusMapping* r = new BusMapping(this, portName, first, end, remapBase, period);
    // The range itself is the bound context, so a notice from a slave tells which range it came
    // through.
    r->busMapChanged.bindFunction(r, &BusDecoder::rangeBusMapChangedThunk);
    // A slave behind the range reaches the master in front of the decoder directly.
    upstream_.connectBehaviours(r, Bus::DISCOVER_UPSTREAM_PARENT_DVM_NODES |
                                       Bus::ACE_SNOOP_REQUEST | Bus::DEBUG_ACE_SNOOP_REQUEST);
    return r;
}

tq::Port* BusDecoder::mapRange(uint64_t first, uint64_t last, uint64_t remapFirst,
                               uint64_t remapLast) {
    // Ends are kept exclusive and must fit in 64 bits: a last address of all ones is lowered by
    // one, so that adding one gives all ones instead of wrapping to 0.
    const uint64_t adjustedLast = last == kAllOnes ? kAllOnes - 1 : last;
    const uint64_t adjustedRemapLast = remapLast == kAllOnes ? kAllOnes - 1 : remapLast;
    // A last address of 0 gives the end 0, and such a range holds no address. A remap last of 0
    // means that no window was given.
    const uint64_t end = adjustedLast ? adjustedLast + 1 : 0;
    const uint64_t windowEnd = adjustedRemapLast ? adjustedRemapLast + 1 : 0;
    // Routing takes the address modulo the window size: an empty window cannot route.
    if (windowEnd != 0 && windowEnd == remapFirst) {
        messagef(Error,
                 "%s: mapRange: the remap window [%llx..%llx] is empty; the range is not "
                 "mapped\n",
                 getHierarchicalName().c_str(), static_cast<unsigned long long>(remapFirst),
                 static_cast<unsigned long long>(adjustedRemapLast));
        return nullptr;
    }
    std::string name = "pvbus_m_range[" + hex(first) + ".." + hex(adjustedLast) + "]";
    if (remapFirst || adjustedRemapLast)
        name += "=>[" + hex(remapFirst) + ".." + hex(adjustedRemapLast) + "]";
    // The period is the distance after which the range repeats its window. A range 0x1000..0x4FFF
    // with the window 0x8000..0x8FFF has the period 0x1000 and shows the same page four times;
    // without a window the period is the range's own size, so nothing repeats.
    const uint64_t period = windowEnd ? windowEnd - remapFirst : end - first;
    BusMapping* r = makeRange(name, first, end, remapFirst, period);
    appendRange(r);
    // Announced after the range is in the list, so an access made from inside the notice already
    // finds it.
    announce(first, end - first);
    return r;
}

// There is one default range at most: a second call deletes the first one, and the port returned
// for it must not be used again. First 0, base 0 and a period of all ones leave addresses
// unchanged.
tq::Port* BusDecoder::mapDefault() {
    BusMapping* r = makeRange("pvbus_m_range[default]", 0, kAllOnes, 0, kAllOnes);
    BusMapping* previous = default_;
    default_ = r;
    delete previous;
    announce(0, kAllOnes);
    return r;
}

// The port is only compared by pointer and never followed, so a null or foreign pointer does no
// harm.
void BusDecoder::unmapRange(tq::Port* port) {
    if (!port) return;
    BusMapping* r = nullptr;
    if (default_ && static_cast<tq::Port*>(default_) == port) {
        r = default_;
        default_ = nullptr;
    } else {
        for (uint32_t i = 0; i < count_ && !r; ++i)
            if (slot(i) && static_cast<tq::Port*>(slot(i)) == port) r = slot(i);
        // Not one of this decoder's ranges: nothing of it is touched.
        if (!r) return;
        removeRange(r);
    }
    // By now the range can no longer be found, so accesses made from the notice take the new map;
    // the object is deleted only after the notice returns.
    announce(r->first, r->end - r->first);
    delete r;
}

// ---- the range list ----

void BusDecoder::appendRange(BusMapping* range) {
    if (count_ < kInline)
        inline_[count_] = range;
    else
        overflow_.push_back(range);
    ++count_;
}

// Shortens the list without deleting the range, which stays the caller's task. Going from five
// entries to four pops the overflow vector; going from four to three clears the last inline slot.
void BusDecoder::dropLast() {
    --count_;
    if (count_ >= kInline)
        overflow_.pop_back();
    else
        inline_[count_] = nullptr;
}

// Outside a walk the last entry fills the gap at once. During a walk no entry may move, or the
// walker could miss it or meet it twice: removing B from A, B, C leaves A, null, C, and removing C
// after that drops the null slot too and leaves A.
void BusDecoder::removeRange(BusMapping* range) {
    uint32_t i = 0;
    while (i < count_ && slot(i) != range) ++i;
    if (i == count_) return;
    if (walkDepth_ == 0) {
        slotRef(i) = slot(count_ - 1);
        dropLast();
    } else if (i + 1 == count_) {
        dropLast();
        while (count_ > 0 && !slot(count_ - 1)) dropLast();
    } else {
        slotRef(i) = nullptr;
        holes_ = true;
    }
}

// Trailing null slots go first, so the entry moved into a hole is never null itself. A, null, C, D
// becomes A, D, C.
void BusDecoder::compactRanges() {
    if (!holes_) return;
    holes_ = false;
    for (uint32_t i = 0; i < count_; ++i) {
        while (count_ > i && !slot(count_ - 1)) dropLast();
        if (i < count_ && !slot(i)) {
            slotRef(i) = slot(count_ - 1);
            dropLast();
        }
    }
}

// Searches from the highest slot down, so where ranges overlap the one in the higher slot wins.
// The result is null when no range matches and there is no default.
BusDecoder::BusMapping* BusDecoder::findMapping(uint64_t address) {
    Walk walk(*this);
    for (uint32_t i = count_; i-- > 0;)
        if (BusMapping* r = slot(i))
            if (r->holds(address)) return r;
    return default_;
}

// ---- accesses ----

bool BusDecoder::isAddressRouted(const TransactionAttributes& attributes) {
    if (!(attributes.flags & TransactionAttributes::NOT_ADDRESS_ROUTED)) return true;
    // Both kinds of refusal end in ABORT in route(); only an ordinary access is also reported as
    // fatal, the others are refused silently.
    if (attributes.kind() != TransactionAttributes::KIND_ORDINARY) return false;
    messageStream(Fatal) << getHierarchicalName() << kNotAddressRouted << std::endl;
    return false;
}

template <class Access>
Tx_Result BusDecoder::route(DownstreamRequest<Access>* request,
                            AbortingDownStreamRequestEndpoint<Access>& abort) {
    Tx_Result out = Tx_Result::ABORT;
    if (!isAddressRouted(request->channel->attributes)) {
        abort.handle(out, request);
        return out;
    }
    const uint64_t address = request->address;
    const uint64_t page = address & ~kPageMask;
    BusMapping* range = findMapping(address);
    if (!range) {
        // The channel is cut to the page first, so the ABORT path cannot stand for neighbouring
        // pages that a range may hold.
        request->channel->restrictToPage(address);
        request->forwardToPath(out, &abort);
        return out;
    }
    // A page below the range's first address wraps, as unsigned arithmetic does.
    uint64_t offset = page - range->first;
    // With first 0x1000, period 0x1000 and remap base 0x8000, address 0x3010 has the page 0x3000
    // and the offset 0x2000, which reduces to 0; the access leaves as 0x8010.
    if (offset >= range->period) offset %= range->period;  // only windowed ranges repeat
    const uint64_t target = offset + range->remapBase;
    ChannelRanges window{page, page + kPageMask, target, target + kPageMask};
    // A target page that passes the top of the space has no one translation: the channel keeps
    // nothing (an empty target side alone would keep the page re-based onto 1).
    if (target + kPageMask < target) window = ChannelRanges{1, 0, 1, 0};
    request->address = address + (target - page);
    request->channel->restrict(&window);
    if constexpr (Access::isRead)
        return range->doReadAccess(request);
    else
        return range->doWriteAccess(request);
}

// Discovery probes arrive as reads, so only this direction checks for them; a probe is answered OK
// without being routed.
Tx_Result BusDecoder::doReadAccess(DownstreamRequest<AccessRead>* request) {
    if (BusDiscovery(&node_)) {
        discoverRanges();
        return Tx_Result::OK;
    }
    return route(request, abortRead_);
}

Tx_Result BusDecoder::doWriteAccess(DownstreamRequest<AccessWrite>* request) {
    return route(request, abortWrite_);
}

// ---- discovery ----

void BusDecoder::discoverRanges() {
    const std::string name = getHierarchicalName();
    {
        Walk walk(*this);
        for (uint32_t i = 0; i < count_; ++i) {
            BusMapping* r = slot(i);
            if (!r) continue;
            // Copied before the discovery step, because a callback made during it may unmap and
            // delete this range.
            const uint64_t first = r->first, end = r->end, base = r->remapBase;
            if (BusLink* link = BusNode::discoverThrough(&node_, r, name.c_str())) {
                // The link's range is inclusive; an empty range carries the empty one.
                link->rangeFirst = end > first ? first : 1;
                link->rangeLast = end > first ? end - 1 : 0;
                link->targetOffset = base;
            }
        }
    }
    // Set after the walk's scope has closed, so holes left by callbacks are already compacted when
    // this is the outermost walk.
    node_.setPortCount(count_);
    node_.setName(name.c_str(), false);
}

// The count is read again on each round, so ranges that a visitor appends are visited as well.
void BusDecoder::discoverDownstreamChildDVMNodes(DVM::DownstreamVisitor* visitor) {
    {
        Walk walk(*this);
        for (uint32_t i = 0; i < count_; ++i) {
            BusMapping* r = slot(i);
            if (r && !r->discoverDownstreamChildDVMNodes.isUnbound())
                r->discoverDownstreamChildDVMNodes(visitor);
        }
    }
    if (default_ && !default_->discoverDownstreamChildDVMNodes.isUnbound())
        default_->discoverDownstreamChildDVMNodes(visitor);
}

// ---- map changes from a slave ----

void BusDecoder::announce(uint64_t base, uint64_t size) {
    if (!upstream_.busMapChanged.isUnbound()) upstream_.busMapChanged(base, size);
}

void BusDecoder::rangeBusMapChangedThunk(void* range, uint64_t base, uint64_t size) {
    BusMapping* r = static_cast<BusMapping*>(range);
    r->decoder->rangeBusMapChanged(r, base, size);
}

// Takes a change given in remap window addresses, clips it to the window and announces each place
// where it shows through this range.
void BusDecoder::rangeBusMapChanged(BusMapping* range, uint64_t base, uint64_t size) {
    if (upstream_.busMapChanged.isUnbound()) return;
    Walk walk(*this);
    // Wide signed arithmetic: windows and periods may reach the top of the address space.
    using wide = __int128;
    // A notice passed up may unmap this very range: work on copies.
    const wide first = range->first, end = range->end;
    const wide remapBase = range->remapBase, period = range->period;
    // Any listed range can hide the default range, so there the index stays 0; otherwise it is the
    // slot after this range.
    uint32_t below = 0;  // ranges from this index on may cover parts of the span
    if (range != default_) {
        while (below < count_ && slot(below) != range) ++below;
        ++below;
    }
    if (period == 0) return;

    const wide windowEnd = remapBase + period;
    const wide lo = wide(base) > remapBase ? wide(base) : remapBase;
    const wide changeEnd = wide(base) + wide(size);
    const wide hi = changeEnd < windowEnd ? changeEnd : windowEnd;
    if (lo >= hi) return;
    const wide loOffset = lo - remapBase, hiOffset = hi - remapBase;
    // If the whole window changed, every repeat of it is affected, and a visible piece can be
    // announced in one call rather than once per period.
    const bool whole = lo == remapBase && hi == windowEnd;

    wide spanStart = first, spanEnd = end;
    if (!whole) {
        // Narrows the span to the first and last places hit. With first 0x1000, end 0x5000, period
        // 0x1000 and offsets 0x100 to 0x200, the last period start is 0x5000; as the end lies
        // below 0x5100, the span steps back one period and runs from 0x1100 to 0x4200.
        const wide lastPeriodStart = first + period * ((end - first) / period);
        if (end >= lastPeriodStart + loOffset) {
            const wide e = lastPeriodStart + hiOffset;
            spanEnd = end < e ? end : e;
        } else {
            spanEnd = lastPeriodStart + hiOffset - period;
        }
        spanStart = first + loOffset;
    }

    // Sweep the span in pieces that no later range covers; each piece ends where a later
    // range begins, and a piece start inside a later range jumps to that range's end.
    wide start = spanStart;
    // For a span 0x1000 to 0x5000 with a later range 0x2000 to 0x3000, the passes announce 0x1000
    // to 0x2000, jump to 0x3000, then announce 0x3000 to 0x5000.
    while (start < spanEnd) {
        wide pieceEnd = spanEnd;
        for (uint32_t i = count_; i-- > below;) {
            const BusMapping* later = slot(i);
            if (!later || !(wide(later->first) < pieceEnd && wide(later->end) > start)) continue;
            if (wide(later->first) <= start)
                start = pieceEnd = later->end;
            else
                pieceEnd = later->first;
        }
        if (start < pieceEnd) {
            if (whole) {
                announce(uint64_t(start), uint64_t(pieceEnd - start));
            } else {
                // Starts at the period that contains the piece's start and clips each occurrence
                // to the piece, so no hidden address is announced.
                for (wide occurrence = first + period * ((start - first) / period);
                     occurrence + loOffset < pieceEnd; occurrence += period) {
                    const wide a = occurrence + loOffset, b = occurrence + hiOffset;
                    const wide from = a > start ? a : start;
                    const wide to = b < pieceEnd ? b : pieceEnd;
                    if (from < to) announce(uint64_t(from), uint64_t(to - from));
                }
            }
        }
        start = pieceEnd;
    }
}

// ---- factory ----

tq::ComponentBase* BusDecoderFactory::instantiate(const std::string& instanceName,
                                                  tq::SimulationContext* context,
                                                  const tq::Params& params) {
    (void)context, (void)params;
    return new BusDecoder(instanceName);
}

BusDecoderFactory* BusDecoder_GetFactory() { return new BusDecoderFactory; }

}  // namespace pv

#include "coremodel/CodePages.h"

#include <algorithm>
#include <cstring>

#include "coremodel/CodePage.h"
#include "coremodel/HostPages.h"
#include "coremodel/ThumbFast.h"

namespace coremodel {

namespace {
constexpr Insn kStub = {&ThumbExec::decodeStub, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, true, 0,
                        &ThumbFast::leave};
// Those for inside an IT block: the fast loop counts them one by one (no run).
constexpr Insn kBlockStub = {&ThumbExec::decodeStub, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, true, 0,
                             &ThumbFast::leave};

// The bytes of a page's piece `k` that its decoded instructions may have been read from: those
// starting there and the halfword after (CodeChunks::pieces marks where instructions start).
constexpr uint32_t kPieceBytes = 32;
uint32_t pieceLength(uint32_t k) {
    return std::min<uint32_t>(kPieceBytes + 2, kPageSize - k * kPieceBytes);
}
}  // namespace

void CodePage::drop(uint32_t from, uint32_t to) {
    // (Its place is kept too, beside the record.)
    for (uint32_t s = from; s <= to; ++s) {
        const uint16_t run = slot[s].run;
        slot[s] = kStub;
        slot[s].run = run;
    }
    if (itSlot)
        for (uint32_t s = from; s <= to; ++s) itSlot[s] = kBlockStub;
}

void CodePage::decoded(uint32_t offset, uint32_t op, bool inBlock) {
    mark(offset);
    const uint32_t at = offset >> 1;
    if (inBlock) {
        itSlots->opcode[at] = op;
        return;
    }
    opcode[at] = op;
    // A 32-bit record over the start of a decoded one, or one starting inside a decoded
    // 32-bit record.
    auto decodedAt = [this](uint32_t s) { return slot[s].fn != &ThumbExec::decodeStub; };
    if ((slot[at].len == 4 && at + 1 < kSlots && decodedAt(at + 1)) ||
        (at > 0 && decodedAt(at - 1) && slot[at - 1].len == 4))
        overlapped = true;
    unsettled[at / 64] |= uint64_t(1) << (at % 64);
    anyUnsettled = true;
}

int CodePage::lastUnsettled(int s) const {
    for (int w = s / 64; w >= 0; --w) {
        uint64_t bits = unsettled[w];
        if (w == s / 64 && s % 64 != 63) bits &= (uint64_t(2) << (s % 64)) - 1;
        if (bits) return w * 64 + 63 - __builtin_clzll(bits);
    }
    return -1;
}

void CodePage::countRuns() {
    anyUnsettled = false;
    auto decodedAt = [this](uint32_t s) { return slot[s].fn != &ThumbExec::decodeStub; };
    // Backwards from the last record decoded: each record's run is the next one's plus one,
    // unless it ends one. Once two in a row keep their run and place, so do all before them
    // (a record's next is one or two records on), up to the next record decoded below.
    for (int from = lastUnsettled(int(kSpan) - 1); from >= 0;) {
        unsigned kept = 0;
        int s = from;
        for (; s >= 0; --s) {
            uint64_t& word = unsettled[s / 64];
            const uint64_t bit = uint64_t(1) << (s % 64);
            const bool fresh = (word & bit) != 0;
            word &= ~bit;
            Insn& r = slot[s];
            const uint32_t next = uint32_t(s) + r.len / 2;
            const uint16_t run = r.ends ? 1 : uint16_t(slot[next].run + 1);
            const uint16_t at = r.ends ? uint16_t(s) : uint16_t(place[next] - 1);
            if (run == r.run && at == place[s] && !fresh) {
                if (++kept == 2) break;
            } else {
                kept = 0;
            }
            r.run = run;
            place[s] = at;
            if (decodedAt(uint32_t(s))) placed[at] = uint16_t(s);
        }
        from = s > 0 ? lastUnsettled(s - 1) : -1;
    }
}

Insn* CodePage::itRecords() {
    if (!itSlot) {
        itSlots = std::make_unique<ItSlots>();
        itSlot = itSlots->slot;
        itOffset = reinterpret_cast<uintptr_t>(itSlot) - reinterpret_cast<uintptr_t>(slot);
        itBeyond = 1;
        for (unsigned i = 0; i < kSpan; ++i) itSlot[i] = kBlockStub;
    }
    return itSlot;
}

CodePages::CodePages(MemoryPort& memory, HostPages& hostPages,
                     std::function<const uint8_t*(uint32_t)> hostToRead)
    : memory_(memory), hostPages_(hostPages), hostToRead_(std::move(hostToRead)) {}

CodePages::~CodePages() = default;

void CodePages::markDecoded(uint32_t pc, uint32_t opcode) {
    CodePage* page = curPage_ && curPage_->base == (pc & ~kPageMask) ? curPage_ : pageFor(pc);
    page->decoded(pc & kPageMask, opcode, false);
}

CodePage* CodePages::find(uint32_t pageBase) const {
    auto it = pages_.find(pageBase);
    return it == pages_.end() ? nullptr : it->second.get();
}

// pageFor's page when the recent pages do not hold it as it stands.
CodePage* CodePages::pageLookup(uint32_t pc) {
    uint32_t base = pc & ~kPageMask;
    CodePage*& cached = cache_[(base >> kPageBits) % kCacheSize];
    if (cached && cached->base == base) {
        if (cached->stale()) refreshPage(*cached);
        return cached;
    }
    auto& page = pages_[base];
    if (!page) {
        page = std::make_unique<CodePage>();
        page->base = base;
        // Each record its own run's end, as a stub.
        for (unsigned s = 0; s < CodePage::kSpan; ++s)
            page->place[s] = page->placed[s] = uint16_t(s);
        page->breakpoints = breakpointsIn(base);
        resetPage(*page);
        page->state = memory_.watchCode(base) ? PageState::Watched : PageState::Unwatchable;
    } else if (page->stale()) {
        refreshPage(*page);
    }
    hostPages_.forWritesOf(base >> kPageBits, [&](HostPageEntry& w) {
        w.code = page.get();
        w.chunks = page.get();
        // The core's own stores to a watched page go through the memory (a host pointer
        // would end the watch).
        if (page->state == PageState::Watched) w = HostPageEntry{};
    });
    cached = page.get();
    return cached;
}

void CodePages::dropLastRecordOfPageBefore(uint32_t base) {
    if (base == 0) return;
    if (CodePage* before = find(base - kPageSize))
        before->drop(CodePage::kSlots - 1, CodePage::kSlots - 1);
}

// A page another master wrote: its records (and a 32-bit one ending on it) go, and it is
// watched again. Between instructions only.
void CodePages::refreshPage(CodePage& page) {
    resetPage(page);
    dropLastRecordOfPageBefore(page.base);
    page.state = memory_.watchCode(page.base) ? PageState::Watched : PageState::Ended;
}

void CodePages::resetPage(CodePage& page) {
    page.drop(0, CodePage::kSlots - 1);
    page.clearMarks();
    page.slot[CodePage::kSlots] = page.slot[CodePage::kSlots + 1] = kStub;
}

void CodePages::dropAll() {
    for (auto& entry : pages_) {
        resetPage(*entry.second);
        if (entry.second->state != PageState::Unwatchable) entry.second->state = PageState::Stale;
    }
}

bool CodePages::codeWritten(uint32_t pageAddress) {
    CodePage* const page = find(pageAddress & ~kPageMask);
    if (!page) return false;
    // The core's own store: storeHit drops what it wrote, and the page is watched again once
    // the store is done. The core's own request of a write grant: the grant's fill takes the
    // page on (writeGranted).
    if (page->base == ownWritePage_ || page->base == ownGrantPage_) {
        if (page->state == PageState::Watched) page->state = PageState::Ended;
        return false;
    }
    page->state = PageState::Stale;
    return true;
}

CodePages::OwnWrite::OwnWrite(CodePages& pages, uint32_t address, bool grant)
    : page_(grant ? pages.ownGrantPage_ : pages.ownWritePage_) {
    page_ = address & ~kPageMask;
}

CodePages::OwnWrite::~OwnWrite() { page_ = kNoOwnWrite; }

// After the core's own store through the memory to `address`: a code page whose watch the
// store ended is watched again before anything else runs.
// (One the core also writes through a host pointer is watched by the memory again too, when
// the memory can.)
void CodePages::watchAgain(uint32_t address) {
    CodePage* const page = find(address & ~kPageMask);
    if (page && (page->state == PageState::Ended || page->unarmed()) &&
        memory_.watchCode(page->base))
        page->state = PageState::Watched;
}

void CodePages::storedThroughPort(uint32_t address, unsigned size) {
    if (pages_.empty()) return;
    if (CodePage* const page = find(address & ~kPageMask)) {
        storeHit(*page, address, size);
        watchAgain(address);
    }
}

void CodePages::writeGranted(CodePage* page) {
    if (!page || page->state != PageState::Ended) return;
    page->state = PageState::Unarmed;
    // Listed already when it went stale and was watched again since (closeAll drops those
    // that are no longer unarmed).
    if (std::find(unarmed_.begin(), unarmed_.end(), page) == unarmed_.end())
        unarmed_.push_back(page);
}

void CodePages::closeAll() {
    // A page watched by the memory again, or whose records go anyway, needs no copy.
    auto done = [](CodePage* page) { return !page->unarmed(); };
    unarmed_.erase(std::remove_if(unarmed_.begin(), unarmed_.end(), done), unarmed_.end());
    std::vector<CodePage*> again;
    for (CodePage* page : unarmed_) {
        const uint8_t* from = hostToRead_(page->base);
        if (!from) {
            again.push_back(page);
            continue;
        }
        if (!page->shadow) page->shadow = std::make_unique<uint8_t[]>(kPageSize);
        // From the first marked piece to the end of the last, in one copy; the first halfword
        // too (a 32-bit instruction of the page before may end there).
        const bool any = page->anyMarked();
        const uint32_t first = page->firstMarked, last = page->lastMarked;
        page->shadowFirst = any ? first * kPieceBytes : 0;
        page->shadowEnd = any ? last * kPieceBytes + pieceLength(last) : 2;
        if (page->shadowFirst > 0) std::memcpy(page->shadow.get(), from, 2);
        std::memcpy(page->shadow.get() + page->shadowFirst, from + page->shadowFirst,
                    page->shadowEnd - page->shadowFirst);
        page->copiedFrom = from;
        page->state = PageState::Copied;
    }
    // Without a host pointer to read it through: watched by the memory again, as before.
    for (CodePage* page : again) {
        unarmed_.erase(std::find(unarmed_.begin(), unarmed_.end(), page));
        page->state = memory_.watchCode(page->base) ? PageState::Watched : PageState::Ended;
    }
    watchesClosed_ = !unarmed_.empty();
}

bool CodePages::openAll() {
    watchesClosed_ = false;
    bool dropped = false;
    for (auto it = unarmed_.begin(); it != unarmed_.end();) {
        CodePage* page = *it;
        if (!page->unarmed()) {
            // Gone stale meanwhile (a restore): its records go anyway.
            it = unarmed_.erase(it);
            continue;
        }
        if (page->state != PageState::Copied) {
            // Its pointer went while others ran (or it was unarmed after the copies were
            // taken): what they wrote is not known.
            page->state = PageState::Stale;
            page->copiedFrom = nullptr;
            dropped = true;
            it = unarmed_.erase(it);
            continue;
        }
        const uint8_t* now = page->copiedFrom;
        page->copiedFrom = nullptr;
        page->state = PageState::Unarmed;
        const uint8_t* was = page->shadow.get();
        const uint32_t first = page->shadowFirst, end = page->shadowEnd;
        if (std::memcmp(now + first, was + first, end - first) == 0 &&
            (first == 0 || std::memcmp(now, was, 2) == 0)) {
            ++it;
            continue;
        }
        // Something differs: the records of the pieces that do go.
        if (std::memcmp(now, was, 2) != 0) {
            storeHit(*page, page->base, 2);
            dropped = true;
        }
        for (uint32_t k = page->firstMarked; k <= page->lastMarked; ++k) {
            const uint32_t at = k * kPieceBytes;
            if (page->marked(k) && std::memcmp(now + at, was + at, pieceLength(k)) != 0) {
                storeHit(*page, page->base + at, pieceLength(k));
                dropped = true;
            }
        }
        ++it;
    }
    return dropped;
}

void CodePages::pointerLost() {
    if (!watchesClosed_) return;
    for (CodePage* page : unarmed_)
        if (page->state == PageState::Copied) {
            page->state = PageState::CopyLost;
            page->copiedFrom = nullptr;
        }
}

void CodePages::invalidate(uint32_t address, uint32_t size) {
    if (size == 0) return;
    uint32_t first = address >> kPageBits;
    uint32_t last = uint32_t((uint64_t(address) + size - 1) >> kPageBits);
    if (last > 0xFFFFF) last = 0xFFFFF;
    // A 32-bit instruction at the end of the page before reads the first halfword.
    dropLastRecordOfPageBefore(first << kPageBits);
    for (uint64_t p = first; p <= last; ++p)
        if (CodePage* const page = find(uint32_t(p << kPageBits))) resetPage(*page);
}

void CodePages::setBreakpoints(std::vector<uint32_t> sorted) {
    breakpoints_ = std::move(sorted);
    // The pages known so far; one made later counts its own (pageLookup).
    for (auto& entry : pages_) entry.second->breakpoints = breakpointsIn(entry.first);
}

unsigned CodePages::breakpointsIn(uint32_t pageBase) const {
    const auto first = std::lower_bound(breakpoints_.begin(), breakpoints_.end(), pageBase);
    const auto last = std::upper_bound(first, breakpoints_.end(), pageBase | kPageMask);
    return unsigned(last - first);
}

}  // namespace coremodel

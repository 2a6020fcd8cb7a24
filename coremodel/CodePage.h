// One decoded code page, and the code-page cache's functions the run loop calls on every page
// it enters (inside the core only).
#pragma once

#include <cstdint>
#include <memory>

#include "coremodel/CodeChunks.h"
#include "coremodel/CodePages.h"
#include "coremodel/ThumbInsn.h"

namespace coremodel {

// How the core learns of writes to a page by others: one state per page
// (docs/core-run-loop.md).
enum class PageState : uint8_t {
    Unwatchable,  // the memory could not watch the page when it first ran: only the core's
                  // own stores are seen; for the page's lifetime
    Watched,      // the memory tells of the next write to it by anyone (CodePages::codeWritten)
    Stale,        // such a write was told (or may have been): the records go at the next look,
                  // which watches the page again
    Ended,        // no watch: the core's own store or write grant ended it (watched again after
                  // the store), or the memory refused it when asked again
    Unarmed,      // the core writes the page through a host pointer of its own: its stores drop
                  // what they hit, others' writes are found by comparing a copy...
    Copied,       // ...taken while other masters may run (the watches closed), through the
                  // core's host pointer `copiedFrom`
    CopyLost,     // ...taken, but that pointer went in the meantime: what others wrote is not
                  // known
};

struct CodePage : CodeChunks {
    static constexpr unsigned kSlots = kPageSize / 2;
    // Two records past the end (never decoded, no fast form) end the fast loop when it runs
    // off the page.
    static constexpr unsigned kSpan = kRecordSpan;
    // What a branch onto the page looks at before it enters (ThumbFast::ontoPage), in the
    // cache line before the records: a crossing reads one line of the page besides its
    // target's record.
    uint32_t base = 0;
    // Whether the whole page may run in Secure [0] and Non-secure [1] state, unprivileged
    // (+0) and privileged (+2), as of the attribution generation noted beside it.
    uint32_t execGeneration[4] = {};
    bool executable[4] = {};
    PageState state = PageState::Unwatchable;
    bool anyUnsettled = false;  // a bit of `unsettled` (below) is set
    // Breakpoints on the page: it runs instruction by instruction, each looked at.
    unsigned breakpoints = 0;
    Insn* itSlot = nullptr;  // itSlots' records (below)
    // What the fast loop takes of them (LoopState::setItSlots), made with them: from the page's
    // records to them in bytes, and whether a block runs in the loop (kNoPage: none, none made
    // yet).
    uintptr_t itOffset = uintptr_t(0) - reinterpret_cast<uintptr_t>(slot);
    uint64_t itBeyond = CodePages::kNoPage;
    // On a cache line's start: no record straddles two lines (a record is half of one).
    alignas(64) Insn slot[kSpan];
    static_assert(sizeof(CodeChunks) % 64 + 62 <= 64, "the fields before the records share a line");
    // Each decoded record's opcode as fetched (ThumbExec::opcodeOf), for a CPI handler.
    uint32_t opcode[kSpan];
    // Where the fast loop's count runs out inside a run, the record there, found with no walk
    // along the run (ThumbFast::runOut). A plain record's place: its run's last record's slot
    // less the records after it in the run (a run's records have consecutive places, and on
    // a page where no two records overlap no two hold the same place), kept and counted
    // again as the runs are; and per place, the slot of the decoded record last given it.
    // The record `k` on from one at place p is the one at place p + k.
    uint16_t place[kSpan];
    uint16_t placed[kSpan];
    // Two decoded records overlapped here once (a 32-bit one over another's start): places
    // may be shared, and the record is found by walking the run (for the page's lifetime).
    bool overlapped = false;
    // The records decoded since the runs and places were last counted, a bit per slot: they
    // are counted when the fast loop next enters the page (settle), once for all of them. A
    // program going through new code decodes one record after another, each lengthening the
    // run of all those before it; counted at each, that is a walk over the whole run per
    // instruction.
    static constexpr unsigned kUnsettledWords = (kSpan + 63) / 64;
    uint64_t unsettled[kUnsettledWords] = {};
    // The same instructions decoded for inside an IT block (16-bit forms that do not set
    // flags there); made when the page first runs one (itRecords).
    struct alignas(64) ItSlots {
        Insn slot[kSpan];
        uint32_t opcode[kSpan];
    };
    std::unique_ptr<ItSlots> itSlots;
    // Copied: the decoded pieces copied aside (`shadow`) from the core's host pointer
    // `copiedFrom`.
    std::unique_ptr<uint8_t[]> shadow;
    const uint8_t* copiedFrom = nullptr;
    uint32_t shadowFirst = 0, shadowEnd = 0;  // the bytes copied (and the first two)

    bool stale() const { return state == PageState::Stale; }
    // Written through the core's host pointer (Unarmed, Copied or CopyLost).
    bool unarmed() const { return state >= PageState::Unarmed; }
    // The records go (stubs), each keeping its run: a fast loop in the middle of one may
    // drop records ahead of it, and the one it then stops at gives back what its run counted.
    void drop(uint32_t from, uint32_t to);
    // The instruction at `offset` was decoded (into the records for inside an IT block:
    // `inBlock`): its piece is marked, its opcode kept, and the runs through a plain record
    // are to be counted again (each record's is the next one's plus one, unless it ends one:
    // settle). Never while a fast loop runs on the page.
    void decoded(uint32_t offset, uint32_t opcode, bool inBlock);
    // The runs through the records decoded since the last count counted again: before the
    // fast loop runs the page's records (which read their runs and places).
    void settle() {
        if (anyUnsettled) countRuns();
    }
    Insn* itRecords();  // the records for inside an IT block, made on first use

  private:
    void countRuns();
    // The highest slot at or below `s` decoded since the last count, or -1.
    int lastUnsettled(int s) const;
};

inline CodePage* CodePages::pageFor(uint32_t pc) {
    const uint32_t base = pc & ~kPageMask;
    CodePage* const cached = cache_[(base >> kPageBits) % kCacheSize];
    if (cached && cached->base == base && !cached->stale()) return cached;
    return pageLookup(pc);
}

inline CodePage* CodePages::recent(uint32_t pc) const {
    const uint32_t base = pc & ~kPageMask;
    CodePage* const cached = cache_[(base >> kPageBits) % kCacheSize];
    return cached && cached->base == base && !cached->stale() ? cached : nullptr;
}

inline uint32_t CodePages::opcodeOf(const Insn& insn, uint32_t pc) const {
    const uint32_t base = pc & ~kPageMask;
    const CodePage* page = curPage_ && curPage_->base == base ? curPage_ : find(base);
    if (!page) return 0;
    const unsigned s = (pc & kPageMask) >> 1;
    if (&insn == &page->slot[s]) return page->opcode[s];
    if (page->itSlot && &insn == &page->itSlot[s]) return page->itSlots->opcode[s];
    return 0;
}

inline void CodePages::enter(CodePage* page, bool fast) {
    curPage_ = page;
    curBase_ = fast ? page->base : kNoPage;
}

inline CodePage* CodePages::stepPage(uint32_t pc) {
    CodePage* page = curPage_;
    if (!page || page->base != (pc & ~kPageMask) || page->stale()) {
        page = curPage_ = pageFor(pc);
        curBase_ = kNoPage;
    }
    return page;
}

inline void CodePages::storeHit(CodePage& page, uint32_t address, unsigned size) {
    // Only the records the bytes belong to (and a 32-bit one starting a halfword before)
    // are dropped, so data next to code costs a re-decode of nothing.
    uint32_t off = address & kPageMask;
    if (off + size <= kPageSize && !page.touches(off, size)) return;
    uint32_t from = off >= 2 ? (off - 2) >> 1 : 0;
    uint32_t to = (off + size - 1) >> 1;
    if (to >= CodePage::kSlots) to = CodePage::kSlots - 1;
    page.drop(from, to);
    if (off < 2) dropLastRecordOfPageBefore(page.base);
    if (off + size > kPageSize) invalidate(page.base + kPageSize, 1);
}

}  // namespace coremodel

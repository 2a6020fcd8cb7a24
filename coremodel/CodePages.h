// The core's decoded code pages: the records of each 4 KiB page the core ran code from, kept
// for the core's lifetime, dropped where the page is written; the protocol by which the core
// learns of writes to them (the memory's watch, or a copy compared while other masters run);
// the breakpoints per page; and the page the run loop runs in with the base of its fast lookup.
// See docs/core-run-loop.md. Inside the core only; the page itself is CodePage (CodePage.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "coremodel/MemoryPort.h"

namespace coremodel {

class HostPages;
struct CodePage;
struct Insn;

class CodePages {
  public:
    // The fast lookup's base when it is off: no PC is within a page of it.
    static constexpr uint64_t kNoPage = uint64_t(1) << 40;
    // `hostToRead`: a host pointer the core reads the page at its address through, or null
    // (closeWatches copies pages through it).
    CodePages(MemoryPort& memory, HostPages& hostPages,
              std::function<const uint8_t*(uint32_t)> hostToRead);
    ~CodePages();
    CodePages(const CodePages&) = delete;
    CodePages& operator=(const CodePages&) = delete;

    // ---- the fast lookup ------------------------------------------------------------------
    // The page the run loop runs in, and the base its fast lookup tests the PC against
    // (`pc - fastBase() < kPageSize`: the PC's record is on current()). fastBase() is
    // current()'s base only while that page runs by its records with nothing looked at per
    // instruction (enter(), the one place that sets it); stepPage() moves current() with the
    // lookup off, and leave() (the core's leaveFastLookup) ends it. So the fast lookup only
    // ever hits records of the page that holds the PC.
    uint64_t fastBase() const { return curBase_; }
    CodePage* current() const { return curPage_; }
    void enter(CodePage* page, bool fast);  // (CodePage.h)
    void leave() { curBase_ = kNoPage; }
    // The page of `pc`, its records as they stand (a write told drops them first).
    CodePage* pageFor(uint32_t pc);  // (CodePage.h)
    // The page of `pc` when it is a recent one whose records stand (not stale), else null:
    // nothing is decoded, watched or looked up.
    CodePage* recent(uint32_t pc) const;  // (CodePage.h)
    // The page of `pc` for a step outside the fast lookup: another page than current()
    // becomes current() with the lookup off.
    CodePage* stepPage(uint32_t pc);  // (CodePage.h)
    // The instruction at `pc` was decoded into its page's plain record (CodePage::decoded).
    void markDecoded(uint32_t pc, uint32_t opcode);
    // The opcode of the record `insn` of the instruction at `pc` (0: not a record of its
    // page's).
    uint32_t opcodeOf(const Insn& insn, uint32_t pc) const;  // (CodePage.h)

    // ---- records --------------------------------------------------------------------------
    // Drops the records of every page that [address, address + size) touches.
    void invalidate(uint32_t address, uint32_t size);
    // The core wrote `size` bytes at `address` on `page`: the records they hit go.
    void storeHit(CodePage& page, uint32_t address, unsigned size);
    // The core wrote through the memory port: storeHit on the page, if it holds code, and the
    // page is watched again.
    void storedThroughPort(uint32_t address, unsigned size);
    CodePage* find(uint32_t pageBase) const;
    // Every page's records go, each watched again at its next use.
    void dropAll();

    // ---- breakpoints ----------------------------------------------------------------------
    // Sorted; a page holding one never runs by the fast lookup (CodePage::breakpoints).
    void setBreakpoints(std::vector<uint32_t> sorted);
    const std::vector<uint32_t>& breakpoints() const { return breakpoints_; }

    // ---- knowing of writes ----------------------------------------------------------------
    // The memory's notice that the watched page at `pageAddress` was written: true when its
    // records go (the run loop must look at the page again), false for the core's own write.
    bool codeWritten(uint32_t pageAddress);
    // The core's own store through the memory, or its request of a write grant, at the page
    // of `address` while the object lives: a notice for that page is the core's own write.
    class OwnWrite {
      public:
        OwnWrite(CodePages& pages, uint32_t address, bool grant);
        ~OwnWrite();
        OwnWrite(const OwnWrite&) = delete;
        OwnWrite& operator=(const OwnWrite&) = delete;

      private:
        uint32_t& page_;
    };
    // The core was granted a write pointer to `page` (null: no code there), whose watch the
    // grant ended: from now on others' writes are found by comparing a copy.
    void writeGranted(CodePage* page);
    // Code pages the core writes through a host pointer of its own, their watch ended for that.
    // Another master can write only while the core lets others run: when a run ends, and while
    // it reads or writes through the memory port (a device may have other masters run) or the
    // private bus. (Instruction fetches and grant requests run no other master.) Then each such
    // page's decoded bytes are copied aside (closeWatches) and compared when the core goes on
    // (openWatches, before it runs again): the records of what differs go. A page whose bytes
    // cannot be read through a host pointer of the core's is watched again instead; one whose
    // pointer went in between (pointerLost) loses its records and is watched again at its next
    // use. Closed, they stay so (the copies taken first) until opened.
    void closeWatches() {
        if (!watchesClosed_ && !unarmed_.empty()) closeAll();
    }
    // True when records went (the run loop must look at its page again).
    bool openWatches() { return watchesClosed_ && openAll(); }
    bool watchesClosed() const { return watchesClosed_; }
    // The host pointers went (revoked) while the watches may be closed.
    void pointerLost();

  private:
    static constexpr uint32_t kNoOwnWrite = 1;
    static constexpr unsigned kCacheSize = 64;
    CodePage* pageLookup(uint32_t pc);
    void resetPage(CodePage& page);
    void refreshPage(CodePage& page);
    void watchAgain(uint32_t address);
    unsigned breakpointsIn(uint32_t pageBase) const;
    void dropLastRecordOfPageBefore(uint32_t base);
    [[gnu::noinline]] void closeAll();
    [[gnu::noinline]] bool openAll();

    // First and side by side (one cache line): the run loop reads both for every instruction
    // it runs outside the fast forms.
    uint64_t curBase_ = kNoPage;
    CodePage* curPage_ = nullptr;
    MemoryPort& memory_;
    HostPages& hostPages_;
    std::function<const uint8_t*(uint32_t)> hostToRead_;
    std::unordered_map<uint32_t, std::unique_ptr<CodePage>> pages_;
    CodePage* cache_[kCacheSize] = {};  // recent pages
    std::vector<uint32_t> breakpoints_;
    // The page of the store or the grant request the core is making through the memory port
    // (kNoOwnWrite: none).
    uint32_t ownWritePage_ = kNoOwnWrite;
    uint32_t ownGrantPage_ = kNoOwnWrite;
    std::vector<CodePage*> unarmed_;  // the pages written through the core's host pointers
    bool watchesClosed_ = false;      // closeWatches copied them aside
};

}  // namespace coremodel

// The core's host pages: host pointers into the pages of its memory, for data accesses made
// inline, per privilege (each privilege's accesses are granted and allowed apart). Each entry
// answers for a window of one page; each slot keeps the entry its last refill put aside, so
// that a page split by a protection boundary keeps both its windows. Filling an entry is the
// core's (it knows the attribution, the protection and the code pages); this table keeps the
// entries, finds them, swaps them and revokes them. Inside the core only.
#pragma once

#include <cstdint>
#include <memory>
#include <type_traits>

#include "coremodel/CodeChunks.h"
#include "coremodel/MemoryPort.h"

namespace coremodel {

struct CodePage;

// An entry answers for a window of one page, [first, first + span): the stretch around the
// access that filled it in which the MPU, the attribution and so the memory's answer are the
// same throughout (the whole page where nothing begins or ends inside it). Accesses outside
// the window are not the entry's: they refill the slot.
struct HostPageEntry {
    uint32_t first = 0;                  // the window's first address
    uint16_t hostSpan = 0;               // its length while `base` serves the inline accesses
    uint16_t span = 0;                   // its length; 0: empty
    uint8_t* base = nullptr;             // the page's first byte; nullptr: the memory port
    CodePage* code = nullptr;            // write entries: decoded records of the page
    const CodeChunks* chunks = nullptr;  // and where they are (with `code`)
    // Whether the `size` bytes at `address` are all inside the window (below `first` the
    // difference wraps far past any span).
    bool holds(uint32_t address, uint32_t size) const {
        return uint64_t(address - first) + size <= span;
    }
    // The inline accesses' one test: whether `base` serves the `size` bytes at `address` (an
    // observer of data accesses keeps hostSpan 0: it hears of every access).
    bool serves(uint32_t address, uint32_t size) const {
        return uint64_t(address - first) + size <= hostSpan;
    }
    // Whether the entry has an answer for page number `page` (in its window or not).
    bool answers(uint32_t page) const { return span != 0 && first >> kPageBits == page; }
};

class HostPages {
  public:
    static constexpr unsigned kSize = 256;
    static constexpr unsigned kUnprivileged = 0, kPrivileged = 1;  // the two sets
    // Layers: each a pair of sets, one of them the live one (which the accesses and the
    // refills use); the others are kept for a protection that may come back, as it was when
    // they were live (the core knows which protection each is right for). A kept layer is
    // held as the live one (revoked by the memory, told of code on its pages, kept off the
    // inline accesses under an observer), only not looked at by the accesses; a revocation of
    // everything leaves it empty (no longer held).
    static constexpr unsigned kLayers = 8;
    // The slot of page number `page`: its low byte folded with the bits above, so that pages
    // a power of two apart (one or two address bits from 20 up differing, as memories at
    // megabyte boundaries put code and data; or all of bits 24-31, page numbers equal modulo
    // 4096) never share one.
    static constexpr unsigned slot(uint32_t page) {
        return (page ^ (page >> 8) ^ (page >> 12)) & 0xFFu;
    }
    // The entry of `table` in the slot of the page holding `address`: slot's fold taken on
    // the address itself, each term already shifted to the entry's size, so that the inline
    // accesses go from the address to the entry in three shifts, two xors and a mask.
    static constexpr unsigned kEntryBits = 5;
    static constexpr uint32_t offset(uint32_t address) {
        constexpr unsigned s = kPageBits - kEntryBits;
        return ((address >> s) ^ (address >> (s + 8)) ^ (address >> (s + 12))) &
               ((kSize - 1) << kEntryBits);
    }
    template <class E>
    static E& entry(E* table, uint32_t address) {
        static_assert(sizeof(E) == 1u << kEntryBits, "an entry's offset is its slot shifted");
        using Bytes = std::conditional_t<std::is_const_v<E>, const char*, char*>;
        return *reinterpret_cast<E*>(reinterpret_cast<Bytes>(table) + offset(address));
    }

    HostPages() = default;
    HostPages(const HostPages&) = delete;
    HostPages& operator=(const HostPages&) = delete;

    // The tables of the current set, which the inline accesses look at (entry()).
    HostPageEntry* reads() const { return reads_; }
    HostPageEntry* writes() const { return writes_; }
    void select(unsigned set) {
        reads_ = live_->sets[set].read;
        writes_ = live_->sets[set].write;
        current_ = set;
    }

    // The live layer; whether `layer` holds entries kept right since it was live (the live
    // one always does).
    unsigned liveLayer() const { return liveIndex_; }
    bool holds(unsigned layer) const { return layer == liveIndex_ || held_[layer]; }
    // Keeps the live layer as it is and makes `layer` live: as it was kept if it holds its
    // entries, else empty.
    void switchLayer(unsigned layer);
    // The layer `layer` (not the live one) no longer holds its entries.
    void release(unsigned layer) {
        if (layer != liveIndex_) held_[layer] = false;
    }

    // The slot of `address` in `set`, and the entry put aside there.
    // (Each may be filled through the reference: its slot is marked, Layer::used.)
    HostPageEntry& read(unsigned set, uint32_t address) {
        return live_->sets[set].read[use(address)];
    }
    HostPageEntry& readAside(unsigned set, uint32_t address) {
        return live_->sets[set].readAside[use(address)];
    }
    HostPageEntry& write(unsigned set, uint32_t address) {
        return live_->sets[set].write[use(address)];
    }
    HostPageEntry& writeAside(unsigned set, uint32_t address) {
        return live_->sets[set].writeAside[use(address)];
    }
    // The slot's entry looked at only, its slot not marked (an entry other than empty was
    // marked when it was filled): a test of a hit, as an exception's entry and return make.
    const HostPageEntry& readSlot(unsigned set, uint32_t address) const {
        return live_->sets[set].read[slot(address >> kPageBits)];
    }
    const HostPageEntry& writeSlot(unsigned set, uint32_t address) const {
        return live_->sets[set].write[slot(address >> kPageBits)];
    }
    // The entry of `set` holding a host pointer for the `size` bytes at `address` (put aside
    // or not), or null.
    const HostPageEntry* heldRead(unsigned set, uint32_t address, uint32_t size) const {
        return held(live_->sets[set].read, live_->sets[set].readAside, address, size);
    }
    HostPageEntry* heldWrite(unsigned set, uint32_t address, uint32_t size) {
        return held(live_->sets[set].write, live_->sets[set].writeAside, address, size);
    }
    // An inline access's miss on an entry of its page's slot in the current set: when the
    // entry put aside there holds a host pointer for it (the other window of a page split by
    // a protection boundary), the two change places and the slot's entry is returned; else
    // null. (Out of line: the inline accesses' code stays small.)
    [[gnu::noinline]] const HostPageEntry* swapAside(bool write, uint32_t address, uint32_t size);
    // A host pointer for reading page number `page` that either set holds, else one the
    // memory granted for either set's reads (the other state's, which held it last), or null.
    uint8_t* readPointer(uint32_t page) const;
    // Calls f on each write entry (either set, aside, parked or not, of each layer held)
    // answering for page number `page`.
    template <class F>
    void forWritesOf(uint32_t page, F f) {
        for (unsigned l = 0; l < kLayers; ++l) {
            if (!holds(l)) continue;
            for (Set& set : layers_[l]->sets)
                for (HostPageEntry* w : {&set.write[slot(page)], &set.writeAside[slot(page)],
                                         &set.writeParked[slot(page)]})
                    if (w->answers(page)) f(*w);
        }
    }
    // Whether the inline accesses may be served from the entries' host pointers (not while an
    // observer of data accesses is attached).
    void serveInline(bool on);
    // Forgets every host pointer, or those of the pages in [first, last] (of every layer
    // held): the memory revoked them (or may have).
    void revoke();
    void revoke(uint64_t first, uint64_t last);

    // The memory's grants, apart from the entries: a change of protection drops entries
    // (drop, dropUnless) but not what the memory granted, which holds until it revokes it, so
    // that a refill of the page with the same attributes takes the pointer again without asking.
    // One per slot, set and direction: the page's last grant.
    uint8_t* granted(unsigned set, bool write, uint32_t pageBase, uint32_t attributes) const {
        const HostGrant& g = grants_[set][write][slot(pageBase >> kPageBits)];
        return g.page == pageBase && g.attributes == attributes ? g.base : nullptr;
    }
    void keepGrant(unsigned set, bool write, uint32_t pageBase, uint32_t attributes,
                   uint8_t* base) {
        const unsigned k = slot(pageBase >> kPageBits);
        grantsUsed_[k / 64] |= uint64_t(1) << (k % 64);
        grants_[set][write][k] = {pageBase, attributes, base};
    }
    // Drops every entry of the live layer (the grants stay).
    void drop();
    // Drops the entries of the live layer's pages in [first, last] for which keep(entry, set,
    // write) is false (the grants stay).
    template <class Keep>
    void dropUnless(uint64_t first, uint64_t last, Keep keep);
    // The same for a change of protection that may come back (an RTOS's switch between tasks):
    // of a few pages, an entry with a host pointer that goes is parked in its slot (one per
    // slot, set and direction), and one parked there for which keep() holds now comes back
    // to a free place of its slot. A parked entry is an entry held (revoked as any, told of
    // code on its page), only not looked at by the accesses.
    // sets(page) names the sets to look at on each page (bit n: set n).
    template <class Sets, class Keep>
    void recheck(uint64_t first, uint64_t last, Sets sets, Keep keep);

  private:
    struct HostGrant {
        uint32_t page = 1;  // the page's first address; never so: none
        uint32_t attributes = 0;
        uint8_t* base = nullptr;
    };
    // The entries of one set: those the inline accesses look at, and per slot the one its last
    // refill put aside (looked at before a refill asks again) and the one parked.
    struct Set {
        HostPageEntry read[kSize], write[kSize];
        HostPageEntry readAside[kSize], writeAside[kSize];
        HostPageEntry readParked[kSize], writeParked[kSize];
    };
    // On a cache line's start: no entry straddles two lines (an entry is half of one).
    // `used`: the slots whose entries (of either set, in any table) may be other than empty,
    // so that emptying the layer (made live after it held nothing) clears only those.
    struct alignas(64) Layer {
        Set sets[2];
        uint64_t used[kSize / 64] = {};
    };
    unsigned use(uint32_t address) {
        const unsigned k = slot(address >> kPageBits);
        live_->used[k / 64] |= uint64_t(1) << (k % 64);
        return k;
    }
    static void clear(Layer& layer);
    static HostPageEntry* held(const HostPageEntry* table, const HostPageEntry* aside,
                               uint32_t address, uint32_t size) {
        const unsigned k = slot(address >> kPageBits);
        for (const HostPageEntry* e : {&table[k], &aside[k]})
            if (e->serves(address, size)) return const_cast<HostPageEntry*>(e);
        return nullptr;
    }
    // Calls f on each entry of `layer`.
    template <class F>
    void forEach(Layer& layer, F f);

    Layer first_;  // layer 0; the others made when first used
    std::unique_ptr<Layer> more_[kLayers - 1];
    Layer* layers_[kLayers] = {&first_};
    bool held_[kLayers] = {};  // of the layers not live
    Layer* live_ = &first_;
    unsigned liveIndex_ = 0;
    HostGrant grants_[2][2][kSize];         // [set][write][slot]: the memory's, whatever the layer
    uint64_t grantsUsed_[kSize / 64] = {};  // the slots keepGrant filled since they were cleared
    HostPageEntry* reads_ = first_.sets[kPrivileged].read;  // the current set's
    HostPageEntry* writes_ = first_.sets[kPrivileged].write;
    unsigned current_ = kPrivileged;
};

template <class Keep>
void HostPages::dropUnless(uint64_t first, uint64_t last, Keep keep) {
    if (last < first) return;
    Set* const sets = live_->sets;
    auto look = [&](Set& set, HostPageEntry& e, bool write, uint64_t lo, uint64_t hi) {
        const uint64_t at = e.first & ~kPageMask;
        if (e.span != 0 && at + kPageMask >= lo && at <= hi &&
            !keep(static_cast<const HostPageEntry&>(e), unsigned(&set - sets), write))
            e = HostPageEntry{};
    };
    if (last - first < uint64_t(16) << kPageBits) {
        // A few pages: their slots alone.
        for (uint64_t p = first >> kPageBits; p <= last >> kPageBits && p <= 0xFFFFF; ++p) {
            const unsigned k = slot(uint32_t(p));
            const uint64_t at = p << kPageBits;
            for (Set& set : live_->sets) {
                look(set, set.read[k], false, at, at);
                look(set, set.readAside[k], false, at, at);
                look(set, set.write[k], true, at, at);
                look(set, set.writeAside[k], true, at, at);
            }
        }
        return;
    }
    for (Set& set : live_->sets)
        for (unsigned k = 0; k < kSize; ++k) {
            look(set, set.read[k], false, first, last);
            look(set, set.readAside[k], false, first, last);
            look(set, set.write[k], true, first, last);
            look(set, set.writeAside[k], true, first, last);
        }
}

template <class Sets, class Keep>
void HostPages::recheck(uint64_t first, uint64_t last, Sets sets, Keep keep) {
    if (last < first) return;
    if (last - first >= uint64_t(16) << kPageBits) return dropUnless(first, last, keep);
    for (uint64_t p = first >> kPageBits; p <= last >> kPageBits && p <= 0xFFFFF; ++p) {
        const uint32_t page = uint32_t(p);
        const unsigned k = slot(page);
        const unsigned look = sets(page);
        for (Set& set : live_->sets) {
            const unsigned s = unsigned(&set - live_->sets);
            if (!(look >> s & 1)) continue;
            for (const bool write : {false, true}) {
                HostPageEntry& e = (write ? set.write : set.read)[k];
                HostPageEntry& aside = (write ? set.writeAside : set.readAside)[k];
                HostPageEntry& parked = (write ? set.writeParked : set.readParked)[k];
                HostPageEntry* const back =
                    parked.answers(page) &&
                            keep(static_cast<const HostPageEntry&>(parked), s, write)
                        ? &parked
                        : nullptr;
                for (HostPageEntry* held : {&e, &aside})
                    if (held->answers(page) &&
                        !keep(static_cast<const HostPageEntry&>(*held), s, write)) {
                        if (held->base && !back) parked = *held;
                        *held = HostPageEntry{};
                    }
                if (back) {
                    HostPageEntry& place = e.span == 0 ? e : aside;
                    if (place.span == 0) {
                        place = parked;
                        parked = HostPageEntry{};
                    }
                }
            }
        }
    }
}

}  // namespace coremodel

/*
 * Switches between layers of cached host pointers and takes entries back when protection or memory
 * changes. Emptying is lazy for the layers not live: they are only marked as not held, and cleared
 * when next made live. Walks over the layers therefore test holds() first, which also skips layers
 * not yet allocated. Grants lie outside the layers, so dropping entries leaves them and only a
 * revocation clears them.
 */
#include "coremodel/HostPages.h"

#include <utility>

namespace coremodel {

// The inline accesses find an entry by offset(), the refills by slot(): one slot.
static_assert(HostPages::offset(0x10000000u) == HostPages::slot(0x10000u) << HostPages::kEntryBits);
// The offset inside the page (0xABC) must not reach the result: page 0x30080 folds to 0x80 ^ 0x00
// ^ 0x30, slot 0xB0.
static_assert(HostPages::offset(0x30080ABCu) == HostPages::slot(0x30080u) << HostPages::kEntryBits);
static_assert(HostPages::offset(0xFFFFFFFFu) == HostPages::slot(0xFFFFFu) << HostPages::kEntryBits);
static_assert(HostPages::offset(0x2468ACE1u) == HostPages::slot(0x2468Au) << HostPages::kEntryBits);

template <class F>
void HostPages::forEach(Layer& layer, F f) {
    for (Set& set : layer.sets)
        for (HostPageEntry* table :
             {set.read, set.write, set.readAside, set.writeAside, set.readParked, set.writeParked})
            for (unsigned k = 0; k < kSize; ++k) f(table[k]);
}

// One mark in `used` covers a slot in both sets and all six tables, so filling an entry in an
// unmarked slot would let it survive this.
void HostPages::clear(Layer& layer) {
    for (unsigned w = 0; w < kSize / 64; ++w)
        for (uint64_t bits = layer.used[w]; bits != 0; bits &= bits - 1) {
            // Bit 3 of word 1 is slot 67.
            const unsigned k = 64 * w + unsigned(__builtin_ctzll(bits));
            for (Set& set : layer.sets)
                for (HostPageEntry* table : {set.read, set.write, set.readAside, set.writeAside,
                                             set.readParked, set.writeParked})
                    table[k] = HostPageEntry{};
        }
    for (uint64_t& w : layer.used) w = 0;
}

void HostPages::switchLayer(unsigned layer) {
    if (layer == liveIndex_) return;
    if (!layers_[layer]) {
        more_[layer - 1] = std::make_unique<Layer>();
        layers_[layer] = more_[layer - 1].get();
    } else if (!held_[layer]) {
        clear(*layers_[layer]);
    }
    held_[liveIndex_] = true;
    held_[layer] = false;
    liveIndex_ = layer;
    live_ = layers_[layer];
    // reads_ and writes_ still point into the layer just left; this moves them to the same set of
    // the new one.
    select(current_);
}

// Tests only the entry put aside, and by hostSpan, so under an observer it returns null and
// changes nothing. Swapping keeps both windows, and needs no new mark since both lie in one slot.
const HostPageEntry* HostPages::swapAside(bool write, uint32_t address, uint32_t size) {
    const unsigned k = slot(address >> kPageBits);
    Set& set = live_->sets[current_];
    HostPageEntry& e = (write ? set.write : set.read)[k];
    HostPageEntry& aside = (write ? set.writeAside : set.readAside)[k];
    if (!aside.serves(address, size)) return nullptr;
    std::swap(e, aside);
    return &e;
}

// Goes by page, not by window or hostSpan: base is the page's first byte, so an entry for any part
// of the page will do.
uint8_t* HostPages::readPointer(uint32_t page) const {
    const unsigned k = slot(page);
    for (const Set& set : live_->sets)
        for (const HostPageEntry* e : {&set.read[k], &set.readAside[k]})
            if (e->answers(page) && e->base) return e->base;
    for (const auto& set : grants_) {
        const HostGrant& g = set[false][k];
        if (g.page == page << kPageBits && g.base) return g.base;
    }
    return nullptr;
}

// Kept layers are updated too, since they may come back without a refill.
void HostPages::serveInline(bool on) {
    for (unsigned l = 0; l < kLayers; ++l)
        if (holds(l))
            forEach(*layers_[l], [&](HostPageEntry& e) { e.hostSpan = e.base && on ? e.span : 0; });
}

void HostPages::drop() { clear(*live_); }

// (The layers kept are emptied when next made live: a revocation of everything comes with
// each change of security state, and costs one layer's clearing as it did.)
void HostPages::revoke() {
    drop();
    for (bool& kept : held_) kept = false;
    for (unsigned w = 0; w < kSize / 64; ++w)
        for (uint64_t bits = grantsUsed_[w]; bits != 0; bits &= bits - 1) {
            const unsigned k = 64 * w + unsigned(__builtin_ctzll(bits));
            for (auto& set : grants_)
                for (auto& grants : set) grants[k] = HostGrant{};
        }
    for (uint64_t& w : grantsUsed_) w = 0;
}

void HostPages::revoke(uint64_t first, uint64_t last) {
    if (last < first) return;
    // From a distance of 256 pages (1 MiB) up, everything is forgotten rather than searched for.
    if (last - first >= uint64_t(kSize) << kPageBits) return revoke();
    // An unaligned range can touch 17 pages here. The bound on p stops at the last 32-bit page
    // even if `last` lies beyond it.
    if (last - first < uint64_t(16) << kPageBits) {
        // A few pages: their slots alone.
        for (uint64_t p = first >> kPageBits; p <= last >> kPageBits && p <= 0xFFFFF; ++p) {
            const uint32_t page = uint32_t(p);
            const unsigned k = slot(page);
            for (unsigned l = 0; l < kLayers; ++l) {
                if (!holds(l)) continue;
                for (Set& set : layers_[l]->sets)
                    for (HostPageEntry* table : {set.read, set.write, set.readAside, set.writeAside,
                                                 set.readParked, set.writeParked})
                        if (table[k].answers(page)) table[k] = HostPageEntry{};
            }
            for (auto& set : grants_)
                for (auto& grants : set)
                    if (grants[k].page == page << kPageBits) grants[k] = HostGrant{};
        }
        return;
    }
    for (unsigned l = 0; l < kLayers; ++l) {
        if (!holds(l)) continue;
        forEach(*layers_[l], [&](HostPageEntry& e) {
            // Compares whole pages, since base reaches the full page: a range starting at
            // 0x20000800 also drops an entry whose window ends below that in the same page.
            const uint64_t at = e.first & ~kPageMask;
            if (e.span != 0 && at + kPageMask >= first && at <= last) e = HostPageEntry{};
        });
    }
    for (auto& set : grants_)
        for (auto& grants : set)
            for (HostGrant& g : grants)
                if (g.page >= (first & ~uint64_t(kPageMask)) && g.page <= last) g = HostGrant{};
}

}  // namespace coremodel

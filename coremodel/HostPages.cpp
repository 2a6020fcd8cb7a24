#include "coremodel/HostPages.h"

#include <utility>

namespace coremodel {

// The inline accesses find an entry by offset(), the refills by slot(): one slot.
static_assert(HostPages::offset(0x10000000u) == HostPages::slot(0x10000u) << HostPages::kEntryBits);
static_assert(HostPages::offset(0x30080ABCu) == HostPages::slot(0x30080u) << HostPages::kEntryBits);
static_assert(HostPages::offset(0xFFFFFFFFu) == HostPages::slot(0xFFFFFu) << HostPages::kEntryBits);
static_assert(HostPages::offset(0x2468ACE1u) == HostPages::slot(0x2468Au) << HostPages::kEntryBits);

template <class F>
void HostPages::forEach(F f) {
    for (Set& set : sets_)
        for (HostPageEntry* table :
             {set.read, set.write, set.readAside, set.writeAside, set.readParked, set.writeParked})
            for (unsigned k = 0; k < kSize; ++k) f(table[k]);
}

const HostPageEntry* HostPages::swapAside(bool write, uint32_t address, uint32_t size) {
    const unsigned k = slot(address >> kPageBits);
    Set& set = sets_[current_];
    HostPageEntry& e = (write ? set.write : set.read)[k];
    HostPageEntry& aside = (write ? set.writeAside : set.readAside)[k];
    if (!aside.serves(address, size)) return nullptr;
    std::swap(e, aside);
    return &e;
}

uint8_t* HostPages::readPointer(uint32_t page) const {
    const unsigned k = slot(page);
    for (const Set& set : sets_)
        for (const HostPageEntry* e : {&set.read[k], &set.readAside[k]})
            if (e->answers(page) && e->base) return e->base;
    return nullptr;
}

void HostPages::serveInline(bool on) {
    forEach([&](HostPageEntry& e) { e.hostSpan = e.base && on ? e.span : 0; });
}

void HostPages::drop() {
    forEach([](HostPageEntry& e) { e = HostPageEntry{}; });
}

void HostPages::revoke() {
    drop();
    for (Set& set : sets_)
        for (auto& grants : set.grants)
            for (HostGrant& g : grants) g = HostGrant{};
}

void HostPages::revoke(uint64_t first, uint64_t last) {
    if (last < first) return;
    if (last - first >= uint64_t(kSize) << kPageBits) return revoke();
    if (last - first < uint64_t(16) << kPageBits) {
        // A few pages: their slots alone.
        for (uint64_t p = first >> kPageBits; p <= last >> kPageBits && p <= 0xFFFFF; ++p) {
            const uint32_t page = uint32_t(p);
            for (Set& set : sets_) {
                for (HostPageEntry* table : {set.read, set.write, set.readAside, set.writeAside,
                                             set.readParked, set.writeParked})
                    if (table[slot(page)].answers(page)) table[slot(page)] = HostPageEntry{};
                for (auto& grants : set.grants)
                    if (grants[slot(page)].page == page << kPageBits)
                        grants[slot(page)] = HostGrant{};
            }
        }
        return;
    }
    forEach([&](HostPageEntry& e) {
        const uint64_t at = e.first & ~kPageMask;
        if (e.span != 0 && at + kPageMask >= first && at <= last) e = HostPageEntry{};
    });
    for (Set& set : sets_)
        for (auto& grants : set.grants)
            for (HostGrant& g : grants)
                if (g.page >= (first & ~uint64_t(kPageMask)) && g.page <= last) g = HostGrant{};
}

}  // namespace coremodel

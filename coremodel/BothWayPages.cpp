#include "coremodel/BothWayPages.h"

namespace coremodel {

uint32_t BothWayPages::slotOf(uint32_t page) const {
    uint32_t i = home(page);
    while (slots_[i].page != kNone && slots_[i].page != page) i = (i + 1) & mask_;
    return i;
}

uint8_t* BothWayPages::find(uint32_t page, uint32_t attributes) const {
    if (used_ == 0) return nullptr;
    const Entry& e = slots_[slotOf(page)];
    return e.page == page && e.attributes == attributes ? e.base : nullptr;
}

void BothWayPages::keep(uint32_t page, uint32_t attributes, uint8_t* base) {
    // At most three quarters full, so that every probe ends at an empty slot.
    if (4 * (uint64_t(used_) + 1) > 3 * uint64_t(slots_.size())) grow();
    Entry& e = slots_[slotOf(page)];
    if (e.page == kNone) ++used_;
    e = {page, attributes, base};
}

void BothWayPages::grow() {
    std::vector<Entry> old(slots_.size() ? 2 * slots_.size() : 256);
    old.swap(slots_);
    mask_ = uint32_t(slots_.size() - 1);
    for (const Entry& e : old)
        if (e.page != kNone) slots_[slotOf(e.page)] = e;
}

// Backward-shift deletion: the entries after the hole that could live in it move up, so no
// probe ever stops short of its entry.
void BothWayPages::erase(uint32_t slot) {
    --used_;
    uint32_t hole = slot;
    for (uint32_t i = (slot + 1) & mask_; slots_[i].page != kNone; i = (i + 1) & mask_) {
        const uint32_t want = home(slots_[i].page);
        // The entry may fill the hole when its home is not in (hole, i].
        if (((i - want) & mask_) >= ((i - hole) & mask_)) {
            slots_[hole] = slots_[i];
            hole = i;
        }
    }
    slots_[hole] = Entry{};
}

void BothWayPages::forget(uint64_t first, uint64_t last) {
    if (used_ == 0 || last < first) return;
    const uint64_t pages = (last >> 12) - (first >> 12) + 1;
    if (pages <= slots_.size() / 4) {
        for (uint64_t p = first >> 12; p <= last >> 12 && p <= 0xFFFFF; ++p) {
            const uint32_t i = slotOf(uint32_t(p << 12));
            if (slots_[i].page != kNone) erase(i);
        }
        return;
    }
    // Many pages: one pass over the slots, again from a slot that may have taken an entry.
    for (uint32_t i = 0; i < slots_.size();) {
        const Entry& e = slots_[i];
        if (e.page != kNone && uint64_t(e.page) + 0xFFF >= first && e.page <= last) {
            erase(i);
            continue;
        }
        ++i;
    }
}

void BothWayPages::forgetAll() {
    for (Entry& e : slots_) e = Entry{};
    used_ = 0;
}

}  // namespace coremodel

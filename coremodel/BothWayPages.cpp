#include "coremodel/BothWayPages.h"

namespace coremodel {

uint32_t BothWayPages::slotOf(uint32_t page) const {
    uint32_t i = home(page);
    while (slots_[i] != kEmpty && pageOf(slots_[i]) != page) i = (i + 1) & mask_;
    return i;
}

uint8_t* BothWayPages::find(uint32_t page, uint32_t attributes) const {
    if (used_ == 0) return nullptr;
    const uint64_t word = slots_[slotOf(page)];
    if (word == kEmpty || pageOf(word) != page || kinds_[word & 0xFF] != attributes) return nullptr;
    return baseOf(word);
}

bool BothWayPages::keep(uint32_t page, uint32_t attributes, uint8_t* base) {
    const uint64_t at = reinterpret_cast<uintptr_t>(base);
    if (!base || (at & 0xFFF) || (at >> (12 + kBaseBits))) return false;
    uint32_t kind = 0;
    while (kind < kinds_.size() && kinds_[kind] != attributes) ++kind;
    if (kind == kinds_.size()) {
        if (kind == kMaxKinds) return false;
        kinds_.push_back(attributes);
    }
    // At most three quarters full, so that every probe ends at an empty slot.
    if (4 * (uint64_t(used_) + 1) > 3 * uint64_t(slots_.size())) grow();
    uint64_t& slot = slots_[slotOf(page)];
    if (slot == kEmpty) ++used_;
    slot = uint64_t(page >> 12) << 44 | (at >> 12) << 8 | kind;
    return true;
}

void BothWayPages::grow() {
    std::vector<uint64_t> old(slots_.size() ? 2 * slots_.size() : 256, kEmpty);
    old.swap(slots_);
    mask_ = uint32_t(slots_.size() - 1);
    for (const uint64_t word : old)
        if (word != kEmpty) slots_[slotOf(pageOf(word))] = word;
}

// Backward-shift deletion: the entries after the hole that could live in it move up, so no
// probe ever stops short of its entry.
void BothWayPages::erase(uint32_t slot) {
    --used_;
    uint32_t hole = slot;
    for (uint32_t i = (slot + 1) & mask_; slots_[i] != kEmpty; i = (i + 1) & mask_) {
        const uint32_t want = home(pageOf(slots_[i]));
        // The entry may fill the hole when its home is not in (hole, i].
        if (((i - want) & mask_) >= ((i - hole) & mask_)) {
            slots_[hole] = slots_[i];
            hole = i;
        }
    }
    slots_[hole] = kEmpty;
}

void BothWayPages::forget(uint64_t first, uint64_t last) {
    if (used_ == 0 || last < first) return;
    const uint64_t pages = (last >> 12) - (first >> 12) + 1;
    if (pages <= slots_.size() / 4) {
        for (uint64_t p = first >> 12; p <= last >> 12 && p <= 0xFFFFF; ++p) {
            const uint32_t i = slotOf(uint32_t(p << 12));
            if (slots_[i] != kEmpty) erase(i);
        }
        return;
    }
    // Many pages: one pass over the slots, again from a slot that may have taken an entry.
    for (uint32_t i = 0; i < slots_.size();) {
        const uint64_t word = slots_[i];
        if (word != kEmpty && uint64_t(pageOf(word)) + 0xFFF >= first && pageOf(word) <= last) {
            erase(i);
            continue;
        }
        ++i;
    }
}

void BothWayPages::forgetAll() {
    for (uint64_t& word : slots_) word = kEmpty;
    kinds_.clear();
    used_ = 0;
}

}  // namespace coremodel

// The interrupt controller's lines and registers.
#include "coremodel/ThumbNvic.h"

namespace coremodel {

// The level is recorded even for a line past the configured interrupts, but true is returned only
// when a configured line goes from low to high. Setting an asserted line again returns false.
bool Nvic::setLine(unsigned n, bool asserted) {
    if (n >= kLines) return false;
    const uint32_t mask = 1u << (n % 32);
    const bool was = level_[n / 32] & mask;
    if (asserted)
        level_[n / 32] |= mask;
    else
        level_[n / 32] &= ~mask;
    return asserted && !was && n < config_.numIrq;
}

void Nvic::pendHeldLines() {
    for (unsigned n = 0; n < kLines && n < config_.numIrq; ++n)
        if (bit(level_, n)) pending_[n / 32] |= 1u << (n % 32);
}

uint32_t Nvic::ictr() const {
    const unsigned words = usedWords();
    return words ? words - 1 : 0;
}

void Nvic::enable(unsigned w, uint32_t value, bool ns) {
    if (w < usedWords()) enabled_[w] |= value & writable(w, ns);
}

void Nvic::disable(unsigned w, uint32_t value, bool ns) {
    if (w < usedWords()) enabled_[w] &= ~(value & writable(w, ns));
}

void Nvic::clearPending(unsigned w, uint32_t value, bool ns) {
    if (w >= usedWords()) return;
    const uint32_t held = w < kLines / 32 ? level_[w] & ~active_[w] : 0u;
    pending_[w] &= ~(value & writable(w, ns) & ~held);
}

void Nvic::setTargets(unsigned w, uint32_t value, bool ns) {
    if (w < usedWords()) targetNs_[w] = value & writable(w, ns);
}

uint32_t Nvic::priorityWord(unsigned first, bool ns) const {
    uint32_t v = 0;
    for (unsigned k = 0; k < 4; ++k) {
        const unsigned n = first + k;
        if (n < config_.numIrq && (visible(n / 32, ns) >> (n % 32) & 1))
            v |= uint32_t(priority_[n]) << (8 * k);
    }
    return v;
}

void Nvic::setPriorityWord(unsigned first, uint32_t value, uint32_t byteMask, bool ns) {
    for (unsigned k = 0; k < 4; ++k) {
        const unsigned n = first + k;
        // The top three bits of a byte are kept, so 0xFF is stored as 0xE0. Bytes of interrupts
        // the view can't change keep their value.
        if ((byteMask >> k & 1) && reaches(n, ns)) priority_[n] = uint8_t(value >> (8 * k)) & 0xE0;
    }
}

bool Nvic::anyPending(bool ns) const {
    for (unsigned w = 0; w < kWords; ++w)
        if (pending_[w] & visible(w, ns)) return true;
    return false;
}

}  // namespace coremodel

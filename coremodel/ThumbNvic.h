// The interrupt controller's state: per interrupt its enable, pending, active and target
// state bits and its priority, and the input lines (128 levels and NMI). The order in which
// pending exceptions are taken, and their counts, are the exception model's; this holds the
// bits and what the controller's registers show of them in each security state's view.
#pragma once

#include <cstdint>

#include "coremodel/CoreSystemConfig.h"

namespace coremodel {

class Nvic {
  public:
    static constexpr unsigned kMaxIrq = 496;
    static constexpr unsigned kWords = (kMaxIrq + 31) / 32;
    static constexpr unsigned kLines = 128;  // the input lines
    using Words = uint32_t[kWords];          // a bit per interrupt: word w holds 32w to 32w+31
    using Priorities = uint8_t[kMaxIrq];

    // The number of interrupts is the configuration's, read when used.
    explicit Nvic(const CoreSystemConfig& config) : config_(config) {}
    Nvic(const Nvic&) = delete;
    Nvic& operator=(const Nvic&) = delete;

    unsigned count() const { return config_.numIrq; }
    // The words of the bit arrays that the configured interrupts use.
    unsigned usedWords() const { return (config_.numIrq + 31) / 32; }

    // Interrupt n (0-based, not the exception number).
    bool pending(unsigned n) const { return bit(pending_, n); }
    bool active(unsigned n) const { return bit(active_, n); }
    bool enabled(unsigned n) const { return bit(enabled_, n); }
    bool targetsNs(unsigned n) const { return bit(targetNs_, n); }
    int priority(unsigned n) const { return priority_[n]; }
    // Line n is asserted (n < kLines).
    bool held(unsigned n) const { return n < kLines && bit(level_, n); }
    // The bit arrays, whose words the exception model sets and counts.
    Words& pendingBits() { return pending_; }
    Words& activeBits() { return active_; }
    Words& enabledBits() { return enabled_; }
    Words& targetNsBits() { return targetNs_; }
    Priorities& priorities() { return priority_; }
    const Words& pendingBits() const { return pending_; }
    const Words& activeBits() const { return active_; }
    const Words& enabledBits() const { return enabled_; }
    const Words& targetNsBits() const { return targetNs_; }

    // The input lines. True: line n rose, and it is one of the configured interrupts.
    bool setLine(unsigned n, bool asserted);
    // True: NMI rose.
    bool setNmiLine(bool asserted) {
        const bool rose = asserted && !nmiLevel_;
        nmiLevel_ = asserted;
        return rose;
    }
    // After a reset cleared the bits: the lines held asserted pend again.
    void pendHeldLines();

    // The registers, in the view of `ns`: the Non-secure view shows and changes only the
    // interrupts that target Non-secure state. `w` is a word of the arrays (past the
    // configured ones: zero, writes ignored); `first` the interrupt of a priority word's
    // lowest byte.
    uint32_t ictr() const;
    uint32_t word(const Words& bits, unsigned w, bool ns) const {
        return w < usedWords() ? bits[w] & writable(w, ns) : 0u;
    }
    uint32_t writable(unsigned w, bool ns) const { return lines(w) & visible(w, ns); }
    void enable(unsigned w, uint32_t value, bool ns);
    void disable(unsigned w, uint32_t value, bool ns);
    // Clears pending bits, but not those of lines still asserted (and not active).
    void clearPending(unsigned w, uint32_t value, bool ns);
    void setTargets(unsigned w, uint32_t value, bool ns);
    uint32_t priorityWord(unsigned first, bool ns) const;
    void setPriorityWord(unsigned first, uint32_t value, uint32_t byteMask, bool ns);
    // Whether an interrupt the view shows is pending (ICSR.ISRPENDING).
    bool anyPending(bool ns) const;
    // Whether interrupt n may be changed in the view of `ns`.
    bool reaches(unsigned n, bool ns) const {
        return n < config_.numIrq && (writable(n / 32, ns) >> (n % 32) & 1);
    }

  private:
    static bool bit(const uint32_t* bits, unsigned n) { return bits[n / 32] >> (n % 32) & 1; }
    // The configured interrupts of word w.
    uint32_t lines(unsigned w) const {
        const unsigned top = config_.numIrq - w * 32;
        return top >= 32 ? ~0u : (1u << top) - 1;
    }
    uint32_t visible(unsigned w, bool ns) const { return ns ? targetNs_[w] : ~0u; }

    const CoreSystemConfig& config_;
    Words pending_ = {}, active_ = {}, enabled_ = {};
    Words targetNs_ = {};  // NVIC_ITNS
    Priorities priority_ = {};
    uint32_t level_[kLines / 32] = {};
    bool nmiLevel_ = false;
};

}  // namespace coremodel

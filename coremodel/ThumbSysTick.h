// The SysTick timers of a core, one per security state: their counters, their registers and
// the cycle of the next wrap, which bounds the core's run slices. Time is the core's cycle
// count, handed in by each call that looks at it; the counters are worked out from it when
// read, so nothing here runs per instruction.
#pragma once

#include <cstdint>

#include "coremodel/CoreSystemConfig.h"

namespace coremodel {

class SysTick {
  public:
    static constexpr uint64_t kNever = ~uint64_t(0);
    // A counter held `value0` at tick `tick0` of its clock; `deadline` is the cycle of its
    // next wrap to 0 (kNever: none).
    struct Counter {
        uint32_t csr = 0, rvr = 0, value0 = 0;
        uint64_t tick0 = 0;
        uint64_t deadline = kNever;
    };

    // The clocks are the configuration's (processor and reference), read when used.
    explicit SysTick(const CoreSystemConfig& clocks) : clocks_(clocks) {}
    SysTick(const SysTick&) = delete;
    SysTick& operator=(const SysTick&) = delete;

    // The cycle of the next wrap of either counter; kNever: none.
    uint64_t deadline() const { return deadline_; }
    bool due(uint64_t now) const { return deadline_ <= now; }
    // The wraps due by cycle `now` set COUNTFLAG; bit s of the answer: state s's counter
    // wrapped with TICKINT set (its exception pends).
    unsigned expire(uint64_t now);

    // The registers in the view of state `s` (0 Secure, 1 Non-secure) at cycle `now`.
    uint32_t readCsr(unsigned s);  // reading clears COUNTFLAG
    void writeCsr(unsigned s, uint32_t value, uint64_t now);
    uint32_t rvr(unsigned s) const { return counter_[s].rvr; }
    void writeRvr(unsigned s, uint32_t value, uint64_t now);
    uint32_t current(unsigned s, uint64_t now) const { return value(counter_[s], now); }
    void clearCurrent(unsigned s, uint64_t now);  // any write of CVR
    uint32_t calib() const;
    // CSR after reset: without a reference clock CLKSOURCE reads 1.
    uint32_t resetCsr() const { return clocks_.stclkHz ? 0u : 4u; }

    // The state behind the registers, for reset and the checkpoint.
    Counter& counter(unsigned s) { return counter_[s]; }
    uint64_t& nextDeadline() { return deadline_; }

  private:
    uint64_t ticks(const Counter& st, uint64_t cycles) const;
    uint32_t value(const Counter& st, uint64_t now) const;
    void rebase(Counter& st, uint32_t value, uint64_t now);
    void schedule(Counter& st, uint64_t now);
    uint64_t nextWrap(const Counter& st, uint64_t now) const;

    const CoreSystemConfig& clocks_;
    Counter counter_[2];
    uint64_t deadline_ = kNever;  // the earlier of the two counters'
};

}  // namespace coremodel

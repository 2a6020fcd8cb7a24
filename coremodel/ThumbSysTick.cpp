// The SysTick timers: counters worked out from the cycle count, and the deadline of the next
// wrap.
#include "coremodel/ThumbSysTick.h"

#include <algorithm>

namespace coremodel {

namespace {
constexpr uint32_t kEnable = 1u << 0, kTickInt = 1u << 1, kClkSource = 1u << 2,
                   kCountFlag = 1u << 16;
}  // namespace

// Ticks of the selected clock since cycle 0.
uint64_t SysTick::ticks(const Counter& st, uint64_t cycles) const {
    if (st.csr & kClkSource) return cycles;
    if (!clocks_.stclkHz) return 0;
    return uint64_t((unsigned __int128)cycles * clocks_.stclkHz / clocks_.coreClockHz);
}

// The counter counts down from value0 at tick tick0; at 0 it sets COUNTFLAG and takes RVR on
// the next tick (a counter at 0 with RVR 0 stays there).
uint32_t SysTick::value(const Counter& st, uint64_t now) const {
    if (!(st.csr & kEnable)) return st.value0;
    uint64_t e = ticks(st, now) - st.tick0;
    uint64_t v0 = st.value0;
    if (e <= v0 && v0) return uint32_t(v0 - e);
    if (st.rvr == 0) return 0;
    uint64_t first = v0 ? v0 : 0;  // the tick the counter is at 0 first
    uint64_t k = (e - first) % (uint64_t(st.rvr) + 1);
    return k == 0 ? 0 : uint32_t(st.rvr + 1 - k);
}

void SysTick::rebase(Counter& st, uint32_t value, uint64_t now) {
    st.value0 = value;
    st.tick0 = ticks(st, now);
    schedule(st, now);
}

// The cycle of the counter's next wrap to 0 after `now`; kNever: none.
uint64_t SysTick::nextWrap(const Counter& st, uint64_t now) const {
    if (!(st.csr & kEnable)) return kNever;
    if (!(st.csr & kClkSource) && !clocks_.stclkHz) return kNever;
    uint64_t target;  // the tick of the next wrap to 0
    const uint64_t elapsed = ticks(st, now) - st.tick0;
    if (st.value0 && elapsed < st.value0) {
        target = st.value0;
    } else {
        if (st.rvr == 0) return kNever;
        const uint64_t period = uint64_t(st.rvr) + 1;
        const uint64_t first = st.value0;
        target = first + ((elapsed - first) / period + 1) * period;
    }
    target += st.tick0;
    uint64_t deadline = target;
    if (!(st.csr & kClkSource)) {
        // The first cycle at which that many reference ticks have passed.
        const unsigned __int128 c = (unsigned __int128)target * clocks_.coreClockHz;
        deadline = uint64_t((c + clocks_.stclkHz - 1) / clocks_.stclkHz);
    }
    return deadline <= now ? now + 1 : deadline;
}

void SysTick::schedule(Counter& st, uint64_t now) {
    st.deadline = nextWrap(st, now);
    deadline_ = std::min(counter_[0].deadline, counter_[1].deadline);
}

unsigned SysTick::expire(uint64_t now) {
    unsigned pend = 0;
    for (unsigned s = 0; s < 2; ++s) {
        Counter& st = counter_[s];
        if (st.deadline > now) continue;
        const uint32_t csr = st.csr | kCountFlag;
        st.csr = csr;
        if (csr & kTickInt) pend |= 1u << s;
        // On the processor clock a wrap is followed by the next one period later, as
        // schedule would work it out from the counter, when no more than that has passed.
        const uint64_t next = st.deadline + st.rvr + 1;
        if ((csr & (kEnable | kClkSource)) == (kEnable | kClkSource) && st.rvr != 0 && next > now)
            st.deadline = next;
        else
            schedule(st, now);
    }
    deadline_ = std::min(counter_[0].deadline, counter_[1].deadline);
    return pend;
}

uint32_t SysTick::readCsr(unsigned s) {
    Counter& st = counter_[s];
    const uint32_t v = st.csr;
    st.csr &= ~kCountFlag;
    return v;
}

void SysTick::writeCsr(unsigned s, uint32_t value, uint64_t now) {
    Counter& st = counter_[s];
    const uint32_t current = this->value(st, now);
    st.csr = (st.csr & kCountFlag) | (value & 7) | resetCsr();
    rebase(st, current, now);
}

void SysTick::writeRvr(unsigned s, uint32_t value, uint64_t now) {
    Counter& st = counter_[s];
    rebase(st, this->value(st, now), now);
    st.rvr = value;  // the register's writable bits (its row's)
    schedule(st, now);
}

void SysTick::clearCurrent(unsigned s, uint64_t now) {
    Counter& st = counter_[s];  // any write clears the counter and COUNTFLAG
    st.csr &= ~kCountFlag;
    rebase(st, 0, now);
}

uint32_t SysTick::calib() const {
    if (!clocks_.stclkHz) return 1u << 31;
    const uint64_t tenms = clocks_.stclkHz / 100;
    uint32_t v = uint32_t(tenms ? (tenms - 1) & 0xFFFFFF : 0);
    if (clocks_.stclkHz % 100) v |= 1u << 30;
    return v;
}

}  // namespace coremodel

/*
 * Gives the protection tests a bus on which a filter's input sits behind its own decoder window
 * and its output may end in a memory. An access first loads its attributes into the bench's
 * generator and then runs as one burst; map changes travel back into the log, where takeMapChanges
 * turns their addresses into window numbers. Windows must be attached before they are addressed,
 * since attach hands out the bases in sequence.
 */
#include "tests/platform_protection/ProtectionBench.h"

#include <gtest/gtest.h>

namespace protection_bench {

using pv::Tx_Result;

platform_basic::ClockBench& sharedClock() {
    static platform_basic::ClockBench* clock = new platform_basic::ClockBench(1000000);
    return *clock;
}

ProtectionBus::ProtectionBus() {
    bench.generator->setObserver(&log);
    // The bench's own mapper decides nothing by address, so the map changes of the windows
    // reach the master as they are (not widened to the whole map).
    bench.remapHook = [](pv::RemapRequest& request) {
        request.addressIndependent = 1;
        return 0u;
    };
}

ProtectionBus::~ProtectionBus() {
    bench.generator->setObserver(nullptr);
    // Members are destroyed in reverse order, memories_ and log before bench, so the master is
    // dropped here while both still exist.
    bench.master.reset();
}

uint64_t ProtectionBus::attach(tq::Port* in, uint64_t size, tq::Port* out) {
    // The second call, with windows_ at 1, answers 0x21000000; a size above kWindowStride would
    // run into the next window.
    const uint64_t base = kWindowBase + windows_ * kWindowStride;
    tq::Port* window = bench.decoder->mapRange(base, base + size - 1, base, base + size - 1);
    EXPECT_TRUE(window && in && window->connectTo(in));
    // A window without a memory still takes a null slot, so index k in memories_ stays window k.
    memories_.push_back(out ? std::make_unique<CountingMemory>(size) : nullptr);
    if (out) {
        EXPECT_TRUE(out->connectTo(memories_.back().get()));
    }
    ++windows_;
    return base;
}

void ProtectionBus::apply(const Access& a) {
    pv::TransactionGenerator* g = bench.generator;
    g->setNonSecure(a.nonSecure);
    g->setPrivileged(a.privileged);
    g->setUserFlags(a.userFlags);
    g->setMasterId(a.masterId);
}

bool ProtectionBus::read(uint64_t address, int32_t log2Width, uint32_t beats, void* data,
                         const Access& a) {
    apply(a);
    return bench.generator->readBurst(address, data, log2Width, beats, a.debug, nullptr);
}

bool ProtectionBus::write(uint64_t address, int32_t log2Width, uint32_t beats, const void* data,
                          const Access& a) {
    apply(a);
    return bench.generator->writeBurst(address, data, log2Width, beats, a.debug, nullptr);
}

bool ProtectionBus::read32(uint64_t address, uint32_t* value, const Access& a) {
    return read(address, 2, 1, value, a);
}

bool ProtectionBus::write32(uint64_t address, uint32_t value, const Access& a) {
    return write(address, 2, 1, &value, a);
}

uint32_t ProtectionBus::peek32(uint64_t address, const Access& a) {
    uint32_t value = 0xDEADBEEF;
    EXPECT_TRUE(read32(address, &value, a)) << std::hex << address;
    return value;
}

std::vector<size_t> ProtectionBus::takeMapChanges() {
    std::vector<size_t> windows;
    // counted_ lives on between calls, so changes already reported are not reported again.
    for (; counted_ < log.invalidated.size(); ++counted_) {
        const uint64_t first = log.invalidated[counted_].first;
        // A change at 0x21000400 gives window 1; one below the first window gives size_t(-1)
        // instead of wrapping in the subtraction.
        const size_t w =
            first < kWindowBase ? size_t(-1) : size_t((first - kWindowBase) / kWindowStride);
        // Several channels of one window may hear the same change.
        if (windows.empty() || windows.back() != w) windows.push_back(w);
    }
    return windows;
}

StateLineProbe::StateLineProbe() {
    port.setValue.bindMember<&StateLineProbe::setValue>(this);
    port.getValue.bindMember<&StateLineProbe::getValue>(this);
}

void StateLineProbe::setValue(tq::Signal::State state) {
    state_ = state;
    seen.push_back(static_cast<uint32_t>(state));
}

}  // namespace protection_bench

/*
 * Sends accesses through a filter under test and exposes their effects. Once attach() has wired
 * the filter, each access loads its attributes into the shared generator and issues a burst, the
 * 32-bit helpers going through the general ones. Map changes pile up in the observer log, which
 * takeWholeMapChanges() turns into counts per step.
 */
#include "tests/platform_filters/FilterBench.h"

#include <gtest/gtest.h>

#include <cstring>

namespace filter_bench {

using pv::Tx_Result;

FilterBus::FilterBus() : memory(std::make_unique<RecordingMemory>()) {
    bench.generator->setObserver(&log);
}

FilterBus::~FilterBus() {
    // The log is declared after the bench and so destroyed before it; the generator must let go of
    // it first.
    bench.generator->setObserver(nullptr);
    bench.master.reset();
}

void FilterBus::attach(tq::Port* in, tq::Port* out) {
    tq::Port* window =
        bench.decoder->mapRange(kBase, kBase + kWindow - 1, kBase, kBase + kWindow - 1);
    ASSERT_TRUE(window && in && window->connectTo(in));
    if (out) {
        ASSERT_TRUE(out->connectTo(memory.get()));
    }
}

// Sets all four attributes on every access, so none lingers in the generator from the previous
// one.
void FilterBus::apply(const Attributes& a) {
    pv::TransactionGenerator* g = bench.generator;
    g->setNonSecure(a.nonSecure);
    g->setPrivileged(a.privileged);
    g->setExclusive(a.exclusive);
    g->setUserFlags(a.userFlags);
}

bool FilterBus::read(uint64_t address, int32_t log2Width, uint32_t beats, void* data,
                     const Attributes& a, bool debug, uint8_t* responses) {
    apply(a);
    return bench.generator->readBurst(address, data, log2Width, beats, debug, responses);
}

bool FilterBus::write(uint64_t address, int32_t log2Width, uint32_t beats, const void* data,
                      const Attributes& a, uint8_t* responses) {
    apply(a);
    return bench.generator->writeBurst(address, data, log2Width, beats, false, responses);
}

bool FilterBus::read32(uint64_t address, const Attributes& a, bool debug) {
    uint32_t value = 0;
    return read(address, 2, 1, &value, a, debug);
}

bool FilterBus::write32(uint64_t address, uint32_t value, const Attributes& a) {
    return write(address, 2, 1, &value, a);
}

// Expects the log only to grow: with 3 entries and 2 already counted it returns 1, then 0.
// Clearing the log elsewhere would make the unsigned difference wrap.
size_t FilterBus::takeWholeMapChanges() {
    const size_t n = log.invalidated.size() - counted_;
    counted_ = log.invalidated.size();
    return n;
}

LineProbe::LineProbe() { port.setValue.bindMember<&LineProbe::setValue>(this); }

StateLineProbe::StateLineProbe() {
    port.setValue.bindMember<&StateLineProbe::setValue>(this);
    port.getValue.bindMember<&StateLineProbe::getValue>(this);
}

}  // namespace filter_bench

/*
 * Wires a component under test between the clock bench and the bus bench, and turns register
 * offsets into bus addresses by adding kBase. The 32-bit helpers record a bus error as a test
 * failure, while read and write hand it back so that a test can expect one. Line uses the Rig it
 * was built with to turn the time stamps of its probe into clock ticks.
 */
#include "tests/platform_timers/TimerBench.h"

#include <gtest/gtest.h>

#include <cstring>
#include <systemc>

#include "tests/support/ExpectedReports.h"

namespace timer_bench {

Rig::Rig(uint64_t hz) : clock(hz) {}

void Rig::attach(tq::ComponentBase& component, const char* busPort, const char* clockPort) {
    attachAt(0, component, busPort);
    tq::Port* in = component.findPort(clockPort);
    ASSERT_TRUE(in && in->connectTo(clock.clockOut()));
}

// The component sees offsets from 0 whatever k is: k = 2 puts 0x20002000 to 0x20002FFF on its
// offsets 0 to 0xFFF.
void Rig::attachAt(uint32_t k, tq::ComponentBase& component, const char* busPort) {
    const uint64_t base = kBase + k * kWindow;
    tq::Port* window = bus.decoder->mapRange(base, base + kWindow - 1, 0, kWindow - 1);
    tq::Port* port = component.findPort(busPort);
    ASSERT_TRUE(window && port && window->connectTo(port));
}

bool Rig::read(uint64_t offset, int32_t log2Width, uint64_t& value, bool debug) {
    return bus.readValue(kBase + offset, log2Width, value, debug);
}

bool Rig::write(uint64_t offset, int32_t log2Width, uint64_t value, bool debug) {
    return bus.writeValue(kBase + offset, log2Width, value, debug);
}

uint32_t Rig::read32(uint64_t offset) {
    uint64_t value = 0;
    EXPECT_TRUE(read(offset, 2, value)) << "read at 0x" << std::hex << offset;
    return static_cast<uint32_t>(value);
}

void Rig::write32(uint64_t offset, uint32_t value) {
    EXPECT_TRUE(write(offset, 2, value)) << "write at 0x" << std::hex << offset;
}

void Rig::runTicks(uint64_t ticks) {
    clock.runTicks(ticks);
    // The delta cycles the ticks left; when they left none the kernel says so, which is fine.
    qntest::ExpectReports idle("no activity or clock movement for sc_start()");
    sc_core::sc_start(sc_core::SC_ZERO_TIME);
}

// The inner quotient is the stamp units per clock tick, so a stamp inside a tick rounds down to
// that tick. The clock rate must not exceed kTicksPerSecond, or the divisor becomes zero.
uint64_t Rig::tickOf(uint64_t stamp) const {
    return stamp / (clocktest::kTicksPerSecond / clock.hz);
}

std::vector<uint64_t> Line::ticks() const {
    std::vector<uint64_t> out;
    for (uint64_t t : probe.times) out.push_back(rig_.tickOf(t));
    return out;
}

}  // namespace timer_bench

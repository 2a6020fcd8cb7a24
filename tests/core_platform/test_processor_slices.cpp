// Where a running processor's quantum ends: a device's timed event due soon after a quantum
// boundary is met there, not a quantum later. The processor runs ahead of SystemC time; what
// it has done when the event's handler runs is what the device sees of it.
#include <algorithm>
#include <functional>
#include <memory>
#include <systemc>

#include "tests/core_platform/ProcessorBench.h"

namespace test_processor_slices {

using coremodel::ZYLQXEv8MJX;
using coreplatformtest::CoreProcessor;
using coreplatformtest::firmware;

struct Probe : tq::v1_scheduler::TimerCallback {
    const char* getName() const override { return "slice probe"; }
    uint64_t timerCallback() override {
        if (onFire) onFire();
        return 0;
    }
    std::function<void()> onFire;
};

TEST_F(CoreProcessor, ATimedEventSoonAfterAQuantumBoundaryEndsTheProcessorsQuantum) {
    ZYLQXEv8MJX& cpu = platform().cpu(0);
    ASSERT_EQ(
        cpu.skiv().SKIVExecLoadApplication(firmware("crcbench").c_str(), true, false, nullptr),
        ksnapi::SKIV_STATUS_OK);
    vov::scheduler_mapping* s = controller.mapping.get();
    const uint64_t ns = uint64_t(1e-9 / s->getSecondsPerTick() + 0.5);
    ASSERT_GT(ns, 0u) << "a tick longer than 1 ns";
    const uint64_t cycleNs = 40;  // 25 MHz; the benchmark's loop takes one cycle an instruction
    s->setGlobalQuantum(100000 * ns);

    struct Case {
        uint64_t latencyNs, eventAfterBoundaryNs;
        bool armedAtBoundary;  // by a timer firing at the boundary itself, not earlier
    } cases[] = {
        {1000, 800, false},   // closer than the latency
        {1000, 1500, false},  // farther than the latency, between two cycles
        {0, 800, false},      // no latency
        {1000, 800, true},    // posted at the boundary, while the processor starts its quantum
        {1000, 1500, true},
    };
    Probe arm, probe;
    std::unique_ptr<tq::v1_scheduler::Timer> armTimer(s->createTimer("arm", &arm));
    std::unique_ptr<tq::v1_scheduler::Timer> probeTimer(s->createTimer("probe", &probe));
    uint64_t boundary = 0, processorAtEvent = 0;
    probe.onFire = [&] { processorAtEvent = cpu.cycleCount() * cycleNs * ns; };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        s->setMinSyncLatency(c.latencyNs * ns);
        // A boundary some quanta ahead; the processor is waiting for SystemC time to reach the
        // end of the quantum it ran, that boundary.
        boundary = uint64_t(++n) * 1000000 * ns;
        sc_core::sc_start(
            sc_core::sc_time::from_value(boundary - 10000 * ns - sc_core::sc_time_stamp().value()));
        const uint64_t reached = cpu.cycleCount() * cycleNs * ns;
        ASSERT_TRUE(reached >= boundary && reached <= boundary + 4 * cycleNs * ns)
            << "the processor is at " << reached << ", not at the boundary " << boundary;
        const uint64_t due = boundary + c.eventAfterBoundaryNs * ns;
        if (c.armedAtBoundary) {
            arm.onFire = [&, due] { probeTimer->set(due - sc_core::sc_time_stamp().value()); };
            armTimer->set(boundary - sc_core::sc_time_stamp().value());
        } else {
            probeTimer->set(due - sc_core::sc_time_stamp().value());
        }
        processorAtEvent = 0;
        sc_core::sc_start(sc_core::sc_time::from_value(20000 * ns));
        ASSERT_GT(processorAtEvent, 0u) << "the event did not fire";
        // The quantum ended at the event, or at the latency when the event is closer (and
        // the instruction under way may end a few cycles later).
        const uint64_t end = std::max(due, boundary + c.latencyNs * ns);
        EXPECT_LE(processorAtEvent, end + 4 * cycleNs * ns);
        EXPECT_GE(processorAtEvent, due);
    }
}

}  // namespace test_processor_slices

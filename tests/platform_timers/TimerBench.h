// A timer component between a real clock and a real bus: the clock bench's divider drives its
// clock input, its bus port sits behind a decoder window of the shared bus bench, and the
// probes record what its lines are sent, with the clock tick of each.
#pragma once

#include <cstdint>
#include <vector>

#include "framework/tq/component/Component.h"
#include "tests/bus_bench/BusBench.h"
#include "tests/platform_basic/PlatformBench.h"

namespace timer_bench {

class Rig {
  public:
    static constexpr uint64_t kBase = 0x20000000;
    static constexpr uint64_t kWindow = 0x1000;

    explicit Rig(uint64_t hz = 1000000);

    // Maps [kBase, kBase + kWindow) onto the component's bus port and feeds its clock port.
    void attach(tq::ComponentBase& component, const char* busPort, const char* clockPort);
    // Maps a further window of kWindow bytes at kBase + k * kWindow.
    void attachAt(uint32_t k, tq::ComponentBase& component, const char* busPort);

    // The bytes a read delivers (little-endian), false on a bus error.
    bool read(uint64_t offset, int32_t log2Width, uint64_t& value, bool debug = false);
    // Bytes past the access carry garbage, so that only the written ones may count.
    bool write(uint64_t offset, int32_t log2Width, uint64_t value, bool debug = false);
    uint32_t read32(uint64_t offset);
    void write32(uint64_t offset, uint32_t value);

    // Runs the kernel for clock ticks, then lets the events of the last instant settle.
    void runTicks(uint64_t ticks);
    uint64_t ticksNow() const { return clock.ticksNow(); }
    // The clock tick of a SystemC time stamp (resolution units).
    uint64_t tickOf(uint64_t stamp) const;

    platform_basic::ClockBench clock;
    busbench::BusBench bus;
};

// A line probe that keeps the clock tick of every state it is sent.
class Line {
  public:
    explicit Line(const Rig& rig) : rig_(rig) {}
    tq::Port* port() { return &probe.port; }
    const std::vector<uint32_t>& states() const { return probe.seen; }
    std::vector<uint64_t> ticks() const;
    // The last state sent, or -1 when none was.
    int last() const { return probe.seen.empty() ? -1 : static_cast<int>(probe.seen.back()); }
    void clear() {
        probe.seen.clear();
        probe.times.clear();
    }

    platform_basic::SignalProbe probe;

  private:
    const Rig& rig_;
};

constexpr uint32_t kAsserted = 0;
constexpr uint32_t kClear = 1;

}  // namespace timer_bench

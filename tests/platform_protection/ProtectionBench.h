// The protection controllers on the shared bus bench: the bench's master reaches each filter
// input through its own decoder window (addresses unchanged), and what leaves a filter
// reaches a memory that serves every access itself and notes it with its attributes. The
// master's observer records the map changes that come back up, so a test can tell which
// window (and so which bus mapper) announced one.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "framework/glue/PortAdaptors.h"
#include "framework/pv/bus/Channel.h"
#include "framework/pv/bus/PVBusPorts.h"
#include "tests/bus_bench/BusBench.h"
#include "tests/platform_basic/PlatformBench.h"

namespace protection_bench {

using CountingMemory = busbench::RecordingMemory;

// What an access carries.
struct Access {
    bool nonSecure = false;
    bool privileged = true;
    uint32_t userFlags = 0;
    uint32_t masterId = 0;
    bool debug = false;
};
constexpr Access kSecure{};
constexpr Access kNonSecure{true, true, 0, 0, false};
constexpr uint32_t kIdauLabel = 1u << 1;

// One clock (1 MHz) and one simulation for every test of the area: the scheduler mapping that
// a simulation makes exists once per process. Never destroyed.
platform_basic::ClockBench& sharedClock();
inline tq::SimulationContext* sharedSimulation() { return &sharedClock().sim; }

class ProtectionBus {
  public:
    static constexpr uint64_t kWindowBase = 0x20000000;
    static constexpr uint64_t kWindowStride = 0x01000000;

    ProtectionBus();
    ~ProtectionBus();

    // Window k at kWindowBase + k x kWindowStride, `size` bytes, onto `in`; `out`, when given,
    // leads to a new counting memory of the same size. Answers the window's base.
    uint64_t attach(tq::Port* in, uint64_t size, tq::Port* out = nullptr);
    CountingMemory& memory(size_t window) { return *memories_.at(window); }

    // Accesses through the bench's generator; false on a bus error.
    bool read(uint64_t address, int32_t log2Width, uint32_t beats, void* data, const Access& a);
    bool write(uint64_t address, int32_t log2Width, uint32_t beats, const void* data,
               const Access& a);
    bool read32(uint64_t address, uint32_t* value, const Access& a = kSecure);
    bool write32(uint64_t address, uint32_t value, const Access& a = kSecure);
    // A read that must succeed; its value.
    uint32_t peek32(uint64_t address, const Access& a = kSecure);

    // The windows (by number) whose map changes reached the master since the last call, in
    // the order they came (repeats in a row counted once).
    std::vector<size_t> takeMapChanges();

    busbench::BusBench bench;
    busbench::MasterLog log;

  private:
    void apply(const Access& a);
    std::vector<std::unique_ptr<CountingMemory>> memories_;
    size_t windows_ = 0;
    size_t counted_ = 0;
};

// Records every state a state-signal line receives; answers the last one on getValue.
class StateLineProbe {
  public:
    StateLineProbe();
    KDR_TQB2_QXEv8M_QKT_NMS::StateSignal_EA port;
    std::vector<uint32_t> seen;

  private:
    void setValue(tq::Signal::State state);
    tq::Signal::State getValue() { return state_; }
    tq::Signal::State state_ = tq::Signal::Clear;
};

}  // namespace protection_bench

// A bus filter on the shared bus bench: the bench's master reaches the filter's "pvbus_s"
// through a decoder window at kBase (addresses unchanged), and what leaves the filter's
// "pvbus_m" reaches a recording memory that notes every access it serves, with the attributes
// it arrived with. The master's observer counts the map changes that reach it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "framework/glue/PortAdaptors.h"
#include "framework/pv/bus/Channel.h"
#include "framework/pv/bus/PVBusPorts.h"
#include "framework/tq/port/Signal.h"
#include "tests/bus_bench/BusBench.h"

namespace filter_bench {

using busbench::RecordingMemory;
constexpr uint64_t kMemorySize = 0x10000;  // the recording memory's; addresses wrap at it

struct Attributes {
    bool nonSecure = false;
    bool privileged = true;
    uint32_t userFlags = 0;
    bool exclusive = false;
};

class FilterBus {
  public:
    static constexpr uint64_t kBase = 0x20000000;
    static constexpr uint64_t kWindow = 0x100000;

    FilterBus();
    ~FilterBus();

    // The window onto `in`; the memory behind `out` (a port of the filter's).
    void attach(tq::Port* in, tq::Port* out);

    // Accesses through the bench's generator with the given attributes; false on a bus error.
    bool read(uint64_t address, int32_t log2Width, uint32_t beats, void* data,
              const Attributes& a = {}, bool debug = false, uint8_t* responses = nullptr);
    bool write(uint64_t address, int32_t log2Width, uint32_t beats, const void* data,
               const Attributes& a = {}, uint8_t* responses = nullptr);
    bool read32(uint64_t address, const Attributes& a = {}, bool debug = false);
    bool write32(uint64_t address, uint32_t value, const Attributes& a = {});

    // Map changes that reached the master (through the decoder: over the window) since the
    // last call.
    size_t takeWholeMapChanges();

    std::unique_ptr<RecordingMemory> memory;  // outlives the masters' channels
    busbench::BusBench bench;
    busbench::MasterLog log;

  private:
    void apply(const Attributes& a);
    size_t counted_ = 0;
};

// Records every state a line receives.
class LineProbe {
  public:
    LineProbe();
    KDR_TQB2_QXEv8M_QKT_NMS::Signal_EA port;
    std::vector<uint32_t> seen;

  private:
    void setValue(tq::Signal::State state) { seen.push_back(static_cast<uint32_t>(state)); }
};

// The same on a state-signal line.
class StateLineProbe {
  public:
    StateLineProbe();
    KDR_TQB2_QXEv8M_QKT_NMS::StateSignal_EA port;
    std::vector<uint32_t> seen;

  private:
    void setValue(tq::Signal::State state) { seen.push_back(static_cast<uint32_t>(state)); }
    tq::Signal::State getValue() { return tq::Signal::Clear; }
};

}  // namespace filter_bench

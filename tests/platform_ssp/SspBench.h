// The serial port on the shared bus bench with a recording peer on every output it drives: the
// five interrupt lines (one log, in call order), "txd" and both DMA ports; and a driver on
// "rxd" standing in for the peer that sends frames.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "models/serial/SQ417_SSP_TQB2.h"
#include "tests/clocks/ClockBench.h"
#include "tests/platform_memory/MemoryBench.h"

namespace ssp_bench {

using KDR_TQB2_QXEv8M_QKT_NMS::Component__SQ417_SSP_TQB2;
using State = tq::Signal::State;

// One state driven on one line.
struct LineEvent {
    std::string line;
    State state;
    bool operator==(const LineEvent& o) const { return line == o.line && state == o.state; }
};
std::ostream& operator<<(std::ostream& os, const LineEvent& e);

class LineRecorder {
  public:
    LineRecorder(std::vector<LineEvent>& log, const char* line);
    KDR_TQB2_QXEv8M_QKT_NMS::Signal_EA port;

  private:
    void take(State state);
    std::vector<LineEvent>& log_;
    const char* line_;
};

class ValueRecorder {
  public:
    ValueRecorder();
    KDR_TQB2_QXEv8M_QKT_NMS::Value_EA port;
    std::vector<uint32_t> seen;

  private:
    void take(uint32_t value) { seen.push_back(value); }
};

// Records the request codes; answers nothing.
class DmaRecorder {
  public:
    DmaRecorder();
    KDR_TQB2_QXEv8M_QKT_NMS::SQ558_DMAC_DmaPortProtocol_EA port;
    std::vector<uint32_t> requests;

  private:
    void take(uint32_t code) { requests.push_back(code); }
};

// The context the ports of these tests are made in: one for the whole program, where the
// prescaler finds its scheduler. A scheduler mapping must not go away before the kernel has run
// the thread it spawns, so this one stays.
tq::SimulationContext& simulation();

class SspRig {
  public:
    // With `connectPeers` false only "pvbus" and "rxd" are connected.
    explicit SspRig(bool connectPeers = true, const tq::Params& params = tq::Params());

    void receive(uint32_t frame) { rxd.setValue(frame); }
    uint32_t read(uint32_t offset) { return bus.read32(offset); }
    void write(uint32_t offset, uint32_t value) { bus.write32(offset, value); }
    // What `f` printed on standard output.
    static std::string printed(const std::function<void()>& f);

    memory_bench::OnTheBus bus;
    std::unique_ptr<Component__SQ417_SSP_TQB2> ssp;
    std::vector<LineEvent> lines;
    LineRecorder rxintr{lines, "rxintr"}, txintr{lines, "txintr"}, rorintr{lines, "rorintr"},
        rtintr{lines, "rtintr"}, intr{lines, "intr"};
    ValueRecorder txd;
    DmaRecorder rxDma, txDma;
    KDR_TQB2_QXEv8M_QKT_NMS::Value_EA rxd;
};

}  // namespace ssp_bench

// The DMA controller on real buses and a real clock:
//
//   bus bench generator -> mapper -> decoder [kRegisters, +4 KB) -> dma "pvbus_s"
//   dma "pvbus0_m" -> ram0 (a logging memory)       dma "pvbus1_m" -> ram1 (optional)
//   clock bench "clk_out" -> dma "clk_in"; probes on "inttc", "interr", "intr"
//   scripted peers on chosen "dma_port" lines
//
// One tick of the controller's clock is 1 us of SystemC time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/pv/bus/PVBusPorts.h"
#include "framework/pv/slave/BusSlave.h"
#include "models/dma/SQ558_DMAC.h"
#include "tests/bus_bench/BusBench.h"
#include "tests/platform_basic/PlatformBench.h"

namespace dma_bench {

using Dmac = KDR_TQB2_QXEv8M_QKT_NMS::Component__SQ558_DMAC;

// A memory behind a device-mode bus slave that records every access with its tick.
class LoggedRam {
  public:
    struct Access {
        uint64_t tick;
        bool write;
        uint32_t address;
        uint32_t bytes;
        uint32_t value;
    };
    static constexpr uint32_t kSize = 0x40000;

    LoggedRam(const std::string& name, const platform_basic::ClockBench& clock);
    ~LoggedRam();
    tq::Port* port() { return &slave->pvbus_s(); }

    uint32_t peek32(uint32_t address) const;
    void poke32(uint32_t address, uint32_t value);
    uint8_t peek8(uint32_t address) const { return bytes[address]; }
    void poke8(uint32_t address, uint8_t value) { bytes[address] = value; }
    // The accesses as "R4@0x100" / "W1@0x203", in order.
    std::vector<std::string> trace() const;
    size_t count(bool write) const;

    std::vector<uint8_t> bytes;
    std::vector<Access> log;
    uint32_t failFrom = 0xFFFFFFFF;               // accesses at or above answer ABORT
    std::function<void(const Access&)> onAccess;  // after an access was served

  private:
    pv::Tx_Result read(pv::ReadTransaction t);
    pv::Tx_Result write(pv::WriteTransaction t);
    const platform_basic::ClockBench& clock;
    std::unique_ptr<pv::BusSlave> slave;
    pv::Device device;
};

// A peripheral on one "dma_port" line: sends request codes, records the responses, and may
// answer one through a script.
class ScriptedPeer {
  public:
    ScriptedPeer();
    void request(uint32_t code) { port.request(code); }
    KDR_TQB2_QXEv8M_QKT_NMS::SQ558_DMAC_DmaPortProtocol_EA port;
    std::vector<uint32_t> responses;
    std::function<void(uint32_t)> onResponse;

  private:
    void response(uint32_t code);
};

struct DmaOptions {
    tq::Params params;
    bool connectMaster1 = true;
    bool connectInterrupts = true;
};

class DmaBench {
  public:
    static constexpr uint64_t kRegisters = 0x30000000;
    static constexpr uint64_t kHz = 1000000;

    explicit DmaBench(const DmaOptions& options = DmaOptions());
    ~DmaBench();

    uint32_t read(uint32_t offset);
    void write(uint32_t offset, uint32_t value);
    // Raw accesses of any width; false on ABORT.
    bool readRaw(uint32_t offset, int32_t log2Width, uint32_t& value, bool debug = false);
    bool writeRaw(uint32_t offset, int32_t log2Width, uint32_t value, bool debug = false);
    void enableController() { write(0x030, 1); }

    // Programs channel n (registers only, the configuration word last).
    void program(int n, uint32_t src, uint32_t dst, uint32_t lli, uint32_t control,
                 uint32_t config);
    // Connects a peer to "dma_port[line]".
    ScriptedPeer& peer(uint32_t line);

    void runTicks(uint64_t ticks) { clock.runTicks(ticks); }
    uint64_t now() const { return clock.ticksNow(); }
    // The timer child's state, through its own control port.
    bool timerSet();

    platform_basic::ClockBench clock;
    busbench::BusBench bus;
    LoggedRam ram0, ram1;
    std::unique_ptr<Dmac> dma;
    platform_basic::SignalProbe tc, err, irq;

  private:
    std::vector<std::unique_ptr<ScriptedPeer>> peers_;
    KDR_TQB2_QXEv8M_QKT_NMS::TimerControl_EA timerProbe_;
};

// Control words, built up from word items, single-item bursts and incrementing addresses.
class ControlWord {
  public:
    ControlWord& size(uint32_t items) { return set(items & 0xFFF, 0xFFF); }
    // Burst codes 0..7 (1, 4, 8, ... 256 items).
    ControlWord& bursts(uint32_t src, uint32_t dst) { return set(src << 12 | dst << 15, 0x3F000); }
    // Width codes (0 byte, 1 halfword, 2 word).
    ControlWord& widths(uint32_t src, uint32_t dst) { return set(src << 18 | dst << 21, 0xFC0000); }
    ControlWord& masters(uint32_t src, uint32_t dst) {
        return set(src << 24 | dst << 25, 3u << 24);
    }
    ControlWord& fixedSource() { return set(0, 1u << 26); }
    ControlWord& fixedDestination() { return set(0, 1u << 27); }
    ControlWord& tcInterrupt() { return set(1u << 31, 1u << 31); }
    uint32_t word() const { return value_; }

  private:
    ControlWord& set(uint32_t bits, uint32_t mask) {
        value_ = (value_ & ~mask) | (bits & mask);
        return *this;
    }
    uint32_t value_ = 2u << 18 | 2u << 21 | 3u << 26;
};

// Configuration words, built up from an enabled memory-to-memory channel.
class ConfigWord {
  public:
    ConfigWord& disabled() { return set(0, 1); }
    ConfigWord& source(uint32_t peripheral) { return set(peripheral << 1, 0x1E); }
    ConfigWord& destination(uint32_t peripheral) { return set(peripheral << 6, 0x3C0); }
    ConfigWord& flow(uint32_t mode) { return set(mode << 11, 0x3800); }
    ConfigWord& errorMask() { return set(1u << 14, 1u << 14); }
    ConfigWord& tcMask() { return set(1u << 15, 1u << 15); }
    ConfigWord& halt() { return set(1u << 18, 1u << 18); }
    uint32_t word() const { return value_; }

  private:
    ConfigWord& set(uint32_t bits, uint32_t mask) {
        value_ = (value_ & ~mask) | (bits & mask);
        return *this;
    }
    uint32_t value_ = 1;
};

}  // namespace dma_bench

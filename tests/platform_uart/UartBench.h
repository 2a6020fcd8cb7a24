// The UART on a real bus and a real clock: its "pvbus" behind the shared bus bench, its "clock"
// driven by a master clock and divider on the SystemC kernel, a scripted serial peer on
// "serial_out", probes on the four interrupt lines and a stand-in for the engine's shutdown
// entry behind its debug interface.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "framework/skiv/SKIVProtocols.h"
#include "framework/tq/component/TQControlProtocol.h"
#include "models/serial/NUBRA_UART.h"
#include "tests/platform_basic/PlatformBench.h"
#include "tests/platform_memory/MemoryBench.h"

namespace uart_bench {

using KDR_TQB2_QXEv8M_QKT_NMS::Component__NUBRA_UART;

// The terminal's side of "serial_out": records every character it is sent, with the SystemC
// time, and the UART's line outputs, and answers dataReceive from a script (no character once
// the script is used up), whatever the lines say.
class SerialPeer {
  public:
    SerialPeer();
    KDR_TQB2_QXEv8M_QKT_NMS::SerialData_EA port;
    std::vector<uint16_t> sent;
    std::vector<uint64_t> sentAt;  // SystemC time, resolution units
    std::deque<uint16_t> script;
    uint32_t receiveCalls = 0;
    std::vector<uint8_t> lines;  // each signalsSet
    // The characters sent, as text.
    std::string text() const;

  private:
    void dataTransmit(uint16_t value);
    uint16_t dataReceive();
    void signalsSet(uint8_t value) { lines.push_back(value); }
};

// The engine's "simExec" entry as the debug interface reaches it: counts shutdown requests.
class ShutdownCounter {
  public:
    ShutdownCounter();
    tq::SimExecutionControlProtocolTrask port;
    uint32_t shutdowns = 0;

  private:
    void simShutdown() { ++shutdowns; }
};

class UartRig {
  public:
    static constexpr uint64_t kClockHz = 1000000;  // one input-clock cycle: 1 us

    struct Options {
        tq::Params params;
        bool connectPeer = true;
    };
    UartRig() : UartRig(Options()) {}
    explicit UartRig(const Options& options);

    // Register accesses (word accesses through the bus bench).
    uint32_t read(uint32_t offset) { return bus.read32(offset); }
    void write(uint32_t offset, uint32_t value) { bus.write32(offset, value); }
    // Runs the kernel for a number of input-clock cycles (events due at the end included).
    void runCycles(uint64_t cycles);
    uint64_t cyclesNow() const { return clocks.ticksNow(); }
    static uint64_t cyclesOf(uint64_t ticks) {
        return ticks / (clocktest::kTicksPerSecond / kClockHz);
    }
    // The cycles at which the peer was sent each character.
    std::vector<uint64_t> sentCycles() const;

    // Debugger accesses by register name, through the UART's debug interface.
    uint32_t debugRead(const std::string& name);
    void debugWrite(const std::string& name, uint32_t value);

    // The messages the UART reported to its parent, text and level.
    struct Message {
        std::string text;
        int level;
        bool operator==(const Message& o) const { return text == o.text && level == o.level; }
        friend void PrintTo(const Message& m, std::ostream* out) {
            *out << m.level << " \"" << m.text << "\"";
        }
    };
    std::vector<Message> messages;

    platform_basic::ClockBench clocks;
    memory_bench::OnTheBus bus;
    std::unique_ptr<Component__NUBRA_UART> uart;
    SerialPeer peer;
    platform_basic::SignalProbe txInt, rxInt, txOvrInt, rxOvrInt;
    ShutdownCounter engine;

  private:
    uint32_t registerNumber(const std::string& name);
    void report(const std::string& text, int level) { messages.push_back({text, level}); }
    tq::TQControlProtocol parent_;  // what sits above the UART
};

// A file in the test's own temporary folder, removed with the object.
class TempFile {
  public:
    explicit TempFile(const std::string& name, const std::string& contents = {});
    ~TempFile();
    const std::string& path() const { return path_; }
    std::string contents() const;

  private:
    std::string path_;
};

}  // namespace uart_bench

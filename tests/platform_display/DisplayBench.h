// The display-side devices on the shared bus bench, and the peers the board's visualisation panel
// would be: each records what the device sends it and answers what a test sets.
#pragma once

#include <cstdint>
#include <vector>

#include "framework/glue/PortAdaptors.h"
#include "tests/bus_bench/BusBench.h"

namespace display_bench {

// Bus windows in front of a component's bus ports.
class OnTheBus {
  public:
    // Maps [base, base + size) onto `port` of `component`, offset 0 upwards.
    void attach(tq::ComponentBase& component, const char* port, uint64_t base, uint64_t size);

    // The bytes a read delivers (up to 8, little-endian); false on a bus error.
    bool read(uint64_t address, int32_t log2Width, uint64_t& value, bool debug = false);
    // Bytes past the access carry garbage (0xEE), so that only the written ones may count.
    bool write(uint64_t address, int32_t log2Width, uint64_t value, bool debug = false);
    // The buffer of the last read, garbage past the access included.
    const uint8_t* lastReadBuffer() const { return lastRead_; }
    uint32_t read32(uint64_t address);
    void write32(uint64_t address, uint32_t value);

    busbench::BusBench bench;

  private:
    uint8_t lastRead_[16] = {};
};

// "LCD": the pixel-write values, in order.
struct PixelSink {
    PixelSink();
    void take(uint64_t value) { pixels.push_back(value); }
    uint64_t last() const { return pixels.empty() ? 0 : pixels.back(); }
    KDR_TQB2_QXEv8M_QKT_NMS::ValueState_64_EA port;
    std::vector<uint64_t> pixels;
};

// A plain value line that records what it is sent ("txData" of the LCD).
struct ValueRecorder {
    ValueRecorder();
    void take(uint32_t value) { seen.push_back(value); }
    KDR_TQB2_QXEv8M_QKT_NMS::Value_EA port;
    std::vector<uint32_t> seen;
};

// "LEDS" and "DIP_switches": the LED word the panel keeps and the switch word it reports.
struct LedPanel {
    LedPanel();
    void setLeds(uint32_t value) {
        ledWord = value;
        ledWrites.push_back(value);
    }
    uint32_t getLeds() { return ledWord; }
    uint32_t getSwitches() { return switchWord; }
    KDR_TQB2_QXEv8M_QKT_NMS::ValueState_EA leds, switches;
    uint32_t ledWord = 0;
    uint32_t switchWord = 0;
    std::vector<uint32_t> ledWrites;
};

// "VGA_memory": 2 MiB of memory (console characters, then image pixels) and every access seen.
struct VideoMemory {
    static constexpr uint64_t kSize = 0x200000;
    struct Access {
        bool write, debug;
        uint64_t address;
        int32_t log2Width;
        bool operator==(const Access& o) const {
            return write == o.write && debug == o.debug && address == o.address &&
                   log2Width == o.log2Width;
        }
    };
    VideoMemory();
    pv::Tx_Result read(pv::ReadTransaction t) { return readAccess(t, false); }
    pv::Tx_Result write(pv::WriteTransaction t) { return writeAccess(t, false); }
    pv::Tx_Result debugRead(pv::ReadTransaction t) { return readAccess(t, true); }
    pv::Tx_Result debugWrite(pv::WriteTransaction t) { return writeAccess(t, true); }
    KDR_TQB2_QXEv8M_QKT_NMS::PVDevice_EA port;
    std::vector<uint8_t> bytes;
    std::vector<Access> log;

  private:
    pv::Tx_Result readAccess(pv::ReadTransaction t, bool debug);
    pv::Tx_Result writeAccess(pv::WriteTransaction t, bool debug);
};

// "TouchX", "TouchY", "TouchPenDown": the touch values the device reads.
struct TouchPanel {
    TouchPanel();
    uint32_t getX() { return x; }
    uint32_t getY() { return y; }
    uint32_t getPen() { return penDown; }
    KDR_TQB2_QXEv8M_QKT_NMS::ValueState_EA touchX, touchY, touchPenDown;
    uint32_t x = 0, y = 0, penDown = 0;
};

// Software's side of the touch screen's serial bus: SCL and SDA driven by hand through the
// set (offset 0) and clear (offset 4) registers at `base`, SDA sampled from offset 0.
class I2CBitBang {
  public:
    I2CBitBang(OnTheBus& bus, uint64_t base) : bus_(bus), base_(base) {}

    void sclHigh() { bus_.write32(base_, 1); }
    void sclLow() { bus_.write32(base_ + 4, 1); }
    void sdaHigh() { bus_.write32(base_, 2); }
    void sdaLow() { bus_.write32(base_ + 4, 2); }
    bool sampleSda() { return (bus_.read32(base_) & 2) != 0; }

    // SDA falling while SCL is high; from any line state (a repeated start when SCL is low).
    void start();
    // SDA rising while SCL is high.
    void stop();
    // Eight data bits, then the acknowledge clock with SDA released; answers SDA sampled there.
    bool writeByte(uint8_t value);
    // Eight bits sampled on the high clock, then the acknowledge clock driven low (ack) or
    // left high.
    uint8_t readByte(bool ack);

    // A register read: start, device write address, register, repeated start (or a stop and
    // a start), device read address, `count` bytes, stop.
    std::vector<uint8_t> readRegister(uint8_t reg, size_t count, bool stopBeforeRestart = false);
    // Start, device write address, register, value, stop.
    void writeRegister(uint8_t reg, uint8_t value);

  private:
    OnTheBus& bus_;
    uint64_t base_;
};

}  // namespace display_bench

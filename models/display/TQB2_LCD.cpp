#include "models/display/TQB2_LCD.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

namespace {
using L = Component__TQB2_LCD;

constexpr PortSpec kPorts[] = {
    port<&L::lcd_dma>("lcd_dma", Slave), port<&L::rxData>("rxData", Slave),
    port<&L::LCD_CS>("LCD_CS", Slave),   port<&L::LCD_RESET>("LCD_RESET", Slave),
    port<&L::txData>("txData", Master),  port<&L::LCD>("LCD", Master),
};
constexpr LifeCycleAction kLifeCycle[] = {onInit<&L::initController>(AfterChildren)};

// Bits 4 to 6 mark a start byte; bit 1 of it a data transfer (clear: an index transfer).
constexpr uint32_t kStartBits = 0x70;
constexpr uint32_t kDataTransfer = 0x02;
}  // namespace

const ComponentDescription Component__TQB2_LCD::description =
    QN_DESCRIPTION(TQB2_LCD)
        .record("11.8.59", "TQB2 LCD I2C interface.", "Peripheral")
        .ports(kPorts)
        .lifeCycle(kLifeCycle);

Component__TQB2_LCD::Component__TQB2_LCD(const char* name, tq::SimulationContext* context,
                                         const tq::Params& params)
    : GeneratedComponent(name, context, params, description) {
    construct();
}

void Component__TQB2_LCD::bindBehaviours() {
    lcd_dma.request.bindMember<&L::dmaRequest>(this);
    rxData.setValue.bindMember<&L::receiveByte>(this);
    LCD_CS.setValue.bindMember<&L::chipSelect>(this);
    LCD_RESET.setValue.bindMember<&L::protocolReset>(this);
}

void Component__TQB2_LCD::initController() {
    protocolState = Idle;
    startByte = 0;
    indexRegister = 0;
    memoryWriteByteCount = 0;
    columnStart = 0;
    columnEnd = 319;
    rowStart = 0;
}

void Component__TQB2_LCD::receiveByte(uint32_t value) {
    switch (protocolState) {
        case Idle:
            // The read flag (bit 0) is not looked at: nothing is ever sent back.
            if ((value & kStartBits) == 0) return;
            startByte = value;
            protocolState = (value & kDataTransfer) ? Transfer : SkipByte;
            return;
        case SkipByte:  // the index's high byte
            protocolState = Transfer;
            return;
        default:
            if (startByte & kDataTransfer)
                writeControllerRegister(indexRegister, value);
            else
                indexRegister = value;
            return;
    }
}

void Component__TQB2_LCD::chipSelect(tq::Signal::State state) {
    if (state != tq::Signal::Clear) return;
    protocolState = Idle;
    memoryWriteByteCount = 0;
}

void Component__TQB2_LCD::protocolReset(tq::Signal::State state) {
    if (state != tq::Signal::Set) return;
    protocolState = Idle;
    memoryWriteByteCount = 0;
}

// Values are not masked to 8 bits.
void Component__TQB2_LCD::writeControllerRegister(uint32_t index, uint32_t value) {
    switch (index) {
        case kColumnStartHigh:
            columnStart = value * 256 + (columnStart & 0xFF);
            break;
        case kColumnStartLow:
            columnStart = (columnStart & 0xFF00) + value;
            break;
        case kColumnEndHigh:
            columnEnd = value * 256 + (columnEnd & 0xFF);
            break;
        case kColumnEndLow:
            columnEnd = (columnEnd & 0xFF00) + value;
            break;
        case kRowStartHigh:
            rowStart = value * 256 + (rowStart & 0xFF);
            break;
        case kRowStartLow:
            rowStart = (rowStart & 0xFF00) + value;
            break;
        case kMemoryWrite:
            writeMemory(value);
            break;
        default:  // 0x01, 0x08 and 0x09 are accepted the same way: no effect here
            break;
    }
}

// Odd-numbered bytes are held as a pixel's low half; each even-numbered byte completes a pixel
// as its high half (the first pixel of a burst takes whatever was held last).
void Component__TQB2_LCD::writeMemory(uint32_t value) {
    const uint32_t n = memoryWriteByteCount;
    if (n & 1) {
        heldPixelWord = static_cast<uint16_t>(value);
    } else {
        heldPixelWord = static_cast<uint16_t>(heldPixelWord + value * 256);
        LCD.setValue(pixelValue((n / 2) & kPixelNumberMask, heldPixelWord));
    }
    memoryWriteByteCount = n + 1;
}

uint64_t Component__TQB2_LCD::pixelValue(uint32_t p, uint16_t colour) const {
    // A width of 0 (column end one below column start) is taken as 2^32, as the other wrapped
    // widths are: the pixels run along the first row.
    const uint32_t w = columnEnd - columnStart + 1;
    const uint64_t width = w ? w : uint64_t(1) << 32;
    const uint32_t x = columnStart + static_cast<uint32_t>(p % width);
    const uint32_t y = rowStart + static_cast<uint32_t>(p / width);
    return (uint64_t(x) << 32) + (uint64_t(y) << 16) + colour;
}

QN_DEFINE_GENERATED_COMPONENT(TQB2_LCD)

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS

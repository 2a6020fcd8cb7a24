// The serial interface of the display module: it decodes the byte stream the board's serial
// port sends (a start byte, then index or data bytes, framed by the chip select), keeps the
// controller's drawing-window registers and turns every pixel written to the memory-write
// register into one pixel-write value on "LCD" (x * 2^32 + y * 2^16 + 5-6-5 colour). It stores
// no picture, answers no bus access and never sends anything back.
#pragma once

#include <cstdint>

#include "framework/glue/PortAdaptors.h"
#include "framework/scaffold/GeneratedComponent.h"
#include "framework/scaffold/GeneratedPorts.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

QN_DECLARE_GENERATED_COMPONENT(TQB2_LCD)

class Component__TQB2_LCD : public GeneratedComponent {
  public:
    enum ProtocolState : uint32_t { Idle = 0, SkipByte = 1, Transfer = 2 };
    // Controller registers the device acts on.
    static constexpr uint32_t kColumnStartHigh = 0x02;
    static constexpr uint32_t kColumnStartLow = 0x03;
    static constexpr uint32_t kColumnEndHigh = 0x04;
    static constexpr uint32_t kColumnEndLow = 0x05;
    static constexpr uint32_t kRowStartHigh = 0x06;
    static constexpr uint32_t kRowStartLow = 0x07;
    static constexpr uint32_t kMemoryWrite = 0x22;
    // The pixel number of a burst wraps after this many pixels.
    static constexpr uint32_t kPixelNumberMask = 0x7FFFF;

    static const ComponentDescription description;
    Component__TQB2_LCD(const char* name, tq::SimulationContext* context, const tq::Params& params);

    // Set by init only (a simulation reset keeps what software wrote); changed otherwise only by
    // the three inputs.
    uint32_t protocolState = Idle;
    uint32_t startByte = 0;
    uint32_t indexRegister = 0;
    uint32_t memoryWriteByteCount = 0;
    uint16_t heldPixelWord = 0;  // init leaves it; the first pixel's low half before any byte
    uint32_t columnStart = 0;
    uint32_t columnEnd = 319;
    uint32_t rowStart = 0;

    SQ558_DMAC_DmaPortProtocol_EA lcd_dma;
    Value_EA rxData;
    Signal_EA LCD_CS;
    Signal_EA LCD_RESET;
    Value_EA txData;  // never driven
    ValueState_64_EA LCD;

    // "rxData": one byte of the serial stream (the whole value is used).
    void receiveByte(uint32_t value);
    void chipSelect(tq::Signal::State state);
    void protocolReset(tq::Signal::State state);
    void dmaRequest(uint32_t) {}
    void writeControllerRegister(uint32_t index, uint32_t value);
    void initController();

    // The pixel-write value of pixel p of the current burst with colour `colour`.
    uint64_t pixelValue(uint32_t p, uint16_t colour) const;

  protected:
    void bindBehaviours() override;

  private:
    void writeMemory(uint32_t value);
};
QN_DECLARE_PORT_HOLDER(TQB2_LCD)

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS

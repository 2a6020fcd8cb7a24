// The synchronous serial port: a register-level serial controller without serial timing. Every
// frame written to SSPDR leaves at once on "txd"; every value arriving on "rxd" is queued in an
// eight-entry receive FIFO that software reads back through SSPDR. Receive and overrun
// interrupts, receive-DMA requests on "rx_dma_port"; the control, prescale and DMA-control
// registers are storage. "clkout" carries "clk" through the "prescaler" child.
#pragma once

#include <array>
#include <cstdint>

#include "framework/glue/PortAdaptors.h"
#include "framework/scaffold/GeneratedComponent.h"
#include "framework/scaffold/GeneratedPorts.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

QN_DECLARE_GENERATED_COMPONENT(SQ417_SSP_TQB2)

class Component__SQ417_SSP_TQB2 : public GeneratedComponent {
  public:
    static constexpr uint32_t kFifoDepth = 8;
    // status
    static constexpr uint32_t kTxEmpty = 1u << 0;
    static constexpr uint32_t kTxNotFull = 1u << 1;
    static constexpr uint32_t kRxNotEmpty = 1u << 2;
    static constexpr uint32_t kRxFull = 1u << 3;
    // ris, imsc, mis
    static constexpr uint32_t kOverrun = 1u << 0;
    static constexpr uint32_t kTimeout = 1u << 1;
    static constexpr uint32_t kReceive = 1u << 2;
    static constexpr uint32_t kTransmit = 1u << 3;
    // Codes of `request` on "rx_dma_port".
    static constexpr uint32_t kBelowWatermark = 1;
    static constexpr uint32_t kAboveWatermark = 2;
    static constexpr const char* kInvalidRead = "%s: Access(read) Error: Invalid address 0x%x\n";
    static constexpr const char* kInvalidWrite = "%s: Access(write) Error: Invalid address 0x%x\n";
    // The identification bytes at 0xFE0 and 0xFF0 upwards.
    static constexpr std::array<uint8_t, 4> kPeriphId{0x22, 0x10, 0x04, 0x00};
    static constexpr std::array<uint8_t, 4> kCellId{0x0D, 0xF0, 0x05, 0xB1};

    static const ComponentDescription description;
    Component__SQ417_SSP_TQB2(const char* name, tq::SimulationContext* context,
                              const tq::Params& params);

    // Registers; all zero at construction.
    uint32_t cr0 = 0;
    uint32_t cr1 = 0;
    uint32_t status = 0;
    uint32_t cpsr = 0;
    uint32_t imsc = 0;
    uint32_t ris = 0;
    uint32_t mis = 0;
    uint32_t dmacr = 0;
    // Set by init.
    std::array<uint8_t, 4> periphId{};
    float rxWatermark = 0.5f;  // fraction of the FIFO depth

    Signal_EA rxintr;
    Signal_EA txintr;  // never driven
    Signal_EA rorintr;
    Signal_EA rtintr;  // only ever cleared
    Signal_EA intr;
    Value_EA txd;
    Value_EA rxd;
    ClockSignal_EA clkin;  // not used inside
    ClockSignal_EA clk;
    ClockSignal_EA clkout;
    SQ558_DMAC_DmaPortProtocol_EA rx_dma_port;
    SQ558_DMAC_DmaPortProtocol_EA tx_dma_port;  // never requests
    PVBus_EA pvbus;

    // The receive FIFO, oldest first.
    uint32_t rxLevel() const { return rxCount_; }
    uint16_t rxFrame(uint32_t k) const { return rxFrames_[(rxHead_ + k) % kFifoDepth]; }

    // "rxd": queues a frame, or reports an overrun when the FIFO is full.
    void receiveFrame(uint32_t value);

    // Register behaviour.
    uint32_t readData();
    void writeData(uint32_t value);
    uint32_t readStatus() { return status | kRxNotEmpty; }
    void writePrescale(uint32_t value) { cpsr = value & 0xFE; }
    void writeMask(uint32_t value);
    uint32_t readMasked();
    uint32_t readZero() { return 0; }
    void clearInterrupts(uint32_t value);
    void ignore(uint32_t) {}
    template <uint32_t K>
    uint32_t readPeriphId() {
        return periphId[K];
    }
    template <uint32_t K>
    uint32_t readCellId() {
        return kCellId[K];
    }
    template <uint32_t Offset>
    void writeIdentification(uint32_t value) {
        invalidWrite(Offset, value);
    }
    // Every offset outside the register table: a message on standard output.
    uint32_t invalidRead(uint32_t offset);
    void invalidWrite(uint32_t offset, uint32_t value);

    void initState();
    void resetState();

  protected:
    void bindBehaviours() override;

  private:
    float watermarkLevel() const { return rxWatermark * kFifoDepth; }
    void updateRxStatus();
    void ignoreResponse(uint32_t) {}

    std::array<uint16_t, kFifoDepth> rxFrames_{};
    uint32_t rxHead_ = 0;
    uint32_t rxCount_ = 0;
};
QN_DECLARE_PORT_HOLDER(SQ417_SSP_TQB2)

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS

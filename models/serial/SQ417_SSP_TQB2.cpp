/*
 * Emulates a serial port at register level: a bus write to the data register passes straight to
 * "txd", while values arriving on "rxd" go into a ring buffer that data reads drain. The constexpr
 * tables tie register offsets, children, ports, wiring and life-cycle steps to members, and the
 * description hands them to the base class. Both receiving and reading end by comparing the fill
 * count with the watermark and telling the receive-DMA port which side it is on. Interrupt causes
 * gather in ris, are gated by imsc into mis, and raise a cause's own line together with the shared
 * intr line.
 */
#include "models/serial/SQ417_SSP_TQB2.h"

#include <cstdio>

#include "framework/pv/slave/BusSlave.h"
#include "framework/scaffold/ParameterFilters.h"
#include "framework/tq/clock/ClockFactories.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

namespace {
using S = Component__SQ417_SSP_TQB2;

// Reset values are applied by resetState: construction leaves every register 0.
constexpr RegisterSpec kRegisters[] = {
    reg<&S::cr0>("SSPCR0", 0x00, 0, "Control register 0"),
    reg<&S::cr1>("SSPCR1", 0x04, 0, "Control register 1"),
    reg("SSPDR", 0x08, "FIFO data").onRead<&S::readData>().onWrite<&S::writeData>(),
    reg<&S::status>("SSPSR", 0x0C, 0, "Status").onRead<&S::readStatus>().onWrite<&S::ignore>(),
    reg<&S::cpsr>("SSPCPSR", 0x10, 0, "Clock prescale").onWrite<&S::writePrescale>(),
    reg<&S::imsc>("SSPIMSC", 0x14, 0, "Interrupt mask set/clear").onWrite<&S::writeMask>(),
    reg<&S::ris>("SSPRIS", 0x18, 0, "Raw interrupt status").onWrite<&S::ignore>(),
    reg<&S::mis>("SSPMIS", 0x1C, 0, "Masked interrupt status")
        .onRead<&S::readMasked>()
        .onWrite<&S::ignore>(),
    reg("SSPICR", 0x20, "Interrupt clear").onRead<&S::readZero>().onWrite<&S::clearInterrupts>(),
    reg<&S::dmacr>("SSPDMACR", 0x24, 0, "DMA control"),
    reg("SSPPeriphID0", 0xFE0, "Peripheral ID bits 7:0")
        .onRead<&S::readPeriphId<0>>()
        .onWrite<&S::writeIdentification<0xFE0>>()
        .readOnly(),
    reg("SSPPeriphID1", 0xFE4, "Peripheral ID bits 15:8")
        .onRead<&S::readPeriphId<1>>()
        .onWrite<&S::writeIdentification<0xFE4>>()
        .readOnly(),
    reg("SSPPeriphID2", 0xFE8, "Peripheral ID bits 23:16")
        .onRead<&S::readPeriphId<2>>()
        .onWrite<&S::writeIdentification<0xFE8>>()
        .readOnly(),
    reg("SSPPeriphID3", 0xFEC, "Peripheral ID bits 31:24")
        .onRead<&S::readPeriphId<3>>()
        .onWrite<&S::writeIdentification<0xFEC>>()
        .readOnly(),
    reg("SSPVrelID0", 0xFF0, "Tovalink ID bits 7:0")
        .onRead<&S::readCellId<0>>()
        .onWrite<&S::writeIdentification<0xFF0>>()
        .readOnly(),
    reg("SSPVrelID1", 0xFF4, "Tovalink ID bits 15:8")
        .onRead<&S::readCellId<1>>()
        .onWrite<&S::writeIdentification<0xFF4>>()
        .readOnly(),
    reg("SSPVrelID2", 0xFF8, "Tovalink ID bits 23:16")
        .onRead<&S::readCellId<2>>()
        .onWrite<&S::writeIdentification<0xFF8>>()
        .readOnly(),
    reg("SSPVrelID3", 0xFFC, "Tovalink ID bits 31:24")
        .onRead<&S::readCellId<3>>()
        .onWrite<&S::writeIdentification<0xFFC>>()
        .readOnly(),
};
// The window ends just past the last identification register: 0xFFC + 4 = 0x1000.
constexpr ForcedValue kWindow[] = {{"size", "0x1000"}};
// The child names are keys: the wiring table and the register block in the description refer to
// "prescaler" and "busslave" by these strings, so a rename must be made in all of them.
constexpr ChildSpec kChildren[] = {
    child("prescaler", &factoryOf<&tq::ClockDivider_GetFactory>),
    ChildSpec{"busslave", &factoryOf<&pv::BusSlave_GetFactory>, tableOf(kWindow),
              &makeParameterFilter<ParameterFilter_busslave_of_PVBusSlave_to_SQ417_SSP_TQB2>},
};
// Directions are as seen from this component: it calls out on Master ports and is called on Slave
// ports.
constexpr PortSpec kPorts[] = {
    port<&S::rxintr>("rxintr", Master),
    port<&S::txintr>("txintr", Master),
    port<&S::rorintr>("rorintr", Master),
    port<&S::rtintr>("rtintr", Master),
    port<&S::intr>("intr", Master),
    port<&S::txd>("txd", Master),
    port<&S::rxd>("rxd", Slave),
    port<&S::clkin>("clkin", Slave),
    port<&S::clk>("clk", Slave),
    port<&S::clkout>("clkout", Master),
    port<&S::rx_dma_port>("rx_dma_port", Master),
    port<&S::tx_dma_port>("tx_dma_port", Master),
    port<&S::pvbus>("pvbus", Slave),
};
// Only clk feeds the divider whose output leaves on clkout; clkin has no connection here.
constexpr ConnectionSpec kWiring[] = {
    connection(own<&S::pvbus>(), at("busslave", "pvbus_s")),
    connection(own<&S::clk>(), at("prescaler", "clk_in")),
    connection(at("prescaler", "clk_out"), own<&S::clkout>()),
};
// Until initState has run, the peripheral ID bytes read as zero, because periphId is filled there
// and not at construction.
constexpr LifeCycleAction kLifeCycle[] = {
    onInit<&S::initState>(AfterChildren),
    onReset<&S::resetState>(AfterChildren),
};

// Leaves an unconnected interrupt line alone, so a platform may wire up just the lines it needs.
void drive(Signal_EA& line, tq::Signal::State state) {
    if (!line.setValue.isUnbound()) line.setValue(state);
}
// An unconnected DMA port is left alone: a request there would only print the framework's
// unbound-call report on every receive and data read.
void requestDma(SQ558_DMAC_DmaPortProtocol_EA& port, uint32_t code) {
    if (!port.request.isUnbound()) port.request(code);
}
}  // namespace

const ComponentDescription Component__SQ417_SSP_TQB2::description =
    QN_DESCRIPTION(SQ417_SSP_TQB2)
        .record("0.0.2479", "ZYL Tovalink Synchronous Serial Port(SQ417)", "Peripheral")
        .debugTargetVersion("11.8.59")
        .registers(kRegisters, ReadAligned, WriteAny, "busslave")
        .unmappedRegisters(unmapped<&S::invalidRead, &S::invalidWrite>())
        .children(kChildren)
        .ports(kPorts)
        .connections(kWiring)
        .lifeCycle(kLifeCycle);

Component__SQ417_SSP_TQB2::Component__SQ417_SSP_TQB2(const char* name,
                                                     tq::SimulationContext* context,
                                                     const tq::Params& params)
    : GeneratedComponent(name, context, params, description) {
    // Runs in the constructor body, when the ports, registers and FIFO members already exist with
    // their initial values.
    construct();
}

// Attaches the handlers for calls coming in from peers. DMA responses are accepted and dropped,
// since no state here waits for one.
void Component__SQ417_SSP_TQB2::bindBehaviours() {
    rxd.setValue.bindMember<&S::receiveFrame>(this);
    rx_dma_port.response.bindMember<&S::ignoreResponse>(this);
    tx_dma_port.response.bindMember<&S::ignoreResponse>(this);
}

// Rebuilds both receive bits from rxCount_ and keeps the transmit bits. A count of 0 clears both,
// 1 to 7 sets only kRxNotEmpty, and 8 sets both. Call it after each change of the count.
void Component__SQ417_SSP_TQB2::updateRxStatus() {
    status = (status & ~(kRxNotEmpty | kRxFull)) | (rxCount_ > 0 ? kRxNotEmpty : 0) |
             (rxCount_ == kFifoDepth ? kRxFull : 0);
}

void Component__SQ417_SSP_TQB2::receiveFrame(uint32_t value) {
    // A full FIFO keeps its eight queued frames and drops the new one. The raw overrun bit is
    // recorded even when masked; only the lines depend on the mask.
    if (rxCount_ == kFifoDepth) {
        ris |= kOverrun;
        mis = ris & imsc;
        if (mis & kOverrun) {
            drive(rorintr, tq::Signal::Set);
            drive(intr, tq::Signal::Set);
        }
        return;
    }
    // The free slot follows the newest frame, modulo the depth: with head 6 and three frames
    // queued, (6 + 3) % 8 gives slot 1. Only the low 16 bits of the value are kept.
    rxFrames_[(rxHead_ + rxCount_) % kFifoDepth] = static_cast<uint16_t>(value);
    ++rxCount_;
    updateRxStatus();
    // The count already includes the new frame. With the watermark at 0.5 the level is 4, so the
    // third frame still reports kBelowWatermark and the fourth reports kAboveWatermark.
    requestDma(rx_dma_port,
               static_cast<float>(rxCount_) < watermarkLevel() ? kBelowWatermark : kAboveWatermark);
}

// Pops the oldest frame. An empty FIFO yields 0 and leaves head and count as they are, yet the
// status, interrupt and DMA steps below still run.
uint32_t Component__SQ417_SSP_TQB2::readData() {
    uint32_t frame = 0;
    if (rxCount_ > 0) {
        frame = rxFrames_[rxHead_];
        rxHead_ = (rxHead_ + 1) % kFifoDepth;
        --rxCount_;
    }
    updateRxStatus();
    // Tested after the pop, and a count equal to the level is included: reading one of five frames
    // leaves 4, which takes this branch, while reading one of six leaves 5 and takes the other.
    if (static_cast<float>(rxCount_) <= watermarkLevel()) {
        ris |= kReceive;
        mis = imsc & ris;
        if (mis & kReceive) {
            drive(rxintr, tq::Signal::Set);
            drive(intr, tq::Signal::Set);
        }
        requestDma(rx_dma_port, kBelowWatermark);
    } else {
        requestDma(rx_dma_port, kAboveWatermark);
    }
    return frame;
}

// The frame passes through the transmit FIFO within the write: it is empty and not full after.
void Component__SQ417_SSP_TQB2::writeData(uint32_t value) {
    txd.setValue(value);
    // ORed in, so the receive bits that updateRxStatus maintains survive a transmit.
    status |= kTxEmpty | kTxNotFull;
}

// Only stores the mask: a pending raw bit it unmasks drives nothing until its next event.
void Component__SQ417_SSP_TQB2::writeMask(uint32_t value) {
    imsc = value;
    mis = value & ris;
}

// Recomputed on each read because ris can change without mis being refreshed, as in resetState.
uint32_t Component__SQ417_SSP_TQB2::readMasked() {
    mis = ris & imsc;
    return mis;
}

// Clears the lines, not the raw bits: those stay set until reset.
void Component__SQ417_SSP_TQB2::clearInterrupts(uint32_t value) {
    if (value & kTimeout) {
        drive(rtintr, tq::Signal::Clear);
        drive(intr, tq::Signal::Clear);
    }
    if (value & kOverrun) {
        drive(rorintr, tq::Signal::Clear);
        drive(intr, tq::Signal::Clear);
    }
}

uint32_t Component__SQ417_SSP_TQB2::invalidRead(uint32_t offset) {
    std::printf(kInvalidRead, getNameString().c_str(), offset);
    return 0;
}

// Also reached by writes to the identification registers, which pass their own offset through
// writeIdentification, so the message shows the address written. The value is not reported.
void Component__SQ417_SSP_TQB2::invalidWrite(uint32_t offset, uint32_t) {
    std::printf(kInvalidWrite, getNameString().c_str(), offset);
}

void Component__SQ417_SSP_TQB2::initState() {
    // A fraction of the depth, not a frame count: 0.5 of 8 makes watermarkLevel() return 4.
    rxWatermark = 0.5f;
    periphId = kPeriphId;
}

// The receive FIFO keeps its frames across a reset.
// The registers are back at their table values already; these two are reset's own (they are 0
// from construction to the first reset).
void Component__SQ417_SSP_TQB2::resetState() {
    status = kTxEmpty | kTxNotFull;
    ris = kTransmit;
}

QN_DEFINE_GENERATED_COMPONENT(SQ417_SSP_TQB2)

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS

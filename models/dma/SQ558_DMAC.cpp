#include "models/dma/SQ558_DMAC.h"

#include <algorithm>
#include <cstring>

#include "framework/pv/master/BusMaster.h"
#include "framework/pv/master/TransactionGenerator.h"
#include "framework/pv/slave/BusSlave.h"
#include "framework/scaffold/ParameterFilters.h"
#include "models/scheduling/ClockTimerThread.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

using S = Component__SQ558_DMAC;

namespace {
template <void (S::*Write)(uint32_t)>
constexpr auto kResuming = &S::template resuming<Write>;

// A register with its read behaviour; writes change nothing but may resume a resting channel.
template <uint32_t (S::*Read)() const>
constexpr RegisterSpec readOnlyRegister(const char* name, uint32_t offset, const char* text) {
    return reg(name, offset, text)
        .template onRead<Read>()
        .template onWrite<kResuming<&S::ignore>>();
}
template <uint32_t (S::*Read)() const, void (S::*Write)(uint32_t)>
constexpr RegisterSpec dmaRegister(const char* name, uint32_t offset, const char* text) {
    return reg(name, offset, text).template onRead<Read>().template onWrite<kResuming<Write>>();
}
template <void (S::*Write)(uint32_t)>
constexpr RegisterSpec writeOnlyRegister(const char* name, uint32_t offset, const char* text) {
    return reg(name, offset, text)
        .template onRead<&S::readZero>()
        .template onWrite<kResuming<Write>>();
}
}  // namespace

#define QN_DMA_CHANNEL_REGISTERS(n)                                            \
    reg("C" #n "SrcAddr", 0x100 + 0x20 * n + 0x00, "Channel Source Address")   \
        .onRead<&S::readSourceAddress<n>>()                                    \
        .onWrite<kResuming<&S::writeSourceAddress<n>>>(),                      \
        reg("C" #n "DstAddr", 0x100 + 0x20 * n + 0x04, "Channel Dest Address") \
            .onRead<&S::readDestinationAddress<n>>()                           \
            .onWrite<kResuming<&S::writeDestinationAddress<n>>>(),             \
        reg("C" #n "LLI", 0x100 + 0x20 * n + 0x08, "Channel Linked List")      \
            .onRead<&S::readLinkedList<n>>()                                   \
            .onWrite<kResuming<&S::writeLinkedList<n>>>()                      \
            .writeMask(~2u),                                                   \
        reg("C" #n "Control", 0x100 + 0x20 * n + 0x0C, "Channel Control")      \
            .onRead<&S::readChannelControl<n>>()                               \
            .onWrite<kResuming<&S::writeChannelControlOf<n>>>(),               \
        reg("C" #n "Config", 0x100 + 0x20 * n + 0x10, "Channel Config")        \
            .onRead<&S::readChannelConfig<n>>()                                \
            .onWrite<kResuming<&S::writeChannelConfigOf<n>>>()

struct SQ558_DMACTables {
    static constexpr ParameterSpec parameters[] = {
        parameter<&S::fifo_size>(0x1000007C, "fifo_size", "16", "Channel FIFO size in bytes"),
        parameter<&S::max_transfer>(0x1000007D, "max_transfer", "256", "Largest atomic transfer"),
        parameter<&S::generate_clear>(0x1000007E, "generate_clear", "false",
                                      "Generate clear response"),
        parameter<&S::activate_delay>(0x1000007F, "activate_delay", "0", "request delay"),
    };
    static constexpr RegisterSpec registers[] = {
        readOnlyRegister<&S::readIntStatus>("IntStatus", 0x000, "Interrupt Status (R0)"),
        readOnlyRegister<&S::readIntTCStatus>("IntTCStatus", 0x004,
                                              "Terminal Condition Status (R0)"),
        writeOnlyRegister<&S::writeIntTCClear>("IntTCClear", 0x008,
                                               "Terminal Condition Clear (W0)"),
        readOnlyRegister<&S::readIntErrorStatus>("IntErrorStatus", 0x00C, "Error Status (R0)"),
        writeOnlyRegister<&S::writeIntErrClear>("IntErrClear", 0x010, "Error Status Clear (WO)"),
        readOnlyRegister<&S::readRawIntTCStatus>("RawIntTCStatus", 0x014, "Raw TC Status"),
        readOnlyRegister<&S::readRawIntErrorStatus>("RawIntErrorStatus", 0x018, "Raw Error Status"),
        readOnlyRegister<&S::readEnabledChannels>("EnabledChannels", 0x01C, "Enabled Channels"),
        dmaRegister<&S::readSoftRequest<S::kBurstRequest>, &S::writeSoftRequest<S::kBurstRequest>>(
            "SoftBReq", 0x020, "Software Burst Request"),
        dmaRegister<&S::readSoftRequest<S::kSingleRequest>,
                    &S::writeSoftRequest<S::kSingleRequest>>("SoftSReq", 0x024,
                                                             "Software Single Request"),
        dmaRegister<&S::readSoftRequest<S::kLastBurstRequest>,
                    &S::writeSoftRequest<S::kLastBurstRequest>>("SoftLBReq", 0x028,
                                                                "Software Last Burst Request"),
        dmaRegister<&S::readSoftRequest<S::kLastSingleRequest>,
                    &S::writeSoftRequest<S::kLastSingleRequest>>("SoftLSReq", 0x02C,
                                                                 "Software Last Single Request"),
        dmaRegister<&S::readConfiguration, &S::writeConfiguration>("Configuration", 0x030,
                                                                   "Configuration"),
        dmaRegister<&S::readSync, &S::writeSync>("Sync", 0x034, "Synchronisation")
            .writeMask(0xFFFF),
        QN_DMA_CHANNEL_REGISTERS(0),
        QN_DMA_CHANNEL_REGISTERS(1),
        QN_DMA_CHANNEL_REGISTERS(2),
        QN_DMA_CHANNEL_REGISTERS(3),
        QN_DMA_CHANNEL_REGISTERS(4),
        QN_DMA_CHANNEL_REGISTERS(5),
        QN_DMA_CHANNEL_REGISTERS(6),
        QN_DMA_CHANNEL_REGISTERS(7),
    };
    static constexpr ForcedValue window[] = {{"size", "0x1000"}};
    static constexpr ChildSpec children[] = {
        ChildSpec{"busslave", &factoryOf<&pv::BusSlave_GetFactory>, tableOf(window),
                  &makeParameterFilter<ParameterFilter_busslave_of_PVBusSlave_to_SQ558_DMAC>},
        child("busmaster0", &factoryOf<&pv::BusMaster_GetFactory>),
        child("busmaster1", &factoryOf<&pv::BusMaster_GetFactory>),
        child("timer", &ClockTimerThread_GetFactory),
    };
    static constexpr PortSpec ports[] = {
        port<&S::pvbus_s>("pvbus_s", Slave),
        port<&S::clk_in>("clk_in", Slave),
        port<&S::reset_in>("reset_in", Slave),
        port<&S::pvbus0_m>("pvbus0_m", Master),
        port<&S::pvbus1_m>("pvbus1_m", Master),
        port<&S::interr>("interr", Master),
        port<&S::intr>("intr", Master),
        port<&S::inttc>("inttc", Master),
        portArray<&S::dma_port>("dma_port", Slave),
    };
    static constexpr ConnectionSpec wiring[] = {
        connection(own<&S::pvbus_s>(), at("busslave", "pvbus_s")),
        connection(at("busmaster0", "pvbus_m"), own<&S::pvbus0_m>()),
        connection(at("busmaster1", "pvbus_m"), own<&S::pvbus1_m>()),
        connection(own<&S::clk_in>(), at("timer", "clk_in")),
        connection(at("timer", "timer_callback"), own<&S::timerCallback>()),
        connection(own<&S::master0Control>(), at("busmaster0", "control")),
        connection(own<&S::master1Control>(), at("busmaster1", "control")),
    };
    static constexpr LifeCycleAction lifeCycle[] = {
        onInit<&S::initController>(AfterChildren),
        onReset<&S::resetAfterChildren>(AfterChildren),
        onTerminate<&S::terminateGenerators>(BeforeChildren),
    };
};
#undef QN_DMA_CHANNEL_REGISTERS

namespace {
constexpr uint32_t kIdentification[] = {0x80, 0x10, 0x14, 0x0A, 0x0D, 0xF0, 0x05, 0xB1};
constexpr uint32_t kBurstLengths[] = {1, 4, 8, 16, 32, 64, 128, 256};
constexpr uint32_t kAllRequests = 0xF;

// Width codes 3 to 7 move bytes.
uint32_t widthOf(uint32_t code) { return code <= 2 ? code : 0; }

uint16_t swap16(uint16_t v) { return static_cast<uint16_t>((v >> 8) | (v << 8)); }
uint32_t swap32(uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}
}  // namespace

const ComponentDescription Component__SQ558_DMAC::description =
    QN_DESCRIPTION(SQ558_DMAC)
        .record("11.8.59", "ZYL Tovalink DMA Controller(SQ558/559)", "SystemIP")
        .parameters(SQ558_DMACTables::parameters)
        .registers(SQ558_DMACTables::registers, ReadWord, WriteWord, "busslave")
        .unmappedRegisters(unmapped<&S::readOther, &S::writeOther>())
        .children(SQ558_DMACTables::children)
        .ports(SQ558_DMACTables::ports)
        .connections(SQ558_DMACTables::wiring)
        .lifeCycle(SQ558_DMACTables::lifeCycle);

Component__SQ558_DMAC::Component__SQ558_DMAC(const char* name, tq::SimulationContext* context,
                                             const tq::Params& params)
    : GeneratedComponent(name, context, params, description) {
    construct();
    const auto& children = getChildren();
    timer = children.size() > 3 ? dynamic_cast<Component__ClockTimerThread*>(children[3]) : nullptr;
    for (int n = 0; n < kChannels; ++n) channels[n].index = n;
    for (int p = 0; p < kPeripherals; ++p) peripherals[p].index = p;
}

Component__SQ558_DMAC::~Component__SQ558_DMAC() = default;

void Component__SQ558_DMAC::bindBehaviours() {
    reset_in.setValue.bindMember<&S::resetInput>(this);
    for (uint32_t p = 0; p < kPeripherals; ++p)
        dma_port[p].request.bindMemberWithIndex<&S::requestInput>(p, this);
    timerCallback.signal.bindMember<&S::timerSignal>(this);
}

// ---- Life cycle ----

void Component__SQ558_DMAC::initController() {
    generators[0] = master0Control.createTransactionGenerator();
    generators[1] = master0Control.createTransactionGenerator();
    generators[2] = master1Control.createTransactionGenerator();
    generators[3] = master1Control.createTransactionGenerator();
    busy = true;
    // The channel storage bounds the FIFO; below the widest item nothing could ever move.
    const uint32_t capacity = std::clamp<uint32_t>(fifo_size, kFifoMinimum, kFifoStorage);
    for (Channel& c : channels) {
        c.generateClear = generate_clear;
        c.capacity = capacity;
    }
    tcLevel = errLevel = intLevel = false;
    clearState();
}

void Component__SQ558_DMAC::terminateGenerators() {
    for (pv::TransactionGenerator*& g : generators) {
        delete g;
        g = nullptr;
    }
    for (Channel& c : channels) c.sourceGenerator = c.destinationGenerator = nullptr;
}

void Component__SQ558_DMAC::resetInput(tq::Signal::State state) {
    if (state == tq::Signal::Set) resetController(0);
}

void Component__SQ558_DMAC::resetController(int level) {
    resetChildren(level);
    resetAfterChildren(level);
}

void Component__SQ558_DMAC::resetAfterChildren(int) {
    busy = true;
    if (timer) timer->timer_control.cancel();
    clearState();
    updateInterrupts();
}

void Component__SQ558_DMAC::clearState() {
    current = -1;
    enabledSet = 0;
    tcRaw = errorRaw = tcMask = errorMask = 0;
    configuration = sync = 0;
    master0BigEndian = master1BigEndian = false;
    for (Channel& c : channels) {
        // Capacity, flow control, the source-finished and generate-clear flags survive.
        c.state = Idle;
        c.emptyFifo();
        c.sourceAddress = c.destinationAddress = 0;
        c.configuration = c.control = c.linkedList = 0;
        c.sourcePeripheral = c.destinationPeripheral = -1;
        c.sourceItemsLeft = c.destinationItemsLeft = 0;
        c.sourceBurstLeft = c.destinationBurstLeft = 0;
        c.sourceBurstLength = c.destinationBurstLength = 0;
        c.sourceIncrement = c.destinationIncrement = 0;
        c.sourceWidth = c.destinationWidth = 0;
        c.sourceMaster = c.destinationMaster = 0;
        c.sourceBigEndian = c.destinationBigEndian = false;
        c.sourceGenerator = c.destinationGenerator = nullptr;
        c.sourceRequest = c.destinationRequest = 0;
        c.yield = false;
        c.halt = false;
        c.pendingSourceResponse = c.pendingDestinationResponse = 0;
        c.stalled = false;
        c.heldEnding = Idle;
    }
    for (Peripheral& p : peripherals) {
        p.channel = -1;
        p.softwareRequest = 0;
    }
}

// ---- Registers ----

uint32_t Component__SQ558_DMAC::readOther(uint32_t offset) {
    if (offset >= 0xFE0 && offset <= 0xFFC && (offset & 3) == 0)
        return kIdentification[(offset - 0xFE0) >> 2];
    return 0;
}

void Component__SQ558_DMAC::writeOther(uint32_t, uint32_t value) { resuming<&S::ignore>(value); }

void Component__SQ558_DMAC::writeIntTCClear(uint32_t value) {
    tcRaw &= ~value;
    updateInterrupts();
}

void Component__SQ558_DMAC::writeIntErrClear(uint32_t value) {
    errorRaw &= ~value;
    updateInterrupts();
}

void Component__SQ558_DMAC::writeChannelControl(Channel& c, uint32_t value) {
    const uint32_t size = value & 0xFFF;
    c.sourceBurstLength = kBurstLengths[(value >> 12) & 7];
    c.destinationBurstLength = kBurstLengths[(value >> 15) & 7];
    c.sourceWidth = widthOf((value >> 18) & 7);
    c.destinationWidth = widthOf((value >> 21) & 7);
    c.sourceMaster = (value >> 24) & 1;
    c.destinationMaster = (value >> 25) & 1;
    c.sourceIncrement = (value & (1u << 26)) ? 1u << c.sourceWidth : 0;
    c.destinationIncrement = (value & (1u << 27)) ? 1u << c.destinationWidth : 0;
    c.sourceItemsLeft = size;
    c.destinationItemsLeft = (size << c.sourceWidth) >> c.destinationWidth;
    c.sourceBurstLeft = c.destinationBurstLeft = 0;
    c.pendingSourceResponse = c.pendingDestinationResponse = 0;
    c.control = value;
}

void Component__SQ558_DMAC::writeChannelConfig(Channel& c, uint32_t value) {
    const bool wasEnabled = (c.configuration & 1) != 0;
    const bool enable = (value & 1) != 0;
    const uint32_t bit = 1u << c.index;
    c.halt = (value & (1u << 18)) != 0;
    if (wasEnabled) {
        c.state = Active;
    } else if (enable) {
        c.sourcePeripheral = static_cast<int>((value >> 1) & 0xF);
        c.destinationPeripheral = static_cast<int>((value >> 6) & 0xF);
        c.flowControl = (value >> 11) & 7;
        switch (c.flowControl) {
            case 0:
                c.sourcePeripheral = c.destinationPeripheral = -1;
                break;
            case 1:
                c.sourcePeripheral = -1;
                break;
            case 2:
                c.destinationPeripheral = -1;
                break;
            case 3:
                break;
            case 4:
                c.sourceItemsLeft = c.destinationItemsLeft = 1;
                break;
            case 5:
                c.sourcePeripheral = -1;
                c.sourceItemsLeft = c.destinationItemsLeft = 1;
                break;
            case 6:
                c.destinationPeripheral = -1;
                c.sourceFinished = false;
                c.sourceItemsLeft = c.destinationItemsLeft = 1;
                break;
            default:
                c.sourceFinished = false;
                c.sourceItemsLeft = c.destinationItemsLeft = 1;
                break;
        }
        c.state = Idle;
    } else {
        c.state = Idle;
    }
    c.configuration = value;
    tcMask = (tcMask & ~bit) | ((value & (1u << 15)) ? bit : 0);
    errorMask = (errorMask & ~bit) | ((value & (1u << 14)) ? bit : 0);
    updateInterrupts();
    if (wasEnabled && !enable) {
        enabledSet &= ~bit;
        c.configuration &= ~1u;
        c.emptyFifo();
        c.state = Idle;
        c.heldEnding = Idle;
    } else if (!wasEnabled && enable) {
        c.heldEnding = Idle;
        startChannel(c.index);
        enabledSet |= bit;
        c.configuration |= 1u;
        c.state = Active;
    }
    scheduleNextChannel();
}

void Component__SQ558_DMAC::writeConfiguration(uint32_t value) {
    const uint32_t v = value & 7;
    if (v == configuration) return;
    configuration = v;
    master0BigEndian = (v & 2) != 0;
    master1BigEndian = (v & 4) != 0;
    if (v & 1) {
        // From inside a run (a peripheral the engine reached), the run's own end decides.
        if (!engineRunning && (!timer || !timer->timer_control.isSet())) {
            busy = false;
            scheduleNextChannel();
        }
    } else {
        busy = true;
        if (timer) timer->timer_control.cancel();
        for (int p = 0; p < kPeripherals; ++p) clearSoftwareRequest(p, kAllRequests);
    }
}

// ---- Requests and interrupts ----

void Component__SQ558_DMAC::propagate(Peripheral& p) {
    if (p.channel < 0) return;
    Channel& c = channels[p.channel];
    const uint32_t combined = p.combined();
    if (c.sourcePeripheral == p.index) c.sourceRequest = combined;
    if (c.destinationPeripheral == p.index) c.destinationRequest = combined;
    if ((c.sourceRequest || c.destinationRequest) && c.state == Waiting) c.state = Active;
}

void Component__SQ558_DMAC::setSoftwareRequest(int peripheral, uint32_t bits) {
    Peripheral& p = peripherals[peripheral];
    p.softwareRequest |= bits;
    propagate(p);
}

void Component__SQ558_DMAC::clearSoftwareRequest(int peripheral, uint32_t mask) {
    Peripheral& p = peripherals[peripheral];
    p.softwareRequest &= ~mask;
    propagate(p);
}

void Component__SQ558_DMAC::requestInput(uint32_t peripheral, uint32_t code) {
    dmaRequest(peripheral, code);
}

void Component__SQ558_DMAC::dmaRequest(uint32_t peripheral, uint32_t code) {
    if (peripheral >= kPeripherals) return;
    Peripheral& p = peripherals[peripheral];
    p.hardwareRequest = code;
    if (p.channel < 0) return;
    resumeStalled();
    propagate(p);
    const int c = p.channel;
    if ((current == -1 || c < current) && channels[c].state >= Active) {
        if (current >= 0) channels[current].yield = true;
        current = c;
    }
    servicePendingRequest();
}

void Component__SQ558_DMAC::drive(Signal_EA& port, bool& remembered, bool level) {
    if (level == remembered || port.setValue.isUnbound()) return;
    remembered = level;
    port.setValue(level ? tq::Signal::Set : tq::Signal::Clear);
}

void Component__SQ558_DMAC::updateInterrupts() {
    const bool tc = (tcRaw & tcMask) != 0;
    const bool err = (errorRaw & errorMask) != 0;
    drive(inttc, tcLevel, tc);
    drive(interr, errLevel, err);
    drive(intr, intLevel, tc || err);
}

bool Component__SQ558_DMAC::resumeStalled() {
    bool any = false;
    for (Channel& c : channels) {
        any = any || c.stalled;
        c.stalled = false;
    }
    return any;
}

// ---- Engine ----

void Component__SQ558_DMAC::startTimer(uint32_t ticks) {
    if (timer) timer->timer_control.set(ticks);
}

void Component__SQ558_DMAC::scheduleNextChannel() {
    int chosen = -1;
    for (int n = 0; n < kChannels; ++n) {
        if ((enabledSet & (1u << n)) && channels[n].state >= Active) {
            chosen = n;
            break;
        }
    }
    if (chosen < 0) {
        current = -1;
        return;
    }
    if (chosen != current) {
        if (current >= 0) channels[current].yield = true;
        current = chosen;
    }
    servicePendingRequest();
}

void Component__SQ558_DMAC::servicePendingRequest() {
    if (busy) return;
    busy = true;
    if (activate_delay != 0) {
        startTimer(activate_delay);
        return;
    }
    const uint32_t units = runEngine(max_transfer);
    // Disabled meanwhile (by a peripheral the run reached): stay quiet until enabled again.
    if (!enabled()) return;
    if (units != 0)
        startTimer(units);
    else
        busy = false;
}

uint32_t Component__SQ558_DMAC::timerSignal() {
    if (!enabled()) return 0;
    const uint32_t units = runEngine(max_transfer);
    if (!enabled()) return 0;
    if (units == 0) busy = false;
    return units;
}

void Component__SQ558_DMAC::clearChannelRequests(Channel& c) {
    for (int p : {c.sourcePeripheral, c.destinationPeripheral})
        if (p >= 0 && peripherals[p].softwareRequest != 0) clearSoftwareRequest(p, kAllRequests);
}

void Component__SQ558_DMAC::sendResponses(Channel& c) {
    if (const uint32_t code = c.pendingSourceResponse) {
        c.pendingSourceResponse = 0;
        const int p = c.sourcePeripheral;
        if (p >= 0 && !dma_port[p].response.isUnbound()) dma_port[p].response(code);
    }
    if (const uint32_t code = c.pendingDestinationResponse) {
        c.pendingDestinationResponse = 0;
        const int p = c.destinationPeripheral;
        if (p >= 0 && !dma_port[p].response.isUnbound()) dma_port[p].response(code);
    }
}

void Component__SQ558_DMAC::finishChannel(Channel& c) {
    enabledSet &= ~(1u << c.index);
    c.configuration &= ~1u;
    c.state = Idle;
    c.emptyFifo();
    c.heldEnding = Idle;
    c.stalled = false;
    scheduleNextChannel();
}

uint32_t Component__SQ558_DMAC::runEngine(uint32_t budget) {
    engineRunning = true;
    const uint32_t done = runBatch(budget);
    engineRunning = false;
    return done;
}

uint32_t Component__SQ558_DMAC::runBatch(uint32_t budget) {
    const uint32_t given = budget;
    while (current != -1 && budget != 0) {
        Channel& c = channels[current];
        const uint32_t bit = 1u << c.index;
        switch (c.state) {
            case Idle:
            case Waiting:
                scheduleNextChannel();
                break;
            case Active: {
                if (c.heldEnding != Idle) {
                    // The ending reached while halted is taken once the halt is lifted.
                    c.state = c.halt ? Waiting : c.heldEnding;
                    if (!c.halt) c.heldEnding = Idle;
                    break;
                }
                if (c.stalled) return given - budget;
                bool progressed = false;
                budget = stepChannel(c, budget, progressed);
                sendResponses(c);
                if (c.state == TerminalCount && (c.control & (1u << 31))) {
                    tcRaw |= bit;
                    updateInterrupts();
                }
                if (c.halt) {
                    if (c.state == TerminalCount || c.state == Error) c.heldEnding = c.state;
                    c.state = Waiting;
                } else if (!progressed && c.state == Active) {
                    c.stalled = true;
                }
                break;
            }
            case TerminalCount:
                clearChannelRequests(c);
                if (!loadNextLinkedItem(c)) finishChannel(c);
                break;
            case Error:
                clearChannelRequests(c);
                errorRaw |= bit;
                updateInterrupts();
                finishChannel(c);
                break;
        }
    }
    return given - budget;
}

uint32_t Component__SQ558_DMAC::stepChannel(Channel& c, uint32_t budget, bool& progressed) {
    c.yield = false;
    for (;;) {
        if (c.destinationBurstLeft != 0) {
            const uint32_t n = c.fifoBytes() >> c.destinationWidth;
            if (n != 0) {
                uint32_t k = std::min(n, budget);
                if (c.destinationBurstLeft > k) {
                    c.destinationBurstLeft -= k;
                } else {
                    k = c.destinationBurstLeft;
                    c.destinationBurstLeft = 0;
                }
                budget -= k;
                progressed = true;
                if (!writeDestination(c, k)) break;
                if (c.destinationBurstLeft == 0 && !destinationBurstDone(c)) break;
            } else if (c.sourceBurstLeft != 0) {
                const uint32_t m = c.fifoFree() >> c.sourceWidth;
                uint32_t k = std::min(m, budget);
                if (c.sourceBurstLeft > k) {
                    c.sourceBurstLeft -= k;
                } else {
                    k = c.sourceBurstLeft;
                    c.sourceBurstLeft = 0;
                }
                budget -= k;
                progressed = progressed || k != 0;
                if (!readSource(c, k)) break;
                if (c.sourceBurstLeft == 0 && !sourceBurstDone(c)) break;
            } else {
                budget -= 1;
                compactFifo(c);
                if (!nextSourceBurst(c)) break;
                progressed = true;
            }
        } else {
            budget -= 1;
            compactFifo(c);
            if (!nextDestinationBurst(c)) break;
            progressed = true;
        }
        if (c.yield || budget == 0) break;
    }
    c.yield = false;
    return budget;
}

bool Component__SQ558_DMAC::nextDestinationBurst(Channel& c) {
    const uint32_t L = c.destinationBurstLength;
    uint32_t& D = c.destinationItemsLeft;
    const uint32_t R = c.destinationRequest;
    switch (c.flowControl) {
        case 0:
        case 2:
            if (D >= L) {
                c.destinationBurstLeft = L;
                D -= L;
                return true;
            }
            if (D == 0) return false;
            c.destinationBurstLeft = D;
            D = 0;
            return true;
        case 1:
        case 3:
            if (D == 0) return false;
            if (!(R & kBurstRequest)) {
                c.state = Waiting;
                return false;
            }
            c.destinationBurstLeft = std::min(D, L);
            D -= c.destinationBurstLeft;
            return true;
        case 4:
        case 5: {
            if (D == 0) return false;
            if (R == 0) {
                c.state = Waiting;
                return false;
            }
            const uint32_t burst = (R & (kBurstRequest | kLastBurstRequest)) ? L : 1;
            c.destinationBurstLeft = burst;
            if (R & (kLastBurstRequest | kLastSingleRequest)) D = 0;
            c.sourceItemsLeft =
                ((burst << c.destinationWidth) + (1u << c.sourceWidth) - 1) >> c.sourceWidth;
            return true;
        }
        case 6:
            c.destinationBurstLeft = L;
            return true;
        default:
            if (!(R & kBurstRequest)) {
                c.state = Waiting;
                return false;
            }
            c.destinationBurstLeft = L;
            return true;
    }
}

bool Component__SQ558_DMAC::nextSourceBurst(Channel& c) {
    if (c.halt) {
        c.state = Waiting;
        return false;
    }
    const uint32_t L = c.sourceBurstLength;
    uint32_t& S = c.sourceItemsLeft;
    const uint32_t R = c.sourceRequest;
    switch (c.flowControl) {
        case 0:
        case 1:
        case 5:
            if (S == 0) return false;
            c.sourceBurstLeft = std::min(S, L);
            S -= c.sourceBurstLeft;
            return true;
        case 2:
        case 3:
        case 4:
            if (S == 0) return false;
            if (R & kBurstRequest) {
                c.sourceBurstLeft = std::min(S, L);
            } else if (R & kSingleRequest) {
                c.sourceBurstLeft = 1;
            } else {
                c.state = Waiting;
                return false;
            }
            S -= c.sourceBurstLeft;
            return true;
        default:
            if (S == 0) return false;
            if (R == 0) {
                c.state = Waiting;
                return false;
            }
            c.sourceBurstLeft = (R & (kBurstRequest | kLastBurstRequest)) ? L : 1;
            if (R & (kLastBurstRequest | kLastSingleRequest)) S = 0;
            return true;
    }
}

bool Component__SQ558_DMAC::destinationBurstDone(Channel& c) {
    uint32_t& P = c.pendingDestinationResponse;
    switch (c.flowControl) {
        case 0:
        case 2:
            if (c.destinationItemsLeft == 0) {
                c.state = TerminalCount;
                return false;
            }
            return P == 0;
        case 6:
            if (c.sourceFinished && c.fifoBytes() == 0) {
                c.sourceFinished = false;
                c.state = TerminalCount;
                return false;
            }
            return P == 0;
        case 7:
            if (c.generateClear) P = kResponseClear;
            if (c.sourceFinished && c.fifoBytes() == 0) {
                c.sourceFinished = false;
                P |= kResponseTerminalCount;
                c.state = TerminalCount;
            }
            return P == 0;
        default:  // 1, 3, 4, 5
            if (c.generateClear) P = kResponseClear;
            if (c.destinationItemsLeft == 0) {
                P |= kResponseTerminalCount;
                c.state = TerminalCount;
            }
            return P == 0;
    }
}

bool Component__SQ558_DMAC::sourceBurstDone(Channel& c) {
    uint32_t& Q = c.pendingSourceResponse;
    switch (c.flowControl) {
        case 0:
        case 1:
        case 5:
            return Q == 0;
        case 2:
        case 3:
            if (c.generateClear) Q = kResponseClear;
            if (c.sourceItemsLeft == 0) Q |= kResponseTerminalCount;
            return Q == 0;
        case 4:
            if (c.generateClear) Q = kResponseClear;
            if (c.sourceItemsLeft == 0 && c.destinationItemsLeft == 0) Q |= kResponseTerminalCount;
            return Q == 0;
        default: {  // 6, 7: the source peripheral ends the transfer
            if (c.generateClear) Q = kResponseClear;
            if (c.sourceItemsLeft != 0) return Q == 0;
            Q |= kResponseTerminalCount;
            c.sourceFinished = true;
            const uint32_t n = c.fifoBytes() >> c.destinationWidth;
            if (n > c.destinationBurstLeft) {
                c.destinationItemsLeft = n - c.destinationBurstLeft;
            } else {
                c.destinationBurstLeft = n;
                c.destinationItemsLeft = 0;
            }
            return false;
        }
    }
}

// An unconnected master fails its accesses quietly, before the bus would report the call.
bool Component__SQ558_DMAC::masterReads(uint32_t master) {
    return !(master ? pvbus1_m : pvbus0_m).doReadAccess.isUnbound();
}
bool Component__SQ558_DMAC::masterWrites(uint32_t master) {
    return !(master ? pvbus1_m : pvbus0_m).doWriteAccess.isUnbound();
}

bool Component__SQ558_DMAC::readSource(Channel& c, uint32_t items) {
    const uint32_t bytes = 1u << c.sourceWidth;
    if (items != 0 && !masterReads(c.sourceMaster)) {
        c.state = Error;
        return false;
    }
    for (uint32_t i = 0; i < items; ++i) {
        const uint32_t a = c.sourceAddress;
        uint32_t value = 0;
        bool ok = false;
        pv::TransactionGenerator* g = c.sourceGenerator;
        if (g) {
            if (c.sourceWidth == 0) {
                uint8_t v = 0;
                ok = g->read8(c.sourceBigEndian ? a ^ 3 : a, &v);
                value = v;
            } else if (c.sourceWidth == 1) {
                uint16_t v = 0;
                ok = g->read16(c.sourceBigEndian ? a ^ 2 : a, &v);
                value = c.sourceBigEndian ? swap16(v) : v;
            } else {
                ok = g->read32(a, &value);
                if (c.sourceBigEndian) value = swap32(value);
            }
        }
        if (!ok) {
            c.state = Error;
            return false;
        }
        for (uint32_t b = 0; b < bytes; ++b)
            c.fifo[c.fill++] = static_cast<uint8_t>(value >> (8 * b));
        c.sourceAddress = a + c.sourceIncrement;
    }
    return true;
}

bool Component__SQ558_DMAC::writeDestination(Channel& c, uint32_t items) {
    const uint32_t bytes = 1u << c.destinationWidth;
    if (items != 0 && !masterWrites(c.destinationMaster)) {
        c.state = Error;
        return false;
    }
    for (uint32_t i = 0; i < items; ++i) {
        const uint32_t a = c.destinationAddress;
        uint32_t value = 0;
        for (uint32_t b = 0; b < bytes; ++b) value |= uint32_t(c.fifo[c.drain + b]) << (8 * b);
        bool ok = false;
        pv::TransactionGenerator* g = c.destinationGenerator;
        if (g) {
            if (c.destinationWidth == 0) {
                ok = g->write8(c.destinationBigEndian ? a ^ 3 : a, static_cast<uint8_t>(value));
            } else if (c.destinationWidth == 1) {
                const uint16_t v = static_cast<uint16_t>(value);
                ok = g->write16(c.destinationBigEndian ? a ^ 2 : a,
                                c.destinationBigEndian ? swap16(v) : v);
            } else {
                ok = g->write32(a, c.destinationBigEndian ? swap32(value) : value);
            }
        }
        if (!ok) {
            c.state = Error;
            return false;
        }
        c.drain += bytes;
        c.destinationAddress = a + c.destinationIncrement;
    }
    return true;
}

void Component__SQ558_DMAC::compactFifo(Channel& c) {
    const uint32_t count = c.fill - c.drain;
    if (count != 0 && c.drain != 0) std::memmove(c.fifo, c.fifo + c.drain, count);
    c.drain = 0;
    c.fill = count;
}

void Component__SQ558_DMAC::startChannel(int n) {
    Channel& c = channels[n];
    c.sourceGenerator = c.sourceMaster ? generators[2] : generators[0];
    c.sourceBigEndian = c.sourceMaster ? master1BigEndian : master0BigEndian;
    c.destinationGenerator = c.destinationMaster ? generators[3] : generators[1];
    c.destinationBigEndian = c.destinationMaster ? master1BigEndian : master0BigEndian;
    if (c.sourcePeripheral >= 0) {
        Peripheral& p = peripherals[c.sourcePeripheral];
        p.channel = n;
        c.sourceRequest = p.combined();
        if (c.destinationPeripheral == c.sourcePeripheral) c.destinationRequest = p.combined();
        if (c.state == Waiting && (c.sourceRequest || c.destinationRequest)) c.state = Active;
    }
    if (c.destinationPeripheral >= 0) {
        Peripheral& p = peripherals[c.destinationPeripheral];
        p.channel = n;
        c.destinationRequest = p.combined();
        if (c.sourcePeripheral == c.destinationPeripheral) c.sourceRequest = p.combined();
        if (c.state == Waiting && (c.sourceRequest || c.destinationRequest)) c.state = Active;
    }
}

bool Component__SQ558_DMAC::loadNextLinkedItem(Channel& c) {
    const uint32_t a = c.linkedList & ~3u;
    if (a == 0) return false;
    const uint32_t master = c.linkedList & 1;
    pv::TransactionGenerator* g = generators[master ? 2 : 0];
    uint32_t control = 0;
    const bool ok = g && masterReads(master) && g->read32(a, &c.sourceAddress) &&
                    g->read32(a + 4, &c.destinationAddress) && g->read32(a + 8, &c.linkedList) &&
                    g->read32(a + 12, &control);
    if (!ok) {
        c.state = Error;
        if (c.configuration & (1u << 14)) {
            errorRaw |= 1u << c.index;
            updateInterrupts();
        }
        return false;
    }
    writeChannelControl(c, control);
    if (c.flowControl >= 4) c.sourceItemsLeft = c.destinationItemsLeft = 1;
    c.state = Active;
    startChannel(c.index);
    return true;
}

QN_DEFINE_GENERATED_COMPONENT(SQ558_DMAC)

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS

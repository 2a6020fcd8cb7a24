#include "models/serial/NUBRA_UART.h"

#include <algorithm>

#include "framework/pv/slave/BusSlave.h"
#include "framework/tq/clock/ClockConversions.h"
#include "framework/tq/clock/ClockFactories.h"
#include "models/system/PeripheralIdentification.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

namespace {
using U = Component__NUBRA_UART;

constexpr ParameterSpec kParameters[] = {
    parameter<&U::out_file>(
        0x10000074, "out_file", "",
        "Output file to hold data written by the UART (use '-' to send all output to stdout)"),
    parameter<&U::in_file>(0x10000075, "in_file", "", "Input file for data to be read by the UART"),
    parameter<&U::unbuffered_output>(0x10000076, "unbuffered_output", "false", "Unbuffered output"),
    parameter<&U::in_file_escape_sequence>(0x10000077, "in_file_escape_sequence", "##",
                                           "Input file escape sequence"),
    parameter<&U::shutdown_on_eot>(0x10000078, "shutdown_on_eot", "false",
                                   "Shutdown simulation when a EOT (ASCII 4) char is transmitted "
                                   "(useful for regression tests when semihosting is not "
                                   "available)"),
    parameter<&U::shutdown_tag>(0x10000079, "shutdown_tag", "",
                                "Shutdown simulation when a string is transmitted")
        .changeableWhileRunning(),
};

// Every register keeps the low 8 bits of what is written; reads ignore the low two address bits
// and writes below a word boundary are ignored (the open variants).
constexpr RegisterSpec kRegisters[] = {
    reg<&U::data>("NUBRA_UART_Data", 0x000, 0, "").onRead<&U::readData>().onWrite<&U::writeData>(),
    reg<&U::state>("NUBRA_UART_State", 0x004, 0, "")
        .onRead<&U::readState>()
        .onWrite<&U::writeState>(),
    reg<&U::ctrl>("NUBRA_UART_Ctrl", 0x008, 0, "").onWrite<&U::writeCtrl>(),
    reg<&U::intStatus>("NUBRA_UART_Int", 0x00C, 0, "").onWrite<&U::writeInt>(),
    reg<&U::baudDiv>("NUBRA_UART_BaudDiv", 0x010, 0, "").onWrite<&U::writeBaudDiv>(),
};

constexpr ChildSpec kChildren[] = {
    child("pvbusslave", &factoryOf<&pv::BusSlave_GetFactory>),
    child("clk_divider", &factoryOf<&tq::ClockDivider_GetFactory>),
    child("timer", &factoryOf<&tq::ClockTimer_GetFactory>),
};

constexpr PortSpec kPorts[] = {
    port<&U::pvbus>("pvbus", Slave),
    port<&U::txInt>("txInt", Master),
    port<&U::rxInt>("rxInt", Master),
    port<&U::txOvrInt>("txOvrInt", Master),
    port<&U::rxOvrInt>("rxOvrInt", Master),
    port<&U::device>("device", Slave),
    port<&U::serial_out>("serial_out", Master),
    port<&U::clock>("clock", Slave),
};

constexpr ConnectionSpec kWiring[] = {
    connection(own<&U::clock>(), at("clk_divider", "clk_in")),
    connection(at("clk_divider", "clk_out"), at("timer", "clk_in")),
    connection(at("timer", "timer_callback"), own<&U::timerCallback>()),
    connection(own<&U::pvbus>(), at("pvbusslave", "pvbus_s")),
    connection(own<&U::timerControl>(), at("timer", "timer_control")),
    connection(own<&U::clockRate>(), at("clk_divider", "rate")),
    connection(own<&U::clockSignal>(), at("clk_divider", "clk_out")),
};

constexpr LifeCycleAction kLifeCycle[] = {
    onInit<&U::beginInit>(BeforeChildren),       onInit<&U::finishInit>(AfterChildren),
    onReset<&U::resetState>(AfterChildren),      onDisconnect<&U::stopTimer>(BeforeChildren),
    onTerminate<&U::closeFiles>(BeforeChildren),
};

constexpr uint32_t kByte = 0xFF;

void drive(Signal_EA& line, tq::Signal::State value) {
    if (!line.setValue.isUnbound()) line.setValue(value);
}

// An unconnected terminal takes nothing.
void toTerminal(SerialData_EA& terminal, uint8_t c) {
    if (!terminal.dataTransmit.isUnbound()) terminal.dataTransmit(c);
}
}  // namespace

// ---- Component ----

const ComponentDescription Component__NUBRA_UART::description =
    QN_DESCRIPTION(NUBRA_UART)
        .record("11.8.59", "ZYL NUBRA UART Module", "Peripheral")
        .parameters(kParameters)
        .registers(kRegisters, ReadOpen, WriteOpen, "pvbusslave")
        .unmappedRegisters(unmapped<&U::readIdentification, &U::ignoreWrite>())
        .children(kChildren)
        .ports(kPorts)
        .connections(kWiring)
        .lifeCycle(kLifeCycle);

Component__NUBRA_UART::Component__NUBRA_UART(const char* name, tq::SimulationContext* context,
                                             const tq::Params& params)
    : GeneratedComponent(name, context, params, description) {
    construct();
}

Component__NUBRA_UART::~Component__NUBRA_UART() {
    closeFiles();
    if (clockSource) clockSource->removeFrequencyObserver(clockEvents.get());
    clockSource = nullptr;
    clockTimer.reset();
}

void Component__NUBRA_UART::bindBehaviours() {
    timerCallback.signal.bindMember<&U::tick>(this);
    device.read.bindMember<&GeneratedComponent::readOpen>(this);
    device.debugRead.bindMember<&GeneratedComponent::readOpen>(this);
    device.write.bindMember<&GeneratedComponent::writeOpen>(this);
    device.debugWrite.bindMember<&GeneratedComponent::writeOpen>(this);
}

// ---- Registers ----

uint32_t Component__NUBRA_UART::readData() {
    const bool wasFull = state & kRxFull;
    state &= ~kRxFull;
    driveHoldLine();
    if (wasFull) {
        // The terminal may send again: looked at from the next boundary on.
        emptyPolls = 0;
        clockUpdate();
    }
    return data;
}

uint32_t Component__NUBRA_UART::readState() {
    return (state & (kTxFull | kRxFull)) | (intStatus & (kTxOverrunInt | kRxOverrunInt));
}

// A character written while one is waiting replaces it. Data reads what was written unless a
// received character is unread: a transmission never takes it away (software that waits for
// the transmitter between reading and echoing a character would read its own echo instead).
void Component__NUBRA_UART::writeData(uint32_t value) {
    value &= kByte;
    if (!(state & kRxFull)) data = value;
    txHolding = static_cast<uint8_t>(value);
    if ((state & kTxFull) && (ctrl & kTxOverrunIntEnable)) {
        intStatus |= kTxOverrunInt;
        drive(txOvrInt, tq::Signal::Set);
    }
    state |= kTxFull;
    clockUpdate();
}

// Writing State also ends a latched receive overrun.
void Component__NUBRA_UART::writeState(uint32_t value) {
    state = value & (kTxFull | kRxFull);
    if (value & kRxOverrunInt) intStatus &= ~kRxOverrunInt;
    if (value & kTxOverrunInt) intStatus &= ~kTxOverrunInt;
    releaseClearedInterrupts();
    driveHoldLine();
    emptyPolls = 0;
    clockUpdate();
}

void Component__NUBRA_UART::writeCtrl(uint32_t value) {
    const uint32_t was = ctrl;
    ctrl = value & kByte;
    if (ctrl & (kTxEnable | kRxEnable)) {
        if ((ctrl & kRxEnable) && !(was & kRxEnable)) emptyPolls = 0;
        startClock();
        clockUpdate();
    } else {
        stopClock();
    }
}

void Component__NUBRA_UART::writeInt(uint32_t value) {
    intStatus &= ~(value & kByte);
    releaseClearedInterrupts();
}

void Component__NUBRA_UART::writeBaudDiv(uint32_t value) {
    baudDiv = value & kByte;
    applyBaudRate();
}

uint32_t Component__NUBRA_UART::readIdentification(uint32_t offset) {
    return peripheralIdentification(offset, 0x21);
}

void Component__NUBRA_UART::ignoreWrite(uint32_t, uint32_t) {}

// A divisor of 0 gives a stopped clock (the divider reports it): no character moves.
void Component__NUBRA_UART::applyBaudRate() {
    clockRate.set(1, baudDiv);
    if (ctrl & (kTxEnable | kRxEnable)) startClock();
}

// Only cleared bits are driven; an output is asserted only where its bit is set.
void Component__NUBRA_UART::releaseClearedInterrupts() {
    if (!(intStatus & kRxOverrunInt)) drive(rxOvrInt, tq::Signal::Clear);
    if (!(intStatus & kTxOverrunInt)) drive(txOvrInt, tq::Signal::Clear);
    if (!(intStatus & kRxInt)) drive(rxInt, tq::Signal::Clear);
    if (!(intStatus & kTxInt)) drive(txInt, tq::Signal::Clear);
}

// ---- Character tick ----

uint32_t Component__NUBRA_UART::tick() {
    transmit();
    receive();
    return kTicksPerCharacter;
}

// Transmission does not look at TX enable: a character written while only RX is enabled still
// goes out.
void Component__NUBRA_UART::transmit() {
    if (!(state & kTxFull)) return;
    const uint8_t c = txHolding;
    state &= ~kTxFull;
    txHolding = 0;
    toTerminal(serial_out, c);
    if (host.transmit(c)) {
        shutDown = true;
        simShutdown();
    }
    if (ctrl & kTxIntEnable) {
        intStatus |= kTxInt;
        drive(txInt, tq::Signal::Set);
    }
}

// The software has written the character under way and gone on (into a checkpoint the next
// run starts from, which does not hold the UART): it leaves now, as it would have a character
// time later, so that no byte written before the end is lost. One written while the port is
// off, or its clock stopped, was not under way.
void Component__NUBRA_UART::finishTransmission() {
    if (!(state & kTxFull) || !clockOn || parked) return;
    const uint8_t c = txHolding;
    state &= ~kTxFull;
    txHolding = 0;
    toTerminal(serial_out, c);
    host.finish(c);
}

// Host input waits while the last character is unread: the script's next character stays in
// the file, and the terminal holds its own while the hold line is up. A character that arrives
// all the same (from a peer that does not honour the line) overwrites the unread one and
// latches the overrun, which holds reception until State is written.
void Component__NUBRA_UART::receive() {
    if (!(ctrl & kRxEnable) || (state & kRxOverrunLatched)) return;
    uint32_t next = kNoCharacter;
    if (host.hasScriptInput()) {
        if (state & kRxFull) return;
        next = host.nextScriptCharacter();
    } else if (!serial_out.dataReceive.isUnbound()) {
        next = serial_out.dataReceive();
        // A look while the hold line keeps the terminal's input back does not count as empty.
        if (!(next & kNoCharacter))
            emptyPolls = 0;
        else if (!(state & kRxFull) && emptyPolls < ~0u)
            ++emptyPolls;
    }
    if (next & kNoCharacter) return;
    data = next & kByte;
    if (state & kRxFull) {
        state |= kRxOverrunLatched;
        if (ctrl & kRxOverrunIntEnable) {
            intStatus |= kRxOverrunInt;
            drive(rxOvrInt, tq::Signal::Set);
        }
    }
    state |= kRxFull;
    driveHoldLine();
    if (ctrl & kRxIntEnable) {
        intStatus |= kRxInt;
        drive(rxInt, tq::Signal::Set);
    }
}

void Component__NUBRA_UART::driveHoldLine(bool force) {
    const uint8_t lines = (state & kRxFull) ? kHoldInputLine : 0;
    if (lines == heldLines && !force) return;
    heldLines = lines;
    if (!serial_out.signalsSet.isUnbound()) serial_out.signalsSet(lines);
}

// ---- Life cycle ----

void Component__NUBRA_UART::beginInit() {
    closeFiles();
    host.beginScript();
}

void Component__NUBRA_UART::finishInit() {
    attachClock();
    data = state = ctrl = intStatus = 0;
    baudDiv = 16;
    txHolding = 0;
    heldLines = 0;
    applyBaudRate();
}

// After the registers are 0 and the children are reset. The script's line state and prompt
// survive a reset.
// The registers are back at their table values already; BaudDiv's 16 is reset's own (it is 0
// from construction to the first reset).
void Component__NUBRA_UART::resetState(int) {
    baudDiv = 16;
    txHolding = 0;
    applyBaudRate();
    drive(rxOvrInt, tq::Signal::Clear);
    drive(txOvrInt, tq::Signal::Clear);
    drive(rxInt, tq::Signal::Clear);
    drive(txInt, tq::Signal::Clear);
    driveHoldLine(true);
    openFiles();
    host.restartTagWatch();
}

void Component__NUBRA_UART::openFiles() {
    if (!host.openOutput()) messagef(Error, kCannotOpenOutput, getName().c_str(), out_file.c_str());
    if (!host.openInput()) messagef(Error, kCannotOpenInput, getName().c_str(), in_file.c_str());
}

void Component__NUBRA_UART::closeFiles() { host.close(); }

void Component__NUBRA_UART::stopTimer() {
    finishTransmission();
    if (!timerControl.cancel.isUnbound()) timerControl.cancel();
    stopClock();
}

// ---- Character clock ----
//
// The boundaries are those of a timer set to 10 divided-clock ticks when TX or RX is enabled
// and set again to 10 at each boundary; a change of the divided clock's rate converts what is
// left of the character under way, as such a timer does. Both happen at the accessing
// processor's local time, as a timer that takes the caller's local time. An event is pending
// only for a boundary with something to do, and each boundary sees exactly what it would see
// were every boundary an event. With every boundary an event, the quantum of a processor that
// accesses the UART begins at the last boundary before the access (or later, when something
// else ended the quantum after it): that is the access's present here, and its work is for the
// first boundary after the present. The access that arms the event ends the processor's
// quantum where that event would have ended it, so that the processor meets the boundary.

bool Component__NUBRA_UART::attachClock() {
    if (!scheduler) {
        if (schedulerLookedUp) return false;
        schedulerLookedUp = true;
        scheduler = schedulerForInit();
        if (!scheduler) return false;
    }
    if (!clockTimer) {
        clockEvents = std::make_unique<ClockEvents>(*this);
        clockTimer.reset(
            scheduler->createTimer((getName() + ".character_clock").c_str(), clockEvents.get()));
        quantumEnds = std::make_unique<QuantumEnd>();
        cutTimer.reset(
            scheduler->createTimer((getName() + ".quantum_end").c_str(), quantumEnds.get()));
    }
    if (!clockSource && !clockSignal.getClock.isUnbound()) {
        clockSource = clockSignal.getClock();
        if (clockSource) {
            clockSource->addFrequencyObserver(clockEvents.get());
            clockHz = clockSource->getFrequency();
        }
    }
    return clockTimer && clockSource;
}

uint64_t Component__NUBRA_UART::periodNow() const {
    return tq::clockTicksToSchedulerTicks(kTicksPerCharacter, clockSource, scheduler);
}

Component__NUBRA_UART::Need Component__NUBRA_UART::need() {
    if (state & kTxFull) return Need::Work;
    if (!(ctrl & kRxEnable) || (state & kRxOverrunLatched)) return Need::Nothing;
    if (host.hasScriptInput())
        return (state & kRxFull) || host.waitingForPrompt() ? Need::Nothing : Need::Work;
    return serial_out.dataReceive.isUnbound() ? Need::Nothing : Need::Poll;
}

uint64_t Component__NUBRA_UART::firstBoundaryAfter(uint64_t t) const {
    if (t < anchor) return anchor;
    return anchor + ((t - anchor) / period + 1) * period;
}

tq::v1_scheduler::SchedulerRunnable* Component__NUBRA_UART::accessor() {
    tq::v1_scheduler::SchedulerThread* thread = scheduler->getCurrentThread();
    return thread ? thread->getRunnable() : nullptr;
}

uint64_t Component__NUBRA_UART::accessTime() {
    uint64_t local = 0;
    tq::v1_scheduler::SchedulerRunnable* runnable = accessor();
    if (runnable && !runnable->getThreadProperty(tq::v1_scheduler::TP_LOCAL_TIME, &local))
        local = 0;
    return scheduler->getCurrentTime() + local;
}

uint64_t Component__NUBRA_UART::presentTime() {
    const uint64_t now = scheduler->getCurrentTime();
    // After a quantum this UART ended, the next one began where the old one would have.
    const uint64_t base = now > brokeAt && now < breakUntil ? breakPresent : now;
    if (parked || period == 0) return base;
    const uint64_t at = accessTime();
    if (at < anchor) return base;
    return std::max(base, anchor + (at - anchor) / period * period);
}

void Component__NUBRA_UART::arm(uint64_t at) {
    const uint64_t now = scheduler->getCurrentTime();
    armed = true;
    armedAt = at;
    clockTimer->set(at > now ? at - now : 0);
}

void Component__NUBRA_UART::disarm() {
    if (armed && clockTimer) clockTimer->cancel();
    armed = false;
}

void Component__NUBRA_UART::breakQuantum(uint64_t present, uint64_t until) {
    tq::v1_scheduler::SchedulerRunnable* runnable = accessor();
    if (!runnable) return;
    const uint64_t now = scheduler->getCurrentTime();
    // SystemC time has not moved since the quantum began: the next sync point now is the one
    // the quantum would have had with the boundary's event pending then.
    if (until > now && runnable->setThreadProperty(tq::v1_scheduler::TP_QUANTUM_END,
                                                   scheduler->getNextSyncPoint()))
        return;
    brokeAt = now;
    breakPresent = present;
    breakUntil = until;
    runnable->breakQuantum(0);
}

void Component__NUBRA_UART::startClock() {
    if (clockOn) return;
    if (!attachClock()) {
        clockOn = true;
        return;
    }
    // The clock starts with the access that turns it on, by the accessing processor's time:
    // its first boundary comes a character time later.
    const uint64_t present = accessTime();
    clockOn = true;
    emptyPolls = 0;
    clockHz = clockSource->getFrequency();
    parked = !(clockHz > 0.0);
    parkedTicks = kTicksPerCharacter;
    if (!parked) {
        period = periodNow();
        anchor = present + period;
    }
}

// A stopped clock keeps no boundaries: started again, it starts afresh.
void Component__NUBRA_UART::stopClock() {
    clockOn = false;
    parked = false;
    disarm();
}

void Component__NUBRA_UART::clockRateChanged() {
    if (!clockSource || !scheduler) return;
    const double hz = clockSource->getFrequency();
    if (hz == clockHz && !parked) return;
    if (!clockOn) {
        clockHz = hz;
        return;
    }
    // The rate changes at the access that changed it, by the accessing processor's time.
    const uint64_t present = accessTime();
    const uint64_t left = parked ? parkedTicks
                                 : tq::schedulerTicksToClockTicks(
                                       firstBoundaryAfter(present) - present, clockHz, scheduler);
    disarm();
    clockHz = hz;
    parked = !(hz > 0.0);
    if (parked) {
        parkedTicks = left;
    } else {
        period = periodNow();
        anchor = present + std::max<uint64_t>(
                               1, tq::clockTicksToSchedulerTicks(left, clockSource, scheduler));
    }
    clockUpdate();
}

void Component__NUBRA_UART::clockUpdate() {
    if (!clockOn || parked || !clockTimer || !clockSource || period == 0) return;
    const Need n = need();
    if (n == Need::Nothing) return;
    // A look at the terminal already due keeps its time, unless looks are to come at every
    // boundary again.
    if (n == Need::Poll && armed && emptyPolls >= kEagerPolls) return;
    const uint64_t present = presentTime();
    const uint64_t at = firstBoundaryAfter(present);
    if (armed && armedAt <= at) return;
    arm(at);
    if (n == Need::Work) breakQuantum(present, at);
}

uint64_t Component__NUBRA_UART::characterEvent() {
    armed = false;
    const uint64_t at = armedAt;
    shutDown = false;
    transmit();
    receive();
    // The run ends here: what the processors run past its end, before the kernel stops, is
    // kept to the shortest quantum the sync point gives.
    if (shutDown) cutTimer->set(1);
    if (!clockOn || parked) return 0;
    const Need n = need();
    if (n == Need::Nothing) return 0;
    uint64_t steps = 1;
    if (n == Need::Poll && emptyPolls > kEagerPolls) {
        const uint64_t longest = std::max<uint64_t>(
            1, kLongestPoll / (uint64_t(kTicksPerCharacter) * std::max(1u, baudDiv)));
        const uint32_t shift = std::min<uint32_t>(emptyPolls - kEagerPolls, 30);
        steps = std::min<uint64_t>(uint64_t(1) << shift, longest);
    }
    armed = true;
    armedAt = at + steps * period;
    return steps * period;
}

QN_DEFINE_GENERATED_COMPONENT(NUBRA_UART)

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS

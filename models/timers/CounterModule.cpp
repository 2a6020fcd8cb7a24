#include "models/timers/CounterModule.h"

#include <algorithm>

#include "framework/tq/clock/ClockFactories.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

namespace {
using C = Component__CounterModule;

constexpr uint64_t kChunk = 0xFFFFFFFFu;
constexpr uint32_t kAsserted = static_cast<uint32_t>(tq::Signal::Set);
constexpr uint32_t kClear = static_cast<uint32_t>(tq::Signal::Clear);

constexpr ChildSpec kChildren[] = {
    child("timer", &factoryOf<&tq::ClockTimer_GetFactory>),
};
constexpr PortSpec kPorts[] = {
    port<&C::intr_out>("intr_out", Master),
    port<&C::clk_in>("clk_in", Slave),
    port<&C::timer_control>("timer_control", Master),
    port<&C::timer_callback_handler>("timer_callback_handler", Slave),
};
constexpr ConnectionSpec kWiring[] = {
    connection(own<&C::clk_in>(), at("timer", "clk_in")),
    connection(own<&C::timer_control>(), at("timer", "timer_control")),
    connection(at("timer", "timer_callback"), own<&C::timer_callback_handler>()),
};
constexpr LifeCycleAction kLifeCycle[] = {
    onInit<&C::initState>(BeforeChildren),
    onReset<&C::resetState>(AfterChildren),
};

void drive(Signal_EA& line, uint32_t state) {
    if (!line.setValue.isUnbound()) line.setValue(static_cast<tq::Signal::State>(state));
}
}  // namespace

const ComponentDescription Component__CounterModule::description =
    QN_DESCRIPTION(CounterModule)
        .record("11.8.59", "Internal component used by SQ611 Timer module", "Other")
        .children(kChildren)
        .ports(kPorts)
        .connections(kWiring)
        .lifeCycle(kLifeCycle);

Component__CounterModule::Component__CounterModule(const char* name, tq::SimulationContext* context,
                                                   const tq::Params& params)
    : GeneratedComponent(name, context, params, description) {
    construct();
}

void Component__CounterModule::bindBehaviours() {
    timer_callback_handler.signal.bindMember<&Component__CounterModule::timerSignal>(this);
}

uint32_t Component__CounterModule::takeChunk() {
    const uint64_t chunk = std::min(pendingTicks, kChunk);
    pendingTicks -= chunk;
    return static_cast<uint32_t>(chunk);
}

// Counts down from the load value again: the mode only enters from the second interval on.
void Component__CounterModule::restart() {
    pendingTicks = uint64_t(load) << shift;
    if (enable)
        timer_control.set(takeChunk());
    else
        timer_control.cancel();
}

void Component__CounterModule::setControl(uint32_t word) {
    oneShot = (word & 0x01) != 0;
    size = (word >> 1) & 1;
    prescale = (word >> 2) & 3;
    interruptEnable = (word & 0x20) != 0;
    mode = (word >> 6) & 1;
    enable = (word & 0x80) != 0;
    shift = prescale == 0 ? 0 : prescale == 1 ? 4 : 8;
    restart();
}

void Component__CounterModule::setEnable(bool on) {
    enable = on;
    restart();
}

void Component__CounterModule::setLoad(uint32_t value) {
    load = value;
    restart();
}

void Component__CounterModule::setBackgroundLoad(uint32_t value) { load = value; }

void Component__CounterModule::setInterruptEnable(bool on) { interruptEnable = on; }

void Component__CounterModule::setPeriodic(bool on) {
    mode = on ? 1 : 0;
    restart();
}

void Component__CounterModule::clearInterrupt() {
    rawInterrupt = false;
    drive(intr_out, kClear);
}

uint32_t Component__CounterModule::getValue() {
    const uint64_t remaining = timer_control.remaining.isUnbound() ? 0 : timer_control.remaining();
    return static_cast<uint32_t>((pendingTicks + remaining) >> shift);
}

uint32_t Component__CounterModule::getControl() const {
    return (oneShot ? 0x01u : 0u) | uint32_t(size) << 1 | uint32_t(prescale) << 2 |
           (interruptEnable ? 0x20u : 0u) | (mode == 1 ? 0x40u : 0u) | (enable ? 0x80u : 0u);
}

uint32_t Component__CounterModule::registerRead(uint32_t offset) {
    switch (offset % 256) {
        case 0x00:
            return getLoad();
        case 0x04:
            return getValue();
        case 0x08:
            return getControl();
        case 0x10:
            return getRawInterrupt();
        case 0x14:
            return getMaskedInterrupt() ? 1 : 0;
        case 0x18:
            return getBackgroundLoad();
        default:
            return 0;
    }
}

void Component__CounterModule::registerWrite(uint32_t offset, uint32_t value) {
    switch (offset % 256) {
        case 0x00:
            setLoad(value);
            break;
        case 0x08:
            setControl(value);
            break;
        case 0x0C:
            clearInterrupt();
            break;
        case 0x18:
            setBackgroundLoad(value);
            break;
        default:
            break;
    }
}

// Before the timer child's init.
void Component__CounterModule::initState() {
    interruptEnable = true;
    pendingTicks = kChunk;
}

// After the children's reset. The timer child keeps running through its own reset, so a count
// in progress is cancelled here: a disabled counter must neither expire nor count on.
void Component__CounterModule::resetState(int) {
    if (!timer_control.cancel.isUnbound()) timer_control.cancel();
    enable = false;
    interruptEnable = true;
    mode = 0;
    load = 0;
    prescale = 0;
    size = 0;
    oneShot = false;
    rawInterrupt = false;
    shift = 0;
    pendingTicks = kChunk;
    drive(intr_out, kClear);
}

uint32_t Component__CounterModule::timerSignal() {
    if (pendingTicks != 0) return takeChunk();
    rawInterrupt = true;
    if (interruptEnable) drive(intr_out, kAsserted);
    if (oneShot) return 0;
    if (mode == 1)
        pendingTicks = uint64_t(load) << shift;
    else
        pendingTicks = uint64_t(size == 1 ? 0xFFFFFFFFu : 0xFFFFu) << shift;
    return takeChunk();
}

QN_DEFINE_GENERATED_COMPONENT(CounterModule)

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS

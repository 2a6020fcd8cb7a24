/*
 * Keeps the load, the lock, the enables and the pending requests itself and leaves the counting to
 * a clock timer child, which it starts through timer_control and which calls back into expired.
 * Register writes, expiries and resets change this state first and then call interruptLineValue
 * and resetLineValue, which work out the output lines afresh. While locked, writes to the load,
 * control and interrupt-clear registers do nothing.
 */
#include "models/timers/NUBRA_Watchdog.h"

#include "framework/pv/slave/BusSlave.h"
#include "framework/scaffold/ParameterFilters.h"
#include "framework/tq/clock/ClockFactories.h"
#include "models/system/PeripheralIdentification.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

namespace {
using W = Component__NUBRA_Watchdog;

// A change during the run works because resetLineValue reads simhalt on each call: the new value
// counts from the next time the reset line is worked out.
constexpr ParameterSpec kParameters[] = {
    parameter<&W::simhalt>(0x1000007B, "simhalt", "false", "Halt on reset.")
        .changeableWhileRunning(),
};
// The lock register accepts writes while locked, as otherwise nothing but a reset could unlock the
// others.
constexpr RegisterSpec kRegisters[] = {
    reg("NUBRA_WDOG_Load", 0x000, "").onRead<&W::readLoad>().onWrite<&W::writeLoad>(),
    reg("NUBRA_WDOG_VALUE", 0x004, "").onRead<&W::readValue>().readOnly(),
    reg("NUBRA_WDOG_CONTROL", 0x008, "").onRead<&W::readControl>().onWrite<&W::writeControl>(),
    reg("NUBRA_WDOG_INT_CLR", 0x00C, "").onRead<&W::readZero>().onWrite<&W::writeIntClr>(),
    reg("NUBRA_WDOG_RAW_INT_STATUS", 0x010, "").onRead<&W::readRawStatus>().readOnly(),
    reg("NUBRA_WDOG_MASKED_INT_STATUS", 0x014, "").onRead<&W::readMaskedStatus>().readOnly(),
    reg("NUBRA_WDOG_LOCK", 0xC00, "").onRead<&W::readLock>().onWrite<&W::writeLock>(),
};
constexpr ForcedValue kWindow[] = {{"size", "0x1000"}};
constexpr ChildSpec kChildren[] = {
    ChildSpec{"busslave", &factoryOf<&pv::BusSlave_GetFactory>, tableOf(kWindow),
              &makeParameterFilter<ParameterFilter_busslave_of_PVBusSlave_to_NUBRA_Watchdog>},
    child("clocktimer", &factoryOf<&tq::ClockTimer_GetFactory>),
};
constexpr PortSpec kPorts[] = {
    port<&W::irq_out>("irq_out", Master),  port<&W::reset_out>("reset_out", Master),
    port<&W::clk_in>("clk_in", Slave),     port<&W::pvbus_s>("pvbus_s", Slave),
    port<&W::reset_in>("reset_in", Slave),
};
constexpr ConnectionSpec kWiring[] = {
    connection(own<&W::pvbus_s>(), at("busslave", "pvbus_s")),
    connection(own<&W::clk_in>(), at("clocktimer", "clk_in")),
    connection(own<&W::timer_control>(), at("clocktimer", "timer_control")),
    connection(at("clocktimer", "timer_callback"), own<&W::timer_callback>()),
};
constexpr LifeCycleAction kLifeCycle[] = {
    onInit<&W::initState>(AfterChildren),
    onReset<&W::resetState>(AfterChildren),
};

void drive(Signal_EA& line, bool asserted) {
    // A line with nothing connected is skipped, so irq_out and reset_out may each be left open.
    if (!line.setValue.isUnbound()) line.setValue(asserted ? tq::Signal::Set : tq::Signal::Clear);
}
}  // namespace

const ComponentDescription Component__NUBRA_Watchdog::description =
    QN_DESCRIPTION(NUBRA_Watchdog)
        .record("11.8.59", "ZYL Watchdog Module", "Peripheral")
        .parameters(kParameters)
        .registers(kRegisters, ReadAligned, WriteWord, "busslave")
        .unmappedRegisters(unmapped<&W::readIdentification, &W::ignoreWrite>())
        .children(kChildren)
        .ports(kPorts)
        .connections(kWiring)
        .lifeCycle(kLifeCycle);

Component__NUBRA_Watchdog::Component__NUBRA_Watchdog(const char* name,
                                                     tq::SimulationContext* context,
                                                     const tq::Params& params)
    : GeneratedComponent(name, context, params, description) {
    construct();
}

void Component__NUBRA_Watchdog::bindBehaviours() {
    timer_callback.signal.bindMember<&W::expired>(this);
    reset_in.setValue.bindMember<&W::resetInput>(this);
}

// A load of 0 expires at once, without the clock timer. The callers drive the lines afterwards.
void Component__NUBRA_Watchdog::restart() {
    if (load != 0) {
        timer_control.set(load);
        return;
    }
    // Stops the interval an earlier non-zero load may have started, which could otherwise still
    // expire and count as the second expiry.
    timer_control.cancel();
    rawInterrupt = true;
}

void Component__NUBRA_Watchdog::writeLoad(uint32_t value) {
    if (locked) return;
    load = value;
    restart();
    // Needed for a load of 0, where restart has just raised the raw interrupt.
    interruptLineValue();
}

uint32_t Component__NUBRA_Watchdog::readValue() { return timer_control.remaining(); }

void Component__NUBRA_Watchdog::writeControl(uint32_t value) {
    if (locked) return;
    const bool newInterruptEnable = (value & 1) != 0;
    // Only a change from off to on restarts the count: writing 3 twice starts it once. A write
    // with bit 0 clear cancels it, even if the interrupt was already off, as with a write of 2
    // after reset.
    if (newInterruptEnable && !interruptEnable)
        restart();
    else if (!newInterruptEnable)
        timer_control.cancel();
    interruptEnable = newInterruptEnable;
    resetEnable = (value & 2) != 0;
    interruptLineValue();
    // A reset request that is already pending drives the line as soon as bit 1 is set.
    resetLineValue();
}

void Component__NUBRA_Watchdog::writeIntClr(uint32_t) {
    if (locked) return;
    rawInterrupt = false;
    resetRequest = false;
    // With a load of 0 this raises the raw interrupt again, so the lines are driven after it and
    // irq_out stays asserted.
    if (interruptEnable) restart();
    interruptLineValue();
    resetLineValue();
}

uint32_t Component__NUBRA_Watchdog::readIdentification(uint32_t offset) {
    return peripheralIdentification(offset, 0x24);
}

// Expiries run whatever the enables say; the enables only gate the lines.
uint32_t Component__NUBRA_Watchdog::expired() {
    // With a load of 100, the first expiry sets rawInterrupt and returns 100 as the next interval.
    // If nothing clears the interrupt, the second one sets resetRequest.
    if (rawInterrupt) {
        resetRequest = true;
        resetLineValue();
    } else {
        rawInterrupt = true;
        interruptLineValue();
    }
    return load;
}

void Component__NUBRA_Watchdog::resetInput(tq::Signal::State state) {
    if (state != tq::Signal::Set) return;
    // The order AfterChildren gives in the life cycle: the clock timer is reset first, and
    // resetState then starts it.
    resetChildren(1);
    resetState();
}

void Component__NUBRA_Watchdog::initState() {
    load = kLoadAtReset;
    rawInterrupt = interruptEnable = resetRequest = resetEnable = locked = false;
}

void Component__NUBRA_Watchdog::resetState() {
    initState();
    // The count runs from reset with both enables off, so an expiry can show in the raw status
    // while irq_out stays low.
    timer_control.set(kLoadAtReset);
    interruptLineValue();
    resetLineValue();
}

void Component__NUBRA_Watchdog::interruptLineValue() {
    drive(irq_out, rawInterrupt && interruptEnable);
}

// With simhalt the reset request stops the simulation instead of driving "reset_out".
void Component__NUBRA_Watchdog::resetLineValue() {
    const bool request = resetRequest && resetEnable;
    if (simhalt) {
        // A request that still stands stops the simulation each time the line is worked out, for
        // example at a control write of 3 after it was resumed.
        if (request) stopSimulation();
        return;
    }
    drive(reset_out, request);
}

QN_DEFINE_GENERATED_COMPONENT(NUBRA_Watchdog)

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS

/*
 * Maps a small window of 32-bit registers onto a child counter, which does all the counting. The
 * tables describe the registers, children, ports, wiring and reset step, and the description gives
 * them to the base class. An access arrives through the busslave child, reaches one of the member
 * functions and goes on through counter_, so bindBehaviours has to set that pointer before the
 * first access or reset.
 */
#include "models/timers/NUBRA_Timer.h"

#include <stdexcept>

#include "framework/pv/slave/BusSlave.h"
#include "framework/scaffold/ParameterFilters.h"
#include "framework/tq/clock/ClockFactories.h"
#include "models/system/PeripheralIdentification.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

namespace {
using T = Component__NUBRA_Timer;

constexpr uint32_t kPart0 = 0x22;
constexpr uint32_t kEnable = 0x1;
constexpr uint32_t kInterruptEnable = 0x8;

// TimerValue and TimerReload share writeLoad, so a write to either one sets the counter's load.
// Their reads differ: the current value at 0x4, the load at 0x8.
constexpr RegisterSpec kRegisters[] = {
    reg("TimerControl", 0x0, "").onRead<&T::readControl>().onWrite<&T::writeControl>(),
    reg("TimerValue", 0x4, "").onRead<&T::readValue>().onWrite<&T::writeLoad>(),
    reg("TimerReload", 0x8, "").onRead<&T::readReload>().onWrite<&T::writeLoad>(),
    reg("TimerStatusIntClr", 0xC, "").onRead<&T::readStatus>().onWrite<&T::writeIntClr>(),
};
constexpr ForcedValue kWindow[] = {{"size", "0x1000"}};
// bindBehaviours finds the counter by its position in this table, index 2, so it has to stay
// third.
constexpr ChildSpec kChildren[] = {
    child("clk_div", &factoryOf<&tq::ClockDivider_GetFactory>),
    ChildSpec{"busslave", &factoryOf<&pv::BusSlave_GetFactory>, tableOf(kWindow),
              &makeParameterFilter<ParameterFilter_busslave_of_PVBusSlave_to_NUBRA_Timer>},
    child("counter", &factoryOf<&CounterModule_GetFactory>),
};
constexpr PortSpec kPorts[] = {
    port<&T::irq_out>("irq_out", Master),
    port<&T::clock>("clock", Slave),
    port<&T::pvbus>("pvbus", Slave),
};
constexpr ConnectionSpec kWiring[] = {
    connection(own<&T::pvbus>(), at("busslave", "pvbus_s")),
    connection(at("counter", "intr_out"), own<&T::irq_out>()),
    connection(own<&T::clock>(), at("clk_div", "clk_in")),
    connection(at("clk_div", "clk_out"), at("counter", "clk_in")),
};
// Runs after the counter's own reset, so that the load, mode and interrupt enable set by
// resetCounter are the ones that last.
constexpr LifeCycleAction kLifeCycle[] = {
    onReset<&T::resetCounter>(AfterChildren),
};
}  // namespace

const ComponentDescription Component__NUBRA_Timer::description =
    QN_DESCRIPTION(NUBRA_Timer)
        .record("11.8.59", "ZYL Timer Module", "Peripheral")
        .registers(kRegisters, ReadAligned, WriteWord, "busslave")
        .unmappedRegisters(unmapped<&T::readIdentification, &T::ignoreWrite>())
        .children(kChildren)
        .ports(kPorts)
        .connections(kWiring)
        .lifeCycle(kLifeCycle);

Component__NUBRA_Timer::Component__NUBRA_Timer(const char* name, tq::SimulationContext* context,
                                               const tq::Params& params)
    : GeneratedComponent(name, context, params, description) {
    construct();
}

void Component__NUBRA_Timer::bindBehaviours() {
    // A missing index makes at() throw, and a child of another type makes the cast give null. Both
    // end in an exception, because the register functions use counter_ without a check.
    counter_ = dynamic_cast<Component__CounterModule*>(getChildren().at(2));
    if (!counter_) throw std::logic_error(getHierarchicalName() + ": child counter is no counter");
}

uint32_t Component__NUBRA_Timer::readControl() {
    // The bits match kEnable and kInterruptEnable: a running counter with its interrupt enabled
    // reads as 0x9.
    return counter_->getInterruptEnable() << 3 | counter_->getEnable();
}

void Component__NUBRA_Timer::writeControl(uint32_t value) {
    counter_->setEnable((value & kEnable) != 0);
    counter_->setInterruptEnable((value & kInterruptEnable) != 0);
}

void Component__NUBRA_Timer::writeIntClr(uint32_t value) {
    // Only bit 0 counts, so a write of 0 or 2 leaves the interrupt pending.
    if (value & 1) counter_->clearInterrupt();
}

uint32_t Component__NUBRA_Timer::readIdentification(uint32_t offset) {
    return peripheralIdentification(offset, kPart0);
}

void Component__NUBRA_Timer::resetCounter() {
    counter_->setLoad(0);
    counter_->setPeriodic(true);
    counter_->setInterruptEnable(false);
}

QN_DEFINE_GENERATED_COMPONENT(NUBRA_Timer)

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS

#include "models/timers/NUBRA_DualTimer.h"

#include <stdexcept>

#include "framework/pv/slave/BusSlave.h"
#include "framework/scaffold/ParameterFilters.h"
#include "framework/tq/clock/ClockFactories.h"
#include "models/system/PeripheralIdentification.h"
#include "models/timers/NUBRA_Timer.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

namespace {
using D = Component__NUBRA_DualTimer;

// The single timer's part number plus one.
constexpr uint32_t kPart0 = 0x23;
constexpr uint32_t kIntClrReads = 0xFF;
constexpr uint32_t kBlockSize = 0x20;
constexpr uint32_t kLoad = 0x00, kValue = 0x04, kControl = 0x08, kIntClr = 0x0C, kRis = 0x10,
                   kMis = 0x14, kBgLoad = 0x18;

template <unsigned B, uint32_t O>
constexpr RegisterSpec timerRegister(const char* name) {
    return reg(name, B * kBlockSize + O, "")
        .template onRead<&D::template readTimer<B, O>>()
        .template onWrite<&D::template writeTimer<B, O>>();
}
template <unsigned B, uint32_t O>
constexpr RegisterSpec timerStatus(const char* name) {
    return reg(name, B * kBlockSize + O, "")
        .template onRead<&D::template readTimer<B, O>>()
        .readOnly();
}

constexpr RegisterSpec kRegisters[] = {
    timerRegister<0, kLoad>("Timer1Load"),       timerStatus<0, kValue>("Timer1Value"),
    timerRegister<0, kControl>("Timer1Control"), timerRegister<0, kIntClr>("Timer1IntClr"),
    timerStatus<0, kRis>("Timer1RIS"),           timerStatus<0, kMis>("Timer1MIS"),
    timerRegister<0, kBgLoad>("Timer1BGLoad"),   timerRegister<1, kLoad>("Timer2Load"),
    timerStatus<1, kValue>("Timer2Value"),       timerRegister<1, kControl>("Timer2Control"),
    timerRegister<1, kIntClr>("Timer2IntClr"),   timerStatus<1, kRis>("Timer2RIS"),
    timerStatus<1, kMis>("Timer2MIS"),           timerRegister<1, kBgLoad>("Timer2BGLoad"),
};
constexpr ForcedValue kWindow[] = {{"size", "0x1000"}};
constexpr ChildSpec kChildren[] = {
    child("clk_div1", &factoryOf<&tq::ClockDivider_GetFactory>),
    child("clk_div0", &factoryOf<&tq::ClockDivider_GetFactory>),
    ChildSpec{"busslave", &factoryOf<&pv::BusSlave_GetFactory>, tableOf(kWindow),
              &makeParameterFilter<ParameterFilter_busslave_of_PVBusSlave_to_NUBRA_DualTimer>},
    child("counter0", &factoryOf<&CounterModule_GetFactory>),
    child("counter1", &factoryOf<&CounterModule_GetFactory>),
};
constexpr PortSpec kPorts[] = {
    port<&D::irq_out0>("irq_out0", Master), port<&D::irq_out1>("irq_out1", Master),
    port<&D::clock>("clock", Slave),        portArray<&D::timer_en>("timer_en", Slave),
    port<&D::pvbus>("pvbus", Slave),
};
constexpr ConnectionSpec kWiring[] = {
    connection(own<&D::pvbus>(), at("busslave", "pvbus_s")),
    connection(at("counter0", "intr_out"), own<&D::irq_out0>()),
    connection(at("counter1", "intr_out"), own<&D::irq_out1>()),
    connection(own<&D::clock>(), at("clk_div1", "clk_in")),
    connection(own<&D::clock>(), at("clk_div0", "clk_in")),
    connection(at("clk_div0", "clk_out"), at("counter0", "clk_in")),
    connection(at("clk_div1", "clk_out"), at("counter1", "clk_in")),
    connection(own<&D::timer_en>(0), at("clk_div0", "rate")),
    connection(own<&D::timer_en>(1), at("clk_div1", "rate")),
};
}  // namespace

const ComponentDescription Component__NUBRA_DualTimer::description =
    QN_DESCRIPTION(NUBRA_DualTimer)
        .record("11.8.59", "ZYL Dual-Timer Module", "Peripheral")
        .registers(kRegisters, ReadAligned, WriteWord, "busslave")
        .unmappedRegisters(unmapped<&D::readIdentification, &D::ignoreWrite>())
        .children(kChildren)
        .ports(kPorts)
        .connections(kWiring);

Component__NUBRA_DualTimer::Component__NUBRA_DualTimer(const char* name,
                                                       tq::SimulationContext* context,
                                                       const tq::Params& params)
    : GeneratedComponent(name, context, params, description) {
    construct();
}

void Component__NUBRA_DualTimer::bindBehaviours() {
    for (unsigned n = 0; n < 2; ++n) {
        counters_[n] = dynamic_cast<Component__CounterModule*>(getChildren().at(3 + n));
        if (!counters_[n])
            throw std::logic_error(getHierarchicalName() + ": child counter" + std::to_string(n) +
                                   " is no counter");
    }
}

// The counter's own map, except that the interrupt clear reads 0xFF.
uint32_t Component__NUBRA_DualTimer::readBlock(unsigned block, uint32_t offset) {
    if (offset == kIntClr) return kIntClrReads;
    return counters_[block]->registerRead(offset);
}

void Component__NUBRA_DualTimer::writeBlock(unsigned block, uint32_t offset, uint32_t value) {
    counters_[block]->registerWrite(offset, value);
}

uint32_t Component__NUBRA_DualTimer::readIdentification(uint32_t offset) {
    return peripheralIdentification(offset, kPart0);
}

QN_DEFINE_GENERATED_COMPONENT(NUBRA_DualTimer)

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS

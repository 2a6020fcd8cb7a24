#include "models/gpio/NUBRA_GPIO.h"

#include "framework/pv/slave/BusSlave.h"
#include "framework/scaffold/ParameterFilters.h"
#include "models/system/PeripheralIdentification.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

namespace {
using G = Component__NUBRA_GPIO;

// The set/clear registers and INTSTATUSCLR read as 0.
constexpr RegisterSpec kRegisters[] = {
    reg<&G::data>("DATA", 0x0, 0, "Data").onWrite<&G::writeData>(),
    reg<&G::dataOut>("DATAOUT", 0x4, 0, "Data out").onWrite<&G::writeDataOut>(),
    reg("OUTENSET", 0x10, "Data direction set").onWrite<&G::setOutputEnable>(),
    reg("OUTENCLR", 0x14, "Data direction clear").onWrite<&G::clearOutputEnable>(),
    reg("ALTFUNCSET", 0x18, "Alt function set").onWrite<&G::setAltFunction>(),
    reg("ALTFUNCCLR", 0x1C, "Alt function clear").onWrite<&G::clearAltFunction>(),
    reg("INTENSET", 0x20, "Interrupt enable").onWrite<&G::setIntEnable>(),
    reg("INTENCLR", 0x24, "Interrupt clear").onWrite<&G::clearIntEnable>(),
    reg("INTTYPESET", 0x28, "Interrupt type set").onWrite<&G::setIntType>(),
    reg("INTTYPECLR", 0x2C, "Interrupt type clear").onWrite<&G::clearIntType>(),
    reg("INTPOLSET", 0x30, "Interrupt polarity set").onWrite<&G::setIntPolarity>(),
    reg("INTPOLCLR", 0x34, "Interrupt polarity clear").onWrite<&G::clearIntPolarity>(),
    reg("INTSTATUSCLR", 0x38, "Interrupt Status/Clear").onWrite<&G::ignore>(),
    reg("MASKLOWBYTE", G::kMaskLowByte, "Interrupt Mask")
        .onRead<&G::readMaskLowByte>()
        .onWrite<&G::writeMaskLowByte>(),
    reg("MASKHIGHBYTE", G::kMaskHighByte, "Interrupt Mask")
        .onRead<&G::readMaskHighByte>()
        .onWrite<&G::writeMaskHighByte>(),
};
constexpr ForcedValue kWindow[] = {{"size", "0x1000"}};
constexpr ChildSpec kChildren[] = {
    ChildSpec{"busslave", &factoryOf<&pv::BusSlave_GetFactory>, tableOf(kWindow),
              &makeParameterFilter<ParameterFilter_busslave_of_PVBusSlave_to_NUBRA_GPIO>},
};
constexpr PortSpec kPorts[] = {
    port<&G::GPIO_In>("GPIO_In", Slave),    port<&G::pvbus>("pvbus", Slave),
    port<&G::GPIO_Out>("GPIO_Out", Master), port<&G::GPIO_Intr>("GPIO_Intr", Master),
    port<&G::GPIO_MIS>("GPIO_MIS", Master),
};
constexpr ConnectionSpec kWiring[] = {connection(own<&G::pvbus>(), at("busslave", "pvbus_s"))};
constexpr LifeCycleAction kLifeCycle[] = {
    onInit<&G::initInputs>(AfterChildren),
    onReset<&G::resetState>(BeforeChildren),
};

bool inLowWindow(uint32_t offset) { return offset >= 0x400 && offset <= 0x7FF; }
bool inHighWindow(uint32_t offset) { return offset >= 0x800 && offset <= 0xBFF; }
// The mask of a masked-window word: bits 9:2 of the offset, in bits 7:0 or 15:8.
uint32_t lowMask(uint32_t offset) { return (offset >> 2) & 0xFF; }
uint32_t highMask(uint32_t offset) { return (offset << 6) & 0xFF00; }
}  // namespace

const ComponentDescription Component__NUBRA_GPIO::description =
    QN_DESCRIPTION(NUBRA_GPIO)
        .record("11.8.59", "ZYL Tovalink General Purpose Input/Output", "Peripheral")
        .registers(kRegisters, ReadAligned, WriteAligned, "busslave")
        .unmappedRegisters(unmapped<&G::readOther, &G::writeOther>())
        .children(kChildren)
        .ports(kPorts)
        .connections(kWiring)
        .lifeCycle(kLifeCycle);

Component__NUBRA_GPIO::Component__NUBRA_GPIO(const char* name, tq::SimulationContext* context,
                                             const tq::Params& params)
    : GeneratedComponent(name, context, params, description) {
    construct();
}

void Component__NUBRA_GPIO::bindBehaviours() { GPIO_In.setValue.bindMember<&G::setInput>(this); }

void Component__NUBRA_GPIO::writeData(uint32_t value) {
    data = value;
    dataOut = value;
    GPIO_Out.setValue(value);
}

void Component__NUBRA_GPIO::writeDataOut(uint32_t value) {
    dataOut = value;
    GPIO_Out.setValue(value);
}

uint32_t Component__NUBRA_GPIO::readOther(uint32_t offset) {
    if (inLowWindow(offset)) return pinView() & lowMask(offset);
    if (inHighWindow(offset)) return pinView() & highMask(offset);
    return peripheralIdentification(offset, 0x20);
}

void Component__NUBRA_GPIO::writeOther(uint32_t offset, uint32_t value) {
    uint32_t mask = 0;
    if (inLowWindow(offset))
        mask = lowMask(offset);
    else if (inHighWindow(offset))
        mask = highMask(offset);
    else
        return;
    writeDataOut((dataOut & ~mask) | (value & mask));
}

void Component__NUBRA_GPIO::setInput(uint32_t value) {
    input = inputIrq = value & kPinMask;
    evaluateInterrupt();
}

void Component__NUBRA_GPIO::evaluateInterrupt() {
    const uint32_t in = inputIrq, prev = previousInput;
    const uint32_t edge = (prev & ~in & ~intPolarity) | (~prev & in & intPolarity);
    const uint32_t level = ~intType & (in ^ intPolarity);
    intStatus = ((edge & intType) | level) & intEnable & kPinMask;
    if (!GPIO_Intr.setValue.isUnbound())
        GPIO_Intr.setValue(intStatus ? tq::Signal::Set : tq::Signal::Clear);
    previousInput = in;
}

void Component__NUBRA_GPIO::initInputs() { inputIrq = previousInput = 0; }

void Component__NUBRA_GPIO::resetState() { previousInput = 0; }

QN_DEFINE_GENERATED_COMPONENT(NUBRA_GPIO)

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS

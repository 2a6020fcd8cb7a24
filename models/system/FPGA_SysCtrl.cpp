#include "models/system/FPGA_SysCtrl.h"

#include <stdexcept>

#include "framework/pv/slave/BusSlave.h"
#include "framework/scaffold/ParameterFilters.h"
#include "framework/tq/clock/ClockFactories.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

namespace {
using F = Component__FPGA_SysCtrl;

constexpr size_t kTickCounterChild = 2;

// From FpgaPRESCALE on, the debug ids are one register further on than the bus offsets, and a
// debugger access runs the bus operation at the id: FpgaPRESCALE shows the prescale counter,
// FpgaPSCNTR and FpgaRESERVED4 read 0. Debugger scripts written for this block read these ids.
constexpr RegisterSpec kRegisters[] = {
    reg<&F::led>("FpgaLED", 0x00, 0, "").onWrite<&F::writeLed>(),
    reg<&F::button>("FpgaBUTTON", 0x08, 0, "").onRead<&F::readButton>(),
    reg<&F::clk1Hz>("FpgaCLK1HZ", 0x10, 0, ""),
    reg<&F::clk100Hz>("FpgaCLK100HZ", 0x14, 0, ""),
    reg<&F::counter>("FpgaCOUNTER", 0x18, 0, "")
        .onRead<&F::readCounter>()
        .onWrite<&F::writeCounter>(),
    reg<&F::prescale>("FpgaPRESCALE", 0x1C, 0, "")
        .onRead<&F::readPrescale>()
        .onWrite<&F::writePrescale>()
        .debugId(0x20),
    reg<&F::prescaleCounter>("FpgaPSCNTR", 0x20, 0, "")
        .onRead<&F::readPrescaleCounter>()
        .onWrite<&F::writePrescaleCounter>()
        .debugId(0x24),
    reg("FpgaRESERVED4", 0x28, "").debugOnly(),
    reg<&F::misc>("FpgaMISC", 0x4C, 0, "").onWrite<&F::writeMisc>(),
};
constexpr ForcedValue kDividerRate[] = {{"mul", "100"}, {"div", "1000000"}};
constexpr ChildSpec kChildren[] = {
    ChildSpec{"clockdivider", &factoryOf<&tq::ClockDivider_GetFactory>, tableOf(kDividerRate),
              &makeParameterFilter<ParameterFilter_clockdivider_of_ClockDivider_to_FPGA_SysCtrl>},
    child("pvbusslave", &factoryOf<&pv::BusSlave_GetFactory>),
    child("callBack100HzCounter", &factoryOf<&CounterModule_GetFactory>),
};
constexpr PortSpec kPorts[] = {
    port<&F::clock>("clock", Slave),
    port<&F::pvBus>("pvBus", Slave),
    port<&F::device>("device", Slave),
    port<&F::FPGA_LED>("FPGA_LED", Master),
    port<&F::FPGA_BUTTON>("FPGA_BUTTON", Master),
    port<&F::LCD_CS>("LCD_CS", Master),
    port<&F::LCD_RESET>("LCD_RESET", Master),
    port<&F::CallBack100Hz>("CallBack100Hz", Slave),
};
// CallBack100Hz joins the counter's callback port: each expiry of the counter's timer reaches
// both the counter's own handler and tick100Hz.
constexpr ConnectionSpec kWiring[] = {
    connection(own<&F::pvBus>(), at("pvbusslave", "pvbus_s")),
    connection(at("pvbusslave", "device"), own<&F::device>()),
    connection(own<&F::clock>(), at("clockdivider", "clk_in")),
    connection(at("clockdivider", "clk_out"), at("callBack100HzCounter", "clk_in")),
    connection(own<&F::CallBack100Hz>(), at("callBack100HzCounter", "timer_callback_handler")),
};
constexpr LifeCycleAction kLifeCycle[] = {
    onInit<&F::initRegisters>(AfterChildren),
    onReset<&F::restartTick>(AfterChildren),
};

constexpr tq::Signal::State kAsserted = tq::Signal::Set;
constexpr tq::Signal::State kClear = tq::Signal::Clear;

void drive(Signal_EA& line, tq::Signal::State state) {
    if (!line.setValue.isUnbound()) line.setValue(state);
}
}  // namespace

const ComponentDescription Component__FPGA_SysCtrl::description =
    QN_DESCRIPTION(FPGA_SysCtrl)
        .record("11.8.59", "FPGA SysCtrl timers LEDs and switches.", "Peripheral")
        .registersOnPort<&F::device>(kRegisters, ReadOpen, WriteAny)
        .children(kChildren)
        .ports(kPorts)
        .connections(kWiring)
        .lifeCycle(kLifeCycle);

Component__FPGA_SysCtrl::Component__FPGA_SysCtrl(const char* name, tq::SimulationContext* context,
                                                 const tq::Params& params)
    : GeneratedComponent(name, context, params, description) {
    construct();
}

void Component__FPGA_SysCtrl::bindBehaviours() {
    tickCounter_ = dynamic_cast<Component__CounterModule*>(getChildren().at(kTickCounterChild));
    if (!tickCounter_)
        throw std::logic_error(getHierarchicalName() +
                               ": child callBack100HzCounter is no counter");
    FPGA_BUTTON.setValue.bindMember<&F::buttonSet>(this);
    FPGA_BUTTON.getValue.bindMember<&F::buttonGet>(this);
    CallBack100Hz.signal.bindMember<&F::tick100Hz>(this);
}

void Component__FPGA_SysCtrl::writeLed(uint32_t value) {
    led = value;
    FPGA_LED.setValue(value);
}

// The button state is the peer's. A call through a peer port also reaches this side's own
// getValue, and whichever binding runs last gives the answer, so the own one is taken out for
// the question; without a peer that answers, the stored state stands.
uint32_t Component__FPGA_SysCtrl::readButton() {
    FPGA_BUTTON.getValue.unbindMember<&F::buttonGet>(this);
    if (!FPGA_BUTTON.getValue.isUnbound()) button = FPGA_BUTTON.getValue();
    FPGA_BUTTON.getValue.bindMember<&F::buttonGet>(this);
    return button;
}

uint32_t Component__FPGA_SysCtrl::readCounter() {
    updateCounter();
    return counter;
}

void Component__FPGA_SysCtrl::writeCounter(uint32_t value) {
    updateCounter();
    counter = value;
}

uint32_t Component__FPGA_SysCtrl::readPrescale() {
    updateCounter();
    return prescale;
}

void Component__FPGA_SysCtrl::writePrescale(uint32_t value) {
    updateCounter();
    prescale = prescaleCounter = value;
}

uint32_t Component__FPGA_SysCtrl::readPrescaleCounter() {
    updateCounter();
    return prescaleCounter;
}

void Component__FPGA_SysCtrl::writePrescaleCounter(uint32_t value) {
    updateCounter();
    prescaleCounter = value;
}

void Component__FPGA_SysCtrl::writeMisc(uint32_t value) {
    misc = value;
    drive(LCD_RESET, (value & 0x8) ? kClear : kAsserted);
    drive(LCD_CS, (value & 0x1) ? kAsserted : kClear);
}

// Accesses within one clock tick advance by one sub-tick each, up to the last sub-tick of the
// tick, so that software polling the counter sees it move. The divisor is 64-bit: PRESCALE
// 0xFFFFFFFF divides by 2^32.
void Component__FPGA_SysCtrl::updateCounter() {
    const uint64_t t = clock.currentTicks.isUnbound() ? 0 : clock.currentTicks();
    uint64_t c = t * kSubTicksPerTick;
    if (t > lastClockTick)
        lastClockTick = t;
    else if (subTicks < t * kSubTicksPerTick + (kSubTicksPerTick - 1))
        c = subTicks + 1;
    if (c <= subTicks) return;
    const uint64_t divisor = uint64_t(prescale) + 1;
    const uint64_t total = prescaleCounter + (c - subTicks);
    subTicks = c;
    counter += static_cast<uint32_t>(total / divisor);
    prescaleCounter = static_cast<uint32_t>(total % divisor);
}

// Runs beside the counter's own handler, which stops a one-shot count; the re-arming made here
// stays in force whatever the two answer.
uint32_t Component__FPGA_SysCtrl::tick100Hz() {
    ++clk100Hz;
    clk1Hz = clk100Hz / 100;
    programTickCounter();
    return 0;
}

void Component__FPGA_SysCtrl::programTickCounter() {
    tickCounter_->setControl(kTickControl);
    tickCounter_->setLoad(kTickLoad);
}

void Component__FPGA_SysCtrl::initRegisters() {
    prescale = prescaleCounter = 2;
    clk100Hz = counter = clk1Hz = 0;
    lastClockTick = subTicks = 0;
    if (Builtin__ControlProtocol_EA* control = childControlPort(kTickCounterChild))
        if (!control->reset.isUnbound()) control->reset(0);
    programTickCounter();
}

void Component__FPGA_SysCtrl::restartTick() { programTickCounter(); }

QN_DEFINE_GENERATED_COMPONENT(FPGA_SysCtrl)

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS

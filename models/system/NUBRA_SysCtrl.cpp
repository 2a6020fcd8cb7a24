#include "models/system/NUBRA_SysCtrl.h"

#include "framework/pv/slave/BusSlave.h"
#include "framework/scaffold/ParameterFilters.h"
#include "models/system/PeripheralIdentification.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

namespace {
using S = Component__NUBRA_SysCtrl;

constexpr RegisterSpec kRegisters[] = {
    reg<&S::memCtrl>("MEM_CTRL", 0x000, 0, "Memory Remap Control").onWrite<&S::writeMemCtrl>(),
    reg<&S::pmuCtrl>("PMU_CTRL", 0x004, 0, "PMU ENable Control").onWrite<&S::writePmuCtrl>(),
    reg<&S::sysCtrl>("SYS_CTRL", 0x008, 0, "Lockup Reset Control").onWrite<&S::writeSysCtrl>(),
    reg<&S::emiCtrl>("EMICTRL", 0x00C, 0, "EMI Control Register"),
    reg<&S::resetInfo>("RESET", 0x010, 0, "Reset Value Control").onWrite<&S::writeReset>(),
};
constexpr ForcedValue kWindow[] = {{"size", "0x1000"}};
constexpr ChildSpec kChildren[] = {
    ChildSpec{"busslave", &factoryOf<&pv::BusSlave_GetFactory>, tableOf(kWindow),
              &makeParameterFilter<ParameterFilter_busslave_of_PVBusSlave_to_NUBRA_SysCtrl>},
};
constexpr PortSpec kPorts[] = {
    port<&S::remap_out>("remap_out", Master),
    port<&S::pmue_out>("pmue_out", Master),
    port<&S::lockupreset_out>("lockupreset_out", Master),
    port<&S::clk_in>("clk_in", Slave),
    port<&S::pvbus>("pvbus", Slave),
    port<&S::sysreset>("sysreset", Slave),
    port<&S::wdogreset>("wdogreset", Slave),
    port<&S::lockup>("lockup", Slave),
};
constexpr ConnectionSpec kWiring[] = {connection(own<&S::pvbus>(), at("busslave", "pvbus_s"))};
constexpr LifeCycleAction kLifeCycle[] = {
    onInit<&S::initRegisters>(AfterChildren),
};

// Asserted while the register is non-zero; driven on every write, changed or not.
void drive(Signal_EA& output, uint32_t value) {
    if (!output.setValue.isUnbound()) output.setValue(value ? tq::Signal::Set : tq::Signal::Clear);
}
}  // namespace

const ComponentDescription Component__NUBRA_SysCtrl::description =
    QN_DESCRIPTION(NUBRA_SysCtrl)
        .record("11.8.59", "Veltra-M Simple System Control", "Peripheral")
        .registers(kRegisters, ReadAligned, WriteAligned, "busslave")
        .unmappedRegisters(unmapped<&S::readIdentification, &S::ignoreWrite>())
        .children(kChildren)
        .ports(kPorts)
        .connections(kWiring)
        .lifeCycle(kLifeCycle);

Component__NUBRA_SysCtrl::Component__NUBRA_SysCtrl(const char* name, tq::SimulationContext* context,
                                                   const tq::Params& params)
    : GeneratedComponent(name, context, params, description) {
    construct();
}

void Component__NUBRA_SysCtrl::bindBehaviours() {
    sysreset.setValue.bindMember<&S::sysResetRequest>(this);
    wdogreset.setValue.bindMember<&S::watchdogResetRequest>(this);
    lockup.setValue.bindMember<&S::lockupSeen>(this);
}

void Component__NUBRA_SysCtrl::initRegisters() {
    memCtrl = 1;
    pmuCtrl = sysCtrl = emiCtrl = resetInfo = 0;
}

void Component__NUBRA_SysCtrl::writeMemCtrl(uint32_t value) {
    memCtrl = value;
    drive(remap_out, value);
}

void Component__NUBRA_SysCtrl::writePmuCtrl(uint32_t value) {
    pmuCtrl = value;
    drive(pmue_out, value);
}

void Component__NUBRA_SysCtrl::writeSysCtrl(uint32_t value) {
    sysCtrl = value;
    drive(lockupreset_out, value);
}

// Write one to clear.
void Component__NUBRA_SysCtrl::writeReset(uint32_t value) { resetInfo &= ~value & kResetBits; }

uint32_t Component__NUBRA_SysCtrl::readIdentification(uint32_t offset) {
    return peripheralIdentification(offset, 0x26);
}

void Component__NUBRA_SysCtrl::ignoreWrite(uint32_t, uint32_t) {}

// Each request sets its bit and keeps the others until software clears them.
void Component__NUBRA_SysCtrl::sysResetRequest(tq::Signal::State state) {
    if (state == tq::Signal::Set) resetInfo |= kSysResetRequest;
}
void Component__NUBRA_SysCtrl::watchdogResetRequest(tq::Signal::State state) {
    if (state == tq::Signal::Set) resetInfo |= kWatchdogResetRequest;
}
void Component__NUBRA_SysCtrl::lockupSeen(tq::Signal::State state) {
    if (state == tq::Signal::Set) resetInfo |= kLockup;
}

QN_DEFINE_GENERATED_COMPONENT(NUBRA_SysCtrl)

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS

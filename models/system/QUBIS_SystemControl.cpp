#include "models/system/QUBIS_SystemControl.h"

#include "framework/pv/master/BusMaster.h"
#include "framework/pv/slave/BusSlave.h"
#include "framework/scaffold/ParameterFilters.h"
#include "models/system/PeripheralIdentification.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

namespace {
using S = Component__QUBIS_SystemControl;
using State = tq::Signal::State;

constexpr ParameterSpec kParameters[] = {
    parameter<&S::platform_type>(0x1000005F, "platform_type", "0",
                                 "0:TQB2 ; 1:Wexmar ; 2:KTX-700 3:PELTA")
        .range(0, 3),
    parameter<&S::cpu0wait>(0x10000096, "cpu0wait", "false",
                            "Whether to hold cpu0 in reset at boot"),
    parameter<&S::cpu1wait>(0x10000097, "cpu1wait", "true",
                            "Whether to hold cpu1 in reset at boot"),
};
// The stored registers change only by software or a power-on reset (resetControl), never by
// a warm one: all are kept across the mechanism's reset. CPUWAIT survives every reset.
constexpr RegisterSpec kRegisters[] = {
    reg("SECDBGSTAT", 0x000, "").onRead<&S::readSecDbgStat>(),
    reg("SECDBGSET", 0x004, "").onWrite<&S::writeSecDbgSet>(),
    reg("SECDBGCLR", 0x008, "").onWrite<&S::writeSecDbgClr>(),
    reg<&S::reset_syndrome>("RESET_SYNDROME", 0x100, 0x1, "")
        .writeMask(S::kSyndromeBits)
        .keptAcrossReset(),
    reg<&S::reset_mask>("RESET_MASK", 0x104, 0, "").writeMask(S::kMaskable).keptAcrossReset(),
    reg("SWRESET", 0x108, "").onWrite<&S::writeSwReset>(),
    reg<&S::gretreg>("GRETREG", 0x10C, 0, "").writeMask(0xFFFF).keptAcrossReset(),
    reg<&S::initsvrtor0>("INITSVRTOR0", 0x110, S::kInitialVectorTable, "")
        .onWrite<&S::writeInitSvtor0>()
        .keptAcrossReset(),
    reg<&S::cpuwait>("CPUWAIT", 0x118, 0, "")
        .onWrite<&S::writeCpuWait>()
        .writeMask(0x3)
        .keptAcrossReset(),
    reg("BUSWAIT", 0x11C, ""),
    reg("WICCTRL", 0x120, "").onRead<&S::readWicCtrl>().onWrite<&S::writeWicCtrl>(),
};
constexpr ForcedValue kWindow[] = {{"size", "0x1000"}};
constexpr ChildSpec kChildren[] = {
    ChildSpec{"busslave", &factoryOf<&pv::BusSlave_GetFactory>, tableOf(kWindow),
              &makeParameterFilter<ParameterFilter_busslave_of_PVBusSlave_to_QUBIS_SystemControl>},
    child("busmaster", &factoryOf<&pv::BusMaster_GetFactory>),
};
constexpr PortSpec kPorts[] = {
    port<&S::pvbus_s>("pvbus_s", Slave),
    port<&S::pdcm_pvbus_m>("pdcm_pvbus_m", Master),
    port<&S::busmaster_control>("busmaster_control", Master),
    port<&S::dbgen_out>("dbgen_out", Master),
    port<&S::niden_out>("niden_out", Master),
    port<&S::spiden_out>("spiden_out", Master),
    port<&S::spniden_out>("spniden_out", Master),
    portArray<&S::initsvtor>("initsvtor", Master),
    portArray<&S::cpuwait_out>("cpuwait_out", Master),
    portArray<&S::wicenable_out>("wicenable_out", Master),
    port<&S::dbgen_in>("dbgen_in", Slave),
    port<&S::niden_in>("niden_in", Slave),
    port<&S::spiden_in>("spiden_in", Slave),
    port<&S::spniden_in>("spniden_in", Slave),
    port<&S::nonsecure_watchdog_reset_request>("nonsecure_watchdog_reset_request", Slave),
    port<&S::secure_watchdog_reset_request>("secure_watchdog_reset_request", Slave),
    port<&S::slow_clock_watchdog_reset_request>("slow_clock_watchdog_reset_request", Slave),
    port<&S::system_reset_cpu0_reset_request>("system_reset_cpu0_reset_request", Slave),
    port<&S::system_reset_cpu1_reset_request>("system_reset_cpu1_reset_request", Slave),
    port<&S::lockup_cpu0_reset_request>("lockup_cpu0_reset_request", Slave),
    port<&S::lockup_cpu1_reset_request>("lockup_cpu1_reset_request", Slave),
    port<&S::external_warm_reset_request>("external_warm_reset_request", Slave),
    port<&S::po_reset>("po_reset", Master),
    port<&S::warm_reset>("warm_reset", Master),
};
constexpr ConnectionSpec kWiring[] = {
    connection(own<&S::pvbus_s>(), at("busslave", "pvbus_s")),
    connection(at("busmaster", "pvbus_m"), own<&S::pdcm_pvbus_m>()),
    connection(own<&S::busmaster_control>(), at("busmaster", "control")),
};
constexpr LifeCycleAction kLifeCycle[] = {
    onInit<&S::initControl>(BeforeChildren),
    onReset<&S::resetControl>(AfterChildren),
    onTerminate<&S::terminateControl>(BeforeChildren),
};

constexpr uint32_t kPdcmOffsets[] = {0x200, 0x204, 0x208, 0x20C, 0x210, 0x214,
                                     0x218, 0x230, 0x240, 0x244, 0x248, 0x24C};
constexpr uint32_t kInitSvtor1 = 0x114;
constexpr uint32_t kVectorTableMask = 0xFFFFFFC0;

bool asserted(State s) { return s == State::Set; }
}  // namespace

const ComponentDescription Component__QUBIS_SystemControl::description =
    QN_DESCRIPTION(QUBIS_SystemControl)
        .record("11.8.59", "Qubis Subsystem System Control registers", "Other")
        .parameters(kParameters)
        .registers(kRegisters, ReadAligned, WriteWord, "busslave")
        .unmappedRegisters(unmapped<&S::readWindow, &S::writeWindow>())
        .children(kChildren)
        .ports(kPorts)
        .connections(kWiring)
        .lifeCycle(kLifeCycle);

Component__QUBIS_SystemControl::Component__QUBIS_SystemControl(const char* name,
                                                               tq::SimulationContext* context,
                                                               const tq::Params& params)
    : GeneratedComponent(name, context, params, description) {
    construct();
}

// The bus master, a child, outlives this body; it forgets the generator when it goes.
Component__QUBIS_SystemControl::~Component__QUBIS_SystemControl() { terminateControl(); }

void Component__QUBIS_SystemControl::bindBehaviours() {
    dbgen_in.setValue.bindMember<&S::debugEnableInput<0>>(this);
    niden_in.setValue.bindMember<&S::debugEnableInput<1>>(this);
    spiden_in.setValue.bindMember<&S::debugEnableInput<2>>(this);
    spniden_in.setValue.bindMember<&S::debugEnableInput<3>>(this);
    nonsecure_watchdog_reset_request.setValue.bindMember<&S::resetRequestInput<NonsecureWatchdog>>(
        this);
    secure_watchdog_reset_request.setValue.bindMember<&S::resetRequestInput<SecureWatchdog>>(this);
    slow_clock_watchdog_reset_request.setValue.bindMember<&S::resetRequestInput<SlowClockWatchdog>>(
        this);
    system_reset_cpu0_reset_request.setValue.bindMember<&S::resetRequestInput<SystemResetCpu0>>(
        this);
    system_reset_cpu1_reset_request.setValue.bindMember<&S::resetRequestInput<SystemResetCpu1>>(
        this);
    lockup_cpu0_reset_request.setValue.bindMember<&S::resetRequestInput<LockupCpu0>>(this);
    lockup_cpu1_reset_request.setValue.bindMember<&S::resetRequestInput<LockupCpu1>>(this);
    external_warm_reset_request.setValue.bindMember<&S::resetRequestInput<ExternalWarm>>(this);
}

// ---- outputs: each is driven only while something listens ----

void Component__QUBIS_SystemControl::drive(Signal_EA& line, bool on) {
    if (!line.setValue.isUnbound()) line.setValue(on ? State::Set : State::Clear);
}

void Component__QUBIS_SystemControl::driveCpuWait(int n, bool on) { drive(cpuwait_out[n], on); }

// ---- secure debug ----

uint32_t Component__QUBIS_SystemControl::readSecDbgStat() {
    uint32_t value = 0;
    for (int k = 0; k < 4; ++k) {
        if (asserted(secdbg_input[k])) value |= 1u << (2 * k);
        if (secdbg_select[k]) value |= 2u << (2 * k);
    }
    return value;
}

void Component__QUBIS_SystemControl::writeSecDbg(uint32_t value, bool set) {
    for (int k = 0; k < 4; ++k) {
        if (value & (1u << (2 * k))) secdbg_value[k] = set;
        if (value & (2u << (2 * k))) secdbg_select[k] = set;
    }
    updateDebugEnables();
}

void Component__QUBIS_SystemControl::updateDebugEnables() {
    if (platform_type == 0) return;
    Signal_EA* outputs[4] = {&dbgen_out, &niden_out, &spiden_out, &spniden_out};
    for (int k = 0; k < 4; ++k)
        drive(*outputs[k], secdbg_select[k] ? secdbg_value[k] : asserted(secdbg_input[k]));
}

// ---- resets ----

void Component__QUBIS_SystemControl::writeSwReset(uint32_t value) {
    reset_request[Software] = (value & 0x200) ? State::Set : State::Clear;
    evaluateResetRequests();
}

void Component__QUBIS_SystemControl::evaluateResetRequests() {
    bool powerOn = false, warm = false;
    if (platform_type == 0) {
        warm = asserted(reset_request[SystemResetCpu0]) || asserted(reset_request[SystemResetCpu1]);
    } else {
        for (int i = NonsecureWatchdog; i < kRequestCount; ++i) {
            if (!asserted(reset_request[i])) continue;
            const uint32_t bit = 1u << i;
            if ((kMaskable & bit) && !(reset_mask & bit)) continue;
            reset_syndrome |= bit;
            ((kPowerOnRequests & bit) ? powerOn : warm) = true;
        }
    }
    // Driving a line may reset this block before the call returns: the level goes first, and
    // the warm level is read again after the power-on call.
    if (powerOn != po_reset_level) {
        po_reset_level = powerOn;
        drive(po_reset, powerOn);
    }
    if (warm != warm_reset_level) {
        warm_reset_level = warm;
        drive(warm_reset, warm);
    }
}

// ---- boot control ----

void Component__QUBIS_SystemControl::writeInitSvtor(int n, uint32_t value) {
    Value_EA& out = initsvtor[n];
    // The value protocol has a default behaviour, so a bare port is never unbound: what counts
    // is whether something is joined to it.
    if (out.setValue.getActiveBehaviourList()->empty()) return;
    const uint32_t address = value & kVectorTableMask;
    (n == 0 ? initsvrtor0 : initsvrtor1) = address;
    out.setValue(address);
}

void Component__QUBIS_SystemControl::writeCpuWait(uint32_t value) {
    if (platform_type == 0) return;
    for (int n = 0; n < 2; ++n) {
        const uint32_t bit = 1u << n;
        if ((value & bit) != (cpuwait & bit)) driveCpuWait(n, (value & bit) != 0);
    }
    cpuwait = value & 0x3;
}

uint32_t Component__QUBIS_SystemControl::readWicCtrl() {
    return (wic_enable[0] ? 0x00010001u : 0) | (wic_enable[1] ? 0x00020002u : 0);
}

void Component__QUBIS_SystemControl::writeWicCtrl(uint32_t value) {
    for (int n = 0; n < 2; ++n) {
        wic_enable[n] = (value & (1u << n)) != 0;
        drive(wicenable_out[n], wic_enable[n]);
    }
}

void Component__QUBIS_SystemControl::ignoreWrite(uint32_t) {}

// ---- the bus-only words ----

bool Component__QUBIS_SystemControl::isPdcmOffset(uint32_t offset) {
    for (uint32_t o : kPdcmOffsets)
        if (o == offset) return true;
    return false;
}

uint32_t Component__QUBIS_SystemControl::readWindow(uint32_t offset) {
    if (offset == kInitSvtor1) return initsvrtor1;
    if (isPdcmOffset(offset)) {
        // Without the matrix behind the window (nothing made the generator, or nothing is
        // joined to pdcm_pvbus_m) the read answers 0 and no access is issued.
        if (platform_type < 2 || !pdcm_generator || pdcm_pvbus_m.doReadAccess.isUnbound()) return 0;
        pv::TransactionAttributes attributes;
        attributes.masterId = kPdcmMasterId;
        pv::RequestHead head;
        uint8_t bytes[4] = {};
        pv::RandomContextParams p;
        p.log2Width = 2;
        p.data = bytes;
        // A failed access leaves the bytes at 0: it reads 0.
        pdcm_generator->read(&attributes, &head, offset, &p);
        return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
               uint32_t(bytes[3]) << 24;
    }
    return peripheralIdentification(offset, 0x54, 0xB8, 0x1B);
}

void Component__QUBIS_SystemControl::writeWindow(uint32_t offset, uint32_t value) {
    if (offset == kInitSvtor1) {
        writeInitSvtor(1, value);
        return;
    }
    if (!isPdcmOffset(offset) || platform_type < 2 || !pdcm_generator ||
        pdcm_pvbus_m.doWriteAccess.isUnbound())
        return;
    pv::TransactionAttributes attributes;
    attributes.masterId = kPdcmMasterId;
    pv::RequestHead head;
    uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16),
                        uint8_t(value >> 24)};
    pv::RandomContextParams p;
    p.log2Width = 2;
    p.data = bytes;
    pdcm_generator->write(&attributes, &head, offset, &p);
}

// ---- life cycle ----

void Component__QUBIS_SystemControl::initControl() {
    if (!pdcm_generator && !busmaster_control.createRandomContextTransactionGenerator.isUnbound())
        pdcm_generator = busmaster_control.createRandomContextTransactionGenerator();
    cpuwait = (cpu0wait ? 1u : 0u) | (cpu1wait ? 2u : 0u);
    for (State& r : reset_request) r = State::Clear;
    po_reset_level = warm_reset_level = false;
    gretreg = 0;
}

void Component__QUBIS_SystemControl::resetControl(int level) {
    if (level == 0) {
        gretreg = 0;
        for (int k = 0; k < 4; ++k) {
            secdbg_input[k] = State::Clear;
            secdbg_select[k] = secdbg_value[k] = false;
        }
        updateDebugEnables();
        for (State& r : reset_request) r = State::Clear;
        reset_syndrome = 0x1;
        reset_mask = 0;
        po_reset_level = false;
        drive(po_reset, false);
        warm_reset_level = false;
        drive(warm_reset, false);
        initsvrtor0 = initsvrtor1 = kInitialVectorTable;
        wic_enable[0] = wic_enable[1] = false;
    } else if (level == 1) {
        warm_reset_level = false;
        drive(warm_reset, false);
    }
    if (platform_type != 0)
        for (int n = 0; n < 2; ++n) driveCpuWait(n, (cpuwait >> n) & 1);
}

void Component__QUBIS_SystemControl::terminateControl() {
    delete pdcm_generator;
    pdcm_generator = nullptr;
}

QN_DEFINE_GENERATED_COMPONENT(QUBIS_SystemControl)

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS

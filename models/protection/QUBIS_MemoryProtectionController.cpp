#include "models/protection/QUBIS_MemoryProtectionController.h"

#include <algorithm>
#include <systemc>

#include "framework/pv/mapper/BusMapper.h"
#include "framework/pv/slave/BusSlave.h"
#include "framework/scaffold/ParameterFilters.h"
#include "models/scheduling/SchedulerThreadEvent.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

namespace {
using M = Component__QUBIS_MemoryProtectionController;
using Attributes = pv::TransactionAttributes;

constexpr uint32_t kIdBlkCfg = 0x1000006C, kIdBlkMax = 0x1000006D, kIdGateResp = 0x1000006E,
                   kIdDisableGating = 0x10000006;
constexpr uint64_t kIdauLabel = 1u << 1;  // user flag: the IDAU calls the address secure
constexpr uint32_t kWindowMask = 0xFFF;
constexpr uint32_t kOffsetCtrl = 0x000, kOffsetBlkIdx = 0x018, kOffsetBlkLut = 0x01C,
                   kOffsetIntEn = 0x028;

constexpr ParameterSpec kParameters[] = {
    parameter<&M::blkCfg>(kIdBlkCfg, "BLK_CFG", "0x3", "Block size configuration").range(0, 15),
    parameter<&M::blkMax>(kIdBlkMax, "BLK_MAX", "0xFFFF", "Maximum block index configuration")
        .range(1, 0x7FFFFFF),
    parameter<&M::gateResp>(kIdGateResp, "GATE_RESP", "0x0",
                            "Response on data AHB when accessed during programming lock: 0 = "
                            "wait, 1 = bus error")
        .range(0, 1),
    parameter<&M::disableGating>(kIdDisableGating, "DISABLE_GATING", "false",
                                 "Disable Memory gating logic"),
};

constexpr RegisterSpec kRegisters[] = {
    reg<&M::ctrl>("CTRL", 0x000, 0x100, "CTRL").onWrite<&M::writeCtrl>(),
    reg("BLK_MAX", 0x010, "BLK_MAX").onRead<&M::readBlkMax>().onWrite<&M::ignore>().readOnly(),
    reg("BLK_CFG", 0x014, "BLK_CFG").onRead<&M::readBlkCfg>().onWrite<&M::ignore>().readOnly(),
    reg<&M::blkIdx>("BLK_IDX", 0x018, 0, "BLK_IDX").onWrite<&M::writeBlkIdx>(),
    reg("BLK_LUT", 0x01C, "BLK_LUT[n]").onRead<&M::readBlkLut>().onWrite<&M::writeBlkLut>(),
    reg("INT_STAT", 0x020, "INT_STAT").onRead<&M::readIntStat>().onWrite<&M::ignore>().readOnly(),
    reg("INT_CLEAR", 0x024, "INT_CLEAR").onWrite<&M::writeIntClear>().writeOnly(),
    reg<&M::intEn>("INT_EN", 0x028, 0, "INT_EN").onWrite<&M::writeIntEn>(),
    reg("INT_INFO1_virtual", 0x02C, "INT_INFO1")
        .onRead<&M::readIntInfo1>()
        .onWrite<&M::ignore>()
        .readOnly(),
    reg("INT_INFO2_virtual", 0x030, "INT_INFO2")
        .onRead<&M::readIntInfo2>()
        .onWrite<&M::ignore>()
        .readOnly(),
    reg("INT_SET", 0x034, "INT_SET").onWrite<&M::writeIntSet>().writeOnly(),
    reg<&M::pidr4>("PIDR4", 0xFD0, 0x04, "Peripheral ID 4").readOnly(),
    reg<&M::pidr5>("PIDR5", 0xFD4, 0x00, "Peripheral ID 5").readOnly(),
    reg<&M::pidr6>("PIDR6", 0xFD8, 0x00, "Peripheral ID 6").readOnly(),
    reg<&M::pidr7>("PIDR7", 0xFDC, 0x00, "Peripheral ID 7").readOnly(),
    reg<&M::pidr0>("PIDR0", 0xFE0, 0x62, "Peripheral ID 0").readOnly(),
    reg<&M::pidr1>("PIDR1", 0xFE4, 0xB8, "Peripheral ID 1").readOnly(),
    reg<&M::pidr2>("PIDR2", 0xFE8, 0x1B, "Peripheral ID 2").readOnly(),
    reg<&M::cidr0>("CIDR0", 0xFF0, 0x0D, "Component ID 0").readOnly(),
    reg<&M::cidr1>("CIDR1", 0xFF4, 0xF0, "Component ID 1").readOnly(),
    reg<&M::cidr2>("CIDR2", 0xFF8, 0x05, "Component ID 2").readOnly(),
    reg<&M::cidr3>("CIDR3", 0xFFC, 0xB1, "Component ID 3").readOnly(),
};

constexpr ForcedValue kWindow[] = {{"size", "0x1000"}};
constexpr ChildSpec kChildren[] = {
    ChildSpec{"busslave", &factoryOf<&pv::BusSlave_GetFactory>, tableOf(kWindow),
              &makeParameterFilter<
                  ParameterFilter_busslave_of_PVBusSlave_to_QUBIS_MemoryProtectionController>},
    child("bus_mapper", &factoryOf<&pv::PVBusModifier_GetFactory>),
    child("gating_disabled_thread_event", &SchedulerThreadEvent_GetFactory),
};
constexpr size_t kThreadEventChild = 2;

constexpr PortSpec kPorts[] = {
    port<&M::idau_invalidate_region>("idau_invalidate_region", Slave),
    port<&M::mpc_irq>("mpc_irq", Master),
    port<&M::pvbus_s>("pvbus_s", Slave),
    port<&M::pvbus_m>("pvbus_m", Master),
    port<&M::config_pvbus_s>("config_pvbus_s", Slave),
};
constexpr ConnectionSpec kWiring[] = {
    connection(own<&M::pvbus_s>(), at("bus_mapper", "pvbus_s")),
    connection(at("bus_mapper", "pvbus_m"), own<&M::pvbus_m>()),
    connection(at("bus_mapper", "control"), own<&M::mapperControl>()),
    connection(own<&M::config_pvbus_s>(), at("busslave", "pvbus_s")),
    connection(at("busslave", "device"), own<&M::device>()),
    connection(own<&M::threadEvent>(), at("gating_disabled_thread_event", "control")),
};
constexpr LifeCycleAction kLifeCycle[] = {
    onInit<&M::initController>(AfterChildren),
    onReset<&M::resetController>(AfterChildren),
};

const Attributes& attributesOf(const pv::RemapRequest& request) {
    return request.liveAttributes ? *request.liveAttributes : request.attributes;
}
}  // namespace

const ComponentDescription Component__QUBIS_MemoryProtectionController::description =
    QN_DESCRIPTION(QUBIS_MemoryProtectionController)
        .record("11.8.59", "Qubis Subsystem Memory Protection Controller", "Peripheral")
        .parameters(kParameters)
        .registers(kRegisters)
        .children(kChildren)
        .ports(kPorts)
        .connections(kWiring)
        .lifeCycle(kLifeCycle);

Component__QUBIS_MemoryProtectionController::Component__QUBIS_MemoryProtectionController(
    const char* name, tq::SimulationContext* context, const tq::Params& params)
    : GeneratedComponent(name, context, params, description) {
    construct();
    computeSpan();
}

void Component__QUBIS_MemoryProtectionController::bindBehaviours() {
    mapperControl.remap.bindMember<&M::remap>(this);
    idau_invalidate_region.setValue.bindMember<&M::invalidateRegion>(this);
    device.read.bindMember<&M::configRead>(this);
    device.write.bindMember<&M::configWrite>(this);
    // A debug access takes the same path, checks and side effects as a bus access.
    device.debugRead.bindMember<&M::configRead>(this);
    device.debugWrite.bindMember<&M::configWrite>(this);
    irqInput.setValue.bindMember<&M::irqSetValue>(this);
    irqInput.getValue.bindMember<&M::irqGetValue>(this);
}

// ---- configuration ----

void Component__QUBIS_MemoryProtectionController::computeSpan() {
    const uint64_t wordSpan = uint64_t(32) << (blkCfg + 5);
    // The span must fit 32 bits and never wrap to 0: the table is cut short instead.
    const uint64_t fit = 0xFFFFFFFFull / wordSpan;
    const uint64_t words = std::min<uint64_t>(uint64_t(blkMax) + 1, fit);
    tableWords = static_cast<uint32_t>(words);
    protectedSpan = static_cast<uint32_t>(words * wordSpan);
    // The table has its words from construction on: a word written before the first reset
    // is kept (reset never clears the table).
    gating.resizeTable(tableWords);
    if (blkIdx > highestIndex()) blkIdx = highestIndex();
}

void Component__QUBIS_MemoryProtectionController::applyConfiguration() {
    computeSpan();
    gating.errorResponse = (ctrl & kCtrlErrorResponse) != 0;
    gating.blockSize = 1u << (blkCfg + 5);
    gating.lutWordSpan = 32 * gating.blockSize;
    gating.addressSpan = protectedSpan;
    gating.lutEnabled = true;
    gating.rangeEnabled = false;
    gating.rangeLow = gating.rangeHigh = 0;
    gating.interruptEnabled = (intEn & 1) != 0;
    mapperControl.allBusMapChanging();
}

// Debugger writes of a parameter that decides routes take effect at once.
void Component__QUBIS_MemoryProtectionController::parameterWritten(uint32_t id) {
    if (!initialised_) return;
    if (id == kIdBlkCfg || id == kIdBlkMax || id == kIdDisableGating || id == kIdGateResp)
        applyConfiguration();
}

void Component__QUBIS_MemoryProtectionController::initController() {
    computeSpan();
    if (!initialised_) gating.irq.connectTo(&irqInput);
    interruptPending = false;
    initialised_ = true;
}

void Component__QUBIS_MemoryProtectionController::resetController() {
    gating.clearRecord();
    applyConfiguration();
}

// ---- data path ----

bool Component__QUBIS_MemoryProtectionController::canWaitForUnlock() {
    const auto& children = getChildren();
    auto* event = kThreadEventChild < children.size()
                      ? dynamic_cast<Component__SchedulerThreadEvent*>(children[kThreadEventChild])
                      : nullptr;
    if (!event || !event->threadSignal) return false;
    // Only a thread can be suspended; any other caller would spin forever.
    if (sc_core::sc_get_status() != sc_core::SC_RUNNING) return false;
    const sc_core::sc_process_handle current = sc_core::sc_get_current_process_handle();
    return current.valid() && current.proc_kind() == sc_core::SC_THREAD_PROC_;
}

uint32_t Component__QUBIS_MemoryProtectionController::remap(pv::RemapRequest& request) {
    if (disableGating) return MemGating::kRoute;
    const Attributes& a = attributesOf(request);
    if (a.isDebug()) return MemGating::kRoute;
    if (ctrl & kCtrlLock) {
        if (gateResp == 1 || !canWaitForUnlock()) {
            MemGating::respondRefused(request, true);
            return MemGating::kAbort;
        }
        while (ctrl & kCtrlLock) threadEvent.wait();
    }
    const bool nonSecure = (a.flags & Attributes::NON_SECURE) != 0;
    if (nonSecure && (a.userFlags & kIdauLabel)) {
        // The label is part of the route's attributes, and CTRL writes drop every route: the
        // default slaves may answer the route for as long as it is kept.
        return (ctrl & kCtrlErrorResponse) ? MemGating::kAbort : MemGating::kReadAsZero;
    }
    return gating.remapDecision(&request, static_cast<uint32_t>(request.address), nonSecure, false);
}

void Component__QUBIS_MemoryProtectionController::QUBISMemGating::recordViolation(
    const pv::RemapRequest*, const Access& access, bool nonSecure, bool, bool blockFlag) {
    if (!interruptEnabled || irq.getValue.isUnbound()) return;
    if (irq.getValue() != tq::Signal::Clear) return;  // only the first while asserted
    irq.setValue(tq::Signal::Set);
    infoMasterId = access.attributes ? access.attributes->masterId : 0;
    infoBlockNs = blockFlag;
    infoNonSecure = nonSecure;
    infoAddress = static_cast<uint32_t>(access.address);
}

void Component__QUBIS_MemoryProtectionController::QUBISMemGating::clearRecord() {
    infoMasterId = 0;
    infoNonSecure = infoBlockNs = false;
    infoAddress = 0;
}

// ---- interrupt ----

void Component__QUBIS_MemoryProtectionController::irqSetValue(tq::Signal::State state) {
    interruptPending = state == tq::Signal::Set;
    if (!mpc_irq.setValue.isUnbound()) mpc_irq.setValue(state);
}

// ---- register window ----

pv::Tx_Result Component__QUBIS_MemoryProtectionController::configRead(pv::ReadTransaction t) {
    if (t.log2Width() > 2 || !(t.getAttributes().flags & Attributes::PRIVILEGED))
        return pv::Tx_Result::ABORT;
    return t.completeWithValue32(
        readRegister(static_cast<uint32_t>(t.address) & kWindowMask & ~3u));
}

pv::Tx_Result Component__QUBIS_MemoryProtectionController::configWrite(pv::WriteTransaction t) {
    const uint32_t flags = t.getAttributes().flags;
    if (t.log2Width() > 2 || !(flags & Attributes::PRIVILEGED) || (flags & Attributes::NON_SECURE))
        return pv::Tx_Result::ABORT;
    const uint32_t offset = static_cast<uint32_t>(t.address) & kWindowMask & ~3u;
    const uint32_t lane = static_cast<uint32_t>(t.address) & 3u;
    const uint32_t bytes = t.log2Width() < 0 ? 0 : static_cast<uint32_t>(t.width());
    uint32_t value = writtenWord(t);
    if (bytes < 4 || lane != 0) {
        // Only the bytes written change; the others keep the register's value.
        uint32_t mask = 0;
        for (uint32_t i = lane; i < 4 && i < lane + bytes; ++i) mask |= 0xFFu << (8 * i);
        value = (peekRegister(offset) & ~mask) | ((value << (8 * lane)) & mask);
    }
    writeRegister(offset, value);
    return pv::Tx_Result::OK;
}

uint32_t Component__QUBIS_MemoryProtectionController::peekRegister(uint32_t offset) {
    switch (offset) {
        case kOffsetCtrl:
            return ctrl;
        case kOffsetBlkIdx:
            return blkIdx;
        case kOffsetBlkLut:
            return blkIdx < gating.lut.size() ? gating.lut[blkIdx] : 0;
        case kOffsetIntEn:
            return intEn;
        default:
            return 0;
    }
}

void Component__QUBIS_MemoryProtectionController::writeCtrl(uint32_t value) {
    ctrl = value & kCtrlWritable;
    if (ctrl & kCtrlLock) ctrl |= kCtrlLockAck;
    applyConfiguration();
    if (!(ctrl & kCtrlLock)) threadEvent.notify();
}

void Component__QUBIS_MemoryProtectionController::writeBlkIdx(uint32_t value) {
    if (value <= blkMax && value <= highestIndex()) blkIdx = value;
}

uint32_t Component__QUBIS_MemoryProtectionController::readBlkLut() {
    const uint32_t value = blkIdx < gating.lut.size() ? gating.lut[blkIdx] : 0;
    if ((ctrl & kCtrlAutoIncrement) && !readingWithoutSideEffects())
        blkIdx = std::min(blkIdx + 1, highestIndex());
    return value;
}

void Component__QUBIS_MemoryProtectionController::writeBlkLut(uint32_t value) {
    if (blkIdx < gating.lut.size()) gating.lut[blkIdx] = value;
    if (ctrl & kCtrlAutoIncrement) blkIdx = std::min(blkIdx + 1, highestIndex());
    applyConfiguration();
}

void Component__QUBIS_MemoryProtectionController::writeIntClear(uint32_t value) {
    if (value & 1) irqSetValue(tq::Signal::Clear);
}

void Component__QUBIS_MemoryProtectionController::writeIntEn(uint32_t value) {
    intEn = value & 1;
    gating.interruptEnabled = intEn != 0;
}

uint32_t Component__QUBIS_MemoryProtectionController::readIntInfo2() {
    return (gating.infoMasterId & 0xFFFF) | (gating.infoNonSecure ? 1u << 16 : 0) |
           (gating.infoBlockNs ? 1u << 17 : 0);
}

void Component__QUBIS_MemoryProtectionController::writeIntSet(uint32_t value) {
    if ((value & 1) && (intEn & 1)) irqSetValue(tq::Signal::Set);
}

QN_DEFINE_GENERATED_COMPONENT(QUBIS_MemoryProtectionController)

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS

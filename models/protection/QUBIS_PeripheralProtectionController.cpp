/*
 * Decides, port by port, whether a bus access may pass from a slave port to its master port. When
 * a port's mapper asks for a route, remap() either grants it, answers a refusal itself as a bus
 * error, or grants a route that runs through the one shared Refuser, whose read and write call
 * decideAccess() to apply isRefused() again to each access. Mappers keep routes, so a change to
 * cfgNonsec, cfgAp or a parameter has to reach them through changeConfiguration() or
 * announceChanged(); otherwise accesses go on under the old decision.
 */
#include "models/protection/QUBIS_PeripheralProtectionController.h"

#include "framework/pv/mapper/BusMapper.h"
#include "framework/scaffold/FirstSourceBehaviours.h"
#include "models/protection/MemGating.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

namespace {
using P = Component__QUBIS_PeripheralProtectionController;
using Attributes = pv::TransactionAttributes;

// parameterWritten() tells the parameters apart by these ids, so the table below and that method
// must use the same constants.
constexpr uint32_t kIdNonsecMask = 0x1000007A, kIdDisableGating = 0x10000006,
                   kIdPortEnable = 0x1000006F;
constexpr uint64_t kIdauLabel = 1u << 1;  // user flag: the IDAU calls the address secure
// Results of remap(). The read-as-zero code has bit 0 clear, so OR-ing in a set response bit gives
// 0xFFFFFFFE | 1 = 0xFFFFFFFF, the code returned with a bus error.
constexpr uint32_t kRoute = 0, kReadAsZero = 0xFFFFFFFEu;
constexpr uint32_t kAllPorts = 0xFFFF;

constexpr ParameterSpec kParameters[] = {
    parameter<&P::nonsecMask>(
        kIdNonsecMask, "NONSEC_MASK", "0x0000",
        "16-bit wide mask for security checking of ports: 0 = check, 1 = mask")
        .range(0, 0xFFFF),
    parameter<&P::disableGating>(kIdDisableGating, "DISABLE_GATING", "false",
                                 "Disable Memory gating logic"),
    parameter<&P::portEnable>(kIdPortEnable, "PORTx_ENABLE", "0xFFFF",
                              "Enable (1) or disable (0) port x (where x is between 0-15): "
                              "enable = 1, disable = 0")
        .range(0, 0xFFFF),
};

// Needs one entry per port, kPorts in all, written as literals because the macros below paste them
// into names: X(3) yields the child "bus_mapper3".
#define QN_PPC_EACH(X) \
    X(0) X(1) X(2) X(3) X(4) X(5) X(6) X(7) X(8) X(9) X(10) X(11) X(12) X(13) X(14) X(15)

#define QN_PPC_CHILD(n) child("bus_mapper" #n, &factoryOf<&pv::PVBusModifier_GetFactory>),
constexpr ChildSpec kChildren[] = {QN_PPC_EACH(QN_PPC_CHILD)};
#undef QN_PPC_CHILD

constexpr PortSpec kPortTable[] = {
    port<&P::idau_invalidate_region>("idau_invalidate_region", Slave),
    port<&P::cfg_nonsec>("cfg_nonsec", Slave),
    port<&P::cfg_ap>("cfg_ap", Slave),
    port<&P::cfg_sec_resp>("cfg_sec_resp", Slave),
    portArray<&P::pvbus_m>("pvbus_m", Master),
    portArray<&P::pvbus_s>("pvbus_s", Slave),
    port<&P::ppc_irq>("ppc_irq", Master),
};

#define QN_PPC_WIRES(n)                                                        \
    connection(own<&P::pvbus_s>(n), at("bus_mapper" #n, "pvbus_s")),           \
        connection(at("bus_mapper" #n, "control"), own<&P::mapperControl>(n)), \
        connection(at("bus_mapper" #n, "pvbus_m"), own<&P::pvbus_m>(n)),
constexpr ConnectionSpec kWiring[] = {QN_PPC_EACH(QN_PPC_WIRES)};
#undef QN_PPC_WIRES
#undef QN_PPC_EACH

constexpr LifeCycleAction kLifeCycle[] = {
    onInit<&P::initConfiguration>(AfterChildren),
};

bool bit(uint32_t word, uint32_t n) { return ((word >> n) & 1u) != 0; }
}  // namespace

const ComponentDescription Component__QUBIS_PeripheralProtectionController::description =
    QN_DESCRIPTION(QUBIS_PeripheralProtectionController)
        .record("11.8.59", "Qubis Subsystem Peripheral Protection Controller", "Peripheral")
        .parameters(kParameters)
        .children(kChildren)
        .ports(kPortTable)
        .connections(kWiring)
        .lifeCycle(kLifeCycle);

Component__QUBIS_PeripheralProtectionController::Component__QUBIS_PeripheralProtectionController(
    const char* name, tq::SimulationContext* context, const tq::Params& params)
    : GeneratedComponent(name, context, params, description) {
    construct();
    lastNonsecMask_ = nonsecMask;
    lastPortEnable_ = portEnable;
    lastDisableGating_ = disableGating;
    // Set last: parameterWritten() returns early until then, so its first comparison runs against
    // the three values saved above.
    constructed_ = true;
}

void Component__QUBIS_PeripheralProtectionController::bindBehaviours() {
    for (uint32_t n = 0; n < kPorts; ++n)
        mapperControl[n].remap.bindMemberWithIndex<&P::remap>(n, this);
    idau_invalidate_region.setValue.bindMember<&P::invalidateRegion>(this);
    cfg_nonsec.setValue.bindMember<&P::setNonsec>(this);
    cfg_nonsec.getValue.bindMember<&P::getNonsec>(this);
    cfg_ap.setValue.bindMember<&P::setAp>(this);
    cfg_ap.getValue.bindMember<&P::getAp>(this);
    cfg_sec_resp.setValue.bindMember<&P::setSecResp>(this);
    cfg_sec_resp.getValue.bindMember<&P::getSecResp>(this);
}

bool Component__QUBIS_PeripheralProtectionController::isRefused(uint32_t port,
                                                                const Attributes& a) const {
    const bool accessNonSecure = (a.flags & Attributes::NON_SECURE) != 0;
    const bool accessPrivileged = (a.flags & Attributes::PRIVILEGED) != 0;
    // With cfgNonsec = 0x8 and cfgAp = 0, port 3 takes a privileged non-secure access, refuses a
    // secure one, and refuses an unprivileged one until bit 3 of cfgAp is set. A non-secure access
    // to an address labelled secure is refused whatever the port's bits say.
    return (accessNonSecure && (a.userFlags & kIdauLabel)) ||
           accessNonSecure != bit(cfgNonsec, port) || (!accessPrivileged && !bit(cfgAp, port));
}

void Component__QUBIS_PeripheralProtectionController::assertIrq() {
    if (!ppc_irq.setValue.isUnbound()) ppc_irq.setValue(tq::Signal::Set);
}

// The decision holds for every address of the route: it depends only on the port and on the
// access's attributes, which are the channel's own.
uint32_t Component__QUBIS_PeripheralProtectionController::remap(uint32_t port,
                                                                pv::RemapRequest& request) {
    // The mask is tested before the port's enable bit, so a masked port routes even when it is
    // disabled.
    if (disableGating || bit(nonsecMask, port)) return kRoute;
    const Attributes& a = request.liveAttributes ? *request.liveAttributes : request.attributes;
    if (a.isDebug()) return kRoute;
    // A disabled port is answered as read-as-zero without raising "ppc_irq".
    if (!bit(portEnable, port)) return kReadAsZero;
    if (!isRefused(port, a)) return kRoute;
    if (cfgSecResp & 1) {
        // Answered here, never kept as a route: the next access is decided again.
        assertIrq();
        MemGating::respondRefused(request, true);
        return cfgSecResp | kReadAsZero;
    }
    // This access and every later one of the route meet the refuser.
    request.intermediary = &refuser_;
    // One refuser serves all ports, so the port number travels with the route as its context. The
    // interrupt is not raised here; decideAccess() does that when the access arrives.
    request.intermediaryContext = port;
    return kRoute;
}

pv::Tx_Result Component__QUBIS_PeripheralProtectionController::decideAccess(
    uint64_t address, pv::TransactionRecord* t, pv::RemapContextTransactionGenerator* next,
    bool isRead) {
    const uint32_t port = static_cast<uint32_t>(next->intermediaryContext);
    // Judged on the attributes of the access at hand, not on those that were present when the
    // route was made.
    if (!isRefused(port, next->attributes)) {
        pv::Tx_Result out = pv::Tx_Result::Undefined;
        next->issueDownstream(out, address, t, false);
        return out;
    }
    assertIrq();
    // Read at each access, which is why setSecResp() can store a new value without dropping
    // routes: a route kept while bit 0 was 0 aborts as soon as the bit is 1.
    if (cfgSecResp & 1) return pv::Tx_Result::ABORT;
    return MemGating::completeReadAsZero(t, isRead);
}

void Component__QUBIS_PeripheralProtectionController::Refuser::read(
    pv::Tx_Result& out, uint64_t address, pv::TransactionRecord* transaction,
    pv::RemapContextTransactionGenerator* next) {
    out = owner_->decideAccess(address, transaction, next, true);
}

void Component__QUBIS_PeripheralProtectionController::Refuser::write(
    pv::Tx_Result& out, uint64_t address, pv::TransactionRecord* transaction,
    pv::RemapContextTransactionGenerator* next) {
    out = owner_->decideAccess(address, transaction, next, false);
}

void Component__QUBIS_PeripheralProtectionController::announceChanged(uint32_t ports) {
    for (uint32_t n = 0; n < kPorts; ++n)
        if (bit(ports, n)) mapperControl[n].allBusMapChanging();
}

void Component__QUBIS_PeripheralProtectionController::changeConfiguration(uint32_t& stored,
                                                                          uint32_t value) {
    ppcConfigSetValue(stored, value, mapperControl);
}

void Component__QUBIS_PeripheralProtectionController::invalidateRegion(uint64_t) {
    // The address is ignored. The IDAU label is an input of isRefused(), so a change of labels
    // puts the routes of every port in doubt.
    announceChanged(kAllPorts);
}

void Component__QUBIS_PeripheralProtectionController::initConfiguration() {
    // All zero means that each port takes only secure, privileged accesses and that a refusal
    // reads as zero.
    cfgNonsec = cfgAp = cfgSecResp = 0;
}

// A debugger's write of a parameter drops the routes it decides differently now.
void Component__QUBIS_PeripheralProtectionController::parameterWritten(uint32_t id) {
    if (!constructed_) return;
    uint32_t changed = 0;
    // XOR leaves just the ports whose bit flipped: going from 0xFFFF to 0xFFFB gives 0x0004, so
    // only port 2 loses its routes.
    if (id == kIdNonsecMask) changed = (nonsecMask ^ lastNonsecMask_) & kAllPorts;
    if (id == kIdPortEnable) changed = (portEnable ^ lastPortEnable_) & kAllPorts;
    if (id == kIdDisableGating && disableGating != lastDisableGating_) changed = kAllPorts;
    lastNonsecMask_ = nonsecMask;
    lastPortEnable_ = portEnable;
    lastDisableGating_ = disableGating;
    announceChanged(changed);
}

QN_DEFINE_GENERATED_COMPONENT(QUBIS_PeripheralProtectionController)

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS

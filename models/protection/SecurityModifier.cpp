/*
 * Rewrites the security of each routed access and blocks the mismatches it is set to block. The
 * "convertToSecure" signal sets secureMaster, and remap() compares that with the label of the
 * target region, consults one of the two settings if they differ, and writes the outcome into the
 * access's NON_SECURE flag. The mapper keeps the routes it is given, so both a signal change and a
 * parameter write tell it to drop them.
 */
#include "models/protection/SecurityModifier.h"

#include "framework/pv/mapper/BusMapper.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

namespace {
using M = Component__SecurityModifier;
using Attributes = pv::TransactionAttributes;
constexpr uint64_t kSecureLabel = 1u << 1;  // of the user flags

// The ids can stay inline because parameterWritten() treats a write of either setting alike.
constexpr ParameterSpec kParameters[] = {
    parameter<&M::behaviour_ns_to_s>(
        0x10000071, "behaviour_ns_to_s", "1",
        "Behaviour for NS transactions to S space : 0:block 1:transmit 2:convert to S"),
    parameter<&M::behaviour_s_to_ns>(
        0x10000072, "behaviour_s_to_ns", "1",
        "Behaviour for S transactions to NS space : 0:block 1:transmit 2:convert to NS"),
};
constexpr ChildSpec kChildren[] = {
    child("pvbusmodifier", &factoryOf<&pv::PVBusModifier_GetFactory>),
};
constexpr PortSpec kPorts[] = {
    port<&M::irq>("irq", Master),
    port<&M::pvbus_s>("pvbus_s", Slave),
    port<&M::pvbus_m>("pvbus_m", Master),
    port<&M::convertToSecure>("convertToSecure", Slave),
};
constexpr ConnectionSpec kWiring[] = {
    connection(own<&M::pvbus_s>(), at("pvbusmodifier", "pvbus_s")),
    connection(at("pvbusmodifier", "control"), own<&M::mapperControl>()),
    connection(at("pvbusmodifier", "pvbus_m"), own<&M::pvbus_m>()),
};
constexpr LifeCycleAction kLifeCycle[] = {
    onInit<&M::clearSecureMaster>(AfterChildren),
};
}  // namespace

const ComponentDescription Component__SecurityModifier::description =
    QN_DESCRIPTION(SecurityModifier)
        .record("11.8.59", "", "")
        .parameters(kParameters)
        .children(kChildren)
        .ports(kPorts)
        .connections(kWiring)
        .lifeCycle(kLifeCycle);

Component__SecurityModifier::Component__SecurityModifier(const char* name,
                                                         tq::SimulationContext* context,
                                                         const tq::Params& params)
    : GeneratedComponent(name, context, params, description) {
    construct();
}

void Component__SecurityModifier::bindBehaviours() {
    convertToSecure.setValue.bindMember<&Component__SecurityModifier::convertToSecureChanged>(this);
    mapperControl.remap.bindMember<&Component__SecurityModifier::remap>(this);
}

// Until "convertToSecure" is set, the master counts as non-secure.
void Component__SecurityModifier::clearSecureMaster() { secureMaster = false; }

// Routes decided under the old setting must not serve later accesses.
void Component__SecurityModifier::parameterWritten(uint32_t) {
    if (!mapperControl.allBusMapChanging.isUnbound()) mapperControl.allBusMapChanging();
}

void Component__SecurityModifier::convertToSecureChanged(tq::Signal::State state) {
    const bool secure = state == tq::Signal::Set;
    // A repeated level changes no decision, so the kept routes stay. On a real change the new
    // value is stored before the routes are dropped, so that a route asked for again sees it.
    if (secure == secureMaster) return;
    secureMaster = secure;
    mapperControl.allBusMapChanging();
}

// The route of a page is decided for the attributes it carries (its label among them), the
// master's security and the settings, whose changes drop every route. A block is answered here and
// never kept, so every blocked access comes back and raises "irq".
uint32_t Component__SecurityModifier::remap(pv::RemapRequest& request) {
    Attributes& a = *request.liveAttributes;
    const bool secureRegion = (a.userFlags & kSecureLabel) != 0;
    bool secure = secureMaster;
    if (secureMaster != secureRegion) {
        // For a secure master and a region without the label, behaviour_s_to_ns applies: 0 aborts,
        // 2 makes the access non-secure, and 1 or any other value leaves it secure.
        const int32_t setting = secureMaster ? behaviour_s_to_ns : behaviour_ns_to_s;
        if (setting == kBlock) {
            if (!irq.setValue.isUnbound()) irq.setValue(tq::Signal::Set);
            request.respond(pv::Tx_Result::ABORT);
            return 0xFFFFFFFFu;
        }
        if (setting == kConvert) secure = secureRegion;
    }
    // The flag is cleared and then set again if needed, so the value the access arrived with has
    // no influence on the result.
    a.flags &= ~Attributes::NON_SECURE;
    if (!secure) a.flags |= Attributes::NON_SECURE;
    return 0;
}

QN_DEFINE_GENERATED_COMPONENT(SecurityModifier)

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS

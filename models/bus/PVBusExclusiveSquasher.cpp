/*
 * Clears the exclusive flag on traffic that enters at pvbus_s and leaves at pvbus_m. The
 * bus_modifier child carries the transactions and asks for routing decisions over its control
 * port; bindBehaviours points those requests at remap, which edits the attributes and picks the
 * output. The component keeps nothing of its own between requests.
 */
#include "models/bus/PVBusExclusiveSquasher.h"

#include "framework/pv/mapper/BusMapper.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

namespace {
using Q = Component__PVBusExclusiveSquasher;
constexpr ChildSpec kChildren[] = {
    child("bus_modifier", &factoryOf<&pv::PVBusModifier_GetFactory>),
};
constexpr PortSpec kPorts[] = {
    port<&Q::pvbus_s>("pvbus_s", Slave),
    port<&Q::pvbus_m>("pvbus_m", Master),
};
constexpr ConnectionSpec kWiring[] = {
    connection(own<&Q::pvbus_s>(), at("bus_modifier", "pvbus_s")),
    connection(at("bus_modifier", "control"), own<&Q::mapperControl>()),
    connection(at("bus_modifier", "pvbus_m"), own<&Q::pvbus_m>()),
};
}  // namespace

const ComponentDescription Component__PVBusExclusiveSquasher::description =
    QN_DESCRIPTION(PVBusExclusiveSquasher)
        .record("11.8.59", "Squashes the exclusive attribute on bus transactions", "Bus")
        .children(kChildren)
        .ports(kPorts)
        .connections(kWiring);

Component__PVBusExclusiveSquasher::Component__PVBusExclusiveSquasher(const char* name,
                                                                     tq::SimulationContext* context,
                                                                     const tq::Params& params)
    : GeneratedComponent(name, context, params, description) {
    construct();
}

void Component__PVBusExclusiveSquasher::bindBehaviours() {
    mapperControl.remap.bindMember<&Component__PVBusExclusiveSquasher::remap>(this);
}

// The attribute change is the channel's, so it holds for every later access of the route.
uint32_t Component__PVBusExclusiveSquasher::remap(pv::RemapRequest& request) {
    // Masks out one flag and leaves the others as they came.
    request.liveAttributes->flags &= ~pv::TransactionAttributes::EXCLUSIVE;
    // No page translation: the decision is the same for every address.
    request.addressIndependent = 1;
    // The flag is cleared without asking whether the access reads or writes, so one decision
    // serves both.
    request.bothDirections = 1;
    // The single downstream connection is output 0.
    return 0;
}

QN_DEFINE_GENERATED_COMPONENT(PVBusExclusiveSquasher)

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS

#include "platform/components/PVBusRouter.h"

#include "framework/pv/mapper/BusMapper.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

namespace {
using B = Component__PVBusRouter;
constexpr ChildSpec kChildren[] = {
    child("mapper", &factoryOf<&pv::PVBusMapper_GetFactory>),
};
constexpr PortSpec kPorts[] = {
    port<&B::pvbus_s>("pvbus_s", Slave),
    port<&B::control>("control", Master),
    portArray<&B::pvbus_m>("pvbus_m", Master),
};
constexpr ConnectionSpec kWiring[] = {
    connection(own<&B::pvbus_s>(), at("mapper", "pvbus_s")),
    connection(at("mapper", "control"), own<&B::mapperControl>()),
    connection(at("mapper", "pvbus_m", 0), own<&B::pvbus_m>(0)).times(B::kOutputs),
};
}  // namespace

const ComponentDescription Component__PVBusRouter::description =
    QN_DESCRIPTION(PVBusRouter)
        .record("11.8.59", "Allow transactions to be routed arbitrarily.", "Bus")
        .children(kChildren)
        .ports(kPorts)
        .connections(kWiring);

Component__PVBusRouter::Component__PVBusRouter(const char* name, tq::SimulationContext* context,
                                               const tq::Params& params)
    : GeneratedComponent(name, context, params, description) {
    construct();
}

void Component__PVBusRouter::bindBehaviours() {
    mapperControl.remap.bindMember<&Component__PVBusRouter::remap>(this);
}

// The route covers the access's page only (the page maps onto itself) and one direction: the
// filter sees the page and the direction, and the attributes of the route, which are the
// channel's own, so a route decided for one set of attributes never serves another.
uint32_t Component__PVBusRouter::remap(pv::RemapRequest& request) {
    const pv::TransactionAttributes* attributes =
        request.liveAttributes ? request.liveAttributes : &request.attributes;
    return control.filter(attributes, request.getPageBase(), request.isReadRequest());
}

QN_DEFINE_GENERATED_COMPONENT(PVBusRouter)

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS

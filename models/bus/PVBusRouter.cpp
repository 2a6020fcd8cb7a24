#include "models/bus/PVBusRouter.h"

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

// The route covers the access's page only (the page maps onto itself): the filter sees the
// page and the direction, and the attributes of the route, which are the channel's own, so a
// route decided for one set of attributes never serves another. Where the filter sends the
// other direction of the page to the same output, the route holds for both, and a grant made
// over it may serve both (a memory page written and read back then needs one channel, not two).
uint32_t Component__PVBusRouter::remap(pv::RemapRequest& request) {
    const pv::TransactionAttributes* attributes =
        request.liveAttributes ? request.liveAttributes : &request.attributes;
    const uint64_t page = request.getPageBase();
    const bool isRead = request.isReadRequest();
    const uint32_t output = control.filter(attributes, page, isRead);
    if (output < kOutputs && control.filter(attributes, page, !isRead) == output)
        request.bothDirections = 1;
    return output;
}

QN_DEFINE_GENERATED_COMPONENT(PVBusRouter)

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS

// A bus switch with 64 outputs: for every new route it asks its owner, through the "filter"
// behaviour of "control", which output the access's page goes to (0..63), or whether it is
// answered OK without reaching any (0xFFFFFFFE) or ABORT (anything else).
#pragma once

#include <cstdint>

#include "framework/glue/PortAdaptors.h"
#include "framework/pv/mapper/RemapRequest.h"
#include "framework/scaffold/GeneratedPorts.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

QN_DECLARE_GENERATED_COMPONENT(PVBusRouter)
class Component__PVBusRouter : public GeneratedComponent {
  public:
    static const ComponentDescription description;
    static constexpr uint32_t kOutputs = 64;
    Component__PVBusRouter(const char* name, tq::SimulationContext* context,
                           const tq::Params& params);

    PVBus_EA pvbus_s;
    PVBusRouterControl_EA control;
    PVBus_EA pvbus_m[kOutputs];
    PVBusMapperControl_EA mapperControl;  // internal: joined to the child's "control"

    uint32_t remap(pv::RemapRequest& request);

  protected:
    void bindBehaviours() override;
};
QN_DECLARE_PORT_HOLDER(PVBusRouter)

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS

// A bus filter that strips the exclusive attribute from every access passing it and changes
// nothing else. Its one decision holds for every page and may be served by direct access.
#pragma once

#include <cstdint>

#include "framework/glue/PortAdaptors.h"
#include "framework/pv/mapper/RemapRequest.h"
#include "framework/scaffold/GeneratedPorts.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

QN_DECLARE_GENERATED_COMPONENT(PVBusExclusiveSquasher)
class Component__PVBusExclusiveSquasher : public GeneratedComponent {
  public:
    static const ComponentDescription description;
    Component__PVBusExclusiveSquasher(const char* name, tq::SimulationContext* context,
                                      const tq::Params& params);

    PVBusMapperControl_EA mapperControl;  // internal: joined to the child's "control"
    PVBus_EA pvbus_s;
    PVBus_EA pvbus_m;

    uint32_t remap(pv::RemapRequest& request);

  protected:
    void bindBehaviours() override;
};
QN_DECLARE_PORT_HOLDER(PVBusExclusiveSquasher)

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS

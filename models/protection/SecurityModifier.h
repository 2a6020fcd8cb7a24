// A bus filter that gives every access of its master the security of "convertToSecure"
// (asserted: secure) and settles a mismatch with the IDAU label of the target region (bit 1 of
// the user flags, set by an IDAU labeller upstream) by its two settings: 0 block (ABORT and
// "irq"), 2 convert to the region's security, anything else transmit the master's.
#pragma once

#include <cstdint>

#include "framework/glue/PortAdaptors.h"
#include "framework/pv/mapper/RemapRequest.h"
#include "framework/scaffold/GeneratedPorts.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

QN_DECLARE_GENERATED_COMPONENT(SecurityModifier)
class Component__SecurityModifier : public GeneratedComponent {
  public:
    static const ComponentDescription description;
    static constexpr int32_t kBlock = 0;
    static constexpr int32_t kConvert = 2;

    Component__SecurityModifier(const char* name, tq::SimulationContext* context,
                                const tq::Params& params);

    // Parameters; a write drops every route, so it decides the next access.
    int32_t behaviour_ns_to_s = 1;
    int32_t behaviour_s_to_ns = 1;
    bool secureMaster = false;  // follows "convertToSecure"; cleared by init

    StateSignal_EA irq;
    PVBus_EA pvbus_s;
    PVBus_EA pvbus_m;
    Signal_EA convertToSecure;
    PVBusMapperControl_EA mapperControl;  // internal: joined to the child's "control"

    uint32_t remap(pv::RemapRequest& request);
    void convertToSecureChanged(tq::Signal::State state);
    void clearSecureMaster();

  protected:
    void bindBehaviours() override;
    void parameterWritten(uint32_t id) override;
};
QN_DECLARE_PORT_HOLDER(SecurityModifier)

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS

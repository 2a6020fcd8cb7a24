// The top of the platform: the two processors and the debug access port (made by the
// core-model library through the loader), the attribution unit with its seventeen regions, the
// root clock and the two processor clocks, the warning memory behind the processors'
// peripheral port, and the board. It publishes no port of its own.
//
// Threads: the simulation thread, as every component.
#pragma once

#include "framework/scaffold/GeneratedComponent.h"
#include "framework/scaffold/GeneratedPorts.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

QN_DECLARE_GENERATED_COMPONENT(KDR_TQB2_QXEv8M_QKT)

class Component__KDR_TQB2_QXEv8M_QKT : public GeneratedComponent {
  public:
    static const ComponentDescription description;
    Component__KDR_TQB2_QXEv8M_QKT(const char* name, tq::SimulationContext* context,
                                   const tq::Params& params);

    bool NSC_CFG_0 = false;
    bool NSC_CFG_1 = false;

  protected:
    void adjustChildParameters(size_t index, tq::Params& childParams) override;

  private:
    QN_GENERATED_MEMBERS_END
};
QN_DECLARE_PORT_HOLDER(KDR_TQB2_QXEv8M_QKT)

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS

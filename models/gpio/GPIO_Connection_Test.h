// The GPIO loop-back rig the board holds: GPIO0's data drives the warm reset (bit 10), the halt
// request (bit 14) and the NMI (bit 15) and picks an interrupt line (bits 13:11) whose level
// GPIO1's data sets. It has no behaviour of its own: its ports are joined to its two children,
// which it makes with its own "GPIO_test_enable".
#pragma once

#include <cstdint>

#include "framework/glue/PortAdaptors.h"
#include "framework/scaffold/GeneratedComponent.h"
#include "framework/scaffold/GeneratedPorts.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

QN_DECLARE_GENERATED_COMPONENT(GPIO_Connection_Test)

class Component__GPIO_Connection_Test : public GeneratedComponent {
  public:
    static constexpr uint32_t kLineCount = 128;

    static const ComponentDescription description;
    Component__GPIO_Connection_Test(const char* name, tq::SimulationContext* context,
                                    const tq::Params& params);

    bool testEnable = false;  // "GPIO_test_enable", handed to both children

    Value_EA GPIO0_Out, GPIO1_Out;
    Value_EA GPIO2_Out, GPIO3_Out;  // published, not wired inside
    Signal_EA warm_reset_test, cpu_halt_test, ext_nmi_test;
    StateSignal_EA ext_irq_test[kLineCount];

    QN_GENERATED_MEMBERS_END
};
QN_DECLARE_PORT_HOLDER(GPIO_Connection_Test)

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS

// The other half of the GPIO loop-back rig: one GPIO block's data picks an interrupt line
// (bits 13:11), the other's data sets its level (bit 15 last), so that software can drive the
// board's external interrupt inputs. Drives nothing unless "GPIO_test_enable" is set.
#pragma once

#include <cstdint>

#include "framework/glue/PortAdaptors.h"
#include "framework/scaffold/FirstSourceBehaviours.h"
#include "framework/scaffold/GeneratedComponent.h"
#include "framework/scaffold/GeneratedPorts.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

QN_DECLARE_GENERATED_COMPONENT(GPIO1_Connection_Test)

class Component__GPIO1_Connection_Test : public GeneratedComponent {
  public:
    static constexpr uint32_t kLineCount = 128;

    static const ComponentDescription description;
    Component__GPIO1_Connection_Test(const char* name, tq::SimulationContext* context,
                                     const tq::Params& params);

    bool testEnable = false;  // "GPIO_test_enable"
    // The enable as the behaviours read it, the two latched values and the selector.
    GpioConnectionTestState state;

    Value_EA GPIO0_Out;
    Value_EA GPIO1_Out;
    StateSignal_EA GPIO1_ext_interrupt[kLineCount];

    void gpio0Out(uint32_t value);
    void gpio1Out(uint32_t value);
    void clearLatches();

  protected:
    void bindBehaviours() override;
};
QN_DECLARE_PORT_HOLDER(GPIO1_Connection_Test)

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS

// One half of the GPIO loop-back rig: the output-data value of a GPIO block spread over sixteen
// signals, one per data bit, so that software can drive board signals by writing GPIO data.
// Drives nothing unless "GPIO_test_enable" is set.
#pragma once

#include <cstdint>

#include "framework/glue/PortAdaptors.h"
#include "framework/scaffold/FirstSourceBehaviours.h"
#include "framework/scaffold/GeneratedComponent.h"
#include "framework/scaffold/GeneratedPorts.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

QN_DECLARE_GENERATED_COMPONENT(GPIO_Port_Transfer)

class Component__GPIO_Port_Transfer : public GeneratedComponent {
  public:
    static constexpr uint32_t kPinCount = 16;

    static const ComponentDescription description;
    Component__GPIO_Port_Transfer(const char* name, tq::SimulationContext* context,
                                  const tq::Params& params);

    bool testEnable = false;  // "GPIO_test_enable"
    // The enable as the behaviour reads it and the last "GPIO_Out" value.
    GpioPortTransferState state;

    Value_EA GPIO_Out;
    Signal_EA GPIO_out_port[kPinCount];

    void gpioOut(uint32_t value);
    void clearLatch() { state.gpioOut = 0; }

  protected:
    void bindBehaviours() override;
};
QN_DECLARE_PORT_HOLDER(GPIO_Port_Transfer)

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS

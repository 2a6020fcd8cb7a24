// Sixteen signal lines combined into one: the output is asserted while any input is asserted.
#pragma once

#include <cstdint>

#include "framework/glue/PortAdaptors.h"
#include "framework/scaffold/GeneratedPorts.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

QN_DECLARE_GENERATED_COMPONENT(OrGate)
class Component__OrGate : public GeneratedComponent {
  public:
    static const ComponentDescription description;
    static constexpr uint32_t kInputCount = 16;

    Component__OrGate(const char* name, tq::SimulationContext* context, const tq::Params& params);

    Signal_EA output;
    Signal_EA input[kInputCount];

    // Last state received per input and last state sent (0 asserted, any other value clear).
    uint32_t inputState[kInputCount] = {};
    uint32_t outputState = 0;

    void inputChanged(uint32_t index, tq::Signal::State state);
    void clearAll();

  protected:
    void bindBehaviours() override;
};
QN_DECLARE_PORT_HOLDER(OrGate)

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS

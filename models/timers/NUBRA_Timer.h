// The single interval timer: a periodic down-counter with a reload register and one interrupt
// line. The counting is the child counter's; the registers map onto its operations.
#pragma once

#include <cstdint>

#include "framework/glue/PortAdaptors.h"
#include "framework/scaffold/GeneratedComponent.h"
#include "framework/scaffold/GeneratedPorts.h"
#include "models/timers/CounterModule.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

QN_DECLARE_GENERATED_COMPONENT(NUBRA_Timer)

class Component__NUBRA_Timer : public GeneratedComponent {
  public:
    static const ComponentDescription description;
    Component__NUBRA_Timer(const char* name, tq::SimulationContext* context,
                           const tq::Params& params);

    Signal_EA irq_out;
    ClockSignal_EA clock;
    PVBus_EA pvbus;

    Component__CounterModule& counter() const { return *counter_; }

    // Register behaviour.
    uint32_t readControl();
    void writeControl(uint32_t value);
    uint32_t readValue() { return counter_->getValue(); }
    uint32_t readReload() { return counter_->getLoad(); }
    void writeLoad(uint32_t value) { counter_->setLoad(value); }
    uint32_t readStatus() { return counter_->getRawInterrupt(); }
    void writeIntClr(uint32_t value);
    uint32_t readIdentification(uint32_t offset);
    void ignoreWrite(uint32_t, uint32_t) {}

    // After the children's reset: a periodic counter, stopped, with load 0 and the interrupt
    // disabled.
    void resetCounter();

  protected:
    void bindBehaviours() override;

  private:
    Component__CounterModule* counter_ = nullptr;  // the child "counter"
    QN_GENERATED_MEMBERS_END
};
QN_DECLARE_PORT_HOLDER(NUBRA_Timer)

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS

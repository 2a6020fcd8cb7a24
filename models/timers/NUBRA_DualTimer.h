// Two independent down-counters in one register window, each with its own clock divider, its
// own clock-rate input and its own interrupt line. Timer 1 is the child "counter0" (registers
// at 0x00), timer 2 the child "counter1" (registers at 0x20).
#pragma once

#include <cstdint>

#include "framework/glue/PortAdaptors.h"
#include "framework/scaffold/GeneratedComponent.h"
#include "framework/scaffold/GeneratedPorts.h"
#include "models/timers/CounterModule.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

QN_DECLARE_GENERATED_COMPONENT(NUBRA_DualTimer)

class Component__NUBRA_DualTimer : public GeneratedComponent {
  public:
    static const ComponentDescription description;
    Component__NUBRA_DualTimer(const char* name, tq::SimulationContext* context,
                               const tq::Params& params);

    Signal_EA irq_out0;
    Signal_EA irq_out1;
    ClockSignal_EA clock;
    ClockRateControl_EA timer_en[2];
    PVBus_EA pvbus;

    // Timer n + 1.
    Component__CounterModule& counter(unsigned n) const { return *counters_[n]; }

    // The registers of one block, by their offset within it.
    template <unsigned Block, uint32_t Offset>
    uint32_t readTimer() {
        return readBlock(Block, Offset);
    }
    template <unsigned Block, uint32_t Offset>
    void writeTimer(uint32_t value) {
        writeBlock(Block, Offset, value);
    }
    uint32_t readBlock(unsigned block, uint32_t offset);
    void writeBlock(unsigned block, uint32_t offset, uint32_t value);
    uint32_t readIdentification(uint32_t offset);
    void ignoreWrite(uint32_t, uint32_t) {}

  protected:
    void bindBehaviours() override;

  private:
    Component__CounterModule* counters_[2] = {nullptr, nullptr};
    QN_GENERATED_MEMBERS_END
};
QN_DECLARE_PORT_HOLDER(NUBRA_DualTimer)

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS

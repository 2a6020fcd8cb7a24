// The down-counter the board's timers are built from. It does no work per clock tick: its timer
// child is set for the whole interval (in chunks of at most 0xFFFFFFFF ticks) and the count is
// worked out from the timer's remaining ticks when read. Its parents call the operations
// directly on the child object.
#pragma once

#include <cstdint>

#include "framework/glue/PortAdaptors.h"
#include "framework/scaffold/GeneratedPorts.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

QN_DECLARE_GENERATED_COMPONENT(CounterModule)
class Component__CounterModule : public GeneratedComponent {
  public:
    static const ComponentDescription description;

    Component__CounterModule(const char* name, tq::SimulationContext* context,
                             const tq::Params& params);

    Signal_EA intr_out;
    ClockSignal_EA clk_in;
    TimerControl_EA timer_control;
    TimerCallback_EA timer_callback_handler;

    // ---- Operations of the parents ----
    void setControl(uint32_t word);
    void setEnable(bool on);
    void setLoad(uint32_t value);
    void setBackgroundLoad(uint32_t value);
    void setInterruptEnable(bool on);
    void setPeriodic(bool on);
    void clearInterrupt();
    uint32_t getLoad() const { return load; }
    uint32_t getBackgroundLoad() const { return load; }
    uint32_t getValue();
    uint32_t getControl() const;
    uint32_t getRawInterrupt() const { return rawInterrupt ? 1 : 0; }
    bool getMaskedInterrupt() const { return rawInterrupt && interruptEnable; }
    uint32_t getEnable() const { return enable ? 1 : 0; }
    uint32_t getInterruptEnable() const { return interruptEnable ? 1 : 0; }

    // The counter's own register map, for a parent that maps it as one block (offset modulo
    // 256). The counter has no bus port: these are not the base's bus register routines.
    uint32_t registerRead(uint32_t offset);
    void registerWrite(uint32_t offset, uint32_t value);

    // ---- Life cycle and expiry ----
    void initState();
    void resetState(int level);
    uint32_t timerSignal();

  private:
    void restart();
    uint32_t takeChunk();

    int32_t mode = 0;  // 1 periodic, 0 free-running
    uint32_t load = 0;
    bool enable = false;
    bool interruptEnable = true;
    int32_t prescale = 0;
    int32_t size = 0;  // 1: 32-bit
    bool oneShot = false;
    bool rawInterrupt = false;
    int32_t shift = 0;
    uint64_t pendingTicks = 0xFFFFFFFFu;

  protected:
    void bindBehaviours() override;
};
QN_DECLARE_PORT_HOLDER(CounterModule)

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS

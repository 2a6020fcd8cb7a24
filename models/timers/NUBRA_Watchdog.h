// The watchdog: counts clock ticks down from its load value; the first expiry raises the
// interrupt, a second one before the interrupt is cleared requests a reset (or, with "simhalt",
// stops the simulation). Its registers can be locked against stray writes.
#pragma once

#include <cstdint>

#include "framework/glue/PortAdaptors.h"
#include "framework/scaffold/GeneratedComponent.h"
#include "framework/scaffold/GeneratedPorts.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

QN_DECLARE_GENERATED_COMPONENT(NUBRA_Watchdog)

class Component__NUBRA_Watchdog : public GeneratedComponent {
  public:
    // Written to NUBRA_WDOG_LOCK, this value unlocks the registers; any other value locks them.
    static constexpr uint32_t kUnlockValue = 0x57D0C0DE;
    static constexpr uint32_t kLoadAtReset = 0xFFFFFFFF;

    static const ComponentDescription description;
    Component__NUBRA_Watchdog(const char* name, tq::SimulationContext* context,
                              const tq::Params& params);

    bool simhalt = false;  // parameter

    // State.
    uint32_t load = 0;
    bool rawInterrupt = false;
    bool interruptEnable = false;
    bool resetRequest = false;
    bool resetEnable = false;
    bool locked = false;

    Signal_EA irq_out;
    Signal_EA reset_out;
    ClockSignal_EA clk_in;
    PVBus_EA pvbus_s;
    Signal_EA reset_in;
    // Internal, joined to the clock timer child: its control, and its expiry callback.
    TimerControl_EA timer_control;
    TimerCallback_EA timer_callback;

    // Register behaviour.
    uint32_t readLoad() { return load; }
    void writeLoad(uint32_t value);
    uint32_t readValue();
    uint32_t readControl() { return (resetEnable ? 2u : 0u) | (interruptEnable ? 1u : 0u); }
    void writeControl(uint32_t value);
    uint32_t readZero() { return 0; }
    void writeIntClr(uint32_t value);
    uint32_t readRawStatus() { return rawInterrupt ? 1 : 0; }
    uint32_t readMaskedStatus() { return rawInterrupt && interruptEnable ? 1 : 0; }
    uint32_t readLock() { return locked ? 1 : 0; }
    void writeLock(uint32_t value) { locked = value != kUnlockValue; }
    uint32_t readIdentification(uint32_t offset);
    void ignoreWrite(uint32_t, uint32_t) {}

    // The clock timer's expiry: the next interval.
    uint32_t expired();
    // "reset_in": asserted resets the watchdog with its children at level 1.
    void resetInput(tq::Signal::State state);

    void initState();
    void resetState();

    // Drive the lines from the state.
    void interruptLineValue();
    void resetLineValue();

  protected:
    void bindBehaviours() override;

  private:
    void restart();
    QN_GENERATED_MEMBERS_END
};
QN_DECLARE_PORT_HOLDER(NUBRA_Watchdog)

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS

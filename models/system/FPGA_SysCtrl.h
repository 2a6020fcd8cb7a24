// The board FPGA's system-control block: user LEDs and push-buttons, a 100 Hz and a 1 Hz tick
// count, a free-running counter with a programmable prescaler, and a word whose bits drive the
// LCD chip-select and reset lines. The 100 Hz tick comes from a counter child in one-shot mode,
// re-armed on every expiry; the free-running counter is worked out from the clock's tick count
// only when it is accessed.
#pragma once

#include <cstdint>

#include "framework/glue/PortAdaptors.h"
#include "framework/scaffold/GeneratedComponent.h"
#include "framework/scaffold/GeneratedPorts.h"
#include "models/timers/CounterModule.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

QN_DECLARE_GENERATED_COMPONENT(FPGA_SysCtrl)

class Component__FPGA_SysCtrl : public GeneratedComponent {
  public:
    // Sub-ticks the free-running counter counts per tick of `clock`.
    static constexpr uint64_t kSubTicksPerTick = 25;
    // The 100 Hz counter's programming: enabled, periodic, one-shot, interrupt disabled, and a
    // count of 10 ticks of the divided clock (100,000 ticks of `clock`).
    static constexpr uint32_t kTickControl = 0xC1;
    static constexpr uint32_t kTickLoad = 10;

    static const ComponentDescription description;
    Component__FPGA_SysCtrl(const char* name, tq::SimulationContext* context,
                            const tq::Params& params);

    // Registers, all cleared by reset.
    uint32_t led = 0;
    uint32_t button = 0;
    uint32_t clk1Hz = 0;
    uint32_t clk100Hz = 0;
    uint32_t counter = 0;
    uint32_t prescale = 0;
    uint32_t prescaleCounter = 0;
    uint32_t misc = 0;
    // The free-running counter's bookkeeping; set only by init.
    uint64_t lastClockTick = 0;
    uint64_t subTicks = 0;

    ClockSignal_EA clock;
    PVBus_EA pvBus;
    PVDevice_EA device;
    Value_EA FPGA_LED;
    ValueState_EA FPGA_BUTTON;
    Signal_EA LCD_CS;
    Signal_EA LCD_RESET;
    TimerCallback_EA CallBack100Hz;

    // ---- Register behaviours ----
    void writeLed(uint32_t value);
    uint32_t readButton();
    uint32_t readCounter();
    void writeCounter(uint32_t value);
    uint32_t readPrescale();
    void writePrescale(uint32_t value);
    uint32_t readPrescaleCounter();
    void writePrescaleCounter(uint32_t value);
    void writeMisc(uint32_t value);
    // Brings COUNTER and PSCNTR up to the clock's current tick.
    void updateCounter();

    // ---- Ports ----
    void buttonSet(uint32_t value) { button = value; }
    uint32_t buttonGet() { return button; }
    // The 100 Hz counter expired.
    uint32_t tick100Hz();

    // ---- Life cycle ----
    void initRegisters();
    // After the children's reset, which stops the counter: the tick starts again from here.
    void restartTick();

    Component__CounterModule& tickCounter() { return *tickCounter_; }

  protected:
    void bindBehaviours() override;

  private:
    void programTickCounter();

    Component__CounterModule* tickCounter_ = nullptr;

  public:
    QN_GENERATED_MEMBERS_END
};
QN_DECLARE_PORT_HOLDER(FPGA_SysCtrl)

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS

// The 32-bit form of the threaded clock timer: its callback runs on the scheduler thread of the
// inner 64-bit one; counts are widened on the way in and cut to 32 bits on the way out.
#pragma once

#include <cstdint>

#include "framework/glue/PortAdaptors.h"
#include "framework/scaffold/GeneratedPorts.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

QN_DECLARE_GENERATED_COMPONENT(ClockTimerThread)
class Component__ClockTimerThread : public GeneratedComponent {
  public:
    static const ComponentDescription description;

    Component__ClockTimerThread(const char* name, tq::SimulationContext* context,
                                const tq::Params& params);

    TimerCallback_EA timer_callback;
    TimerControl_EA timer_control;
    ClockSignal_EA clk_in;

  protected:
    void bindBehaviours() override;

  private:
    TimerCallback64_EA innerCallback;
    TimerControl64_EA innerControl;

    friend struct ClockTimerThreadTables;
    void cancel() { innerControl.cancel(); }
    void set(uint32_t ticks) { innerControl.set(uint64_t(ticks)); }
    bool isSet() { return innerControl.isSet(); }
    uint32_t remaining() { return static_cast<uint32_t>(innerControl.remaining()); }
    uint64_t innerExpired() { return uint64_t(timer_callback.signal()); }
};
QN_DECLARE_PORT_HOLDER(ClockTimerThread)

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS

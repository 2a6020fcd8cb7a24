// A clock timer whose expiry callback runs on a scheduler thread, so that the callback may wait
// for time or events (a bus transaction, for one). Same ports as the framework's 64-bit clock
// timer: an inner clock timer expires, a scheduler thread takes the expiry and calls back.
#pragma once

#include <cstdint>

#include "framework/glue/PortAdaptors.h"
#include "framework/scaffold/GeneratedPorts.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

QN_DECLARE_GENERATED_COMPONENT(ClockTimerThread64)
class Component__ClockTimerThread64 : public GeneratedComponent {
  public:
    static const ComponentDescription description;

    Component__ClockTimerThread64(const char* name, tq::SimulationContext* context,
                                  const tq::Params& params);

    TimerCallback64_EA timer_callback;
    TimerControl64_EA timer_control;
    ClockSignal_EA clk_in;

    // Set by the inner timer's expiry, cleared when the thread takes it: an expiry while the
    // callback runs (the event keeps no memory) is taken at once after it.
    bool timerExpired = false;

  protected:
    void bindBehaviours() override;

  private:
    SchedulerThreadControl_EA threadControl;
    SchedulerThreadEventControl_EA eventControl;
    TimerCallback64_EA innerCallback;
    TimerControl64_EA innerControl;

    friend struct ClockTimerThread64Tables;
    void cancel() { innerControl.cancel(); }
    void set(uint64_t ticks) { innerControl.set(ticks); }
    bool isSet() { return innerControl.isSet(); }
    uint64_t remaining() { return innerControl.remaining(); }
    uint64_t innerExpired();
    void expiryLoop(uint32_t id, void* userData);
};
QN_DECLARE_PORT_HOLDER(ClockTimerThread64)

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS

// An auto-reset condition on one scheduler thread signal: wait sleeps until the next notify;
// a notify nobody waits for is not remembered.
#pragma once

#include "framework/glue/PortAdaptors.h"
#include "framework/scaffold/GeneratedPorts.h"
#include "framework/tq/scheduler/SchedulerInterface.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

QN_DECLARE_GENERATED_COMPONENT(SchedulerThreadEvent)
class Component__SchedulerThreadEvent : public GeneratedComponent {
  public:
    static const ComponentDescription description;

    Component__SchedulerThreadEvent(const char* name, tq::SimulationContext* context,
                                    const tq::Params& params);
    ~Component__SchedulerThreadEvent() override;

    SchedulerThreadEventControl_EA control;

    void createSignal();
    void deleteSignal();
    // From a scheduler thread. Before init and after terminate there is no signal: it returns.
    void wait();
    void notify();

    tq::v1_scheduler::SchedulerInterfaceForComponents* scheduler = nullptr;
    tq::v1_scheduler::ThreadSignal* threadSignal = nullptr;

  protected:
    void bindBehaviours() override;
};
QN_DECLARE_PORT_HOLDER(SchedulerThreadEvent)

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS

#include "models/scheduling/SchedulerThreadEvent.h"

#include "framework/scaffold/FirstSourceBehaviours.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

namespace {
using E = Component__SchedulerThreadEvent;
constexpr PortSpec kPorts[] = {
    port<&E::control>("control", Slave),
};
constexpr LifeCycleAction kLifeCycle[] = {
    onInit<&E::createSignal>(AfterChildren),
    onTerminate<&E::deleteSignal>(BeforeChildren),
};
}  // namespace

const ComponentDescription Component__SchedulerThreadEvent::description =
    QN_DESCRIPTION(SchedulerThreadEvent)
        .record("11.8.59",
                "A SchedulerThreadEvent instance is an auto-reset boolean condition variable "
                "other threads can wait on.",
                "Other")
        .ports(kPorts)
        .lifeCycle(kLifeCycle);

Component__SchedulerThreadEvent::Component__SchedulerThreadEvent(const char* name,
                                                                 tq::SimulationContext* context,
                                                                 const tq::Params& params)
    : GeneratedComponent(name, context, params, description) {
    construct();
}

Component__SchedulerThreadEvent::~Component__SchedulerThreadEvent() { deleteSignal(); }

void Component__SchedulerThreadEvent::bindBehaviours() {
    control.wait.bindMember<&Component__SchedulerThreadEvent::wait>(this);
    control.notify.bindMember<&Component__SchedulerThreadEvent::notify>(this);
}

void Component__SchedulerThreadEvent::createSignal() {
    if (!scheduler) scheduler = schedulerForInit();
    if (scheduler && !threadSignal)
        threadSignal = scheduler->createThreadSignal(getInstanceName().c_str());
}

void Component__SchedulerThreadEvent::deleteSignal() {
    delete threadSignal;
    threadSignal = nullptr;
}

void Component__SchedulerThreadEvent::wait() {
    if (scheduler && threadSignal) scheduler->wait(threadSignal);
}

void Component__SchedulerThreadEvent::notify() { schedulerThreadEventNotify(threadSignal); }

QN_DEFINE_GENERATED_COMPONENT(SchedulerThreadEvent)

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS

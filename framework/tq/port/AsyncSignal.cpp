#include "framework/tq/port/AsyncSignal.h"

namespace tq {

AsyncControl::AsyncControl() {
    setProtocolID("ZYL::tq.AsyncControl");
    addBehaviour("signal", &signal);
}

AsyncCallback::AsyncCallback() {
    setProtocolID("ZYL::tq.AsyncCallback");
    addBehaviour("signal", &signal);
}

void AsyncSignalSchedulerCallback::schedulerCallback() { owner->async_callback.signal(); }

AsyncSignal::AsyncSignal(const std::string& name, SimulationContext* context)
    : ComponentWithSchedulerAccess(name, context) {
    publishPeerPort("async_callback", &async_callback);
    publishPeerPort("async_control", &async_control);
    async_control.signal.bindMember<&AsyncSignal::queueRun>(this);
    callback = std::make_unique<AsyncSignalSchedulerCallback>(this, getHierarchicalName());
    async_callback.signal.bindDefaultMember<&AsyncSignal::ignore>(this);
}

AsyncSignal::~AsyncSignal() {
    if (scheduler && callback) scheduler->removeCallback(callback.get());
    callback.reset();
}

// Without a scheduler there is nobody to run the callback: the signal is dropped.
void AsyncSignal::queueRun() {
    if (scheduler) scheduler->addCallback(callback.get());
}

}  // namespace tq

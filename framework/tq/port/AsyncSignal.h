// Hands work from any host thread to the simulation thread: "signal" on "async_control" queues
// one run of the function its owner bound to "async_callback".
#pragma once

#include <memory>
#include <string>

#include "framework/tq/component/ComponentWithSchedulerAccess.h"
#include "framework/tq/port/ConnectorTemplates.h"
#include "framework/tq/port/Port.h"

namespace tq {

// Implemented by the asynchronous signal; callable from any thread.
class AsyncControl : public Port {
  public:
    AsyncControl();
    SlaveConnector<void()> signal;
};

// The owner binds the function to run on the simulation thread.
class AsyncCallback : public Port {
  public:
    AsyncCallback();
    SlaveConnector<void()> signal;
};

class AsyncSignal;

class AsyncSignalSchedulerCallback : public v1_scheduler::SchedulerCallback {
  public:
    AsyncSignalSchedulerCallback(AsyncSignal* owner, const std::string& name)
        : owner(owner), name(name) {}
    const char* getName() const override { return name.c_str(); }
    void schedulerCallback() override;

  private:
    AsyncSignal* owner;
    std::string name;
};

class AsyncSignal : public ComponentWithSchedulerAccess {
  public:
    AsyncSignal(const std::string& name, SimulationContext* context);
    // Drops every run still queued. No other thread may call "signal" any more.
    ~AsyncSignal() override;

    AsyncCallback async_callback;
    AsyncControl async_control;

  private:
    friend class AsyncSignalSchedulerCallback;
    void queueRun();
    void ignore() {}

    std::unique_ptr<AsyncSignalSchedulerCallback> callback;
};

}  // namespace tq

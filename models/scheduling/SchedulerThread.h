// A co-routine thread of the scheduler offered through a port: at init it starts one thread
// that runs the peer's threadProc, and lets that procedure wait for ticks of `clk_in`.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/glue/PortAdaptors.h"
#include "framework/scaffold/GeneratedPorts.h"
#include "framework/scaffold/SchedulerThreadParameters.h"
#include "framework/tq/scheduler/SchedulerInterface.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

QN_DECLARE_GENERATED_COMPONENT(SchedulerThread)
class Component__SchedulerThread : public GeneratedComponent {
  public:
    static const ComponentDescription description;
    static constexpr uint64_t kDefaultStackSize = 0x200000;

    Component__SchedulerThread(const char* name, tq::SimulationContext* context,
                               const tq::Params& params);
    ~Component__SchedulerThread() override;

    ClockSignal_EA clk_in;
    SchedulerThreadControl_EA control;

    // One thread's body. Owned by the component; deleted only once its body has ended (or with
    // the component), never by its own thread.
    class Runnable : public tq::v1_scheduler::SchedulerRunnable {
      public:
        Runnable(Component__SchedulerThread* owner, uint32_t threadId, void* userData,
                 uint64_t stackSize);
        ~Runnable() override;
        const char* getName() const override { return name.c_str(); }
        void threadProc() override;
        void breakQuantum(uint64_t) override {}
        bool stopRequest() override { return false; }
        void clearStopRequest() override {}
        bool setThreadProperty(uint32_t, uint64_t) override { return false; }
        bool getThreadProperty(uint32_t id, uint64_t* value) override;

        Component__SchedulerThread* owner;
        uint32_t threadId;
        void* userData;
        uint64_t stackSize;
        std::string name;
        tq::v1_scheduler::SchedulerThread* thread = nullptr;
    };

    void setupThread(uint32_t id, void* userData, const tq::SchedulerThreadParameters* parameters);
    void waitTicks(uint64_t ticks);
    void startThread();
    void deleteFinishedRunnables();

    tq::v1_scheduler::SchedulerInterfaceForComponents* scheduler = nullptr;
    std::vector<Runnable*> finishedRunnables;
    // Threads whose body still runs (or has not started): released with the component.
    std::vector<Runnable*> liveRunnables;

  protected:
    void bindBehaviours() override;

  private:
    void runBody(Runnable* runnable);
    void lookUpScheduler();
};
QN_DECLARE_PORT_HOLDER(SchedulerThread)

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS

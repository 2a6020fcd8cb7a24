#include "models/scheduling/SchedulerThread.h"

#include <algorithm>

#include "framework/tq/scheduler/SchedulerTime.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

namespace {
using T = Component__SchedulerThread;
constexpr PortSpec kPorts[] = {
    port<&T::clk_in>("clk_in", Slave),
    port<&T::control>("control", Slave),
};
constexpr LifeCycleAction kLifeCycle[] = {
    onInit<&T::startThread>(AfterChildren),
    onTerminate<&T::deleteFinishedRunnables>(BeforeChildren),
};
}  // namespace

const ComponentDescription Component__SchedulerThread::description =
    QN_DESCRIPTION(SchedulerThread)
        .record("11.8.59",
                "A SchedulerThread instance represents a co-routine thread in the "
                "simulation.",
                "Other")
        .ports(kPorts)
        .lifeCycle(kLifeCycle);

Component__SchedulerThread::Component__SchedulerThread(const char* name,
                                                       tq::SimulationContext* context,
                                                       const tq::Params& params)
    : GeneratedComponent(name, context, params, description) {
    construct();
}

// A body that never ended (a threadProc looping for ever) goes with its thread here.
Component__SchedulerThread::~Component__SchedulerThread() {
    deleteFinishedRunnables();
    while (!liveRunnables.empty()) {
        Runnable* r = liveRunnables.back();
        liveRunnables.pop_back();
        delete r;
    }
}

void Component__SchedulerThread::bindBehaviours() {
    control.setupThread.bindMember<&Component__SchedulerThread::setupThread>(this);
    control.waitTicks.bindMember<&Component__SchedulerThread::waitTicks>(this);
}

Component__SchedulerThread::Runnable::Runnable(Component__SchedulerThread* owner_,
                                               uint32_t threadId_, void* userData_,
                                               uint64_t stackSize_)
    : owner(owner_),
      threadId(threadId_),
      userData(userData_),
      stackSize(stackSize_),
      name(owner_->getInstanceName()) {}

Component__SchedulerThread::Runnable::~Runnable() { delete thread; }

void Component__SchedulerThread::Runnable::threadProc() { owner->runBody(this); }

bool Component__SchedulerThread::Runnable::getThreadProperty(uint32_t id, uint64_t* value) {
    if (id == tq::v1_scheduler::TP_STACK_SIZE) {
        *value = stackSize;
        return true;
    }
    *value = 0;
    return false;
}

void Component__SchedulerThread::lookUpScheduler() {
    if (!scheduler) scheduler = schedulerForInit();
}

void Component__SchedulerThread::startThread() {
    lookUpScheduler();
    setupThread(0, nullptr, nullptr);
}

// Without a scheduler (its look-up at init failed and was reported) no thread is made.
void Component__SchedulerThread::setupThread(uint32_t id, void* userData,
                                             const tq::SchedulerThreadParameters* parameters) {
    if (scheduler) {
        auto* r = new Runnable(this, id, userData,
                               parameters ? parameters->stackSize : kDefaultStackSize);
        liveRunnables.push_back(r);
        r->thread = scheduler->createThread(getInstanceName().c_str(), r);
        if (r->thread) r->thread->start();
    }
    deleteFinishedRunnables();
}

void Component__SchedulerThread::waitTicks(uint64_t ticks) {
    // At the clock's current rate; a count, rate or resolution of 0 waits zero time.
    if (scheduler && !clk_in.getClock.isUnbound())
        scheduler->wait(tq::cyclesToTicks(ticks, clk_in.getClock(), scheduler));
    deleteFinishedRunnables();
}

void Component__SchedulerThread::runBody(Runnable* runnable) {
    const uint32_t id = runnable->threadId;
    void* userData = runnable->userData;
    if (!clk_in.getClock.isUnbound()) {
        waitTicks(0);
    } else {
        if (scheduler) scheduler->wait(uint64_t(0));
        deleteFinishedRunnables();
    }
    if (!control.threadProc.isUnbound()) control.threadProc(id, userData);
    liveRunnables.erase(std::remove(liveRunnables.begin(), liveRunnables.end(), runnable),
                        liveRunnables.end());
    finishedRunnables.push_back(runnable);
}

void Component__SchedulerThread::deleteFinishedRunnables() {
    while (!finishedRunnables.empty()) {
        Runnable* r = finishedRunnables.back();
        finishedRunnables.pop_back();
        delete r;
    }
}

QN_DEFINE_GENERATED_COMPONENT(SchedulerThread)

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS

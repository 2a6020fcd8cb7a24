// Time conversions, the scheduler lookup through the simulation context, and the component
// base that keeps the scheduler.
#include <gtest/gtest.h>

#include <string>

#include "framework/tq/component/ComponentRegistry.h"
#include "framework/tq/component/ComponentWithSchedulerAccess.h"
#include "framework/tq/component/SimulationContext.h"
#include "framework/tq/scheduler/SchedulerTime.h"

using namespace tq;
using v1_scheduler::SchedulerInterfaceForComponents;

namespace {

// A scheduler whose tick length the test chooses; nothing else of it is used here.
struct FakeScheduler : SchedulerInterfaceForComponents {
    // With the default of one picosecond per tick, a cycle at 100 MHz lasts 10 ns and so 10000
    // ticks. Tests that need another tick length overwrite the field before they convert.
    double spt = 1e-12;
    ksnapi::CAInterface* ObtainInterface(ksnapi::if_name_t name, ksnapi::if_rev_t minRevision,
                                         ksnapi::if_rev_t*) override {
        // The name is compared by content, not by address. A request for a revision newer than
        // IFREVISION() gets null, as does one for another name; the revision output is not
        // written.
        return std::string(name) == IFNAME() && minRevision <= IFREVISION() ? this : nullptr;
    }
    double getSecondsPerTick() override { return spt; }
    v1_scheduler::Timer* createTimer(const char*, v1_scheduler::TimerCallback*) override {
        return nullptr;
    }
    v1_scheduler::ThreadSignal* createThreadSignal(const char*) override { return nullptr; }
    void wait(v1_scheduler::ThreadSignal*) override {}
    void addCallback(v1_scheduler::SchedulerCallback*) override {}
    void removeCallback(v1_scheduler::SchedulerCallback*) override {}
    v1_scheduler::SchedulerThread* createThread(const char*,
                                                v1_scheduler::SchedulerRunnable*) override {
        return nullptr;
    }
    void stopRequest() override {}
    void stopAcknowledge(v1_scheduler::SchedulerRunnable*) override {}
};

// A clock with a frequency fixed by the test. It drops its observers and notifies nobody, so the
// conversions have to ask getFrequency() for the value.
struct FixedSource : v1_scheduler::FrequencySource {
    double hz;
    explicit FixedSource(double f) : hz(f) {}
    const char* getName() const override { return "fixed"; }
    void addFrequencyObserver(v1_scheduler::FrequencyObserver*) override {}
    void removeFrequencyObserver(v1_scheduler::FrequencyObserver*) override {}
    double getFrequency() override { return hz; }
    void notifyFrequencyObservers() override {}
};

// A simulation context as the engine builds it: an interface registry holding the component
// registry, in which "scheduler" may be registered.
struct FakeSimulation : SimulationContext {
    // Must stay declared before the component registry, which is built with its address: members
    // are constructed in this order and destroyed in reverse.
    ksnapi::CAInterfaceRegistry interfaces{"simulation", true};
    SimpleComponentRegistry components{&interfaces};
    FakeScheduler scheduler;
    // When false, getGlobalInterface() answers null, so a lookup stops right after the check of
    // the context itself.
    bool withRegistry = true;
    explicit FakeSimulation(bool withScheduler = true) {
        // The lookup goes from the context to the global interface registry, from there to the
        // component registry and then to the component named "scheduler". This entry is the middle
        // link.
        interfaces.RegisterInterface("tq.ComponentRegistry", 0, &components);
        if (withScheduler) components.registerComponent("scheduler", &scheduler);
    }
    SimulationEngine* getSimulationEngine() override { return nullptr; }
    ksnapi::CAInterface* getGlobalInterface() override {
        return withRegistry ? &interfaces : nullptr;
    }
};

TEST(SchedulerTime, ConversionsRoundHalfUp) {
    FakeScheduler s;
    // Three cycles at 100 MHz last 30 ns, which is 30000 ticks of 1 ps.
    EXPECT_EQ(cyclesToTicks(3, 100e6, &s), 30000u);
    // A third of a second is 333333333333.33 ticks; the fraction is below one half and is dropped.
    EXPECT_EQ(cyclesToTicks(1, 3.0, &s), 333333333333u);
    EXPECT_EQ(ticksToCycles(10000, 100e6, &s), 1u);
    // One cycle is 10000 ticks, so 4999 ticks are 0.4999 cycles and give 0, while 5000 are exactly
    // half a cycle and are rounded up to 1.
    EXPECT_EQ(ticksToCycles(4999, 100e6, &s), 0u);
    EXPECT_EQ(ticksToCycles(5000, 100e6, &s), 1u);
    // A frequency of zero has no cycle length; the conversion answers 0 ticks for it.
    EXPECT_EQ(cyclesToTicks(5, 0.0, &s), 0u);
    EXPECT_EQ(cyclesToTicks(0, 100e6, &s), 0u);
    FixedSource clock(100e6);
    // The variants that take a frequency source must agree with those that take the plain number.
    EXPECT_EQ(cyclesToTicks(3, &clock, &s), 30000u);
    EXPECT_EQ(ticksToCycles(10000, &clock, &s), 1u);
    EXPECT_EQ(secondsToTicks(1e-6, &s), 1000000u);
    EXPECT_DOUBLE_EQ(ticksToSeconds(10000, &s), 1e-8);
    EXPECT_EQ(ticksToSecondsText(10000, &s), "1e-08");
    // 123000000 ticks are 1.23e-4 s and are printed in plain decimals; the smaller 1e-8 s above
    // comes out with an exponent.
    EXPECT_EQ(ticksToSecondsText(123000000, &s), "0.000123");
    EXPECT_EQ(ticksToSecondsText(0, &s), "0");
    // The cast gives the null pointer its type. Without a scheduler there is no tick length, and
    // the result is 0.
    EXPECT_EQ(secondsToTicks(1.0, static_cast<SchedulerInterfaceForComponents*>(nullptr)), 0u);
}

TEST(SchedulerTime, UnitNames) {
    FakeScheduler s;
    // Tick lengths from 1 fs to 1 s in steps of a thousand have a unit name. The last case, 10 ns,
    // lies between two of them and gets the general "tic", as does a null scheduler.
    struct Case {
        double spt;
        const char* name;
    } cases[] = {{1e-15, "fs"}, {1e-12, "ps"}, {1e-9, "ns"}, {1e-6, "us"},
                 {1e-3, "ms"},  {1.0, "s"},    {1e-8, "tic"}};
    for (const Case& c : cases) {
        s.spt = c.spt;
        EXPECT_EQ(timeUnitName(&s), c.name) << c.spt;
    }
    EXPECT_EQ(timeUnitName(nullptr), "tic");
}

// The order of the steps matters: a scheduler that was found is kept beyond the call, so the
// contexts that fail must be tried before the first one that succeeds.
TEST(SchedulerTime, LookupThroughTheContextIsKeptOnceItSucceeds) {
    EXPECT_EQ(getSecondsPerTick(nullptr), 0.0);
    FakeSimulation without(false);
    // No scheduler is registered here, so the tick length is 0 and conversions through this
    // context give 0 as well. The failure is not kept, since the next context is still searched.
    EXPECT_EQ(getSecondsPerTick(&without), 0.0);
    EXPECT_EQ(cyclesToTicks(3, 100e6, &without), 0u);
    FakeSimulation simulation;
    // With 1 ns ticks, three cycles at 100 MHz become 30 ticks and a microsecond becomes 1000,
    // which tells these results from those of the 1 ps default.
    simulation.scheduler.spt = 1e-9;
    EXPECT_EQ(getSecondsPerTick(&simulation), 1e-9);
    EXPECT_EQ(cyclesToTicks(3, 100e6, &simulation), 30u);
    EXPECT_EQ(timeToSchedulerTicks(1e-6, &simulation), 1000u);
    // Kept: a null context now answers too.
    EXPECT_EQ(getSecondsPerTick(nullptr), 1e-9);
    // The cast selects the context variant, as the function is also called with a scheduler. Ten
    // ticks of the kept 1 ns scheduler are 1e-8 s.
    EXPECT_EQ(ticksToSecondsText(10, static_cast<SimulationContext*>(nullptr)), "1e-08");
}

// Each context gets through the steps before its own and fails at the next one, so the cases
// follow the lookup in order. The texts "f" and "i" show where the caller's function and instance
// names land in the message.
TEST(SchedulerAccess, EachFailedStepNamesItself) {
    FakeSimulation noScheduler(false);
    FakeSimulation noRegistry;
    noRegistry.withRegistry = false;
    ksnapi::CAInterfaceRegistry empty("empty", true);
    struct NoComponents : SimulationContext {
        ksnapi::CAInterface* registry;
        SimulationEngine* getSimulationEngine() override { return nullptr; }
        ksnapi::CAInterface* getGlobalInterface() override { return registry; }
    } noComponents;
    // The pointer has no initial value, so it is set before the cases run. This registry exists
    // but has no component registry in it, which is the third step.
    noComponents.registry = &empty;
    // It can be found as a component by its name but refuses each interface request, so that the
    // last step is the one that fails.
    struct SchedulerWithoutInterface : FakeScheduler {
        ksnapi::CAInterface* ObtainInterface(ksnapi::if_name_t, ksnapi::if_rev_t,
                                             ksnapi::if_rev_t*) override {
            return nullptr;
        }
    } mute;
    // Built without the ordinary scheduler, which leaves the name "scheduler" to the mute one.
    FakeSimulation muteScheduler(false);
    muteScheduler.components.registerComponent("scheduler", &mute);

    struct Case {
        SimulationContext* context;
        const char* printed;
    } cases[] = {
        {nullptr, "Fatal internal error: f(instance=i): simulation context may not be NULL!\n"},
        {&noRegistry,
         "Fatal internal error: f(instance=i): global interface registry not available!\n"},
        {&noComponents,
         "Fatal internal error: f(instance=i): global component registry not available!\n"},
        {&noScheduler,
         "Fatal internal error: f(instance=i): global 'scheduler' component not available!\n"},
        {&muteScheduler,
         "Fatal internal error: f(instance=i): SchedulerInterfaceForComponents not available!\n"},
    };
    for (const Case& c : cases) {
        // The output is captured anew for each case, so a message can't be matched against the
        // text of another step.
        testing::internal::CaptureStdout();
        EXPECT_EQ(findSchedulerInterface(c.context, "f", "i"), nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
    }
}

TEST(SchedulerAccess, ComponentsKeepTheSchedulerOrNull) {
    testing::internal::CaptureStdout();
    // The constructor itself does the lookup, so the capture has to start before it. The
    // component's name appears as the instance in the message.
    ComponentWithSchedulerAccess lone("uart", nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Fatal internal error: ComponentWithSchedulerAccess::ComponentWithSchedulerAccess"
              "(instance=uart): simulation context may not be NULL!\n");
    // A failed lookup does not stop the construction; users of the component have to expect a null
    // scheduler.
    EXPECT_EQ(lone.getScheduler(), nullptr);

    FakeSimulation simulation;
    ComponentWithSchedulerAccess a("top:a", &simulation), b("top:b", &simulation);
    // The component holds the address of the scheduler registered in the context, and a second
    // component of the same simulation gets the same one.
    EXPECT_EQ(a.getScheduler(), &simulation.scheduler);
    EXPECT_EQ(b.getScheduler(), a.getScheduler());
}

}  // namespace

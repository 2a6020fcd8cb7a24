// Per-simulation singletons: sharing by type, user counts, and destruction with the registry.
#include <gtest/gtest.h>

#include "framework/tq/component/ComponentRegistry.h"
#include "framework/tq/component/SimulationContext.h"
#include "framework/tq/component/SimulationSingleton.h"

using namespace tq;
namespace reg = tq::details::SimulationSingletonRegistry;

namespace {

// The singleton registry shows up as a component of the simulation, so the context must offer a
// component registry. The interface registry is declared first because the component registry is
// built on it.
struct SimulationSingletonsFakeSimulation : SimulationContext {
    ksnapi::CAInterfaceRegistry interfaces{"simulation", true};
    SimpleComponentRegistry components{&interfaces};
    SimulationSingletonsFakeSimulation() {
        interfaces.RegisterInterface("tq.ComponentRegistry", 0, &components);
    }
    SimulationEngine* getSimulationEngine() override { return nullptr; }
    ksnapi::CAInterface* getGlobalInterface() override { return &interfaces; }
};

// The counter tells how many objects exist at a time; each test must bring it back to 0, since the
// next one counts from there.
struct Shared {
    static int alive;
    explicit Shared(SimulationContext* c) : context(c) { ++alive; }
    virtual ~Shared() { --alive; }
    SimulationContext* context;
};
int Shared::alive = 0;

TEST(SimulationSingletons, HoldersShareOneObjectThatLivesUntilTheRegistryGoes) {
    SimulationSingletonsFakeSimulation sim;
    {
        SimulationSingleton<Shared> first(&sim);
        SimulationSingleton<Shared> second(&sim);
        EXPECT_EQ(first.get(), second.get());
        EXPECT_EQ(first->context, &sim);
        EXPECT_EQ(Shared::alive, 1);
        // The first holder has brought the singleton registry into being, and it is listed among
        // the simulation's components.
        EXPECT_NE(sim.components.findComponent("SingletonRegistry"), nullptr);
    }
    EXPECT_EQ(Shared::alive, 1);  // unused, but kept until the registry is destroyed
    // Nobody uses the object now, so the drop destroys it at once and takes the registry out of
    // the components.
    reg::dropRegistry(&sim);
    EXPECT_EQ(Shared::alive, 0);
    EXPECT_EQ(sim.components.findComponent("SingletonRegistry"), nullptr);
}

TEST(SimulationSingletons, FinalDropWhileHeldLetsTheLastReleaseDestroyEverything) {
    SimulationSingletonsFakeSimulation sim;
    // Made on the heap so that the test can choose the moment of release, after the drop.
    auto* holder = new SimulationSingleton<Shared>(&sim);
    // One user is left, so the drop only prepares the end: object and registry stay until that
    // user lets go.
    reg::dropRegistry(&sim);
    EXPECT_NE(sim.components.findComponent("SingletonRegistry"), nullptr);
    EXPECT_EQ(Shared::alive, 1);
    delete holder;
    EXPECT_EQ(Shared::alive, 0);
    EXPECT_EQ(sim.components.findComponent("SingletonRegistry"), nullptr);
}

TEST(SimulationSingletons, LookupWithoutReferenceCountsNothingAndRevivalWorks) {
    SimulationSingletonsFakeSimulation sim;
    void* object = nullptr;
    {
        SimulationSingleton<Shared> holder(&sim);
        object = holder.get();
        // The last argument asks for the object without counting a user. Were it counted, the
        // object would outlive the final release below and the count would not return to 0.
        EXPECT_EQ(reg::lookup(holder, typeNameOf(typeid(Shared)), false), object);
    }
    {
        // The entry stayed with no user; a new holder revives it.
        SimulationSingleton<Shared> again(&sim);
        EXPECT_EQ(again.get(), object);
        // With the registry dropped, the release by this holder destroys the object, which shows
        // that the revived entry counts its users again.
        reg::dropRegistry(&sim);
        EXPECT_EQ(Shared::alive, 1);
    }
    EXPECT_EQ(Shared::alive, 0);
}

TEST(SimulationSingletons, ContextWithoutRegistryLeavesTheObjectToItsHandle) {
    struct Bare : SimulationContext {
        SimulationEngine* getSimulationEngine() override { return nullptr; }
        ksnapi::CAInterface* getGlobalInterface() override { return nullptr; }
    } bare;
    EXPECT_EQ(reg::getRegistry(&bare), nullptr);
    {
        // With no registry to share through, the handle creates the object for itself and destroys
        // it at the end of the block.
        SimulationSingleton<Shared> holder(&bare);
        EXPECT_EQ(Shared::alive, 1);
    }
    EXPECT_EQ(Shared::alive, 0);
    // Dropping a registry that was never made has to be accepted.
    reg::dropRegistry(&bare);
}

}  // namespace

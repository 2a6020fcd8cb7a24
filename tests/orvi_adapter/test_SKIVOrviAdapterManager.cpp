// The adapter manager on a real global instance: which targets and traced components become
// instances, under which names, with which properties, and what is left when it goes.
#include <gmock/gmock.h>

#include "framework/tq/component/ComponentRegistry.h"
#include "framework/tq/plugin/OrviPluginHelpers.h"
#include "framework/tq/trace/TQTraceManager.h"
#include "tests/orvi_adapter/AdapterTestBench.h"
#include "tests/support/ControllerDouble.h"

using namespace adaptertest;
using ::testing::HasSubstr;

namespace {

// A component interface that answers nothing.
struct BareComponent : ksnapi::CAInterface {
    ksnapi::CAInterface* ObtainInterface(ksnapi::if_name_t, ksnapi::if_rev_t,
                                         ksnapi::if_rev_t*) override {
        return nullptr;
    }
};

std::vector<std::string> componentInstances(OrviInstance& asker) {
    std::vector<InstanceInfo> list;
    asker.getNonThrowingCallAdapter().instanceRegistry_getList("component", list);
    std::vector<std::string> names;
    for (const InstanceInfo& i : list) names.push_back(i.instName);
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> entryNames(const SKIVOrviAdapterManager& m) {
    std::vector<std::string> names;
    for (const SKIVOrviAdapterManager::Entry& e : m.getEntries())
        names.push_back(e.instance->getName());
    return names;
}

void setTargetFeatures(tq::SKIVBase& skiv, const char* name, const char* version) {
    ksnapi::copySKIVText(skiv.targetFeatures().targetName, name);
    ksnapi::copySKIVText(skiv.targetFeatures().targetVersion, version);
}

TEST(SKIVOrviAdapterManager, OneTopComponentNamesTargetsBelowIt) {
    OrviGlobalInstance global;
    Client client(global);
    TestComponent top("Top"), cpu("Top.cpu0"), uart("Top.uart0"), timer("Top.timer");
    setTargetFeatures(timer.skiv, "TimerType", "4.5");
    TargetsDouble targets;
    targets.add("Top", "Top", top.interface());
    targets.add("CPU", "cpu0", cpu.interface(), true);
    targets.add("UART", "Top.uart0", uart.interface());
    TQTraceManager traces({{"Top", top.interface()},
                           {"Top.cpu0", cpu.interface()},
                           {"Top.uart0", uart.interface()},
                           {"Top.timer", timer.interface()}});
    SKIVOrviTargetListOf<TargetsDouble> list(&targets);
    SKIVOrviAdapterManager::Sources sources;
    sources.targets = &list;
    sources.traces = &traces;
    sources.connection = &global;
    {
        SKIVOrviAdapterManager manager(sources);
        // Targets first, in their order; the traced component that no target covers after them.
        EXPECT_EQ(entryNames(manager),
                  (std::vector<std::string>{"component.Top", "component.Top.cpu0",
                                            "component.Top.uart0", "component.Top.timer"}));
        EXPECT_EQ(componentInstances(client.instance),
                  (std::vector<std::string>{"component.Top", "component.Top.cpu0",
                                            "component.Top.timer", "component.Top.uart0"}));
        // The listing instance came and went.
        EXPECT_EQ(instanceIdOf(client.instance, SKIVOrviAdapterManager::kManagerInstanceName),
                  ~uint64_t(0));

        const uint64_t cpuId = instanceIdOf(client.instance, "component.Top.cpu0");
        EXPECT_EQ(client.text(cpuId, "instance_getProperties"),
                  "{\"componentName\":\"CPU\",\"componentType\":\"Peripheral\",\"description\":"
                  "\"desc of cpu0\","
                  "\"executesSoftware\":1,\"instId\":" +
                      std::to_string(cpuId) +
                      ",\"instName\":\"component.Top.cpu0\",\"version\":\"1.2\"}");
        // A traced component without a target: type name and version from its trace, nothing else;
        // its debug interface is reached through the trace.
        const uint64_t timerId = instanceIdOf(client.instance, "component.Top.timer");
        EXPECT_EQ(client.text(timerId, "instance_getProperties"),
                  "{\"componentName\":\"TimerType\",\"componentType\":\"\",\"description\":\"\","
                  "\"executesSoftware\":0,\"instId\":" +
                      std::to_string(timerId) +
                      ",\"instName\":\"component.Top.timer\",\"version\":\"4.5\"}");
        EXPECT_THAT(client.text(timerId, "event_getEventSources"),
                    HasSubstr("\"name\":\"ACCESS\""));
        EXPECT_THAT(client.text(timerId, "resource_getList"), HasSubstr("\"name\":\"R192\""));
        EXPECT_THAT(client.text(timerId, "memory_getMemorySpaces"), HasSubstr("\"name\":\"ram\""));
    }
    EXPECT_TRUE(componentInstances(client.instance).empty());
}

TEST(SKIVOrviAdapterManager, NoPrefixUnlessAllTracesShareTheirFirstName) {
    struct Case {
        std::vector<std::string> tracePaths;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {{"A.x", "B.y"}, {"component.cpu0", "component.A.x", "component.B.y"}},
        {{}, {"component.cpu0"}},
        {{"Top", "Top.a.b"}, {"component.Top.cpu0", "component.Top", "component.Top.a.b"}},
    };
    for (const Case& k : cases) {
        OrviGlobalInstance global;
        BareComponent target;
        TargetsDouble targets;
        targets.add("Top", "cpu0", &target);
        std::vector<std::unique_ptr<TestComponent>> traced;
        TQTraceManager::TargetMap map;
        for (const std::string& p : k.tracePaths) {
            traced.push_back(std::make_unique<TestComponent>(p));
            map[p] = traced.back()->interface();
        }
        TQTraceManager traces(map);
        SKIVOrviTargetListOf<TargetsDouble> list(&targets);
        SKIVOrviAdapterManager::Sources sources;
        sources.targets = &list;
        sources.traces = &traces;
        sources.connection = &global;
        SKIVOrviAdapterManager manager(sources);
        EXPECT_EQ(entryNames(manager), k.expected) << k.expected[0];
    }
}

TEST(SKIVOrviAdapterManager, TakenNamesDuplicatesAndTargetsWithoutInterface) {
    OrviGlobalInstance global;
    Client client(global);
    // Components that registered their own instances.
    OrviInstance ownCpu(&global, "component.Top.cpu0", OrviInstance::kThrowOnError);
    OrviInstance ownTimer(&global, "component.Top.timer", OrviInstance::kThrowOnError);
    TestComponent top("Top"), cpu("Top.cpu0"), timer("Top.timer"), lost("Top.lost");
    BareComponent first, second;
    TargetsDouble targets;
    targets.add("Top", "Top", top.interface());
    targets.add("CPU", "cpu0", cpu.interface());
    targets.add("A", "dup", &first);
    targets.add("B", "dup", &second);
    targets.add("L", "lost", nullptr);  // described, but GetTarget has nothing for it
    TQTraceManager traces({{"Top", top.interface()},
                           {"Top.cpu0", cpu.interface()},
                           {"Top.timer", timer.interface()},
                           {"Top.lost", lost.interface()}});
    SKIVOrviTargetListOf<TargetsDouble> list(&targets);
    SKIVOrviAdapterManager::Sources sources;
    sources.targets = &list;
    sources.traces = &traces;
    sources.connection = &global;
    {
        SKIVOrviAdapterManager manager(sources);
        // The target without interface left its name to the traced component of that path.
        EXPECT_EQ(
            entryNames(manager),
            (std::vector<std::string>{"component.Top", "component.Top.dup", "component.Top.lost"}));
        const SKIVOrviAdapterManager::Entry* dup = manager.findEntry("component.Top.dup");
        ASSERT_NE(dup, nullptr);
        EXPECT_EQ(dup->instance->getProperties().at("componentName").toString(), "A");
        EXPECT_EQ(manager.findEntry("component.Top.cpu0"), nullptr);
    }
    // The components' own instances are untouched.
    EXPECT_EQ(componentInstances(client.instance),
              (std::vector<std::string>{"component.Top.cpu0", "component.Top.timer"}));
}

TEST(SKIVOrviAdapterManager, ARefusedRegistrationThrows) {
    OrviGlobalInstance global;
    // The name the manager lists with is taken: its registration is refused.
    OrviInstance squatter(&global, SKIVOrviAdapterManager::kManagerInstanceName,
                          OrviInstance::kThrowOnError);
    BareComponent bare;
    TargetsDouble targets;
    targets.add("T", "t", &bare);
    SKIVOrviTargetListOf<TargetsDouble> list(&targets);
    SKIVOrviAdapterManager::Sources sources;
    sources.targets = &list;
    sources.connection = &global;
    try {
        SKIVOrviAdapterManager manager(sources);
        ADD_FAILURE() << "no exception";
    } catch (const OrviErrorException& e) {
        EXPECT_EQ(e.getMessage(), "Failed to register instance.");
    }
    std::vector<InstanceInfo> left;
    squatter.getNonThrowingCallAdapter().instanceRegistry_getList("component", left);
    EXPECT_TRUE(left.empty());
}

TEST(SKIVOrviAdapterManager, TargetDescriptionsAreReadInChunksOfAHundred) {
    struct Case {
        size_t targets;
        bool failing;
        int calls;
        size_t entries;
    };
    // A full chunk asks again; a failing call ends the reading with what it returned.
    const Case cases[] = {{0, false, 1, 0},
                          {99, false, 1, 99},
                          {100, false, 2, 100},
                          {250, false, 3, 250},
                          {150, true, 1, 100}};
    for (const Case& k : cases) {
        BareComponent bare;
        TargetsDouble targets;
        targets.failListing = k.failing;
        for (size_t i = 0; i < k.targets; ++i) targets.add("T", "t" + std::to_string(i), &bare);
        SKIVOrviTargetListOf<TargetsDouble> list(&targets);
        SKIVOrviAdapterManager::Sources sources;
        sources.targets = &list;
        SKIVOrviAdapterManager manager(sources);
        EXPECT_EQ(targets.listCalls, k.calls) << k.targets;
        EXPECT_EQ(manager.getEntries().size(), k.entries) << k.targets;
    }
}

// The simulation's side as the engine offers it: a component registry with "scheduler",
// "skivSimulation" and "pxtRegistry", and the global connection as "tq.CAOrviInterface".
struct OrviConnectionOffer : tq::CAOrviInterface {
    explicit OrviConnectionOffer(OrviConnectionInterface* c) : connection(c) {}
    ksnapi::CAInterface* ObtainInterface(ksnapi::if_name_t n, ksnapi::if_rev_t,
                                         ksnapi::if_rev_t*) override {
        return n && std::string(n) == kInterfaceName ? this : nullptr;
    }
    OrviConnectionInterface* getGlobalOrviInterface() override { return connection; }
    OrviConnectionInterface* connection;
};

TEST(SKIVOrviAdapterManager, BuiltFromTheSimulationsInterfaceRegistry) {
    vov_set_report_handler(vov::vov_report_handler_instance());
    OrviGlobalInstance global;
    Client client(global);
    qntest::SchedulerControllerDouble controller;
    ksnapi::CAInterface* scheduler = controller.get_scheduler();
    TestComponent top("Top"), cpu("Top.cpu0");
    TargetsDouble targets;
    targets.add("Top", "Top", top.interface());
    targets.add("CPU", "cpu0", cpu.interface());
    TQTraceManager traces({{"Top", top.interface()}, {"Top.cpu0", cpu.interface()}});
    ksnapi::CAInterfaceRegistry pxt("pxt", true);
    pxt.RegisterInterface(PXT::v1::SystemTraceInterface::IFNAME(), 0, &traces);

    tq::SimpleComponentRegistry components(nullptr);
    components.registerComponent("scheduler", scheduler);
    components.registerComponent("skivSimulation", &targets);
    components.registerComponent("pxtRegistry", &pxt);
    OrviConnectionOffer offer(&global);
    ksnapi::CAInterfaceRegistry simulation("simulation", true);
    simulation.RegisterInterface(tq::ComponentRegistry::IFNAME(), 0, &components);
    simulation.RegisterInterface(tq::CAOrviInterface::kInterfaceName, 0, &offer);

    const SKIVOrviAdapterManager::Sources found =
        SKIVOrviAdapterManager::sourcesFrom(&simulation, nullptr);
    EXPECT_EQ(static_cast<ksnapi::CAInterface*>(found.scheduler), scheduler);
    EXPECT_EQ(found.traces, &traces);
    EXPECT_EQ(found.connection, &global);

    std::unique_ptr<SKIVOrviAdapterManager> manager =
        makeSKIVOrviAdapterManager<TargetsDouble>(&simulation);
    EXPECT_EQ(entryNames(*manager),
              (std::vector<std::string>{"component.Top", "component.Top.cpu0"}));
    EXPECT_EQ(targets.listCalls, 1);
    manager.reset();
    EXPECT_TRUE(componentInstances(client.instance).empty());

    // Without a component registry or connection nothing is found and nothing registers.
    ksnapi::CAInterfaceRegistry empty("empty", true);
    manager = makeSKIVOrviAdapterManager<TargetsDouble>(&empty);
    EXPECT_TRUE(manager->getEntries().empty());
}

}  // namespace

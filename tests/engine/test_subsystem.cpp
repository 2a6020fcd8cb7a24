// The engine with a real exported subsystem around the test platform (a top component and two
// cores made by a factory): registration of the subsystem and its targets, the whole run on
// SystemC, target matching and numbering, the debug-interface facades over the platform's
// targets, and the quantum warnings.
#include <cstring>

#include "framework/tq/scheduler/SchedulerInterface.h"
#include "host/SKIV.h"
#include "runtime/engine/ExportedVirtualSubsystem.h"
#include "runtime/engine/PlatformWrapper.h"
#include "tests/engine/EngineBench.h"
#include "tests/test_platform/TestPlatform.h"

using enginetest::EngineTest;

namespace {

// Stops the run from the simulation thread after a while, as a model or a limit would.
struct Stopper : sc_core::sc_module {
    SC_HAS_PROCESS(Stopper);
    explicit Stopper(sc_core::sc_module_name name) : sc_core::sc_module(name) { SC_THREAD(body); }
    void body() {
        sc_core::wait(2, sc_core::SC_US);
        vov_get_simulation_engine()->stop();
    }
};

std::vector<std::string> names(vov::SimulationEngine& engine) {
    ksnapi::SKIVTargetInfo_t infos[8];
    uint32_t count = 0;
    EXPECT_EQ(engine.GetTargetInfos(0, 8, infos, &count), ksnapi::SKIV_STATUS_OK);
    std::vector<std::string> out;
    for (uint32_t i = 0; i < count; ++i)
        out.push_back(std::to_string(infos[i].id) + ":" + infos[i].instanceName);
    return out;
}

class SubsystemTest : public EngineTest {
  protected:
    vov::PlatformModule& platform() {
        factory = new testplatform::TestPlatformFactory;
        module.reset(new vov::PlatformModule("Platform", factory, "vov_evs_test_platform"));
        return *module;
    }
    void TearDown() override {
        module.reset();
        EngineTest::TearDown();
    }
    testplatform::TestPlatformFactory* factory = nullptr;
    std::unique_ptr<vov::PlatformModule> module;
};

}  // namespace

TEST_F(SubsystemTest, RegistrationEntersTheSubsystemAndItsTargets) {
    unsetenv("QN_VOV_DISABLE_BANNER");
    vov::SimulationEngine& engine = create();
    testing::internal::CaptureStdout();
    platform();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("\nQuillon ["), 0u) << out;  // the banner, once, for the first subsystem
    EXPECT_EQ(reports.countTrace("registerSubsystem(): evsPtr->getName()='Platform'"), 1u);
    ASSERT_EQ(engine.subsystems().size(), 1u);
    EXPECT_EQ(engine.subsystems().begin()->second, module->subsystem());

    EXPECT_EQ(names(engine),
              (std::vector<std::string>{"0:Platform", "1:Platform.cpu0", "2:Platform.cpu1"}));
    for (ksnapi::SKIVTargetInfo_t* record : engine.targetInfos())
        EXPECT_STREQ(record->systemName, "Trask:TestPlatform");
    EXPECT_STREQ(engine.targetInfos()[1]->targetName, "TestCore");

    // The same name again, and a second subsystem in single-subsystem mode, are refused.
    testing::internal::CaptureStdout();
    {
        vov::ExportedVirtualSubsystem twin("Platform", new testplatform::TestPlatformFactory);
        EXPECT_EQ(reports.count("error", "'Platform'"), 1u);
        engine.setSingleSubsystem(true);
        vov::ExportedVirtualSubsystem other("Other", new testplatform::TestPlatformFactory);
        EXPECT_EQ(reports.count("error",
                                "vov::vov_set_single_evs() called but multiple EVSes are "
                                "attempting to be registered.(Other)"),
                  1u);
        EXPECT_EQ(engine.subsystems().size(), 1u);
        EXPECT_EQ(engine.targetInfos().size(), 3u);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // no second banner
    // Removing the refused ones does not remove the registered one of the same name.
    EXPECT_EQ(engine.subsystems().size(), 1u);
}

TEST_F(SubsystemTest, TheWholeRunOnSystemCDrivesTheSubsystemInPhaseOrder) {
    vov::SimulationEngine& engine = create();
    platform();
    engine.scheduler()->setGlobalQuantum(uint64_t(10000));
    engine.scheduler()->setMinSyncLatency(uint64_t(100));
    Stopper stopper("stopper");
    testplatform::controlLog().clear();
    sc_core::sc_start();

    EXPECT_EQ(phases.phases,
              (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 16, 17, 18, 19}));
    EXPECT_EQ(factory->instantiations(), 1u);
    // The subsystem's steps, each between its phases.
    std::vector<std::string> evs = reports.traces("ExportedVirtualSubsystem");
    std::vector<std::string> steps;
    for (const std::string& t : evs)
        for (const char* s :
             {"instantiate(", "configure(", "init(", "interconnect(", "populateSkivMap(", "reset(",
              "interrupt(", "disconnect(", "terminate("})
            if (t.rfind(s, 0) == 0 && (steps.empty() || steps.back() != s)) steps.push_back(s);
    EXPECT_EQ(steps, (std::vector<std::string>{"instantiate(", "configure(", "init(",
                                               "interconnect(", "populateSkivMap(", "reset(",
                                               "interrupt(", "disconnect(", "terminate("}))
        << ::testing::PrintToString(evs);
    // The cores ran until the stop, and the platform saw its reset and terminate.
    testplatform::TestPlatformTop* top = factory->lastTop();
    ASSERT_NE(top, nullptr);
    EXPECT_GT(top->cpu0().instructionCount(), 0u);
    EXPECT_TRUE(top->cpu0().terminated());
    EXPECT_EQ(controller.shutdowns.load(), 1);
    for (const enginetest::Report& r : reports.reports()) EXPECT_NE(r.kind, "warning") << r.text;
    EXPECT_TRUE(engine.ended());
}

TEST_F(SubsystemTest, TargetsWithoutADebugInterfaceDropOutAndTheIdsCloseUp) {
    vov::SimulationEngine& engine = create();
    // Registered before the platform: it never gets a debug interface.
    ASSERT_TRUE(
        engine.registerTarget(new ksnapi::SKIVTargetInfo_t(0, "Ghost", "ghost"), nullptr, false));
    platform();
    EXPECT_EQ(names(engine), (std::vector<std::string>{"0:ghost", "1:Platform", "2:Platform.cpu0",
                                                       "3:Platform.cpu1"}));
    engine.connect();
    EXPECT_EQ(engine.GetTarget(0), nullptr);  // nothing is matched before init
    engine.init();
    EXPECT_EQ(reports.countTrace("init(): skipping 'ghost'"), 1u);
    EXPECT_EQ(names(engine),
              (std::vector<std::string>{"0:Platform", "1:Platform.cpu0", "2:Platform.cpu1"}));
    testplatform::TestPlatformTop* top = factory->lastTop();
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(engine.GetTarget(0), static_cast<ksnapi::CAInterface*>(&top->skiv()));
    EXPECT_EQ(engine.GetTarget(1), static_cast<ksnapi::CAInterface*>(&top->cpu0().skiv()));
    EXPECT_EQ(engine.GetTarget(3), nullptr);

    // A component's debug interface asks the engine for its own record.
    ksnapi::SKIVTargetInfo_t record;
    EXPECT_EQ(top->cpu1().skiv().SKIVGetTargetInfo(&record), ksnapi::SKIV_STATUS_OK);
    EXPECT_STREQ(record.instanceName, "Platform.cpu1");
    EXPECT_EQ(record.id, 2u);
    EXPECT_EQ(engine.skivExecPortGetTargetInfo(nullptr, &record),
              ksnapi::SKIV_STATUS_IllegalArgument);

    // Single-subsystem mode names targets without the subsystem's name.
    engine.setSingleSubsystem(true);
    EXPECT_EQ(names(engine), (std::vector<std::string>{"0:Platform", "1:cpu0", "2:cpu1"}));
    EXPECT_STREQ(engine.targetInfos()[1]->instanceName, "Platform.cpu0");  // the record keeps it
    engine.end();
}

TEST_F(SubsystemTest, AStopBeforeConnectInstantiatesNothingAndEndStillRunsInFull) {
    vov::SimulationEngine& engine = create();
    platform();
    engine.stop();
    engine.connect();
    engine.init();
    engine.reset();
    engine.end();
    EXPECT_EQ(factory->instantiations(), 0u);
    const std::vector<std::string> evs = reports.traces("ExportedVirtualSubsystem");
    auto has = [&](const char* prefix) {
        for (const std::string& t : evs)
            if (t.rfind(prefix, 0) == 0) return true;
        return false;
    };
    EXPECT_FALSE(has("instantiate(") || has("configure(") || has("reset("));
    EXPECT_TRUE(has("interrupt(") && has("disconnect(") && has("terminate("));
    EXPECT_EQ(phases.phases,
              (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 16, 17, 18, 19}));
}

TEST_F(SubsystemTest, AFailedInstantiationStillEndsInFull) {
    vov::SimulationEngine& engine = create();
    platform();
    factory->setFailInstantiate(true);
    engine.connect();
    engine.init();
    engine.reset();
    engine.end();
    size_t fatal = 0;
    for (const enginetest::Report& r : reports.reports()) fatal += r.kind == "fatal";
    EXPECT_EQ(fatal, 1u);
    EXPECT_EQ(phases.phases,
              (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 16, 17, 18, 19}));
    EXPECT_EQ(reports.countTrace("releasePlugins()"), 1u);
    EXPECT_EQ(names(engine), (std::vector<std::string>{}));  // no target got an interface
}

// Global quantum and minimum synchronisation latency at the limit and one below it.
struct QuantumCase {
    uint64_t quantum, latency;
    bool quantumWarning, latencyWarning;
};
class QuantumWarnings : public SubsystemTest, public ::testing::WithParamInterface<QuantumCase> {};

TEST_P(QuantumWarnings, BelowOneHundredTicksWarns) {
    const QuantumCase c = GetParam();
    vov::SimulationEngine& engine = create();
    platform();
    engine.scheduler()->setGlobalQuantum(c.quantum);
    engine.scheduler()->setMinSyncLatency(c.latency);
    engine.connect();
    engine.init();
    engine.reset();
    size_t quantum = 0, latency = 0;
    for (const enginetest::Report& r : reports.reports()) {
        if (r.kind != "warning") continue;
        EXPECT_EQ(r.type, "TestPlatform");
        quantum += r.text == "global quantum too small, simulation speed might be impacted";
        latency += r.text ==
                   "minimum synchronization latency too small, simulation speed might be impacted";
    }
    EXPECT_EQ(quantum, c.quantumWarning ? 1u : 0u);
    EXPECT_EQ(latency, c.latencyWarning ? 1u : 0u);
    engine.end();
}

INSTANTIATE_TEST_SUITE_P(Ticks, QuantumWarnings,
                         ::testing::Values(QuantumCase{100, 100, false, false},
                                           QuantumCase{99, 100, true, false},
                                           QuantumCase{100, 99, false, true},
                                           QuantumCase{0, 0, true, true}),
                         [](const ::testing::TestParamInfo<QuantumCase>& info) {
                             return "quantum" + std::to_string(info.param.quantum) + "_latency" +
                                    std::to_string(info.param.latency);
                         });

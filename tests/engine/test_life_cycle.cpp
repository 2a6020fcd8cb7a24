// The engine's construction, its once-only phases on the real SystemC kernel, stop, and the
// process-wide accessor.
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "framework/tq/component/ComponentRegistry.h"
#include "framework/tq/port/NullPort.h"
#include "framework/tq/scheduler/SchedulerInterface.h"
#include "runtime/engine/PlatformWrapper.h"
#include "tests/engine/EngineBench.h"

using enginetest::EngineTest;

namespace {

// The phase events of one run through connect, init, reset and end. The tests below show that
// connect sends 0 to 7, init begins with 8 and end sends 16 to 19; 13 to 15 do not occur on this
// path.
const std::vector<int32_t> kFullRun = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 16, 17, 18, 19};

// Keeps the order and the repeats of the traces, not those of the wanted list, so comparing the
// result checks both sequence and count: traces {a, x, a} with wanted {a} give {a, a}.
std::vector<std::string> only(const std::vector<std::string>& traces,
                              const std::vector<std::string>& wanted) {
    std::vector<std::string> out;
    for (const std::string& t : traces)
        for (const std::string& w : wanted)
            if (t == w) out.push_back(t);
    return out;
}

}  // namespace

TEST_F(EngineTest, ConstructionRegistersTheRegistriesPortsAndCallback) {
    vov::SimulationEngine& engine = create();
    const std::vector<std::string> traces = reports.traces();
    ASSERT_GE(traces.size(), 4u);
    // The text goes on with an address that differs from run to run, so only the start is
    // compared: rfind with position 0 can match nowhere but at the beginning.
    EXPECT_EQ(traces[0].rfind("create('TestPlatform', 0x", 0), 0u) << traces[0];
    EXPECT_EQ(traces[1].rfind("SimulationEngine('TestPlatform', 0x", 0), 0u) << traces[1];
    EXPECT_EQ(traces[2], "bindMethods()");
    EXPECT_EQ(traces.back(), "Using stop_mode=VOV_STOP_ALL_DEBUGGABLE.");
    EXPECT_EQ(engine.getName(), "TestPlatform");
    // The configured mode and the mode in force are separate values; they agree here because
    // nothing in the environment asks for another one.
    EXPECT_EQ(engine.configuredStopMode(), vov::VOV_STOP_ALL_DEBUGGABLE);
    EXPECT_EQ(engine.stopMode(), vov::VOV_STOP_ALL_DEBUGGABLE);
    EXPECT_TRUE(engine.proxyingEnabled());
    EXPECT_TRUE(engine.isSimulationThread(vov::currentOsThreadId()));

    // The global registry, the component registry and the engine's three registries.
    ksnapi::CAInterface* global = engine.simulationContext().getGlobalInterface();
    // From here on the engine's parts are looked up by interface name through the global registry,
    // as a component would do it, and compared with what the engine returns directly. The casts
    // pick the base class whose address the lookup has to yield, since one engine object answers
    // for several interfaces.
    tq::ComponentRegistry* components = tq::obtainComponentRegistry(global);
    ASSERT_NE(components, nullptr);
    EXPECT_EQ(global->ObtainInterface("ksnapi.CAInterfaceRegistry", 0, nullptr), global);
    EXPECT_EQ(global->ObtainInterface("tq.CAOrviInterface", 0, nullptr),
              static_cast<tq::CAOrviInterface*>(&engine));
    ksnapi::CAInterface* scheduler = components->findComponent("scheduler");
    ASSERT_NE(scheduler, nullptr);
    EXPECT_EQ(scheduler->ObtainInterface("tq.SchedulerInterfaceForComponents", 1, nullptr),
              engine.scheduler());
    ksnapi::CAInterface* skiv = components->findComponent("skivSimulation");
    ASSERT_NE(skiv, nullptr);
    EXPECT_EQ(skiv->ObtainInterface("ksnapi.SKIVSimulation2", 0, nullptr),
              static_cast<ksnapi::SKIVSimulation*>(&engine));
    EXPECT_EQ(skiv->ObtainInterface("ksnapi.SKIVBroker2", 0, nullptr),
              static_cast<ksnapi::SKIVBroker*>(&engine));
    ksnapi::CAInterface* pxt = components->findComponent("pxtRegistry");
    ASSERT_NE(pxt, nullptr);
    EXPECT_EQ(pxt->ObtainInterface("ksnapi.CAInterfaceRegistry", 0, nullptr), pxt);
    EXPECT_NE(engine.getGlobalOrviInterface(), nullptr);

    EXPECT_EQ(engine.findPort("skivExec"), &engine.skivExecPort());
    EXPECT_EQ(engine.findPort("simExec"), &engine.simExecPort());
    ASSERT_EQ(controller.callbacks.size(), 1u);
    EXPECT_EQ(controller.callbacks[0], static_cast<vov::vov_simcallback_if*>(&engine));

    // A second create changes nothing but writes its trace.
    reports.clear();
    // The existing engine stays, with its own name and controller, so the single trace is the only
    // sign of this call.
    vov::SimulationEngine::create("Other", &controller);
    EXPECT_EQ(vov::SimulationEngine::instance(), &engine);
    ASSERT_EQ(reports.traces().size(), 1u);
    EXPECT_EQ(reports.traces()[0].rfind("create('Other', 0x", 0), 0u);

    // Destroying the engine also takes its callback off the controller's list. TearDown destroys
    // once more, which must do nothing when no engine is left.
    vov::SimulationEngine::destroy();
    EXPECT_EQ(vov::SimulationEngine::instance(), nullptr);
    EXPECT_TRUE(controller.callbacks.empty());
}

// With no scheduler the constructor reports one error and returns before it registers the
// components, the ports and the callback. The engine object still exists, and findPort() then
// answers with the shared NullPort, not with a null pointer.
TEST_F(EngineTest, WithoutASchedulerConstructionEndsEarly) {
    controller.noScheduler = true;
    vov::SimulationEngine& engine = create();
    EXPECT_EQ(reports.count("error", "TestPlatform: null pointer returned"), 1u);
    EXPECT_EQ(engine.scheduler(), nullptr);
    EXPECT_TRUE(controller.callbacks.empty());
    EXPECT_EQ(engine.findPort("skivExec"), tq::NullPort::instance());
    EXPECT_EQ(reports.countTrace("Using stop_mode=VOV_STOP_ALL_DEBUGGABLE."), 0u);
    ksnapi::CAInterface* global = engine.simulationContext().getGlobalInterface();
    EXPECT_EQ(tq::obtainComponentRegistry(global)->findComponent("scheduler"), nullptr);
}

TEST_F(EngineTest, EnvironmentSetsProxyingAndStopMode) {
    // Of the values tried, only "1" turns proxying off; "0" and "true" leave it on, as an unset
    // variable does.
    struct Case {
        const char* proxying;  // null: unset
        bool debugOne;
        bool proxyingEnabled;
    };
    // The engine is rebuilt for each case.
    const Case cases[] = {{nullptr, false, true},
                          {"1", true, false},
                          {"0", false, true},
                          {"true", false, true},
                          {"", false, true}};
    for (const Case& c : cases) {
        if (c.proxying)
            setenv("QN_VOV_DISABLE_SKIV_PROXYING", c.proxying, 1);
        else
            unsetenv("QN_VOV_DISABLE_SKIV_PROXYING");
        if (c.debugOne)
            setenv("VQ_VOV_DEBUG_ONE", "", 1);
        else
            unsetenv("VQ_VOV_DEBUG_ONE");
        // The recorder outlives the engines of this loop, so without clearing it the count of 1
        // below would include earlier cases.
        reports.clear();
        vov::SimulationEngine& engine = create();
        EXPECT_EQ(engine.proxyingEnabled(), c.proxyingEnabled) << (c.proxying ? c.proxying : "-");
        EXPECT_EQ(engine.configuredStopMode(),
                  c.debugOne ? vov::VOV_STOP_ONE_DEBUGGABLE : vov::VOV_STOP_ALL_DEBUGGABLE);
        // The configured mode is not in force yet, even with VQ_VOV_DEBUG_ONE set; the first stop
        // request takes it over.
        EXPECT_EQ(engine.stopMode(), vov::VOV_STOP_ALL_DEBUGGABLE);
        EXPECT_EQ(reports.countTrace(c.debugOne ? "Using stop_mode=VOV_STOP_ONE_DEBUGGABLE."
                                                : "Using stop_mode=VOV_STOP_ALL_DEBUGGABLE."),
                  1u);
        // Needed for the next case: create() with an engine present changes nothing, so the old
        // settings would stay.
        vov::SimulationEngine::destroy();
    }
}

// Here the kernel drives the phases: its elaboration and simulation callbacks on the wrapper
// module lead to connect, init, reset and end, where the other tests call them directly.
TEST_F(EngineTest, TheWholeLifeCycleOnSystemC) {
    vov::SimulationEngine& engine = create();
    // SystemC accepts new modules only before simulation starts, so the wrapper has to exist
    // before sc_start().
    vov::PlatformModule wrapper("Platform", nullptr);
    EXPECT_STREQ(wrapper.kind(), "vov_evs_base");
    sc_core::sc_start();
    // sc_start() without a duration returns when no event is left, and does so without
    // end_of_simulation(). sc_stop() then makes the kernel deliver that callback, which ends the
    // engine.
    if (!engine.ended()) sc_core::sc_stop();  // a starved kernel ends here

    EXPECT_EQ(phases.phases, kFullRun);
    const std::vector<std::string> moduleTraces = reports.traces("vov_module_base");
    EXPECT_EQ(moduleTraces,
              (std::vector<std::string>{
                  "before_end_of_elaboration('Platform')", "end_of_elaboration('Platform')",
                  "start_of_simulation('Platform')", "end_of_simulation('Platform')"}));
    EXPECT_EQ(only(reports.traces(), {"connect()", "init()", "reset()", "skivExecPortRun()",
                                      "end()", "simExecPortSimShutdown()", "releasePlugins()"}),
              (std::vector<std::string>{"connect()", "init()", "reset()", "skivExecPortRun()",
                                        "end()", "simExecPortSimShutdown()", "releasePlugins()"}));
    // Each module trace comes before the engine's step.
    std::vector<std::string> both;
    // Traces of both types go into one list, because traces() returns one type at a time and would
    // lose the order between module and engine.
    for (const enginetest::Report& r : reports.reports())
        if (r.verbosity == 500) both.push_back(r.text);
    // A text that is missing gives end(), which would count as later than anything; the two list
    // comparisons above are what show that each text is present.
    auto at = [&](const std::string& t) { return std::find(both.begin(), both.end(), t); };
    EXPECT_LT(at("before_end_of_elaboration('Platform')"), at("connect()"));
    EXPECT_LT(at("start_of_simulation('Platform')"), at("reset()"));
    EXPECT_LT(at("end_of_simulation('Platform')"), at("end()"));
    // No subsystem: no quantum warnings, the run was started and ended.
    for (const enginetest::Report& r : reports.reports()) EXPECT_NE(r.kind, "warning") << r.text;
    EXPECT_GE(controller.runs.load(), 1);
    EXPECT_EQ(controller.shutdowns.load(), 1);
    EXPECT_TRUE(engine.connected() && engine.initialised() && engine.isReset() && engine.ended());
    EXPECT_TRUE(engine.stopping());
    // The engine takes its callback back when the run ends, without waiting for its destruction.
    EXPECT_TRUE(controller.callbacks.empty());
}

// Each call writes its trace, but the body runs the first time only. Two rounds therefore give
// every phase trace twice, while the phase events and the port traces stay those of a single run.
TEST_F(EngineTest, EachPhaseRunsItsBodyOnce) {
    vov::SimulationEngine& engine = create();
    for (int i = 0; i < 2; ++i) {
        engine.connect();
        engine.init();
        engine.reset();
        engine.end();
    }
    EXPECT_EQ(phases.phases, kFullRun);
    for (const char* t : {"connect()", "init()", "reset()", "end()"})
        EXPECT_EQ(reports.countTrace(t), 2u) << t;
    EXPECT_EQ(reports.countTrace("skivExecPortRun()"), 1u);
    EXPECT_EQ(reports.countTrace("simExecPortSimShutdown()"), 1u);
    EXPECT_EQ(controller.shutdowns.load(), 1);
    // stop is once-only too, and after end nothing asks the controller again.
    engine.stop();
    EXPECT_EQ(controller.shutdowns.load(), 1);
}

// A stop ahead of the phases must not make end() skip its work: the remaining phase events and the
// notice to the debugger are still due.
TEST_F(EngineTest, EndAfterStopStillShutsDownInFull) {
    vov::SimulationEngine& engine = create();
    struct Debugger : ksnapi::SKIVSimulationCallback {
        ksnapi::CAInterface* ObtainInterface(ksnapi::if_name_t, ksnapi::if_rev_t,
                                             ksnapi::if_rev_t*) override {
            return nullptr;
        }
        void simMessage(const char*) override {}
        void simShutdown() override { ++shutdowns; }
        void simKilled() override {}
        int shutdowns = 0;
    } debugger;
    ASSERT_EQ(engine.SelectSimulation(0, nullptr, &debugger), &engine);
    // The request is remembered here, not passed on; connect() delivers it.
    engine.stop();
    // Before the kernel starts the controller is not asked yet; connect does it.
    EXPECT_EQ(controller.shutdowns.load(), 0);
    engine.connect();  // after stop: the phases still run their own steps
    EXPECT_EQ(controller.shutdowns.load(), 1);
    engine.end();
    EXPECT_EQ(debugger.shutdowns, 1);  // the shutdown notice still reaches the debugger
    // Init and reset are not called, so 8 to 12 are absent between connect's 0 to 7 and end's 16
    // to 19.
    EXPECT_EQ(phases.phases, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 16, 17, 18, 19}));
    EXPECT_EQ(controller.shutdowns.load(), 1);
}

TEST_F(EngineTest, ConnectOnAnotherThreadTakesThatThread) {
    vov::SimulationEngine& engine = create();
    const uint32_t constructing = vov::currentOsThreadId();
    uint32_t connecting = 0;
    // The join in the same statement makes the thread's write to connecting visible below, so a
    // plain variable is enough.
    std::thread([&] {
        connecting = vov::currentOsThreadId();
        engine.connect();
    }).join();
    EXPECT_EQ(reports.countTrace("connect(): simulation started in a thread different from where "
                                 "vov_initialize() was called"),
              1u);
    EXPECT_EQ(engine.initThreadId(), connecting);
    // The list of simulation threads is not changed.
    EXPECT_TRUE(engine.isSimulationThread(constructing));
    EXPECT_FALSE(engine.isSimulationThread(connecting));
}

TEST_F(EngineTest, ListingsThatCannotBeWrittenAreReportedAndTheOthersStillRun) {
    vov::SimulationEngine& engine = create();
    // The process id keeps test processes that run at the same time from sharing a file.
    const std::string good =
        ::testing::TempDir() + "engine_memory_listing_" + std::to_string(getpid()) + ".txt";
    // A file left by an earlier run would make the existence check below pass without anything
    // being written.
    std::remove(good.c_str());
    engine.setListInstances("/nonexistent-dir/instances.txt");
    engine.setListMemory(good);
    engine.connect();
    // Drops connect's 0 to 7, so that the list holds only what init sends.
    phases.phases.clear();
    engine.init();
    EXPECT_EQ(reports.count("error",
                            "Fatal Error: Failed to open output stream "
                            "/nonexistent-dir/instances.txt"),
              1u);
    // count() compares kind and text but not the type, so the type needs its own search.
    bool typed = false;
    for (const enginetest::Report& r : reports.reports())
        typed = typed || (r.kind == "error" && r.type == "list instance error");
    EXPECT_TRUE(typed);
    EXPECT_TRUE(std::ifstream(good).good());    // the memory listing went to its file
    EXPECT_EQ(controller.shutdowns.load(), 1);  // then the run stops
    // Init sends its first event, 8, and nothing after it once a listing has failed.
    EXPECT_EQ(phases.phases, (std::vector<int32_t>{8}));
}

// The call ends the process, so it runs in a child process whose exit code and standard error are
// checked. The anchors demand that the message is the whole output; the parentheses and the
// question mark are escaped because the text is a regular expression.
TEST(EngineAccessor, WithoutAnEngineTheProcessEndsWithTheFatalText) {
    EXPECT_EXIT(vov_get_simulation_engine(), ::testing::ExitedWithCode(1),
                "^Fatal: simulation not properly initialized: did you forget to call "
                "vov_initialize\\(\\)\\?\n$");
}

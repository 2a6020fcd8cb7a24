// The engine's execution-control ports, reached the way component debug interfaces reach
// them (ports connected to the engine's published "skivExec" and "simExec"), the platform
// messages, the controller's notices and the debugger-facing facades.
#include <cstring>
#include <string>

#include "framework/skiv/SKIVProtocols.h"
#include "tests/engine/EngineBench.h"

using enginetest::EngineTest;

namespace {

// A component's end of the two ports; the master behaviours it answers are recorded.
struct Probe {
    tq::SKIVExecutionControlProtocolTrask skiv;
    tq::SimExecutionControlProtocolTrask sim;
    std::vector<std::string> notices;

    // The behaviours are bound before the ports connect, so no notice can find them half set up.
    // With answerMessages false the message behaviour stays unbound, which sends platform messages
    // on to standard output. The bindings refer to this object, so it must not move while
    // connected.
    Probe(vov::SimulationEngine& engine, bool answerMessages) {
        skiv.callbackModeChangeRun.bindMember<&Probe::onRun>(this);
        skiv.callbackModeChangeStop.bindMember<&Probe::onStop>(this);
        if (answerMessages) skiv.callbackMessage.bindMember<&Probe::onMessage>(this);
        skiv.connectTo(engine.findPort("skivExec"));
        sim.connectTo(engine.findPort("simExec"));
    }
    void onRun() { notices.push_back("run"); }
    void onStop() { notices.push_back("stop"); }
    void onMessage(const std::string& text) { notices.push_back("message " + text); }
};

// A debugger's callback object that offers no further interface and notes each notice in order of
// arrival, so a test can check sequence and repeats with one comparison.
struct Debugger : ksnapi::SKIVSimulationCallback {
    ksnapi::CAInterface* ObtainInterface(ksnapi::if_name_t, ksnapi::if_rev_t,
                                         ksnapi::if_rev_t*) override {
        return nullptr;
    }
    void simMessage(const char* text) override {
        notices.push_back(std::string("message ") + text);
    }
    void simShutdown() override { notices.push_back("shutdown"); }
    void simKilled() override { notices.push_back("killed"); }
    std::vector<std::string> notices;
};

}  // namespace

TEST_F(EngineTest, SkivExecAnswersStepResetAndQueries) {
    vov::SimulationEngine& engine = create();
    engine.connect();
    Probe probe(engine, false);
    // Stepping, system properties and locking are answered with a fixed refusal or an empty
    // result, not with a failure of the port call.
    EXPECT_EQ(probe.skiv.stepCycle(10), ksnapi::SKIV_STATUS_CmdNotSupported);
    EXPECT_EQ(probe.skiv.getSystemProperty("any.name"), "");
    EXPECT_EQ(probe.skiv.lockSimState(), nullptr);
    EXPECT_EQ(probe.skiv.getTargetInfo(nullptr, nullptr), ksnapi::SKIV_STATUS_IllegalArgument);
    ksnapi::SKIVTargetInfo_t record;
    // An interface the engine does not know.
    struct Unknown : ksnapi::CAInterface {
        ksnapi::CAInterface* ObtainInterface(ksnapi::if_name_t, ksnapi::if_rev_t,
                                             ksnapi::if_rev_t*) override {
            return nullptr;
        }
    } unknown;
    // The object is no SKIV at all; the cast just gives the pointer the type the call needs, and
    // the engine must refuse it because it has no record of it.
    EXPECT_EQ(probe.skiv.getTargetInfo(reinterpret_cast<ksnapi::SKIV*>(&unknown), &record),
              ksnapi::SKIV_STATUS_IllegalArgument);

    struct Case {
        uint32_t level;
        bool running;
        ksnapi::SKIVReturn_t status;
    };
    // Level 1 is refused as an argument even when idle. Level 0 depends on the state: busy while
    // the controller runs, accepted when it does not.
    for (const Case& c :
         {Case{1, false, ksnapi::SKIV_STATUS_IllegalArgument},
          Case{0, true, ksnapi::SKIV_STATUS_TargetBusy}, Case{0, false, ksnapi::SKIV_STATUS_OK}}) {
        // The engine learns the state from the controller's status(), which returns this flag;
        // getExecMode() turns it into 1 or 0.
        controller.running = c.running;
        EXPECT_EQ(probe.skiv.getExecMode(), c.running ? 1u : 0u);
        EXPECT_EQ(probe.skiv.reset(c.level), c.status) << c.level << " " << c.running;
    }
    // The trace is written before the level is judged, so a refused reset leaves one too.
    EXPECT_EQ(reports.countTrace("skivExecPortReset(level=1)"), 1u);
    // Once the run ends, resets are refused.
    engine.stop();
    // The last case left the controller not running, so this busy answer comes from the stop
    // alone.
    EXPECT_EQ(probe.skiv.reset(0), ksnapi::SKIV_STATUS_TargetBusy);
    EXPECT_EQ(probe.sim.getGlobalInterface(), engine.simulationContext().getGlobalInterface());
}

// Two rounds, one for each configured mode. Each shows that the mode in force changes with the
// first stop request, not at construction.
TEST_F(EngineTest, StopAndRunGoToTheControllerAndTheFirstStopTakesTheConfiguredMode) {
    for (bool debugOne : {false, true}) {
        // Has to precede create(), since the engine takes up the variable during construction.
        if (debugOne) setenv("VQ_VOV_DEBUG_ONE", "1", 1);
        reports.clear();
        // The controller belongs to the fixture and outlives the engine of a round, so its counter
        // would carry over. The run counter is compared with an earlier reading instead.
        controller.stops = 0;
        vov::SimulationEngine& engine = create();
        Probe probe(engine, false);
        EXPECT_EQ(engine.stopMode(), vov::VOV_STOP_ALL_DEBUGGABLE);
        EXPECT_EQ(probe.skiv.stop(), ksnapi::SKIV_STATUS_OK);
        EXPECT_EQ(engine.stopMode(),
                  debugOne ? vov::VOV_STOP_ONE_DEBUGGABLE : vov::VOV_STOP_ALL_DEBUGGABLE);
        probe.sim.stop();  // the later stop takes the mode in force and succeeds at once
        EXPECT_EQ(controller.stops.load(), 2);
        // Each stop sets the event once, whichever port it came through; the run below sets it too
        // and brings the count to 3.
        EXPECT_EQ(reports.countTrace("resetStopTimer():set reset_event"), 2u);
        EXPECT_EQ(reports.countTrace("skivExecPortStop()"), 1u);
        EXPECT_EQ(reports.countTrace("simExecPortStop()"), 1u);

        const int runs = controller.runs;
        EXPECT_EQ(probe.skiv.run(), ksnapi::SKIV_STATUS_OK);
        EXPECT_EQ(controller.runs.load(), runs + 1);
        EXPECT_EQ(reports.countTrace("resetStopTimer():set reset_event"), 3u);
        EXPECT_FALSE(engine.stopTimerStarted());
        // Lets the next round build a new engine with the other mode; create() would keep this
        // one.
        vov::SimulationEngine::destroy();
    }
}

// One call does two things: the controller is asked to stop, and the text is left as a fatal
// report under the platform's name.
TEST_F(EngineTest, StopAndFatalErrorStopsAndLeavesAFatalReport) {
    vov::SimulationEngine& engine = create();
    Probe probe(engine, false);
    probe.sim.stopAndFatalError("the model broke");
    EXPECT_EQ(controller.stops.load(), 1);
    ASSERT_EQ(reports.count("fatal", "the model broke"), 1u);
    // count() does not look at the type, so the name is checked here on the record itself.
    for (const enginetest::Report& r : reports.reports())
        if (r.kind == "fatal") {
            EXPECT_EQ(r.type, engine.getName());
        }
}

TEST_F(EngineTest, SimMessageGoesToDebuggersElseToTheCallbackElseToStandardOutput) {
    vov::SimulationEngine& engine = create();
    {
        // Neither a debugger nor a message behaviour is there, so the text is printed, with a line
        // break before and after it. The scope ends this probe before the listening one connects.
        Probe probe(engine, false);
        testing::internal::CaptureStdout();
        probe.sim.simMessage("hello there");
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nhello there\n");
    }
    Probe listening(engine, true);
    testing::internal::CaptureStdout();
    listening.sim.simMessage("to the port");
    // An empty capture shows that the port's behaviour replaces the printing and does not add to
    // it.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(listening.notices, (std::vector<std::string>{"message to the port"}));

    Debugger debugger;
    engine.AddCallbackObject(&debugger);
    listening.sim.simMessage("to the debugger");
    EXPECT_EQ(debugger.notices, (std::vector<std::string>{"message to the debugger"}));
    // The list still holds the one earlier message: with a debugger present, the port's behaviour
    // is passed over.
    EXPECT_EQ(listening.notices.size(), 1u);
    engine.RemoveCallbackObject(&debugger);  // it goes before the engine ends the run
}

// Follows the connection count through a shutdown. Two selections make 2 and the first release
// leaves 1; the shutdown request is then held back until the second release brings the count to 0.
TEST_F(EngineTest, ShutdownWaitsForTheLastDebuggerAndKillNotifiesOnce) {
    vov::SimulationEngine& engine = create();
    engine.connect();
    Probe probe(engine, false);
    Debugger first, second;
    // Two selections, one release, the shutdown request, the last release.
    ASSERT_EQ(engine.SelectSimulation(0, nullptr, &first), &engine);
    ASSERT_EQ(engine.SelectSimulation(0, nullptr, &second), &engine);
    // There is one simulation, at index 0. The failed selection must not count as a connection or
    // add the callback again, or the notices below would come twice.
    EXPECT_EQ(engine.SelectSimulation(1, nullptr, &first), nullptr);
    EXPECT_TRUE(engine.hasSkivConnections());
    // Release(false) gives up one connection without saying whose, so both callback objects stay
    // and both hear of the shutdown below.
    engine.Release(false);
    EXPECT_EQ(controller.shutdowns.load(), 0);
    probe.sim.simShutdown();
    EXPECT_EQ(first.notices, (std::vector<std::string>{"shutdown"}));
    EXPECT_EQ(second.notices, (std::vector<std::string>{"shutdown"}));
    EXPECT_EQ(controller.shutdowns.load(), 0);  // the run goes on for the attached debugger
    // The same call as before now has an effect, because a shutdown is pending and this was the
    // last connection.
    engine.Release(false);
    EXPECT_EQ(controller.shutdowns.load(), 1);
    EXPECT_FALSE(engine.hasSkivConnections());

    // The first kill tells the callback objects and empties the list, so the second finds nobody
    // to tell.
    probe.sim.simKilled();
    probe.sim.simKilled();
    EXPECT_EQ(first.notices, (std::vector<std::string>{"shutdown", "killed"}));
    EXPECT_TRUE(engine.callbackObjects().empty());
}

// The counterpart of the test above: with a connection count of 0 there is nothing to wait for,
// and the request reaches the controller within the call.
TEST_F(EngineTest, ShutdownWithoutDebuggersStopsAtOnce) {
    vov::SimulationEngine& engine = create();
    engine.connect();
    Probe probe(engine, false);
    probe.sim.simShutdown();
    EXPECT_EQ(controller.shutdowns.load(), 1);
    EXPECT_TRUE(engine.stopping());
}

TEST_F(EngineTest, CallbackObjectsAreCountedPerAdditionAndTheBrokerForgetsThem) {
    vov::SimulationEngine& engine = create();
    engine.connect();
    Probe probe(engine, false);
    Debugger debugger;
    engine.AddCallbackObject(&debugger);
    engine.AddCallbackObject(&debugger);
    // A null object is ignored, so the count stays at the two real additions.
    engine.AddCallbackObject(nullptr);
    EXPECT_EQ(engine.callbackObjects().size(), 2u);
    // The list is walked entry by entry, so an object added twice gets the message twice.
    probe.sim.simMessage("twice");
    EXPECT_EQ(debugger.notices.size(), 2u);
    engine.RemoveCallbackObject(&debugger);  // every occurrence
    EXPECT_TRUE(engine.callbackObjects().empty());

    ASSERT_EQ(engine.SelectSimulation(0, nullptr, &debugger), &engine);
    // The overload without an argument drops callback objects and connections together. The one
    // with a flag gives up a single connection and can ask for the shutdown.
    engine.Release();  // the broker's: forgets everything, never stops
    EXPECT_TRUE(engine.callbackObjects().empty());
    EXPECT_FALSE(engine.hasSkivConnections());
    EXPECT_EQ(controller.shutdowns.load(), 0);
    // No connection is left at this point, yet the flag alone is enough to shut down.
    engine.Release(true);  // the simulation's, with shutdown
    EXPECT_EQ(controller.shutdowns.load(), 1);
    EXPECT_EQ(reports.countTrace("Release(shutdown=true)"), 1u);
}

TEST_F(EngineTest, TheControllersNoticesReachTheDebugInterfacesAndAStopWithoutDebuggerEnds) {
    vov::SimulationEngine& engine = create();
    engine.connect();
    Probe probe(engine, false);
    engine.notify_running();
    // A selection without a callback object still counts as a connection, and that is what keeps
    // the run going at the next notice.
    ASSERT_EQ(engine.SelectSimulation(0, nullptr, nullptr), &engine);
    engine.notify_stopped();  // an attached debugger keeps the run
    EXPECT_EQ(probe.notices, (std::vector<std::string>{"run", "stop"}));
    EXPECT_EQ(controller.shutdowns.load(), 0);
    engine.Release(false);
    // The same notice as before, now with no connection: the engine asks the controller to shut
    // down.
    engine.notify_stopped();
    EXPECT_EQ(controller.shutdowns.load(), 1);
    EXPECT_EQ(reports.countTrace("notify_stopped()"), 2u);
}

TEST_F(EngineTest, MessageLevelsMapToReportKinds) {
    struct Case {
        int level;
        bool single, fromControlPort;
        const char* kind;
        int verbosity;
    };
    // The level alone picks the kind: -1 is an error, 0 a warning, and the positive ones tried are
    // info. Level 2 is recorded at 500, levels 1 and 7 at 200. When both flags are set, info drops
    // to 0 whatever the level, so 2 goes from 500 to 0; one flag alone changes nothing.
    const Case cases[] = {{-1, false, false, "error", 0}, {0, false, false, "warning", 0},
                          {1, false, false, "info", 200}, {7, false, false, "info", 200},
                          {2, false, false, "info", 500}, {1, true, false, "info", 200},
                          {1, true, true, "info", 0},     {2, true, true, "info", 0},
                          {2, false, true, "info", 500}};
    vov::SimulationEngine& engine = create();
    for (const Case& c : cases) {
        reports.clear();
        engine.setSingleSubsystem(c.single);
        engine.setMessageFromControlPort(c.fromControlPort);
        engine.message("a platform message", c.level);
        // The engine also writes a trace for the call, so the message is picked out by its text
        // before it is counted.
        std::vector<enginetest::Report> got;
        for (const enginetest::Report& r : reports.reports())
            if (r.text == "a platform message") got.push_back(r);
        ASSERT_EQ(got.size(), 1u) << c.level;
        EXPECT_EQ(got[0].kind, c.kind) << c.level;
        if (got[0].kind == "info") {
            EXPECT_EQ(got[0].verbosity, c.verbosity) << c.level;
        }
        // The type is the platform's name, which keeps these reports out of traces() even when
        // their verbosity is 500.
        EXPECT_EQ(got[0].type, "TestPlatform");
        // The recorder puts this text in place of a null file name.
        EXPECT_EQ(got[0].file, "(unknown)");
        EXPECT_EQ(reports.countTrace("message('TestPlatform')"), 1u);
    }
    // Level -2 also asks for a shutdown. Before connect such a request is held back, so the engine
    // is connected first to make it reach the controller.
    engine.connect();
    engine.message("fatal one", -2);
    EXPECT_EQ(reports.count("fatal", "fatal one"), 1u);
    EXPECT_EQ(controller.shutdowns.load(), 1);
}

TEST_F(EngineTest, TargetAndSimulationListsCheckTheirArguments) {
    vov::SimulationEngine& engine = create();
    struct Target : ksnapi::CAInterface {
        ksnapi::CAInterface* ObtainInterface(ksnapi::if_name_t, ksnapi::if_rev_t,
                                             ksnapi::if_rev_t*) override {
            return nullptr;
        }
    } a, b;
    // Both records are made with id 0; the engine numbers them as they are registered, so B
    // becomes 1. A record that is accepted stays with the engine, and the test does not delete it.
    ASSERT_TRUE(engine.registerTarget(new ksnapi::SKIVTargetInfo_t(0, "A", "sys.a"), &a, false));
    ASSERT_TRUE(engine.registerTarget(new ksnapi::SKIVTargetInfo_t(0, "B", "sys.b"), &b, false));
    // The system name is the key: a different target name and a different object do not make this
    // record new. Since it is refused, it still belongs to the caller.
    auto* duplicate = new ksnapi::SKIVTargetInfo_t(0, "A2", "sys.a");
    EXPECT_FALSE(engine.registerTarget(duplicate, &b, false));  // the first record stays
    delete duplicate;
    EXPECT_EQ(reports.count("warning", "target already registered"), 1u);
    EXPECT_EQ(engine.GetTarget(0), &a);
    EXPECT_EQ(engine.GetTarget(1), &b);

    ksnapi::SKIVTargetInfo_t infos[4];
    uint32_t count = 99;
    EXPECT_EQ(engine.GetTargetInfos(0, 4, nullptr, &count), ksnapi::SKIV_STATUS_IllegalArgument);
    EXPECT_EQ(engine.GetTargetInfos(0, 4, infos, nullptr), ksnapi::SKIV_STATUS_IllegalArgument);
    // A start beyond the last target is not an error. The count is overwritten with 0, so the 99
    // from above does not survive.
    EXPECT_EQ(engine.GetTargetInfos(2, 4, infos, &count), ksnapi::SKIV_STATUS_OK);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(engine.GetTargetInfos(0, 0, infos, &count), ksnapi::SKIV_STATUS_OK);
    EXPECT_EQ(count, 0u);
    // Starting at 1 with room for 4 leaves one of the two targets, and it is written to the front
    // of the array, not to index 1.
    EXPECT_EQ(engine.GetTargetInfos(1, 4, infos, &count), ksnapi::SKIV_STATUS_OK);
    ASSERT_EQ(count, 1u);
    EXPECT_STREQ(infos[0].targetName, "B");
    EXPECT_EQ(infos[0].id, 1u);

    ksnapi::SKIVSimulationInfo_t sims[2];
    // Unlike the target query, this one refuses a capacity of 0.
    EXPECT_EQ(engine.GetSimulationInfos(0, 0, sims, &count), ksnapi::SKIV_STATUS_IllegalArgument);
    EXPECT_EQ(engine.GetSimulationInfos(0, 2, nullptr, &count),
              ksnapi::SKIV_STATUS_IllegalArgument);
    EXPECT_EQ(engine.GetSimulationInfos(1, 2, sims, &count), ksnapi::SKIV_STATUS_OK);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(engine.GetSimulationInfos(0, 2, sims, &count), ksnapi::SKIV_STATUS_OK);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(sims[0].id, 0u);
    EXPECT_STREQ(sims[0].name, "TestPlatform");
    EXPECT_STREQ(sims[0].description, "TestPlatform");
    ksnapi::SKIVSimulationFactory* factories[1];
    // Arguments are checked before the answer that factories are not supported, so the null count
    // below gives the other status.
    EXPECT_EQ(engine.GetSimulationFactories(0, 1, &count, factories),
              ksnapi::SKIV_STATUS_CmdNotSupported);
    EXPECT_EQ(engine.GetSimulationFactories(0, 1, nullptr, factories),
              ksnapi::SKIV_STATUS_IllegalArgument);

    engine.unregisterTarget("sys.a");
    EXPECT_EQ(reports.countTrace("unregisterTarget('sys.a')"), 1u);
    EXPECT_EQ(engine.targetInfos().size(), 1u);
    // Removing a target does not renumber the others: id 0 is now empty, and B does not move into
    // it.
    EXPECT_EQ(engine.GetTarget(0), nullptr);
    EXPECT_EQ(engine.findSkiv("sys.a"), nullptr);
}

TEST_F(EngineTest, LongNamesAreCutToTheirFields) {
    const std::string name(2000, 'n');
    vov::SimulationEngine& engine = create(name.c_str());
    ksnapi::SKIVSimulationInfo_t sim;
    uint32_t count = 0;
    ASSERT_EQ(engine.GetSimulationInfos(0, 1, &sim, &count), ksnapi::SKIV_STATUS_OK);
    EXPECT_EQ(std::strlen(sim.name), 1023u);
    EXPECT_EQ(std::strlen(sim.description), 1023u);
    // The record starts with the system name "t"; registering replaces it, which the test reads
    // through the pointer it handed over. A null target object is accepted here.
    auto* record = new ksnapi::SKIVTargetInfo_t(0, "T", "t");
    ASSERT_TRUE(engine.registerTarget(record, nullptr, false));
    EXPECT_EQ(std::strlen(record->systemName), 1023u);
    // The prefix takes 6 of the 1023 characters, so 1017 of the 2000 name characters are left. The
    // cut is made after joining, not before.
    EXPECT_EQ(std::string(record->systemName), ("Trask:" + name).substr(0, 1023));
}

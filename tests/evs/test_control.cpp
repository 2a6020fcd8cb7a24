// The exported subsystem's construction, its control port and the life cycle it drives over
// that port, the debug map, the handlers of the top component's calls and destruction.
#include <algorithm>

#include "runtime/engine/EngineTraces.h"
#include "tests/evs/EvsBench.h"
#include "tests/support/ExpectedReports.h"

using namespace evstest;

namespace {

// The expected registration order, compared index by index with the port's list. A behaviour that
// is added, dropped or moved must be changed here too, along with the count of 21 in the test
// below.
const char* const kBehaviours[] = {"configure",
                                   "init",
                                   "interconnect",
                                   "reset",
                                   "loadApplicationFile",
                                   "serializeState",
                                   "interrupt",
                                   "disconnect",
                                   "terminate",
                                   "populateSKIVMap",
                                   "step",
                                   "getProperty",
                                   "bypass",
                                   "callSimEngine",
                                   "run",
                                   "stop",
                                   "idle",
                                   "quit",
                                   "setSimulationEngine",
                                   "message",
                                   "setParameterAttribute"};

bool contains(const std::vector<std::string>& list, const std::string& text) {
    return std::find(list.begin(), list.end(), text) != list.end();
}

size_t indexOf(const std::vector<std::string>& list, const std::string& text) {
    // Gives the list's size when the text is missing, so a caller must compare the result with
    // size() before using it as an index.
    return static_cast<size_t>(std::find(list.begin(), list.end(), text) - list.begin());
}

// A top component that implements nothing at all.
class BareFactory : public tq::BasicComponentFactory {
  public:
    tq::ComponentBase* instantiate(const std::string& name, tq::SimulationContext*,
                                   const tq::Params&) override {
        return new tq::GroupComponent(name);
    }
};

// A top component without a "$control" port.
class PortlessFactory : public tq::BasicComponentFactory {
  public:
    tq::ComponentBase* instantiate(const std::string& name, tq::SimulationContext*,
                                   const tq::Params&) override {
        // Instantiation succeeds here and only the search for the port fails, which tells this
        // case apart from a factory that fails to make a component.
        return new tq::ComponentWithPorts(name);
    }
};

TEST(ControlProtocol, RegistersTheTwentyOneBehavioursInOrder) {
    tq::TQControlProtocol port;
    EXPECT_EQ(port.getProtocolID(), "ZYL::Builtin.ControlProtocol");
    const auto& behaviours = port.getBehaviours();
    // A fatal check, because the loop below indexes kBehaviours by the port's count and would run
    // past the table if the port had more entries.
    ASSERT_EQ(behaviours.size(), 21u);
    for (size_t i = 0; i < behaviours.size(); ++i) EXPECT_EQ(behaviours[i].name, kBehaviours[i]);
}

TEST(ControlProtocol, AnUnboundBehaviourPrintsTheDefaultAndAnswersEmpty) {
    tq::TQControlProtocol port;
    struct Case {
        const char* name;
        std::function<void()> call;
    };
    // The "x" marks an answer nobody has set. Calls without a result, such as init, leave it
    // alone, so the check for an empty answer below applies only to bypass and callSimEngine.
    std::string answer = "x";
    const Case cases[] = {
        {"init", [&] { port.init(); }},
        {"reset", [&] { port.reset(0); }},
        {"setParameterAttribute", [&] { port.setParameterAttribute("a", "b", "c"); }},
        {"bypass", [&] { answer = port.bypass("cmd"); }},
        {"callSimEngine", [&] { answer = port.callSimEngine("q"); }},
        {"message", [&] { port.message("m", 1); }},
    };
    for (const Case& c : cases) {
        answer = "x";
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        c.call();
        // Both captures end before the first expectation, so that a failure message is printed and
        // not swallowed by the capture.
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        // rfind with position 0 can match only at the start, so this demands that the error output
        // begins with the line; text in front of it would fail.
        EXPECT_EQ(err.rfind("*** Call to undefined behaviour:\n", 0), 0u) << c.name << ": " << err;
        EXPECT_NE(out.find(c.name), std::string::npos) << c.name << ": the dump names it";
        if (answer != "x") {
            EXPECT_EQ(answer, "") << c.name;
        }
    }
}

TEST_F(EvsTest, ANullFactoryIsFatalAfterTheConstructionTrace) {
    makeWith(nullptr);
    // A copy, so that both searches and the subtraction below work on iterators of one and the
    // same vector.
    const std::vector<enginetest::Report> all = reports.reports();
    auto trace = std::find_if(all.begin(), all.end(), [](const enginetest::Report& r) {
        return r.text == "ExportedVirtualSubsystem(name='evs')";
    });
    auto fatal = std::find_if(all.begin(), all.end(),
                              [](const enginetest::Report& r) { return r.kind == "fatal"; });
    ASSERT_NE(trace, all.end());
    ASSERT_NE(fatal, all.end());
    // The distances from the beginning are positions in the report order: the trace must come
    // before the fatal report, so the constructor has to announce itself before it looks at the
    // factory.
    EXPECT_LT(trace - all.begin(), fatal - all.begin());
    EXPECT_EQ(fatal->type, "factory pointer must not be NULL");
    EXPECT_EQ(fatal->text, "evs");
    EXPECT_EQ(fatal->file, vov::kSubsystemSource);
    EXPECT_EQ(trace->file, vov::kSubsystemSource);

    // When the run goes on, the subsystem holds nothing and makes nothing.
    EXPECT_EQ(evs->getTargetCount(), 0u);
    EXPECT_EQ(evs->getTargetInfo(0u), nullptr);
    EXPECT_EQ(evs->getTargetInfo("cpu0"), nullptr);
    EXPECT_TRUE(evs->getParameters().empty());
    reports.clear();
    evs->instantiate();
    // The message type holds what went wrong and the text holds the subsystem's name, here as in
    // the constructor's report.
    EXPECT_EQ(texts("fatal", "instantiate() failed"), std::vector<std::string>{"evs"});
}

TEST_F(EvsTest, ConstructionBindsThePortPublishesItAndRegistersTheTargets) {
    make();
    EXPECT_EQ(evsTraces().front(), "ExportedVirtualSubsystem(name='evs')");
    EXPECT_TRUE(texts("fatal").empty());
    EXPECT_EQ(evs->findPort("$control"), &evs->getControlPort());
    tq::TQControlProtocol& port = evs->getControlPort();
    // These four carry calls from the top up to the subsystem, which binds its own handlers for
    // them during construction. configure runs the other way and gets a binding only when a top is
    // connected.
    EXPECT_FALSE(port.callSimEngine.isUnbound());
    EXPECT_FALSE(port.quit.isUnbound());
    EXPECT_FALSE(port.message.isUnbound());
    EXPECT_FALSE(port.idle.isUnbound());
    EXPECT_TRUE(port.configure.isUnbound());  // nothing is connected yet
    EXPECT_EQ(evs->getTopComponent(), nullptr);

    EXPECT_EQ(evs->getTargetCount(), 3u);
    EXPECT_EQ(evs->getTargetInfo(1u)->instanceName, "cpu0");
    // Compares pointers: the lookup by name must give the factory's own entry, not a copy of it.
    EXPECT_EQ(evs->getTargetInfo("cpu1"), factory->getTargetInfo(2));
    ASSERT_EQ(engine->subsystems().count("evs"), 1u);
    std::vector<std::string> registered;
    for (const ksnapi::SKIVTargetInfo_t* t : engine->targetInfos())
        registered.push_back(t->instanceName);
    // The engine knows a target by the subsystem's name, a dot and the instance name, so "cpu0"
    // becomes "evs.cpu0". The top's own target is plain "evs".
    EXPECT_EQ(registered, (std::vector<std::string>{"evs", "evs.cpu0", "evs.cpu1"}));
}

TEST_F(EvsTest, ConnectionStepsReachTheTopAndItsCoresAndFillTheDebugMap) {
    make();
    // Must come before connect, since instantiate and configure are the steps that hand the
    // parameters on.
    ASSERT_TRUE(evs->setParameter("cpu0.period_ns", "20"));
    connect();
    ASSERT_NE(evs->getTopComponent(), nullptr);
    EXPECT_EQ(factory->instantiations(), 1u);
    EXPECT_EQ(top().getHierarchicalName(), "evs");
    // The parameter map went to the factory and to configure.
    EXPECT_EQ(top().cpu0().periodNs(), 20u);
    // The parameter names cpu0, so cpu1 stays at 10 while cpu0 goes to 20.
    EXPECT_EQ(top().cpu1().periodNs(), 10u);

    // Each step reaches the top first and then both cores, and is finished everywhere before the
    // next one starts.
    const std::vector<std::string> expectedLog = {
        "evs configure",    "evs.cpu0 configure",    "evs.cpu1 configure",
        "evs init",         "evs.cpu0 init",         "evs.cpu1 init",
        "evs interconnect", "evs.cpu0 interconnect", "evs.cpu1 interconnect"};
    EXPECT_EQ(testplatform::controlLog(), expectedLog);

    const auto& map = evs->getDebugMap();
    ASSERT_EQ(map.size(), 3u);
    EXPECT_EQ(map.at("evs"), &top().skiv());
    EXPECT_EQ(map.at("evs.cpu0"), &top().cpu0().skiv());
    EXPECT_EQ(map.at("evs.cpu1"), &top().cpu1().skiv());

    std::vector<std::string> traces = evsTraces();
    // Drops what construction traced, so the comparison starts at the first connection step. If
    // that trace were missing, indexOf would give the size, the list would be emptied and the
    // comparison would fail.
    traces.erase(traces.begin(),
                 traces.begin() + static_cast<long>(indexOf(traces, "instantiate('evs')")));
    // The addresses differ from run to run, so the expected lines are formatted here from the
    // map's own pointers.
    char line[3][200];
    std::snprintf(line[0], sizeof line[0], "populateSkivMap('evs'): 'evs'=%p",
                  static_cast<void*>(map.at("evs")));
    std::snprintf(line[1], sizeof line[1], "populateSkivMap('evs'): 'evs.cpu0'=%p",
                  static_cast<void*>(map.at("evs.cpu0")));
    std::snprintf(line[2], sizeof line[2], "populateSkivMap('evs'): 'evs.cpu1'=%p",
                  static_cast<void*>(map.at("evs.cpu1")));
    EXPECT_EQ(traces,
              (std::vector<std::string>{"instantiate('evs')", "configure('evs')", "init('evs')",
                                        "interconnect('evs')", "populateSkivMap('evs')", line[0],
                                        line[1], line[2]}));

    // What no component implements stays unbound after the connection.
    EXPECT_TRUE(evs->getControlPort().setParameterAttribute.isUnbound());
    EXPECT_TRUE(evs->getControlPort().bypass.isUnbound());
    EXPECT_FALSE(evs->getControlPort().configure.isUnbound());
}

TEST_F(EvsTest, ResetInterruptAndTheEndAreForwardedOnceAndSetTheirFlags) {
    make();
    connect();
    // connect has already written nine entries, which would otherwise stand in front of those
    // expected below.
    testplatform::controlLog().clear();
    EXPECT_FALSE(evs->isResetDone());
    evs->reset();
    EXPECT_TRUE(evs->isResetDone());
    evs->interrupt();
    evs->disconnect();
    EXPECT_FALSE(evs->isTerminated());
    evs->terminate();
    EXPECT_TRUE(evs->isTerminated());
    EXPECT_EQ(
        testplatform::controlLog(),
        (std::vector<std::string>{"evs reset 0", "evs.cpu0 reset 0", "evs.cpu1 reset 0",
                                  "evs interrupt", "evs.cpu0 interrupt", "evs.cpu1 interrupt",
                                  "evs disconnect", "evs.cpu0 disconnect", "evs.cpu1 disconnect",
                                  "evs terminate", "evs.cpu0 terminate", "evs.cpu1 terminate"}));
    // idle reaches the cores and writes no trace of its own.
    reports.clear();
    // The test compares with an earlier count, so idle calls made before this point do not matter.
    const unsigned before = top().cpu0().idleCalls();
    evs->idle();
    EXPECT_EQ(top().cpu0().idleCalls(), before + 1);
    EXPECT_FALSE(contains(evsTraces(), "idle('evs')"));
    // "idle" is a peer behaviour: the subsystem's own handler is one of the group's.
    EXPECT_TRUE(contains(evsTraces(), "controlPortIdle('evs')"));
}

TEST_F(EvsTest, UnboundBehavioursAreSkippedSilentlyAndTheFlagsStillChange) {
    makeWith(new BareFactory);
    // An unbound behaviour that is called prints its default to stderr. The capture spans all the
    // steps, so finding no such text shows that the subsystem asks whether a behaviour is bound
    // before it calls it.
    testing::internal::CaptureStderr();
    connect();
    evs->reset();
    evs->interrupt();
    evs->idle();
    evs->disconnect();
    evs->terminate();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("undefined behaviour"), std::string::npos) << err;
    EXPECT_TRUE(evs->isResetDone());
    EXPECT_TRUE(evs->isTerminated());
    EXPECT_TRUE(evs->getDebugMap().empty());
    // An unbound "populateSKIVMap" leaves the map empty: the first line is the only one.
    std::vector<std::string> traces = evsTraces();
    const size_t at = indexOf(traces, "populateSkivMap('evs')");
    ASSERT_LT(at, traces.size());
    // Entry lines would follow the heading directly, as in the connection test above; the trace of
    // the next step in that place means that there were none.
    EXPECT_EQ(traces[at + 1], "reset('evs')");
    // terminated: the queues are no longer served.
    evs->loadPendingApplicationsAndData();
    EXPECT_FALSE(contains(evsTraces(), "loadPendingApplicationsAndData('evs')"));
}

TEST_F(EvsTest, AFailingFactoryAndAPortlessTopLeaveThePortUnconnected) {
    // Kept in a variable because the failure has to be switched on before the subsystem takes the
    // factory over.
    auto* failing = new TestPlatformFactory;
    failing->setFailInstantiate(true);
    make(failing);
    evs->instantiate();
    EXPECT_EQ(texts("fatal", "instantiate() failed"), std::vector<std::string>{"evs"});
    EXPECT_EQ(evs->getTopComponent(), nullptr);
    testing::internal::CaptureStderr();
    evs->configure();
    evs->reset();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Ends the first subsystem before another with the same name is constructed; makeWith alone
    // would overlap the two.
    evs.reset();

    makeWith(new PortlessFactory);
    testing::internal::CaptureStdout();
    evs->instantiate();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("findPort() failed for '$control'"), std::string::npos) << out;
    // A top component may thus exist while the port is unconnected, so a non-null top does not
    // prove that its behaviours can be called.
    EXPECT_NE(evs->getTopComponent(), nullptr);
    EXPECT_TRUE(evs->getControlPort().configure.isUnbound());
}

TEST_F(EvsTest, TheTopComponentsMessagesReachTheEngineLessOneLineFeed) {
    qntest::ExpectReports declared("careful");
    make();
    connect();
    engine->setSingleSubsystem(true);
    // At most one line feed is cut from the end: "two\n\n" keeps its first one, and the empty and
    // unterminated texts pass as they are.
    struct Case {
        const char* sent;
        const char* reported;
    } cases[] = {{"one\n", "one"}, {"two\n\n", "two\n"}, {"", ""}, {"three", "three"}};
    for (const Case& c : cases) {
        reports.clear();
        top().sendMessage(c.sent, 1);
        std::vector<enginetest::Report> got;
        for (const enginetest::Report& r : reports.reports())
            if (r.type == "TestPlatform" && r.kind == "info" && r.verbosity != 500)
                got.push_back(r);
        ASSERT_EQ(got.size(), 1u) << c.sent;
        EXPECT_EQ(got[0].text, c.reported);
        // Shown at once: the engine saw that the message came from the control port.
        EXPECT_EQ(got[0].verbosity, 0);
        EXPECT_TRUE(contains(evsTraces(), "controlPortMessage('evs')"));
    }
    // The level passes unchanged: a warning stays a warning.
    reports.clear();
    // The second argument is the level: 1 arrived as an info report above, 0 arrives as a warning.
    top().sendMessage("careful\n", 0);
    EXPECT_EQ(texts("warning", "TestPlatform"), std::vector<std::string>{"careful"});
    // After the call the flag is down again: a direct message is not shown at once.
    reports.clear();
    engine->message("direct", 1);
    // The same level 1 gives verbosity 200 here and 0 through the port, so the difference comes
    // from the path and not from the message.
    EXPECT_EQ(reports.reports().back().verbosity, 200);
}

TEST_F(EvsTest, CallSimEngineIdleAndQuitFromTheTop) {
    make();
    engine->connect();  // the engine's own connection steps
    for (const char* query : {"", "version", "anything at all"}) {
        reports.clear();
        EXPECT_EQ(top().callSimEngine(query), "");
        // The whole trace list is compared, so a query may cause this one trace and nothing else,
        // whatever its text.
        EXPECT_EQ(evsTraces(), std::vector<std::string>{"controlPortCallSimEngine('evs')"});
    }
    reports.clear();
    top().idleTowardsParent();
    EXPECT_TRUE(contains(evsTraces(), "controlPortIdle('evs')"));

    reports.clear();
    testplatform::controlLog().clear();
    // The request makes a round trip: from the top through the port to the subsystem's handler, on
    // to the engine, which stops and asks the controller for one shutdown, and back down to the
    // top as an interrupt.
    top().quit();
    EXPECT_TRUE(contains(evsTraces(), "controlPortQuit('evs')"));
    EXPECT_TRUE(engine->stopping());
    EXPECT_EQ(controller.shutdowns.load(), 1);
    EXPECT_TRUE(contains(testplatform::controlLog(), "evs interrupt"));
}

TEST_F(EvsTest, TheTopInvokingItsUnconnectedPortGetsTheDefault) {
    make();
    // Built by hand and not by the subsystem's factory, so nothing is connected to its control
    // port.
    TestPlatformTop alone("alone", nullptr, tq::Params(), nullptr, "alone");
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    const std::string answer = alone.callSimEngine("q");
    // The text is not needed, but the capture must be ended: the default writes to stdout as well,
    // and googletest allows one stdout capture at a time.
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("*** Call to undefined behaviour:\n", 0),
              0u);
    EXPECT_EQ(answer, "");
}

TEST_F(EvsTest, DestructionEndsTheRunAndTerminatesTheTopOnce) {
    make();
    connect();
    // Sets the flag that makes the destructor responsible for disconnecting and terminating, so a
    // second "evs terminate" would show up in the counts below.
    evs->reset();
    testplatform::controlLog().clear();
    reports.clear();
    evs.reset();
    // unregisterSubsystem ended the run, which disconnected and terminated every subsystem;
    // the destructor's own step then had nothing left to do.
    const std::vector<std::string>& log = testplatform::controlLog();
    EXPECT_EQ(std::count(log.begin(), log.end(), "evs terminate"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "evs disconnect"), 1);
    // The top is deleted only after it has been disconnected and terminated.
    EXPECT_EQ(log.back(), "evs destroyed");
    EXPECT_EQ(TestPlatformFactory::liveCount(), 0);
    EXPECT_TRUE(engine->ended());
    EXPECT_TRUE(engine->subsystems().empty());
    const std::vector<std::string> traces = evsTraces();
    // The destructor traces itself before it unregisters, so the engine's traces of the end come
    // after this one.
    EXPECT_EQ(traces.front(), "~ExportedVirtualSubsystem('evs')");
    EXPECT_EQ(std::count(traces.begin(), traces.end(), "terminate('evs')"), 1);
}

TEST_F(EvsTest, DestructionTerminatesAResetSubsystemTheEngineDidNotEnd) {
    // A subsystem made after the engine's end is not ended by it.
    engine->end();
    make();
    connect();
    evs->reset();
    testplatform::controlLog().clear();
    evs.reset();
    // Takes the first six entries, two steps for the top and two cores, and so leaves out what the
    // top logs when it is destroyed. Disconnect must be complete on all three before terminate
    // begins.
    const std::vector<std::string> tail(testplatform::controlLog().begin(),
                                        testplatform::controlLog().begin() + 6);
    EXPECT_EQ(tail, (std::vector<std::string>{"evs disconnect", "evs.cpu0 disconnect",
                                              "evs.cpu1 disconnect", "evs terminate",
                                              "evs.cpu0 terminate", "evs.cpu1 terminate"}));

    // Not reset: nothing is disconnected or terminated by the destructor.
    make();
    connect();
    testplatform::controlLog().clear();
    evs.reset();
    // Compares the whole log: with connect but no reset, the top's destruction is the one thing
    // left to record.
    EXPECT_EQ(testplatform::controlLog(), std::vector<std::string>{"evs destroyed"});
    EXPECT_EQ(TestPlatformFactory::liveCount(), 0);
}

}  // namespace

// The control port of a generated component: bindings and locality, forwarding in child order
// with the own actions around it, reset and its prior-error preamble, the simple behaviours,
// the debug-protocol port and messages travelling up after init.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <iostream>
#include <iterator>

#include "framework/glue/PortAdaptors.h"
#include "tests/generated_life/LifeBench.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {
namespace life_cycle {

using lifebench::log;
using lifebench::logFor;
using Strings = std::vector<std::string>;

// Each test gets its own tree and an empty log. The context is declared before the top, so it is
// destroyed after the component that was given its address. c() and b() walk down from the top:
// the middle first, then the middle's first child, which the log calls "t.c.b".
struct Tree : ::testing::Test {
    lifebench::NullContext context;
    std::unique_ptr<Component__LifeTop> top;
    void SetUp() override {
        log().clear();
        top = std::make_unique<Component__LifeTop>("t", &context, tq::Params());
    }
    Component__LifeMiddle& c() { return *top->middle(); }
    Component__LifeLeaf& b() {
        return *dynamic_cast<Component__LifeLeaf*>(c().getChildren().at(0));
    }
};

TEST_F(Tree, ControlConnectorsBoundAndLocalAsDeclared) {
    tq::TQControlProtocol& p = top->getControlPort();
    struct Row {
        const char* name;
        tq::ConnectorBase* connector;
        bool bound;
        bool local;
    };
    // A connector that is not a DirectedConnectorBase makes the cast give null and counts as not
    // local, so a false in the table's last column covers both that case and a directed connector
    // whose isLocal() is false.
    auto local = [](tq::ConnectorBase* c) {
        auto* d = dynamic_cast<tq::DirectedConnectorBase*>(c);
        return d && d->isLocal();
    };
    // The two flags are checked on different components: "bound" against the leaf's port, "local"
    // against the top's. The row order must match leafConnectors below, because the loop pairs the
    // two by index and the name serves just for the failure trace.
    const Row rows[] = {
        {"configure", &p.configure, true, true},
        {"init", &p.init, true, true},
        {"interconnect", &p.interconnect, true, true},
        {"reset", &p.reset, true, true},
        {"loadApplicationFile", &p.loadApplicationFile, true, true},
        {"serializeState", &p.serializeState, true, true},
        {"interrupt", &p.interrupt, false, false},
        {"disconnect", &p.disconnect, true, true},
        {"terminate", &p.terminate, true, true},
        {"populateSKIVMap", &p.populateSKIVMap, true, true},
        {"step", &p.step, true, true},
        {"getProperty", &p.getProperty, true, true},
        {"bypass", &p.bypass, true, false},
        {"callSimEngine", &p.callSimEngine, true, false},
        {"run", &p.run, true, false},
        {"stop", &p.stop, true, false},
        {"idle", &p.idle, true, false},
        {"quit", &p.quit, true, false},
        {"setSimulationEngine", &p.setSimulationEngine, true, false},
        {"message", &p.message, true, false},
        {"setParameterAttribute", &p.setParameterAttribute, false, false},
    };
    // The leaf: nothing connected to its port but its own bindings.
    tq::TQControlProtocol& leaf = b().getControlPort();
    // Keep this in step with the rows above. The loop runs to the number of rows, so a shorter
    // list here would be read past its end, and a swapped pair would test one connector against
    // another's flags.
    tq::ConnectorBase* leafConnectors[] = {&leaf.configure,
                                           &leaf.init,
                                           &leaf.interconnect,
                                           &leaf.reset,
                                           &leaf.loadApplicationFile,
                                           &leaf.serializeState,
                                           &leaf.interrupt,
                                           &leaf.disconnect,
                                           &leaf.terminate,
                                           &leaf.populateSKIVMap,
                                           &leaf.step,
                                           &leaf.getProperty,
                                           &leaf.bypass,
                                           &leaf.callSimEngine,
                                           &leaf.run,
                                           &leaf.stop,
                                           &leaf.idle,
                                           &leaf.quit,
                                           &leaf.setSimulationEngine,
                                           &leaf.message,
                                           &leaf.setParameterAttribute};
    // Adds up the table's own flags, not the connectors' state, so it guards the table against a
    // careless edit.
    int bound = 0;
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(!leafConnectors[i]->isUnbound(), rows[i].bound);
        EXPECT_EQ(local(rows[i].connector), rows[i].local);
        bound += rows[i].bound;
    }
    // There are 21 rows; without interrupt and setParameterAttribute, 19 remain.
    EXPECT_EQ(bound, 19);

    tq::SKIVProtocol& debug = b().getSKIVPort();
    EXPECT_FALSE(debug.GetProperty.isUnbound());
    EXPECT_FALSE(debug.LoadApplicationFile.isUnbound());
    EXPECT_FALSE(debug.GetApplicationsAndCommandLineParams.isUnbound());
    EXPECT_TRUE(debug.GetParameters.isUnbound());

    // One per-child port per child, joined to the child's "$control".
    EXPECT_NE(top->childControlPort(3), nullptr);
    // The top has children 0 to 3, and an index past the last gives null.
    EXPECT_EQ(top->childControlPort(4), nullptr);
    EXPECT_FALSE(top->childControlPort(0)->init.isUnbound());
    EXPECT_TRUE(top->childControlPort(3)->init.isUnbound());  // mute binds nothing
}

TEST_F(Tree, ForwardingInChildOrderWithOwnActionsAroundIt) {
    struct Case {
        const char* what;
        std::function<void()> call;
        Strings expected;
    };
    // The cases share one tree and run in this order, so init comes before the rest and terminate
    // last. In the init case the middle logs, then its leaf, then the middle again, before the
    // walk goes on to busslave and clk_divider. The lists are compared whole: for step, a line
    // from the middle or the leaf would fail the test just as a missing one would.
    const Case cases[] = {
        {"init",
         [&] { top->init(); },
         {"t.c own init before", "t.c.b own init", "t.c own init after", "t.busslave init",
          "t.clk_divider init"}},
        {"reset",
         [&] { top->reset(3); },
         {"t.c own reset 3", "t.c.b own reset 3", "t.busslave reset 3", "t.clk_divider reset 3"}},
        {"step", [&] { top->step(); }, {"t.busslave step", "t.clk_divider step"}},
        {"interconnect",
         [&] { top->interconnect(); },
         {"t.busslave interconnect", "t.clk_divider interconnect"}},
        {"disconnect",
         [&] { top->disconnect(); },
         {"t.c own disconnect", "t.busslave disconnect", "t.clk_divider disconnect"}},
        {"loadApplicationFile",
         [&] { top->loadApplicationFile("app.axf"); },
         {"t.busslave load app.axf", "t.clk_divider load app.axf"}},
        {"terminate",
         [&] { top->terminate(); },
         {"t.c.b own terminate", "t.busslave terminate", "t.clk_divider terminate"}},
    };
    // The log is cleared in each round, so a list holds the lines of one call. The capture has to
    // be ended before the next round, because the test library allows one capture of a stream at a
    // time.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        log().clear();
        testing::internal::CaptureStderr();
        k.call();
        // The unbound child is skipped without a word.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(log(), k.expected);
    }
}

// The leaf's register goes from 77 back to 5 through a reset of the top, two levels above it.
TEST_F(Tree, ResetPutsRegistersBackBeforeTheChildrenAndOwnActionsAfter) {
    top->init();
    b().value = 77;
    top->reset(0);
    EXPECT_EQ(b().value, 5u);
    // resetChildren(1) reaches the leaf as well, so the leaf's own reset action has logged levels
    // 0 and 1 by now, in call order.
    top->resetChildren(1);  // the same walk without the preamble
    EXPECT_EQ(logFor("t.c.b own reset "), (Strings{"0", "1"}));
}

// Before init the leaf holds its messages. A reset with no prior errors marked neither prints them
// nor drops them.
TEST_F(Tree, ResetBeforeInitKeepsTheQueue) {
    b().warn("queued");
    testing::internal::CaptureStdout();
    b().reset(0);
    // Text still buffered in std::cout would otherwise miss the capture, and the check for no
    // output would prove nothing.
    std::cout.flush();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // Must stop the test on failure, since front() on an empty queue is undefined.
    ASSERT_EQ(b().queuedMessages().size(), 1u);
    EXPECT_EQ(b().queuedMessages().front().text, "queued");
}

TEST_F(Tree, ResetWithPriorErrorsAfterInitSendsTheFatalTextFirst) {
    // The port is attached before init so that messages have somewhere to go. The log is cleared
    // after init, which leaves the reset's own lines at index 0 and 1.
    lifebench::UpperPort upper(*top);
    top->init();
    log().clear();
    top->markPriorErrors();
    top->reset(2);
    ASSERT_GE(log().size(), 2u);
    EXPECT_EQ(log()[0], "upper message Shutting down due to prior errors.");
    EXPECT_EQ(log()[1], "t.c own reset 2");  // then the body, as usual
    ASSERT_EQ(upper.messages.size(), 1u);
    EXPECT_EQ(upper.messages[0].second, -2);
    // Each further reset repeats the fatal text, so the count goes from one to two.
    top->reset(2);  // the flag is never cleared
    EXPECT_EQ(upper.messages.size(), 2u);
}

using TreeDeathTest = Tree;
// The leaf has not been through init, so its messages are still queued. They come out in the order
// they were given, each with the prefix of its severity, and the fatal line follows.
TEST_F(TreeDeathTest, ResetWithPriorErrorsBeforeInitPrintsTheQueueAndEnds) {
    b().warn("first");
    b().message("second", tq::TraskComponent::Error);
    b().markPriorErrors();
    // The statement runs in a child process, so the redirection does not touch the output of the
    // test program itself. The flush has to come before dup2: text already buffered would
    // otherwise be written ahead of the report, and the leading ^ of the pattern would no longer
    // match.
    EXPECT_DEATH(
        {
            // The report goes to standard output; the death test reads standard error.
            std::fflush(stdout);
            dup2(STDERR_FILENO, STDOUT_FILENO);
            b().reset(0);
        },
        "^WARNING: first\nERROR: second\nFATAL ERROR: Shutting down due to prior errors.\n");
}

TEST_F(Tree, PropertiesBypassAndSerialization) {
    // Taken before the lookups, so the later comparison shows that asking for an unknown property
    // adds no entry, as a map's operator[] would.
    const size_t before = top->getProperties().size();
    EXPECT_EQ(top->getProperty("component_name"), "LifeTop");
    EXPECT_EQ(top->getProperty("no such property"), "");
    EXPECT_EQ(top->getProperties().size(), before);
    // Through the connectors, as the parent calls them.
    Builtin__ControlProtocol_EA* toMiddle = top->childControlPort(0);
    EXPECT_EQ(toMiddle->getProperty("component_type"), "Other");
    EXPECT_EQ(toMiddle->bypass("anything"), "");
    EXPECT_EQ(c().getControlPort().callSimEngine("anything"), "");

    // This time the port sits on the middle, and just the middle is initialised, so its message
    // arrives here without passing the top. The text names the instance "c", not the full path.
    lifebench::UpperPort upper(c());
    c().init();
    toMiddle->serializeState("state", nullptr);
    ASSERT_EQ(upper.messages.size(), 1u);
    EXPECT_EQ(upper.messages[0].first,
              "c : component needs serialization, but it hasn't been implemented yet!\n");
    EXPECT_EQ(upper.messages[0].second, -1);
}

// The return value tells whether the name was found: 0 for found, 1 for not found. The text alone
// cannot, since "factory_namespace" exists with an empty value and an unknown name also leaves the
// value empty.
TEST_F(Tree, DebugProtocolPort) {
    std::string value = "old";
    EXPECT_EQ(top->GetProperty("dso_safe", value), 0u);
    EXPECT_EQ(value, "1");
    EXPECT_EQ(top->GetProperty("factory_namespace", value), 0u);  // present, empty
    EXPECT_EQ(value, "");
    // Put back to "old" so that the clearing by the failed lookup can be seen. The name differs
    // from "dso_safe" in its first letter alone, so the lookup is case-sensitive.
    value = "old";
    EXPECT_EQ(top->GetProperty("Dso_safe", value), 1u);
    EXPECT_EQ(value, "");

    top->LoadApplicationFile("a.axf");
    top->LoadApplicationFile("a.axf");
    top->LoadApplicationFile("b.axf");
    // A repeated file is forwarded again, giving three loads from three calls.
    EXPECT_EQ(logFor("t.busslave load "), (Strings{"a.axf", "a.axf", "b.axf"}));
    std::map<std::string, std::string> out{{"stale", "x"}};
    // The map is replaced, not added to: "stale" is gone. The file loaded twice is one key, so
    // three calls leave two entries, each with empty parameters.
    top->GetApplicationsAndCommandLineParams(out);
    EXPECT_EQ(out, (std::map<std::string, std::string>{{"a.axf", ""}, {"b.axf", ""}}));

    // A leaf only records.
    b().LoadApplicationFile("c.axf");
    EXPECT_EQ(b().loadedApplications().size(), 1u);
}

// The sender is two levels below the top. The whole list is compared, so a lost, doubled or
// reordered message fails the test; the second number is 0 for a warning and 1 for Info.
TEST_F(Tree, AChildsMessageAfterInitReachesTheTop) {
    lifebench::UpperPort upper(*top);
    b().warn("before init");
    top->init();
    // The queue went up at init; from now on each message goes straight up, once.
    b().warn("after init");
    b().messagef(tq::TraskComponent::Info, "%s %d", "number", 7);
    const std::vector<std::pair<std::string, int>> expected = {
        {"before init", 0}, {"after init", 0}, {"number 7", 1}};
    EXPECT_EQ(upper.messages, expected);
}

// The label in the report is "c.b", without the top's own name "t" that the log lines carry. The
// look-up gives null and writes its complaint to standard output.
TEST_F(Tree, SchedulerLookUpOfInitActionsNamesTheLabel) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(b().schedulerForInit(), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Fatal internal error: behavior init(instance=c.b): global interface registry not "
              "available!\n");
}

// The calls still return normally: stop, reset and run each give a general error, and the query
// answers false.
TEST_F(Tree, SimulationControlWithoutADebugInterface) {
    EXPECT_EQ(top->stopSimulation(), ksnapi::SKIV_STATUS_GeneralError);
    EXPECT_FALSE(top->isSimulationRunning());
    EXPECT_EQ(top->resetSimulation(0), ksnapi::SKIV_STATUS_GeneralError);
    EXPECT_EQ(top->runSimulation(), ksnapi::SKIV_STATUS_GeneralError);
}

}  // namespace life_cycle
}  // namespace KDR_TQB2_QXEv8M_QKT_NMS

/*
 * Checks how trace sources are listed, owned and found within a component, and how a manager
 * gathers the traces of a whole system under paths. Sources are added to a component trace, which
 * sorts them by name and numbers them; a source and its trace may go away in either order.
 * Requests for interfaces that a trace does not know go on to its parent. The manager asks each
 * target for a trace interface, merges nested system traces below the target's path and makes
 * itself reachable through the first component's registry.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "framework/tq/trace/ComponentTrace.h"
#include "framework/tq/trace/EventSource.h"
#include "framework/tq/trace/TQTraceManager.h"
#include "host/InterfaceRegistry.h"
#include "tests/trace/TraceTestSupport.h"

namespace {

using Source = tq::EventSource<uint32_t>;

// Makes a source with one 4-byte field. The caller owns it, so a test decides whether it goes
// before or after the trace.
std::unique_ptr<Source> source(const char* name) {
    auto s = std::make_unique<Source>(name, "");
    s->addField("V", "", tq::kFieldUnsigned, 4, 0);
    return s;
}

}  // namespace

TEST(ComponentTrace, ListsSourcesInNameOrder) {
    // The variable could be set in the environment of the test run, so it is cleared before
    // anything is listed.
    unsetenv("TARVEX_SHOW_HIDDEN_TRACE_SOURCES");
    tq::ComponentTrace trace;
    // Created and added out of order, so the sorting below can't come from the order of the calls.
    auto b = source("b"), a = source("a"), c = source("c");
    trace.addTraceSource(b.get());
    trace.addTraceSource(a.get());
    trace.addTraceSource(c.get());
    EXPECT_EQ(trace.GetTraceSourceCount(), 3u);
    EXPECT_EQ(trace.GetTraceSource(0), a.get());
    EXPECT_EQ(trace.GetTraceSource(1), b.get());
    EXPECT_EQ(trace.GetTraceSource(2), c.get());
    EXPECT_EQ(trace.GetTraceSource(3), nullptr);
    EXPECT_EQ(trace.GetTraceSource(-1), nullptr);
    EXPECT_EQ(trace.FindTraceSource("c"), c.get());
    EXPECT_EQ(trace.FindTraceSource("d"), nullptr);
    // The index is the place in the sorted list, not the order of adding. It is 1 while "a" stands
    // before it and drops to 0 once "a" is gone.
    EXPECT_EQ(b->GetIndexInComponent(), 1u);
    EXPECT_EQ(b->owner(), &trace);

    // A source that goes away leaves the lists.
    a.reset();
    EXPECT_EQ(trace.GetTraceSourceCount(), 2u);
    EXPECT_EQ(trace.FindTraceSource("a"), nullptr);
    EXPECT_EQ(b->GetIndexInComponent(), 0u);

    // So does one that another component trace takes.
    tq::ComponentTrace other;
    // A source belongs to one trace at a time, so adding it here takes it out of the first.
    other.addTraceSource(c.get());
    EXPECT_EQ(trace.FindTraceSource("c"), nullptr);
    EXPECT_EQ(other.FindTraceSource("c"), c.get());
    c.reset();
    EXPECT_EQ(other.GetTraceSourceCount(), 0u);
}

TEST(ComponentTrace, HiddenSourcesAreFoundByNameOnly) {
    struct Case {
        const char* value;  // null: unset
        bool shown;
    };
    // The value is read as a number, with 0x for hexadecimal, and any of these that is not zero
    // shows the sources. "yes" holds no number and counts as zero.
    for (const Case& k : {Case{nullptr, false}, Case{"0", false}, Case{"yes", false},
                          Case{"1", true}, Case{"0x1", true}, Case{"010", true}}) {
        if (k.value)
            setenv("TARVEX_SHOW_HIDDEN_TRACE_SOURCES", k.value, 1);
        else
            unsetenv("TARVEX_SHOW_HIDDEN_TRACE_SOURCES");
        // Made anew for each case, after the variable is set, so no earlier setting can carry
        // over.
        tq::ComponentTrace trace;
        auto open = source("open");
        auto secret = source("secret");
        trace.addTraceSource(open.get());
        trace.addHiddenTraceSource(secret.get());
        const char* label = k.value ? k.value : "(unset)";
        EXPECT_EQ(trace.FindTraceSource("secret"), secret.get()) << label;
        EXPECT_EQ(trace.GetTraceSourceCount(), k.shown ? 2u : 1u) << label;
        EXPECT_EQ(trace.getHiddenTraceSourceCount(), k.shown ? 0u : 1u) << label;
        // When shown, "secret" sorts after "open" and gets index 1. When hidden, it has no place
        // in the list, which the largest 32-bit value stands for.
        EXPECT_EQ(secret->GetIndexInComponent(), k.shown ? 1u : 0xFFFFFFFFu) << label;
    }
    unsetenv("TARVEX_SHOW_HIDDEN_TRACE_SOURCES");
}

TEST(ComponentTrace, OwnedSourcesAreDeletedWithTheTrace) {
    // Reports its destruction through a reference, as the object itself is gone by the time the
    // test checks.
    struct Counted : Source {
        explicit Counted(int& deaths) : Source("owned", ""), deaths_(deaths) {}
        ~Counted() override { ++deaths_; }
        int& deaths_;
    };
    int deaths = 0;
    // Declared outside the block, so it is still there when the trace is destroyed. The trace must
    // then clear its owner and index, or the source would point to a trace that no longer exists.
    auto outlives = source("outlives");
    {
        tq::ComponentTrace trace;
        trace.addOwnedTraceSource(new Counted(deaths));
        trace.addOwnedHiddenTraceSource(new Counted(deaths));
        trace.addTraceSource(outlives.get());
    }
    EXPECT_EQ(deaths, 2);
    EXPECT_EQ(outlives->owner(), nullptr);
    EXPECT_EQ(outlives->GetIndexInComponent(), 0xFFFFFFFFu);
}

TEST(ComponentTrace, InterfaceRequestsAndTargetTexts) {
    tq::ComponentTrace trace;
    // Starts with a value the trace would not report, to show that the answer overwrites it with
    // the available revision, 2.
    ksnapi::if_rev_t revision = 99;
    EXPECT_EQ(trace.ObtainInterface("ComponentTraceInterface1", 2, &revision), &trace);
    EXPECT_EQ(revision, 2u);
    // Revision 3 is newer than the available one and is refused. The revision output may be null.
    EXPECT_EQ(trace.ObtainInterface("ComponentTraceInterface1", 3, nullptr), nullptr);
    // No parent is set yet, so a name the trace does not know finds nobody; the same request below
    // is answered by the parent.
    EXPECT_EQ(trace.ObtainInterface("ksnapi.SKIV2", 0, nullptr), nullptr);
    EXPECT_STREQ(trace.GetTargetName(), "");

    tracetest::FakeDebugInterface parent;
    parent.featuresAvailable = false;
    trace.setParent(&parent);
    EXPECT_EQ(trace.ObtainInterface("ksnapi.SKIV2", 0, nullptr), &parent);
    EXPECT_STREQ(trace.GetTargetName(), "");
    parent.featuresAvailable = true;  // a failed fetch is retried
    EXPECT_STREQ(trace.GetTargetName(), "FakeType");
    EXPECT_STREQ(trace.GetTargetVersion(), "11.8.59");
    // One call failed and one succeeded. The version came from the same successful call as the
    // name, so it needed no third.
    EXPECT_EQ(parent.featureCalls, 2);
    EXPECT_EQ(trace.instanceName(), "top");

    // Texts given to the constructor are used without a parent.
    tq::ComponentTrace fixed("Given", "1.0");
    EXPECT_STREQ(fixed.GetTargetName(), "Given");
    EXPECT_EQ(fixed.Reserved(), nullptr);
}

TEST(ComponentTrace, CheckpointSourcesCarryTheirTextField) {
    tq::ComponentTrace trace;
    // Checkpoint objects find it by cross-casting the answer to "tq.ComponentTrace".
    ksnapi::CAInterface* answer = &trace;
    EXPECT_EQ(dynamic_cast<cp::CheckpointComponentTrace*>(answer), &trace);
    const cp::CheckpointEventDefinition withText{"CKPT_SAVE", "saved", "PATH", "where", 8};
    // A null field name makes a source without fields, which is published without a text.
    const cp::CheckpointEventDefinition bare{"CKPT_DONE", "done", nullptr, nullptr, 0};
    {
        // The handles own the sources: both leave the trace when the block ends, which the count
        // of 0 at the end confirms.
        auto text = trace.addCheckpointSource(withText);
        auto none = trace.addCheckpointSource(bare);
        EXPECT_EQ(trace.GetTraceSourceCount(), 2u);
        auto* s = trace.FindTraceSource("CKPT_SAVE");
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->GetFieldCount(), 1u);
        EXPECT_EQ(s->GetFieldAt(0)->GetType(), 5u);
        EXPECT_EQ(trace.FindTraceSource("CKPT_DONE")->GetFieldCount(), 0u);
        // Nobody listens yet. The source becomes active only once a callback is added to its event
        // class.
        EXPECT_FALSE(text->isActive());

        tracetest::Records r;
        s->MakeEventClass(1)->AddCallback(&tracetest::Records::callback, &r);
        EXPECT_TRUE(text->isActive());
        text->publish("a/long/path");
        ASSERT_EQ(r.records.size(), 1u);
        // The record holds the size of the text field in two bytes at offset 2 and the text from
        // offset 4. The field has 8 bytes, so "a/long/path" is cut to 7 characters and the closing
        // zero.
        EXPECT_EQ(tracetest::readLE(r.records[0], 2, 2), 8u);
        EXPECT_STREQ(reinterpret_cast<const char*>(&r.records[0][4]), "a/long/");
        // This source has no listener, and publishing is allowed all the same.
        none->publish();
    }
    EXPECT_EQ(trace.GetTraceSourceCount(), 0u);
}

namespace {

// A target that answers one kind of trace interface.
struct Target : ksnapi::CAInterface {
    ksnapi::CAInterface* answer = nullptr;
    const char* answersFor = "";
    ksnapi::CAInterface* ObtainInterface(ksnapi::if_name_t name, ksnapi::if_rev_t,
                                         ksnapi::if_rev_t*) override {
        return std::string(name) == answersFor ? answer : nullptr;
    }
};

// A subsystem's own system trace with the paths "" and "x".
struct SubSystem : PXT::v1::SystemTraceInterface {
    tq::ComponentTrace first, second;
    ksnapi::CAInterface* ObtainInterface(ksnapi::if_name_t, ksnapi::if_rev_t,
                                         ksnapi::if_rev_t*) override {
        return nullptr;
    }
    int32_t getComponentTraceCount() override { return 2; }
    const char* getComponentTracePath(int32_t i) override { return i == 0 ? "" : "x"; }
    PXT::v1::ComponentTraceInterface* findComponentTrace(const char*) override { return nullptr; }
    // The two indexes match the two paths above, so the empty path belongs to the first trace.
    PXT::v1::ComponentTraceInterface* getComponentTrace(int32_t i) override {
        return i == 0 ? &first : &second;
    }
};

}  // namespace

// Five targets give four paths. The subsystem adds two: its empty path becomes "sys" alone, and
// "x" becomes "sys.x". The target "top" offers no trace and "zmodel" only a model interface, so
// neither is listed.
TEST(TQTraceManager, MapsPathsToComponentTraces) {
    tq::ComponentTrace cpu, uart;
    Target top, tcpu, tuart, tsys, tmodel;
    tcpu.answer = &cpu;
    tcpu.answersFor = "ComponentTraceInterface1";
    tuart.answer = &uart;
    tuart.answersFor = "ComponentTraceInterface1";
    SubSystem sub;
    tsys.answer = &sub;
    tsys.answersFor = "SystemTraceInterface1";
    tmodel.answer = &top;
    tmodel.answersFor = "ModelModelTraceInterface";
    TQTraceManager manager({{"top", &top},
                            {"top.cpu", &tcpu},
                            {"top.uart", &tuart},
                            {"sys", &tsys},
                            {"zmodel", &tmodel}});
    ASSERT_EQ(manager.getComponentTraceCount(), 4);
    // Sorted by path, which is why the subsystem comes first although it was passed in fourth.
    EXPECT_STREQ(manager.getComponentTracePath(0), "sys");
    EXPECT_STREQ(manager.getComponentTracePath(1), "sys.x");
    EXPECT_STREQ(manager.getComponentTracePath(2), "top.cpu");
    EXPECT_STREQ(manager.getComponentTracePath(3), "top.uart");
    EXPECT_EQ(manager.getComponentTracePath(-1), nullptr);
    EXPECT_EQ(manager.getComponentTracePath(4), nullptr);
    // Index 1 is "sys.x", so the manager must lead to the subsystem's own second trace.
    EXPECT_EQ(manager.getComponentTrace(1), &sub.second);
    EXPECT_EQ(manager.getComponentTrace(4), nullptr);
    EXPECT_EQ(manager.findComponentTrace("top.uart"), &uart);
    // A component without a trace is not found, even though paths below it are.
    EXPECT_EQ(manager.findComponentTrace("top"), nullptr);
    EXPECT_EQ(manager.findComponentTrace(nullptr), nullptr);
    // The model interface is kept apart from the component traces and is the object that "zmodel"
    // handed out.
    EXPECT_EQ(manager.modelTrace(), &top);
}

TEST(TQTraceManager, WithoutARegistryAnswersItselfAndReportsNewerRevisions) {
    Target top;
    TQTraceManager manager({{"top", &top}});
    // Set to 7 so that the reported revision, 0, can be told from an untouched value.
    ksnapi::if_rev_t revision = 7;
    EXPECT_EQ(manager.ObtainInterface("SystemTraceInterface1", 0, &revision), &manager);
    EXPECT_EQ(revision, 0u);
    EXPECT_EQ(manager.ObtainInterface("ksnapi.CAInterface", 0, nullptr), &manager);
    EXPECT_EQ(manager.ObtainInterface("other", 0, nullptr), nullptr);
    testing::internal::CaptureStderr();
    // Only revision 0 exists, so the request for 1 gets null and a message on the error stream.
    EXPECT_EQ(manager.ObtainInterface("SystemTraceInterface1", 1, nullptr), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error: Newer revision '1' of interface 'SystemTraceInterface1' requested than "
              "available (0).\n"
              "You need a newer release of the tool to work with this trace plugin.\n");
}

TEST(TQTraceManager, RegistersItselfInTheFirstComponentsRegistry) {
    // Declared before the manager, so it is still there while the manager, which enters itself in
    // it, is destroyed.
    ksnapi::CAInterfaceRegistry registry("top", true);
    Target top;
    top.answer = &registry;
    // The manager looks for a registry by this name at the first component; the target above,
    // which answers nothing, left it without one.
    top.answersFor = "ksnapi.CAInterfaceRegistry";
    TQTraceManager manager({{"top", &top}});
    EXPECT_EQ(manager.registry(), &registry);
    EXPECT_EQ(registry.ObtainInterface("SystemTraceInterface1", 0, nullptr), &manager);
    // The first component can be reached through the registry too, although the test did not
    // register it.
    EXPECT_EQ(registry.ObtainInterface("ksnapi.SKIV2", 0, nullptr), &top);
    // With a registry present, the manager still answers with itself for its own interface.
    EXPECT_EQ(manager.ObtainInterface("SystemTraceInterface1", 0, nullptr), &manager);
}

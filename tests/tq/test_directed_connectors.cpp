// Directed connectors: bindings, active lists along slave and master links, call targets,
// call ids, defaults, and changes made while a dispatch runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "framework/tq/port/ConnectorTemplates.h"

using namespace tq;

namespace {

// A call target that logs its name and returns a preset value. The log shows which targets ran and
// in what order; the returned value shows whose result the connector passed on.
struct Recorder {
    Recorder(std::string n, std::vector<std::string>* l, int v)
        : name(std::move(n)), log(l), value(v) {}
    std::string name;
    std::vector<std::string>* log;
    int value = 0;

    int get() {
        log->push_back(name);
        return value;
    }
    void note(int x) { log->push_back(name + ":" + std::to_string(x)); }
    int withId(CallId& id, int x) {
        // Stores a copy, because the id arrives by reference and the tests compare it after the
        // dispatch has ended.
        ids.push_back(id);
        log->push_back(name + "#" + std::to_string(x));
        return value;
    }
    int indexedByValue(int x) {
        // Uses "=" where withId uses "#", so the log tells a normal binding from one that takes a
        // call id.
        log->push_back(name + "=" + std::to_string(x));
        return value;
    }
    int indexed(uint32_t index, int x) {
        log->push_back(name + "[" + std::to_string(index) + "]" + std::to_string(x));
        // Returns the index instead of the preset value, so the result itself proves that the
        // index given at binding time arrived.
        return static_cast<int>(index);
    }
    std::vector<CallId> ids;
};

using IntSlave = SlaveConnector<int()>;
using IntMaster = MasterConnector<int()>;

class DirectedTest : public ::testing::Test {
  protected:
    std::vector<std::string> log;
    // The preset values 1, 2 and 3 differ, so a result names the recorder that ran last.
    Recorder a{"a", &log, 1}, b{"b", &log, 2}, c{"c", &log, 3};
};

TEST_F(DirectedTest, UnboundCallPrintsAndReturnsZeroEveryTime) {
    IntSlave s;
    EXPECT_TRUE(s.isUnbound());
    // Calls twice because the first call may settle on a target. The message and the zero must not
    // be limited to that first time.
    for (int i = 0; i < 2; ++i) {
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        EXPECT_EQ(s(), 0);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "*** Call to undefined behaviour:\n");
        EXPECT_NE(out.find("SlaveConnector:  (unused connector)("), std::string::npos) << out;
    }
    SlaveConnector<std::string(const std::string&)> text;
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    EXPECT_EQ(text("x"), "");
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
}

TEST_F(DirectedTest, OneBindingIsCalledDirectlyTwoInOrderWithLastResult) {
    IntSlave s;
    s.bindMember<&Recorder::get>(&a);
    // Binding does not work out the call target; that is left to the next call, which then keeps
    // it.
    EXPECT_TRUE(s.isUnresolved());
    EXPECT_EQ(s(), 1);
    // Resolved to the binding itself: the call path is one indirect call.
    EXPECT_EQ(s.getCachedObject(), &a);
    EXPECT_FALSE(s.isUnresolved());
    // A further binding has to drop the kept target. Calling on through it would reach a directly
    // and miss b.
    s.bindMember<&Recorder::get>(&b);
    EXPECT_TRUE(s.isUnresolved());
    EXPECT_EQ(s(), 2);
    // The first "a" is from the call with one binding, "a" and "b" from the call with two.
    EXPECT_EQ(log, (std::vector<std::string>{"a", "a", "b"}));
}

TEST_F(DirectedTest, DuplicateBindingIsKeptAndRemovedOneAtATime) {
    IntSlave s;
    s.bindMember<&Recorder::get>(&a);
    s.bindMember<&Recorder::get>(&a);
    s();
    EXPECT_EQ(log.size(), 2u);
    // Removes one of the two equal bindings, so the next call logs a single entry.
    s.unbindMember<&Recorder::get>(&a);
    log.clear();
    s();
    EXPECT_EQ(log.size(), 1u);
    // Removing what is not there still invalidates (the hook runs) and changes nothing.
    s.unbindMember<&Recorder::get>(&b);
    EXPECT_TRUE(s.isUnresolved());
    log.clear();
    s();
    EXPECT_EQ(log, std::vector<std::string>{"a"});
}

TEST_F(DirectedTest, SlaveListDrawsOnSlavesMasterListOnMasters) {
    IntSlave sa, sb;
    sa.bindMember<&Recorder::get>(&a);
    // The link makes sb a slave of sa. A slave connector's active list holds its own bindings
    // followed by those of its slaves, so sa sees a and b while sb sees just b.
    ASSERT_TRUE(sa.connectTo(&sb));
    sb.bindMember<&Recorder::get>(&b);
    EXPECT_EQ(sa.getActiveBehaviourList()->normalBindings.size(), 2u);
    EXPECT_EQ(sb.getActiveBehaviourList()->normalBindings.size(), 1u);
    EXPECT_EQ(sa(), 2);
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b"}));

    IntMaster ma, mb;
    ma.bindMember<&Recorder::get>(&a);
    // Masters draw the other way along the same kind of link: mb, the far end, receives a from ma,
    // and ma gains nothing.
    ASSERT_TRUE(ma.connectTo(&mb));
    EXPECT_EQ(mb.getActiveBehaviourList()->normalBindings.size(), 1u);
    EXPECT_EQ(ma.getActiveBehaviourList()->normalBindings.size(), 1u);
    log.clear();
    EXPECT_EQ(mb(), 1);
    EXPECT_EQ(log, std::vector<std::string>{"a"});
}

TEST_F(DirectedTest, ChainReachesEveryOwnBindingInOrderAfterBindingAtTheEnd) {
    IntSlave sa, sb, sc;
    sa.bindMember<&Recorder::get>(&a);
    sb.bindMember<&Recorder::get>(&b);
    sa.connectTo(&sb);
    sb.connectTo(&sc);
    // The last connector of the chain has no binding yet, so the result is the 2 of b and the call
    // target of sa is now settled.
    EXPECT_EQ(sa(), 2);
    EXPECT_FALSE(sa.isUnresolved());
    // The change must travel up both links, from sc through sb to sa. If it stopped at sb, sa
    // would go on calling a list without c.
    sc.bindMember<&Recorder::get>(&c);
    EXPECT_TRUE(sb.isUnresolved());
    EXPECT_TRUE(sa.isUnresolved());
    log.clear();
    EXPECT_EQ(sa(), 3);
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(DirectedTest, RefusedConnectionsRecordNothing) {
    IntSlave s;
    IntMaster m;
    SlaveConnector<int(int)> other;
    PeerConnector<int()> peer;
    // The four refusals differ in reason: another role, another signature, a peer instead of a
    // directed connector, and null. The empty lists below show that a refusal leaves no half-made
    // link.
    EXPECT_FALSE(s.connectTo(&m));
    EXPECT_FALSE(s.connectTo(&other));
    EXPECT_FALSE(s.connectTo(&peer));
    EXPECT_FALSE(s.connectTo(nullptr));
    EXPECT_TRUE(s.getSlaves().empty());
    EXPECT_TRUE(m.getMasters().empty());
    EXPECT_FALSE(s.isCompatibleWith(&m));
    EXPECT_FALSE(s.disconnectFrom(&peer));
}

TEST_F(DirectedTest, DoubleLinkCallsTwiceAndOneDisconnectRemovesBoth) {
    IntSlave sa, sb, unrelated;
    sb.bindMember<&Recorder::get>(&b);
    sa.connectTo(&sb);
    // Links are not merged. The second one adds the bindings of sb to the active list again, so b
    // runs twice per call.
    sa.connectTo(&sb);
    sa();
    EXPECT_EQ(log.size(), 2u);
    EXPECT_TRUE(sa.disconnectFrom(&sb));
    EXPECT_TRUE(sa.getSlaves().empty());
    EXPECT_TRUE(sb.getMasters().empty());
    EXPECT_TRUE(sa.isUnbound());
    // For a connector of the same role and signature, disconnecting succeeds even if there was no
    // link. A connector of another kind gets false, as the test of refused connections shows.
    EXPECT_TRUE(sa.disconnectFrom(&unrelated));
}

TEST_F(DirectedTest, LocalConnectorSeesOnlyItsOwnBindings) {
    IntSlave sa, sb;
    sa.bindMember<&Recorder::get>(&a);
    sb.bindMember<&Recorder::get>(&b);
    sa.connectTo(&sb);
    // Being local leaves the link in place but keeps the partner's bindings out of the active
    // list, so only a is called.
    sa.setLocal(true);
    EXPECT_EQ(sa(), 1);
    sb.bindMember<&Recorder::get>(&c);  // does not invalidate a local connector
    EXPECT_FALSE(sa.isUnresolved());
    // The list is built anew from the link that was kept. It includes c, which was bound to sb
    // while sa was local, and c gives the result 3.
    sa.setLocal(false);
    log.clear();
    EXPECT_EQ(sa(), 3);
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(DirectedTest, CallIdBindingsComeFirstAndCountFromOne) {
    SlaveConnector<int(int)> s;
    s.bindMember<&Recorder::indexedByValue>(&b);
    // Bound after the normal binding, yet it runs before it: bindings that take a call id form a
    // group of their own at the front.
    s.bindMemberWithCallId<&Recorder::withId>(&a);
    EXPECT_EQ(s(4), 2);  // the normal binding runs last and gives the result
    EXPECT_EQ(s(5), 2);
    EXPECT_EQ(log, (std::vector<std::string>{"a#4", "b=4", "a#5", "b=5"}));
    ASSERT_EQ(a.ids.size(), 2u);
    // The id carries the address of the ConnectorBase part. The cast comes before the conversion
    // to void pointer, because the address of the whole object or of another base may differ.
    const void* origin = static_cast<ConnectorBase*>(&s);
    // One serial is used per call on this connector: the call with 4 gets 1 and the call with 5
    // gets 2.
    EXPECT_EQ(a.ids[0], (CallId{origin, 1}));
    EXPECT_EQ(a.ids[1], (CallId{origin, 2}));
}

TEST(CallIdText, PrintedFormMarksTheSpecialSerial) {
    int x = 0;
    std::ostringstream normal, special, expectedOrigin;
    // How a pointer prints depends on the standard library, so the expected text is made with the
    // same stream operator.
    expectedOrigin << static_cast<const void*>(&x);
    normal << CallId{&x, 42};
    special << CallId{&x, CallId::kSpecial};
    EXPECT_EQ(normal.str(), expectedOrigin.str() + ":42");
    EXPECT_EQ(special.str(), expectedOrigin.str() + ":SPECIAL");
}

// A binding that changes the connector it is called through while the walk is running.
struct Rebinder {
    SlaveConnector<int()>* target = nullptr;
    SlaveConnector<int()>* partner = nullptr;
    Recorder* extra = nullptr;
    int calls = 0;
    int rebindAndCallAgain() {
        // Only the first call makes changes. The re-entrant call raises the count to 2 and goes
        // straight to the return, which ends the recursion.
        if (++calls == 1) {
            target->bindMember<&Recorder::get>(extra);
            // Takes b out of the connector's current list while the outer walk still has it ahead,
            // so a walk over live data would lose it.
            if (partner) target->disconnectFrom(partner);
            for (int i = 0; i < 64; ++i) target->bindMember<&Recorder::get>(extra);  // grow it
            (*target)();  // re-entrant call builds a new list while the outer walk goes on
        }
        return 9;
    }
};

TEST_F(DirectedTest, RebindingAndReconnectingDuringADispatchIsSafe) {
    IntSlave caller, implementer;
    Rebinder rebinder;
    rebinder.target = &caller;
    rebinder.partner = &implementer;
    rebinder.extra = &c;
    caller.bindMember<&Rebinder::rebindAndCallAgain>(&rebinder);
    caller.bindMember<&Recorder::get>(&a);
    implementer.bindMember<&Recorder::get>(&b);
    caller.connectTo(&implementer);
    // The outer walk finishes over the list it started with: rebinder, a, b.
    EXPECT_EQ(caller(), 2);
    EXPECT_EQ(log.front(), "a");  // inner call: rebinder (no-op), a, then 65 times c
    // The rebinder writes nothing itself. The inner call adds one "a" and 65 times "c", the outer
    // one then "a" and "b", which makes 68 entries.
    EXPECT_EQ(log.size(), 1u + 65u + 2u);
    EXPECT_EQ(log[log.size() - 2], "a");
    EXPECT_EQ(log.back(), "b");
    EXPECT_FALSE(caller.isDispatching());
}

// Destroys the connector it is reached through, as a component torn down by a call it receives.
struct Destroyer {
    std::unique_ptr<IntSlave> connector;
    std::vector<std::string>* log;
    // The target owns the connector that is calling it. After the reset the connector is gone
    // while this object lives on, so the dispatch that called here must finish without reading the
    // connector again.
    int get() {
        log->push_back("destroyer");
        connector.reset();
        return 7;
    }
    // Performs the same teardown through a binding that takes a call id, which the connector
    // stores and calls separately.
    int getWithId(CallId&) { return get(); }
};

TEST_F(DirectedTest, ConnectorDestroyedDuringItsOwnDispatchIsNotTouchedAgain) {
    enum class Kind { Normal, CallId, Default };
    struct Case {
        const char* name;
        Kind kind;
        // Tells which target ran last: 1 comes from a when the walk goes on after the teardown, 7
        // from the destroyer when the walk stops there.
        int result;
        std::vector<std::string> calls;
    };
    // A held active list outlives the connector, so its walk ends; the defaults went with it.
    const Case cases[] = {
        {"normal dispatch", Kind::Normal, 1, {"destroyer", "a"}},
        {"call-id dispatch", Kind::CallId, 1, {"destroyer", "a"}},
        {"default dispatch", Kind::Default, 7, {"destroyer"}},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        log.clear();
        Destroyer destroyer{std::make_unique<IntSlave>(), &log};
        // Refers to the connector only until the call below has destroyed it; the later checks use
        // the destroyer and the log instead.
        IntSlave& s = *destroyer.connector;
        switch (t.kind) {
            case Kind::Normal:
                s.bindMember<&Destroyer::get>(&destroyer);
                s.bindMember<&Recorder::get>(&a);
                break;
            case Kind::CallId:
                s.bindMemberWithCallId<&Destroyer::getWithId>(&destroyer);
                s.bindMember<&Recorder::get>(&a);
                break;
            case Kind::Default:
                s.bindDefaultMember<&Destroyer::get>(&destroyer);
                // A second default gives the walk something it must leave out: a is not in the
                // expected calls of this case.
                s.bindDefaultMember<&Recorder::get>(&a);
                break;
        }
        EXPECT_EQ(s(), t.result);
        EXPECT_EQ(destroyer.connector, nullptr);
        EXPECT_EQ(log, t.calls);
    }
}

TEST_F(DirectedTest, NestedDispatchesLeaveTheFlagClearAtTheEnd) {
    IntSlave s;
    struct Reenter {
        IntSlave* s;
        int depth = 0;
        int get() {
            // Only the outermost call enters the connector again; the nested one finds depth at 1
            // and returns.
            if (depth++ == 0) (*s)();
            return 5;
        }
    } reenter{&s};
    s.bindMember<&Reenter::get>(&reenter);
    s.bindMember<&Recorder::get>(&a);
    // The nested call runs to its end first and logs "a", then the outer walk goes on to a itself.
    // That gives two entries and a's 1 as the result, not the 5 of the re-entering target.
    EXPECT_EQ(s(), 1);
    EXPECT_EQ(log, (std::vector<std::string>{"a", "a"}));
    // The inner dispatch ends while the outer one is still running, so the flag is checked after
    // both have returned.
    EXPECT_FALSE(s.isDispatching());
}

TEST_F(DirectedTest, DefaultsAnswerOnlyWhileNothingIsActive) {
    IntSlave caller, implementer;
    caller.bindDefaultMember<&Recorder::get>(&c);
    // A default is enough for the connector to count as bound, though its active list is empty.
    EXPECT_FALSE(caller.isUnbound());
    EXPECT_EQ(caller(), 3);
    caller.connectTo(&implementer);
    implementer.bindMember<&Recorder::get>(&a);
    // The binding arrives through the link, and it too takes precedence over the caller's own
    // default.
    EXPECT_EQ(caller(), 1);
    caller.bindDefaultMember<&Recorder::get>(&b);  // something is active: nothing changes
    EXPECT_FALSE(caller.isUnresolved());
    EXPECT_EQ(caller(), 1);
    // With the last active binding gone, the defaults answer again. The one added while something
    // was active had been stored, so c and b both run and b's 2 is returned.
    implementer.unbindMember<&Recorder::get>(&a);
    log.clear();
    EXPECT_EQ(caller(), 2);  // two defaults, in order
    EXPECT_EQ(log, (std::vector<std::string>{"c", "b"}));
}

TEST_F(DirectedTest, IndexAdapterPassesItsIndexAndIsOwnedByTheConnector) {
    SlaveConnector<int(int)> s;
    s.bindMemberWithIndex<&Recorder::indexed>(7, &a);
    // The caller passes 5 and the adapter puts the bound 7 in front of it: the target logs "a[7]5"
    // and returns 7.
    EXPECT_EQ(s(5), 7);
    EXPECT_EQ(log, std::vector<std::string>{"a[7]5"});
    s.unbindMemberWithIndex<&Recorder::indexed>(8, &a);  // never added: nothing happens
    EXPECT_EQ(s.callIdAdapterCount(), 1u);
    // The call target is kept when no adapter matches. Plain unbindMember differs: it invalidates
    // even if it removed nothing.
    EXPECT_FALSE(s.isUnresolved());
    s.unbindMemberWithIndex<&Recorder::indexed>(7, &a);
    // Unbinding removes the adapter along with the binding, so adapters do not pile up when
    // indexed members come and go.
    EXPECT_EQ(s.callIdAdapterCount(), 0u);
    EXPECT_TRUE(s.isUnbound());
}

TEST_F(DirectedTest, CloneKeepsRoleAndLocalOnlyWhereTheTypeSaysSo) {
    // This general type gets its role as a constructor argument, so the clone has to carry the
    // role over, and it carries the local flag as well.
    DirectedConnector0<int> generic(DirectedConnectorBase::Slave);
    generic.setLocal(true);
    generic.bindMember<&Recorder::get>(&a);
    Connectable* copy = generic.clone();
    auto* directed = copy->asDirectedConnector();
    ASSERT_NE(directed, nullptr);
    EXPECT_EQ(directed->getRole(), DirectedConnectorBase::Slave);
    EXPECT_TRUE(directed->isLocal());
    // The clone takes the kind of connector but not its bindings: the original is bound to a, the
    // copy reaches nothing.
    EXPECT_TRUE(dynamic_cast<ConnectorBase*>(copy)->isUnbound());
    EXPECT_TRUE(generic.isCompatibleWith(copy));
    // The clone belongs to the caller, who must delete it.
    delete copy;

    IntMaster m;
    m.setLocal(true);
    Connectable* mc = m.clone();
    // MasterConnector starts its clone with the local flag clear, while the role and the type name
    // stay the same.
    EXPECT_FALSE(mc->asDirectedConnector()->isLocal());
    EXPECT_EQ(mc->asDirectedConnector()->getRole(), DirectedConnectorBase::Master);
    EXPECT_EQ(mc->getTypeName(), m.getTypeName());
    delete mc;
}

TEST_F(DirectedTest, NamesAndCasts) {
    IntSlave s;
    EXPECT_EQ(s.getName(), "(unused connector)");
    EXPECT_EQ(s.getHierarchicalName(), "(unused connector)");
    // The view functions return null for a kind the connector is not, so a caller can test the
    // kind by the pointer.
    EXPECT_EQ(s.asPort(), nullptr);
    EXPECT_EQ(s.asPeerConnector(), nullptr);
    EXPECT_EQ(s.asExtension(), nullptr);
    EXPECT_NE(s.asDirectedConnector(), nullptr);
}

TEST_F(DirectedTest, DestroyedPartnerLeavesNoPointerBehind) {
    IntSlave caller;
    {
        IntSlave implementer;
        implementer.bindMember<&Recorder::get>(&b);
        caller.connectTo(&implementer);
        // This call settles the caller on a target inside the implementer. The destructor at the
        // end of the scope must therefore drop that target as well as the link.
        EXPECT_EQ(caller(), 2);
    }
    EXPECT_TRUE(caller.getSlaves().empty());
    EXPECT_TRUE(caller.isUnbound());
}

TEST_F(DirectedTest, CycleOfLinksDoesNotRecurseWithoutEnd) {
    IntSlave x, y;
    x.bindMember<&Recorder::get>(&a);
    y.bindMember<&Recorder::get>(&b);
    x.connectTo(&y);
    // Closes the loop: the list of x needs that of y, which needs that of x again.
    y.connectTo(&x);
    testing::internal::CaptureStderr();
    // The walk back into x is cut off with a message on stderr. Each binding is still reached
    // once, x's own first, and b gives the result 2.
    EXPECT_EQ(x(), 2);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("cycle"), std::string::npos);
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b"}));
}

// The partner lists hold their first two links inside the object: swapping and growing must
// keep every link and its order whichever side holds its links inside.
TEST(ConnectorLinks, SwapAndGrowKeepEveryLinkInOrder) {
    // Used only for eight distinct addresses; these connectors are not linked or called.
    IntSlave pool[8];
    auto fill = [&](ConnectorLinks& links, size_t n, size_t from) {
        for (size_t i = 0; i < n; ++i) links.push_back(&pool[from + i]);
    };
    auto contents = [](const ConnectorLinks& links) {
        return std::vector<DirectedConnectorBase*>(links.begin(), links.end());
    };
    // The sizes lie on both sides of the two links that fit inside, so the swaps cover inside with
    // inside, inside with heap and heap with heap.
    for (size_t mine : {0, 1, 2, 3, 4}) {
        for (size_t theirs : {0, 1, 3}) {
            SCOPED_TRACE(std::to_string(mine) + " swapped with " + std::to_string(theirs));
            ConnectorLinks a, b;
            // List a takes from pool 0 to 3 and b from 4 to 6. Entry 7 stays free for the push
            // after the swap, so erasing it later removes exactly that one link.
            fill(a, mine, 0);
            fill(b, theirs, 4);
            const auto wasA = contents(a), wasB = contents(b);
            a.swap(b);
            EXPECT_EQ(contents(a), wasB);
            EXPECT_EQ(contents(b), wasA);
            // Each still grows and erases on its own storage.
            a.push_back(&pool[7]);
            b.push_back(&pool[7]);
            EXPECT_EQ(a.size(), theirs + 1);
            EXPECT_EQ(b.size(), mine + 1);
            b.eraseAll(&pool[7]);
            EXPECT_EQ(contents(b), wasA);
            EXPECT_EQ(contents(a).back(), &pool[7]);
        }
    }
    ConnectorLinks d;
    // Has the erased partner at the front, in the middle and at the end; the two others must close
    // up in their order.
    for (size_t i : {0, 1, 0, 2, 0}) d.push_back(&pool[i]);
    d.eraseAll(&pool[0]);
    EXPECT_EQ(contents(d), (std::vector<DirectedConnectorBase*>{&pool[1], &pool[2]}));
}

// The partner lists take a partner out from whichever end it is nearer to, moving the
// elements on that side: against a plain vector through pushes, removals, swaps and hand-overs,
// with duplicates and lists inside the object and on the heap.
TEST(ConnectorLinks, RemovalFromEitherEndKeepsTheOthersInOrder) {
    IntSlave pool[6];
    using List = std::vector<DirectedConnectorBase*>;
    auto contents = [](const ConnectorLinks& links) { return List(links.begin(), links.end()); };
    // The model: each time the occurrence nearest an end, the back one on a tie.
    auto erase = [](List& model, DirectedConnectorBase* c, uint32_t count) {
        for (; count > 0; --count) {
            // The size of the list is no valid index, so it serves as the mark for nothing found
            // yet.
            size_t best = model.size();
            for (size_t i = 0; i < model.size(); ++i) {
                if (model[i] != c) continue;
                const size_t distance = std::min(i, model.size() - 1 - i);
                // Accepting an equal distance lets the later index win. If c is at 0 and 4 in a
                // list of five, both are 0 steps from an end and 4 is removed.
                if (best == model.size() || distance <= std::min(best, model.size() - 1 - best))
                    best = i;
            }
            // Fewer occurrences than count is allowed; the removal ends with what there was.
            if (best == model.size()) return;
            model.erase(model.begin() + static_cast<std::ptrdiff_t>(best));
        }
    };
    uint32_t seed = 12345;
    auto next = [&](uint32_t n) {
        // A fixed seed and unsigned arithmetic, which wraps by definition, repeat the same steps
        // on each run, so a failing step number can be reached again.
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    ConnectorLinks links[2];
    List models[2];
    for (int step = 0; step < 20000; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        const uint32_t which = next(2);
        ConnectorLinks& l = links[which];
        List& m = models[which];
        const uint32_t op = next(16);
        DirectedConnectorBase* c = &pool[next(6)];
        // At 40 elements the condition fails and the step falls to the next branch, which removes
        // instead. This bounds the list while letting it grow well past its inside storage.
        if (op < 8 && m.size() < 40) {
            l.push_back(c);
            m.push_back(c);
        } else if (op < 13) {
            // Asks for one to three removals, which may be more than the list holds of this
            // partner.
            const uint32_t count = 1 + next(3);
            l.eraseNearestEnds(c, count);
            erase(m, c, count);
        } else if (op < 14) {
            // The lists and the models change places together, so the references l and m still
            // name a matching pair.
            links[0].swap(links[1]);
            std::swap(models[0], models[1]);
        } else if (op < 15) {
            ConnectorLinks taken;
            taken.takeFrom(l);
            EXPECT_TRUE(l.empty());
            EXPECT_EQ(contents(taken), m);
            // Gives the elements back after the hand-over, so the list equals its model again for
            // the check at the end of the step.
            l.swap(taken);
        } else {
            l.eraseAll(c);
            m.erase(std::remove(m.begin(), m.end(), c), m.end());
        }
        ASSERT_EQ(contents(l), m);
    }
}

// Many partners on one connector, some linked twice, going in each of the orders a teardown
// takes (the hub keeps every other link, in its order, and calls the rest in that order) and
// the hub going first (no partner keeps a pointer to it).
TEST(DirectedConnectorDetach, AWidelyLinkedConnectorKeepsItsOtherLinksInOrder) {
    constexpr int kPartners = 20;
    std::vector<std::string> log;
    std::vector<std::unique_ptr<Recorder>> recorders;
    for (int i = 0; i < kPartners; ++i)
        recorders.push_back(std::make_unique<Recorder>(std::to_string(i), &log, i));
    // Linked in this order: 3 and 11 twice, 3 again at the end.
    std::vector<int> linked;
    for (int i = 0; i < kPartners; ++i) {
        linked.push_back(i);
        if (i == 3 || i == 11) linked.push_back(i);
    }
    // Now 23 links lead to 20 partners, and the three links of partner 3 are split between the
    // front and the back of the list.
    linked.push_back(3);
    std::vector<int> forward(kPartners), reverse(kPartners), ends, middleOut, shuffled;
    for (int i = 0; i < kPartners; ++i) forward[i] = i, reverse[i] = kPartners - 1 - i;
    // Yields 0, 19, 1, 18 and so on, while the next order starts at the centre with 9, 10, 8, 11.
    for (int i = 0; i < kPartners / 2; ++i) ends.push_back(i), ends.push_back(kPartners - 1 - i);
    for (int i = 0; i < kPartners / 2; ++i)
        middleOut.push_back(kPartners / 2 - 1 - i), middleOut.push_back(kPartners / 2 + i);
    // Since 7 and 20 share no factor, each partner comes up exactly once: 3, 10, 17, 4 and so on.
    for (int i = 0; i < kPartners; ++i) shuffled.push_back((i * 7 + 3) % kPartners);
    const struct {
        const char* name;
        std::vector<int> order;
    } cases[] = {{"forward", forward},
                 {"reverse", reverse},
                 {"from both ends", ends},
                 {"middle out", middleOut},
                 {"shuffled", shuffled}};
    for (const auto& c : cases) {
        for (bool hubIsSlave : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (hubIsSlave ? ", partners linked from the hub"
                                                           : ", partners linked to the hub"));
            IntSlave hub;
            std::vector<std::unique_ptr<IntSlave>> partners;
            for (int i = 0; i < kPartners; ++i) {
                partners.push_back(std::make_unique<IntSlave>());
                partners.back()->bindMember<&Recorder::get>(recorders[i].get());
            }
            // The side that calls connectTo decides which of the hub's lists fills up: its slaves
            // when the hub connects, its masters when the partners do.
            for (int i : linked)
                hubIsSlave ? hub.connectTo(partners[i].get()) : partners[i]->connectTo(&hub);
            std::vector<int> left = linked;
            for (int gone : c.order) {
                partners[gone].reset();
                // Takes out all the links of the partner, three for partner 3. It also keeps the
                // emptied pointer out of the expected list built next.
                left.erase(std::remove(left.begin(), left.end(), gone), left.end());
                std::vector<DirectedConnectorBase*> expected;
                for (int i : left) expected.push_back(partners[i].get());
                const ConnectorLinks& links = hubIsSlave ? hub.getSlaves() : hub.getMasters();
                ASSERT_EQ(std::vector<DirectedConnectorBase*>(links.begin(), links.end()),
                          expected);
                // A slave connector draws on its slaves and not on its masters, so a hub that is
                // merely linked to has nothing to call.
                if (!hubIsSlave) continue;
                // The hub calls what is left, in its order.
                log.clear();
                hub();
                std::vector<std::string> called;
                for (int i : left) called.push_back(std::to_string(i));
                ASSERT_EQ(log, called);
            }
            EXPECT_TRUE(hubIsSlave ? hub.getSlaves().empty() : hub.getMasters().empty());
        }
    }
    // The hub goes first.
    std::vector<std::unique_ptr<IntSlave>> partners;
    for (int i = 0; i < kPartners; ++i) partners.push_back(std::make_unique<IntSlave>());
    {
        // Both connectors are destroyed at the end of this scope while the partners live on, so
        // the destructors have to clear the partners' lists: masters for one, slaves for the
        // other.
        IntSlave from, to;
        for (int i : linked) {
            from.connectTo(partners[i].get());
            partners[i]->connectTo(&to);
        }
    }
    for (const auto& p : partners) {
        EXPECT_TRUE(p->getMasters().empty());
        EXPECT_TRUE(p->getSlaves().empty());
    }
}

TEST_F(DirectedTest, PartnersGoingInAnyOrderLeaveTheOthersCalledInOrder) {
    IntSlave caller;
    auto first = std::make_unique<IntSlave>();
    auto second = std::make_unique<IntSlave>();
    auto third = std::make_unique<IntSlave>();
    first->bindMember<&Recorder::get>(&a);
    second->bindMember<&Recorder::get>(&b);
    third->bindMember<&Recorder::get>(&c);
    caller.connectTo(first.get());
    caller.connectTo(second.get());
    caller.connectTo(third.get());
    // Calls once before any partner goes, so that the later calls can succeed only if each
    // destruction drops the list built here.
    EXPECT_EQ(caller(), 3);
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "c"}));
    // The middle partner goes first, and the remaining two must keep their order: a, then c with
    // the result 3.
    second.reset();
    log.clear();
    EXPECT_EQ(caller(), 3);
    EXPECT_EQ(log, (std::vector<std::string>{"a", "c"}));
    first.reset();
    third.reset();
    EXPECT_TRUE(caller.getSlaves().empty());
    EXPECT_TRUE(caller.isUnbound());
}

}  // namespace

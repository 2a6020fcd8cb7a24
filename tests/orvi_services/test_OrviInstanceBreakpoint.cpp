// The breakpoint add-on: ids, argument checks, conditions, ownership and hit events.
#include <gtest/gtest.h>

#include "debug/orvi/services/OrviInstanceBreakpoint.h"
#include "debug/orvi/services/OrviInstanceEvent.h"
#include "tests/orvi_services/ServiceTestHost.h"

using namespace orvi::r0master;
using orvi::r0master::test::Answer;
using orvi::r0master::test::SentMessage;
using orvi::r0master::test::storeTestResponse;
using orvi::r0master::test::TestServiceHost;

namespace {

constexpr uint64_t kClient = 9;

// The declaration order matters: events and breakpoints register with host while they are
// constructed, so host comes first, and breakpoints comes last so that its functions end the
// host's order list. The delegates are bound to this fixture and record what the add-on passes to
// the model.
class BreakpointBench : public ::testing::Test {
  protected:
    void SetUp() override {
        breakpoints.setEventHandler(events);
        breakpoints.setBreakpointSetDelegate(
            BreakpointSetDelegate::bind<BreakpointBench, &BreakpointBench::onSet>(this));
        breakpoints.setBreakpointDeleteDelegate(
            BreakpointDeleteDelegate::bind<BreakpointBench, &BreakpointBench::onDelete>(this));
        // An empty type list means that the condition may be used with any breakpoint type. The
        // other two are limited to the types they name, which the argument and filter tests build
        // on.
        breakpoints.addCondition("count", "NumberU64", "hit count", {});
        breakpoints.addCondition("cpl", "NumberS64", "privilege", {"code"});
        breakpoints.addCondition("value", "NumberU64", "written value", {"data", "register"});
    }
    OrviErrorCode onSet(BreakpointInfo& info) {
        // Recorded before the answer is given, so sets also holds breakpoints that the model then
        // refused.
        sets.push_back(info);
        return setAnswer;
    }
    OrviErrorCode onDelete(const BreakpointInfo& info) {
        deletes.push_back(info.bptId);
        return deleteCode;
    }
    Answer set(const std::string& params, uint64_t caller = kClient) {
        return host.call("breakpoint_set", params, caller);
    }
    uint64_t setCodeAt(const std::string& address) {
        Answer a = set("{type:'code',address:" + address + ",spaceId:0}");
        EXPECT_FALSE(a.isError) << a.json();
        // A failed set has no result to read, so all ones stands in for the id. EXPECT does not
        // leave the helper, hence the explicit choice.
        return a.isError ? ~uint64_t(0) : a.resultU64();
    }
    // A stream on the hit source that the client kClient listens to.
    uint64_t listen() {
        // The source exists only after setEventHandler has run in SetUp, and the pointer is used
        // unchecked. The function name ec_bpt given below is the method that the hit messages
        // carry.
        EventSourceInfo* source = events.findEventSource(OrviInstanceBreakpoint::kHitSource);
        Answer a = host.call(
            "eventStream_create",
            "{evSrcId:" + std::to_string(source->evSrcId) + ",ecInstId:9,ecFunc:'ec_bpt'}",
            kClient);
        EXPECT_FALSE(a.isError) << a.json();
        return a.resultU64();
    }

    TestServiceHost host;
    OrviInstanceEvent events{&host};
    OrviInstanceBreakpoint breakpoints{&host};
    std::vector<BreakpointInfo> sets;
    std::vector<uint64_t> deletes;
    OrviErrorCode setAnswer = E_ok;
    OrviErrorCode deleteCode = E_ok;
};

TEST_F(BreakpointBench, RegistersItsFunctionsAndSource) {
    // Events registered its own functions earlier in the same host, so only the last four names
    // belong to the breakpoint add-on.
    std::vector<std::string> mine(host.order.end() - 4, host.order.end());
    EXPECT_EQ(mine,
              (std::vector<std::string>{"breakpoint_set", "breakpoint_delete", "breakpoint_getList",
                                        "breakpoint_getAdditionalConditions"}));
    EXPECT_EQ(host.owners["breakpoint_set"], "OrviInstanceBreakpoint");
    EventSourceInfo* source = events.findEventSource("ORVI_BREAKPOINT_HIT");
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->description, "This event is generated whenever a breakpoint is hit.");
    ASSERT_EQ(source->fields.size(), 9u);
    EXPECT_EQ(source->fields[5].name, "ACCESS_RW");
    EXPECT_EQ(source->fields[5].description,
              "Either \"r\" or \"w\": rwMode of the access which hit a data or register "
              "breakpoints.");
    EXPECT_EQ(source->fields[8].type, "bool");
    // SetUp has already set the handler, and a second one is refused.
    EXPECT_THROW(breakpoints.setEventHandler(events), OrviInternalError);
    // Built without a host, so nothing is registered until attachTo. The host already holds
    // functions under these names, and registerFunction throws on a duplicate.
    OrviInstanceBreakpoint again(nullptr);
    EXPECT_THROW(again.attachTo(host), OrviInternalError);
}

TEST_F(BreakpointBench, IdsOfDeletedBreakpointsAreReusedLastFirst) {
    EXPECT_EQ(setCodeAt("0x100"), 0u);
    EXPECT_EQ(setCodeAt("0x104"), 1u);
    EXPECT_EQ(setCodeAt("0x108"), 2u);
    EXPECT_EQ(host.call("breakpoint_delete", "{bptId:0}", kClient).json(), "null");
    EXPECT_EQ(host.call("breakpoint_delete", "{bptId:2}", kClient).json(), "null");
    EXPECT_EQ(deletes, (std::vector<uint64_t>{0, 2}));
    // Freed ids work as a stack: 0 and then 2 were deleted, so 2 comes back first and 0 next. Only
    // when none is left does a new id, 3, follow.
    EXPECT_EQ(setCodeAt("0x10C"), 2u);
    EXPECT_EQ(setCodeAt("0x110"), 0u);
    EXPECT_EQ(setCodeAt("0x114"), 3u);
}

TEST_F(BreakpointBench, AFailedSetLeavesNoTrace) {
    // No set delegate is bound to this one, so the set fails with 0xE13B. A delegate that refuses
    // gives its own code instead, 0xE13D below, with the same message.
    OrviInstanceBreakpoint bare(nullptr);
    TestServiceHost other;
    bare.attachTo(other);
    EXPECT_EQ(other.call("breakpoint_set", "{type:'code',address:1,spaceId:0}").error(),
              "error 0xE13B: Fail to set the breakpoint");
    EXPECT_EQ(other.call("breakpoint_getList").json(), "[]");

    setAnswer = E_error_setting_breakpoint;
    EXPECT_EQ(set("{type:'code',address:1,spaceId:0}").error(),
              "error 0xE13D: Fail to set the breakpoint");
    EXPECT_EQ(host.call("breakpoint_getList").json(), "[]");
    setAnswer = E_ok;
    // Id 0 is still free, so the refused set did not use it up.
    EXPECT_EQ(setCodeAt("1"), 0u);
}

TEST_F(BreakpointBench, SetChecksItsArguments) {
    // Each case breaks one rule. A register breakpoint needs rscId, so an address alone does not
    // do. For NumberS64 the value 5 has the wrong type while -1 is accepted. In the last case cpl
    // is valid for code, and it is value, limited to data and register, that causes the error.
    struct Case {
        const char* params;
        const char* answer;
    } cases[] = {
        {"{type:'hw',address:1,spaceId:0}",
         "error 0xE121: Breakpoint type must be one of: code, data or register"},
        {"{type:'code',address:1}", "error 0xE11A: Missing mandatory argument."},
        {"{type:'register',address:1}", "error 0xE11A: Missing mandatory argument."},
        {"{type:'data',address:1,spaceId:0,rwMode:'x'}",
         "error 0xE123: The rwMode must be one of: r, w, rw or \"\""},
        {"{type:'register',rscId:4,rwMode:'rwx'}",
         "error 0xE123: The rwMode must be one of: r, w, rw or \"\""},
        {"{type:'code',address:1,spaceId:0,action:{esId:0,action:'eventStream_destroy'}}",
         "error 0xE122: The action must be eventStream_enable or eventStream_disable"},
        {"{type:'code',address:1,spaceId:0,conditions:{nope:1}}",
         "error 0xE14C: Invalid breakpoint condition"},
        {"{type:'code',address:1,spaceId:0,conditions:{cpl:5}}",
         "error 0xE14C: Breakpoint condition has invalid type"},
        {"{type:'code',address:1,spaceId:0,conditions:{cpl:-1,value:2}}",
         "error 0xE14C: Breakpoint condition is not valid for this breakpoint type"},
    };
    for (const Case& c : cases) {
        Answer a = set(c.params);
        EXPECT_EQ(a.error(), c.answer) << c.params;
    }
    // All the checks come before the delegate, so the model has seen none of these breakpoints.
    EXPECT_TRUE(sets.empty());
    // The condition errors name what was wrong.
    EXPECT_EQ(set("{type:'code',address:1,spaceId:0,conditions:{cpl:5}}").data,
              "{\"name\":\"cpl\",\"expectedType\":\"NumberS64\"}");
    EXPECT_EQ(set("{type:'data',address:1,spaceId:0,conditions:{cpl:-2}}").data,
              "{\"name\":\"cpl\",\"bptType\":\"data\"}");
    EXPECT_EQ(set("{type:'code',address:1,spaceId:0,conditions:{nope:1}}").data,
              "{\"name\":\"nope\"}");
    // The action's own members are named in a type error.
    Answer mistyped =
        set("{type:'code',address:1,spaceId:0,action:{esId:'a',action:'eventStream_enable'}}");
    // The esId is text where a number is expected. The data must name that inner member, so the
    // test looks for the name and leaves the rest of the wording open.
    EXPECT_EQ(mistyped.code, E_argument_type_mismatch);
    EXPECT_NE(mistyped.data.find("esId"), std::string::npos) << mistyped.data;
}

TEST_F(BreakpointBench, ListShowsWhatEachTypeCarries) {
    set("{type:'code',address:0x40,spaceId:1,rwMode:'x',conditions:{cpl:-1,count:3}}");
    set("{type:'data',address:0x80,spaceId:2,size:4,rwMode:''}");
    set("{type:'register',rscId:7,rwMode:'w',dontStop:true}", 0);
    // Numbers come back in decimal, so 0x40 is listed as 64. The conditions appear as count, cpl
    // although they were given the other way round. A data breakpoint with an empty rwMode lists
    // none, and dontStop shows up only where it was set. The instId is the caller, which is 0 for
    // the last one.
    EXPECT_EQ(host.call("breakpoint_getList").json(),
              "[{\"bptId\":0,\"instId\":9,\"type\":\"code\",\"address\":64,\"spaceId\":1,"
              "\"size\":0,\"conditions\":{\"count\":3,\"cpl\":-1}},"
              "{\"bptId\":1,\"instId\":9,\"type\":\"data\",\"address\":128,\"spaceId\":2,"
              "\"size\":4},"
              "{\"bptId\":2,\"instId\":0,\"type\":\"register\",\"rwMode\":\"w\",\"rscId\":7,"
              "\"dontStop\":true}]");
    // A code breakpoint takes no access mode: the 'x' is dropped without an error, while the same
    // value is refused for a data breakpoint.
    EXPECT_EQ(sets[0].rwMode, "");
    EXPECT_EQ(host.call("breakpoint_getList", "{bptId:1}").json(),
              "[{\"bptId\":1,\"instId\":9,\"type\":\"data\",\"address\":128,\"spaceId\":2,"
              "\"size\":4}]");
    EXPECT_EQ(host.call("breakpoint_delete", "{bptId:1}", kClient).json(), "null");
    // A deleted id answers just like one that was never given out, such as 99 below.
    EXPECT_EQ(host.call("breakpoint_getList", "{bptId:1}").error(),
              "error 0xE124: Unknown breakpoint id");
    EXPECT_EQ(host.call("breakpoint_getList", "{bptId:99}").error(),
              "error 0xE124: Unknown breakpoint id");
}

TEST_F(BreakpointBench, DeleteChecksIdOwnerAndDelegate) {
    setCodeAt("1");                               // client 9's
    set("{type:'code',address:2,spaceId:0}", 0);  // set by a notification
    EXPECT_EQ(host.call("breakpoint_delete", "{bptId:5}", kClient).error(),
              "error 0xE124: Unknown breakpoint id");
    // Client 12 does not own the breakpoint. The error code is the same as for an unknown id, so
    // only the message tells the two apart.
    EXPECT_EQ(host.call("breakpoint_delete", "{bptId:0}", 12).error(),
              "error 0xE124: The breakpoint was set by another client");
    deleteCode = E_error_deleting_breakpoint;
    EXPECT_EQ(host.call("breakpoint_delete", "{bptId:0}", kClient).error(),
              "error 0xE13E: Fail to delete the breakpoint");
    // The delegate runs before the breakpoint is removed, so when it fails the breakpoint stays
    // and can be deleted later.
    EXPECT_NE(breakpoints.findBreakpoint(0), nullptr);
    deleteCode = E_ok;
    EXPECT_EQ(host.call("breakpoint_delete", "{bptId:0}", kClient).json(), "null");
    EXPECT_EQ(host.call("breakpoint_delete", "{bptId:0}", kClient).error(),
              "error 0xE124: Unknown breakpoint id");
    // This breakpoint was set by caller 0, so it has no owning client and client 12 may delete it.
    EXPECT_EQ(host.call("breakpoint_delete", "{bptId:1}", 12).json(), "null");
}

TEST_F(BreakpointBench, ConditionsAreFilteredByType) {
    const std::string all =
        "[{\"name\":\"count\",\"type\":\"NumberU64\",\"description\":\"hit count\"},"
        "{\"name\":\"cpl\",\"type\":\"NumberS64\",\"description\":\"privilege\","
        "\"bptTypes\":[\"code\"]},"
        "{\"name\":\"value\",\"type\":\"NumberU64\",\"description\":\"written value\","
        "\"bptTypes\":[\"data\",\"register\"]}]";
    EXPECT_EQ(host.call("breakpoint_getAdditionalConditions").json(), all);
    // An empty type counts as no filter, the same as leaving it out.
    EXPECT_EQ(host.call("breakpoint_getAdditionalConditions", "{type:''}").json(), all);
    // The filter keeps only conditions that name the type. The count condition names none, so it
    // is left out here although it can be used with any type.
    EXPECT_EQ(host.call("breakpoint_getAdditionalConditions", "{type:'register'}").json(),
              "[{\"name\":\"value\",\"type\":\"NumberU64\",\"description\":\"written "
              "value\",\"bptTypes\":[\"data\",\"register\"]}]");
    EXPECT_EQ(host.call("breakpoint_getAdditionalConditions", "{type:'hw'}").error(),
              "error 0xE121: Cannot get conditions for unrecognised breakpoint type.");
}

TEST_F(BreakpointBench, HitsAreEventsAndRunTheirAction) {
    uint64_t esId = listen();
    ASSERT_EQ(
        host.call("eventStream_enable", "{esId:" + std::to_string(esId) + "}", kClient).json(),
        "null");
    set("{type:'code',address:0x40,spaceId:1,action:{esId:3,action:'eventStream_disable'}}");
    set("{type:'data',address:0x80,spaceId:2,dontStop:true,"
        "action:{esId:0xFFFFFFFFFFFFFFFF,action:'eventStream_enable'}}");
    set("{type:'register',rscId:7}");
    set("{type:'register',rscId:8,dontStop:true}");
    std::vector<std::string> calls;
    // This runs only for messages that want a response. The hit events want none, so calls
    // collects the actions alone while host.messages holds both.
    host.respond = [&](const SentMessage& m, OrviRequest& r) {
        calls.push_back(m.method() + " " + m.params());
        storeTestResponse(r, E_ok);
    };
    // Drops whatever the setup sent, so that the indexes below start with the first hit.
    host.messages.clear();

    breakpoints.notifyBreakpointHit(0, 100, 0x40, 1);
    ASSERT_EQ(host.messages.size(), 2u);
    // The action is sent first and the event second, so the ec_bpt message is at index 1.
    EXPECT_EQ(calls, (std::vector<std::string>{"eventStream_disable {\"instId\":5,\"esId\":3}"}));
    EXPECT_EQ(host.messages[1].method(), "ec_bpt");
    EXPECT_EQ(host.messages[1].params(),
              "{\"instId\":9,\"time\":100,\"fields\":{\"PC\":64,\"BPT_ID\":0,"
              "\"PC_SPACE_ID\":1},\"esId\":0,\"sInstId\":5}");

    host.messages.clear();
    calls.clear();
    breakpoints.notifyBreakpointHitData(1, 200, 0x44, 1, 0x84, 4, "w", {0xAB, 0xCD});
    // An action whose esId is all ones is not sent, so this hit produces the event alone.
    EXPECT_TRUE(calls.empty());
    ASSERT_EQ(host.messages.size(), 1u);
    // The data hit adds the access fields, and DONT_STOP appears because the breakpoint was set
    // with it. In decimal 0x84 is 132, and the bytes 0xAB and 0xCD are 171 and 205.
    EXPECT_EQ(host.messages[0].params(),
              "{\"instId\":9,\"time\":200,\"fields\":{\"PC\":68,\"BPT_ID\":1,"
              "\"PC_SPACE_ID\":1,\"DONT_STOP\":true,\"ACCESS_ADDR\":132,\"ACCESS_SIZE\":4,"
              "\"ACCESS_RW\":\"w\",\"ACCESS_DATA\":[171,205]},\"esId\":0,\"sInstId\":5}");

    host.messages.clear();
    int changes = host.stateChanges;
    breakpoints.notifyBreakpointHitRegister(2, 300, 0x48, 1, "r", {5});
    // The list was never cleared, so its single entry also shows that breakpoint 0 did not stop
    // the simulation, although it has no dontStop: it has an action. Breakpoint 2 has neither, so
    // its hit stops the simulation through instance 1.
    EXPECT_EQ(host.stops, (std::vector<uint64_t>{1}));
    EXPECT_EQ(host.stateChanges, changes + 1);
    breakpoints.notifyBreakpointHitRegister(3, 300, 0x48, 1, "r", {5});
    // Breakpoint 3 differs from 2 only in dontStop, and its hit adds no stop.
    EXPECT_EQ(host.stops.size(), 1u);
    // One event for each of the two register hits. Stopping goes through callSimulationTimeStop
    // and is not recorded as a message.
    EXPECT_EQ(host.messages.size(), 2u);

    // A failing action leaves the report before anything is emitted.
    host.messages.clear();
    host.respond = [&](const SentMessage&, OrviRequest& r) {
        storeTestResponse(r, E_unknown_event_stream_id, "Unknown event stream id");
    };
    EXPECT_THROW(breakpoints.notifyBreakpointHit(0, 100, 0x40, 1), OrviErrorExceptionString);
    // The one message is the action itself. Its error leaves as an exception, so the listening
    // stream gets no event.
    EXPECT_EQ(host.messages.size(), 1u);
    // An id that is not set is ignored.
    breakpoints.notifyBreakpointHit(42, 1, 2, 3);
}

TEST(BreakpointLifetime, StreamsOutlivingTheAddOnAreCutLoose) {
    TestServiceHost host;
    OrviInstanceEvent events(&host);
    {
        // The inner block destroys the add-on while events and both streams live on. The hit
        // source is the first one added to events, which is why evSrcId is 0.
        OrviInstanceBreakpoint breakpoints(&host);
        breakpoints.setEventHandler(events);
        ASSERT_FALSE(host.call("eventStream_create", "{evSrcId:0,ecInstId:9}", kClient).isError);
        ASSERT_FALSE(host.call("eventStream_create", "{evSrcId:0,ecInstId:9}", kClient).isError);
        ASSERT_EQ(host.call("eventStream_enable", "{esId:0}", kClient).json(), "null");
    }
    // Enabling a stream after the add-on went must not touch its freed set.
    host.call("eventStream_enable", "{esId:1}", kClient);
    // The answers of these two calls are left open. What counts is that they return and that the
    // stream can still be destroyed.
    host.call("eventStream_disable", "{esId:0}", kClient);
    EXPECT_EQ(host.call("eventStream_destroy", "{esId:0}", kClient).json(), "null");
}

}  // namespace

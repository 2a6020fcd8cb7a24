// Event sources and streams of an instance, driven through the protocol functions as a
// client would, with the events the add-on sends recorded by the test host.
#include <gtest/gtest.h>

#include "debug/orvi/services/OrviInstanceEvent.h"
#include "tests/orvi_services/ServiceTestHost.h"

using namespace orvi::r0master;
using orvi::r0master::test::Answer;
using orvi::r0master::test::SentMessage;
using orvi::r0master::test::TestServiceHost;

namespace {

constexpr uint64_t kOrviInstanceEventClient = 9;

// A model with one trace source: it owns the source's enabled-stream set.
class EventBench : public ::testing::Test {
  protected:
    void SetUp() override {
        EventSourceInfo& src = events.addEventSource("TRACE");
        src.description = "bus trace";
        src.addField("ADDR", "uint", 8, "address");
        src.addField("KIND", "string", 0, "");
        src.addField("FLAG", "bool", 1, "");
        src.createStream =
            EventStreamCreateDelegate::bind<EventBench, &EventBench::makeStream>(this);
    }

    OrviErrorCode makeStream(EventStream*& stream, const EventSourceInfo&,
                             const std::vector<std::string>&) {
        stream = new OrviEventStream(&enabled);
        return E_ok;
    }

    void emit(uint64_t addr, uint64_t pc = EventStream::kNoPc, bool flag = true) {
        OrviEventStream::emitEventBeginAllStreams(enabled, 100, pc);
        OrviEventStream::addFieldAllStreams(enabled, std::string("ADDR"), addr);
        OrviEventStream::addStringFieldAllStreams(enabled, "KIND", "read");
        OrviEventStream::addBoolFieldAllStreams(enabled, std::string("FLAG"), flag);
        OrviEventStream::emitEventEndAllStreams(enabled);
    }

    uint64_t create(const std::string& extra = "", uint64_t caller = kOrviInstanceEventClient) {
        Answer a = host.call(
            "eventStream_create",
            "{evSrcId:0,ecInstId:" + std::to_string(kOrviInstanceEventClient) + extra + "}",
            caller);
        EXPECT_FALSE(a.isError) << a.json();
        return a.isError ? ~uint64_t(0) : a.resultU64();
    }

    // The owner's set outlives the streams the add-on deletes.
    OrviEventStreamSet enabled;
    TestServiceHost host;
    OrviInstanceEvent events{&host};
};

TEST_F(EventBench, RegistersTheNineFunctionsUnderItsOwnName) {
    const std::vector<std::string> expected = {
        "event_getEventSources",  "event_getEventSource", "eventStream_create",
        "eventStream_destroy",    "eventStream_enable",   "eventStream_disable",
        "eventStream_getCounter", "eventStream_getState", "eventStream_setTraceRanges"};
    EXPECT_EQ(host.order, expected);
    for (const auto& o : host.owners) EXPECT_EQ(o.second, "OrviInstanceEvent");
    EXPECT_EQ(events.getLogger().getName(), "test.instance");
    EXPECT_THROW(events.attachTo(host), OrviInternalError);
}

TEST_F(EventBench, ListsVisibleSourcesAndFindsHiddenOnesByName) {
    EventSourceInfo& hidden = events.addEventSource("SECRET", true);
    hidden.counter = true;
    hidden.format = "f";
    EXPECT_EQ(host.call("event_getEventSources").json(),
              "[{\"name\":\"TRACE\",\"fields\":[{\"name\":\"ADDR\",\"type\":\"uint\",\"size\":8,"
              "\"description\":\"address\"},{\"name\":\"KIND\",\"type\":\"string\",\"size\":0},"
              "{\"name\":\"FLAG\",\"type\":\"bool\",\"size\":1}],\"evSrcId\":0,"
              "\"description\":\"bus trace\"}]");
    EXPECT_EQ(
        host.call("event_getEventSource", "{name:'SECRET'}").json(),
        "{\"name\":\"SECRET\",\"fields\":[],\"evSrcId\":1,\"format\":\"f\",\"counter\":true}");
    EXPECT_EQ(host.call("event_getEventSource", "{name:'NONE'}").error(),
              "error 0xE104: Unknown event source");

    EventSourceInfo copy;
    copy.name = "TRACE";
    EXPECT_THROW(events.addEventSource(copy), OrviInternalError);
    copy.name = "OTHER";
    EXPECT_EQ(events.addEventSource(copy), 2u);
}

TEST_F(EventBench, CreateRefusesBadRequests) {
    events.addEventSource("NO_DELEGATE");
    // A delegate that succeeds without making a stream.
    events.addEventSource("NO_STREAM").createStream = EventStreamCreateDelegate(
        nullptr, [](void*, EventStream*&, const EventSourceInfo&, const std::vector<std::string>&) {
            return OrviErrorCode(E_ok);
        });
    struct Case {
        std::string params;
        std::string error;
    } cases[] = {
        {"{evSrcId:3,ecInstId:9}", "error 0xE115: Unknown event source id"},
        {"{evSrcId:0}", "error 0xE11A: Missing mandatory argument."},
        {"{evSrcId:0,ecInstId:9,ecFunc:'ec'}", "error 0xE112: ecFunc must always start with 'ec_'"},
        {"{evSrcId:0,ecInstId:9,ecFunc:'xx_trace'}",
         "error 0xE112: ecFunc must always start with 'ec_'"},
        {"{evSrcId:0,ecInstId:9,ringBuffer:true}", "error 0xE13B: Ring buffer is not implemented"},
        {"{evSrcId:1,ecInstId:9}", "error 0xE13B: Fail to create the event stream"},
        {"{evSrcId:2,ecInstId:9}", "error 0xE13F: Fail to create the event stream"},
        {"{evSrcId:0,ecInstId:9,counter:true,counterMode:{overflowTrace:1}}",
         "error 0xE12C: Argument type mismatch."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(host.call("eventStream_create", c.params).error(), c.error) << c.params;
    EXPECT_EQ(events.getEventStream(0), nullptr);
}

TEST_F(EventBench, FreedStreamIdsAreReusedMostRecentFirst) {
    for (uint64_t i = 0; i < 6; ++i) EXPECT_EQ(create(), i);
    EXPECT_EQ(host.call("eventStream_destroy", "{esId:3}", kOrviInstanceEventClient).json(),
              "null");
    EXPECT_EQ(host.call("eventStream_destroy", "{esId:5}", kOrviInstanceEventClient).json(),
              "null");
    EXPECT_EQ(host.call("eventStream_destroy", "{esId:5}", kOrviInstanceEventClient).error(),
              "error 0xE106: Unknown event stream id");
    EXPECT_EQ(create(), 5u);
    EXPECT_EQ(create(), 3u);
    EXPECT_EQ(create(), 6u);
    EXPECT_EQ(enabled.size(), 7u);
}

TEST_F(EventBench, AFailedEnableGivesTheIdBack) {
    EventSourceInfo& src = events.addEventSource("UNBOUND");
    // A stream bound to no set cannot be enabled.
    src.createStream = EventStreamCreateDelegate(
        nullptr,
        [](void*, EventStream*& s, const EventSourceInfo&, const std::vector<std::string>&) {
            s = new OrviEventStream(nullptr);
            return OrviErrorCode(E_ok);
        });
    EXPECT_EQ(host.call("eventStream_create", "{evSrcId:1,ecInstId:9}").error(),
              "error 0xE140: Failed to enable event stream");
    EXPECT_EQ(create(), 0u);
}

TEST_F(EventBench, EnableDisableAndQueriesOfAStream) {
    uint64_t es = create(",disable:true");
    EXPECT_TRUE(enabled.empty());
    for (int twice = 0; twice < 2; ++twice) {
        EXPECT_EQ(host.call("eventStream_enable", "{esId:0}", kOrviInstanceEventClient).json(),
                  "null");
        EXPECT_EQ(enabled.size(), 1u);
    }
    for (int twice = 0; twice < 2; ++twice) {
        EXPECT_EQ(host.call("eventStream_disable", "{esId:0}", kOrviInstanceEventClient).json(),
                  "null");
        EXPECT_TRUE(enabled.empty());
    }
    EXPECT_EQ(es, 0u);
    EXPECT_EQ(host.call("eventStream_getCounter", "{esId:0}", kOrviInstanceEventClient).error(),
              "error 0xE11C: Not a counter");
    EXPECT_EQ(host.call("eventStream_getState", "{esId:0}", kOrviInstanceEventClient).error(),
              "error 0xE11B: Failed to get the current state");
    for (const char* fn : {"eventStream_enable", "eventStream_disable", "eventStream_getCounter",
                           "eventStream_destroy"})
        EXPECT_EQ(host.call(fn, "{esId:1}", kOrviInstanceEventClient).error(),
                  "error 0xE106: Unknown event stream id");
}

TEST_F(EventBench, OnlyTheStreamsClientsMayManageThem) {
    create("", 20);  // created by instance 20 for client 9
    const uint64_t stranger = 33;
    for (const char* fn : {"eventStream_disable", "eventStream_destroy", "eventStream_getCounter"})
        EXPECT_EQ(host.call(fn, "{esId:0}", stranger).error(),
                  "error 0xE106: Unknown event stream id");
    EXPECT_EQ(host.call("eventStream_setTraceRanges", "{esId:0,ranges:[],aspect:':pc'}", stranger)
                  .error(),
              "error 0xE106: Unknown event stream id");
    EXPECT_EQ(enabled.size(), 1u);
    EXPECT_EQ(host.call("eventStream_disable", "{esId:0}", kOrviInstanceEventClient).json(),
              "null");
    EXPECT_EQ(host.call("eventStream_destroy", "{esId:0}", 20).json(), "null");
}

TEST_F(EventBench, EventCallbacksCarryTheRequestedFields) {
    create();              // all fields, notification
    create(",fields:[]");  // no fields
    create(",fields:['FLAG'],ecFunc:'ec_mine',syncEc:true");
    host.messages.clear();
    emit(0x1000);
    ASSERT_EQ(host.messages.size(), 3u);
    const SentMessage& all = host.messages[0];
    EXPECT_EQ(all.method(), "ec_TRACE");
    EXPECT_EQ(all.target(), kOrviInstanceEventClient);
    EXPECT_FALSE(all.isRequest);
    EXPECT_EQ(
        all.params(),
        "{\"instId\":9,\"time\":100,\"fields\":{\"ADDR\":4096,\"KIND\":\"read\",\"FLAG\":true},"
        "\"esId\":0,\"sInstId\":5}");
    EXPECT_EQ(host.messages[1].params(),
              "{\"instId\":9,\"time\":100,\"fields\":{},\"esId\":1,\"sInstId\":5}");
    const SentMessage& sync = host.messages[2];
    EXPECT_EQ(sync.method(), "ec_mine");
    EXPECT_TRUE(sync.isRequest);
    EXPECT_EQ(sync.params(),
              "{\"instId\":9,\"syncEc\":true,\"time\":100,\"fields\":{\"FLAG\":true},\"esId\":2,"
              "\"sInstId\":5}");
}

TEST_F(EventBench, CounterStreamsCountAndOverflow) {
    struct Case {
        const char* mode;
        uint64_t startVal;
        size_t sentOfThree;
        uint64_t counterAfter;
        bool enabledAfter;
        size_t stops;
    } cases[] = {
        {"{}", 0, 0, 3, true, 0},
        {"{nonOverflowTrace:true}", 0, 3, 3, true, 0},
        // 2^64 - 2: the second event overflows.
        {"{overflowTrace:true}", 0xFFFFFFFFFFFFFFFEull, 1, 1, true, 0},
        {"{overflowTrace:true,overflowReload:true}", 0xFFFFFFFFFFFFFFFEull, 1,
         0xFFFFFFFFFFFFFFFFull, true, 0},
        {"{overflowDisableTrace:true,overflowStopSim:true}", 0xFFFFFFFFFFFFFFFFull, 0, 0, false, 1},
    };
    for (const Case& c : cases) {
        OrviEventStreamSet set;
        TestServiceHost h;
        OrviInstanceEvent ev(&h);
        EventSourceInfo& src = ev.addEventSource("E");
        src.createStream = EventStreamCreateDelegate(
            &set,
            [](void* o, EventStream*& s, const EventSourceInfo&, const std::vector<std::string>&) {
                s = new OrviEventStream(static_cast<OrviEventStreamSet*>(o));
                return OrviErrorCode(E_ok);
            });
        std::string params =
            "{evSrcId:0,ecInstId:9,counter:true,startVal:" + std::to_string(c.startVal) +
            ",counterMode:" + c.mode + "}";
        ASSERT_FALSE(h.call("eventStream_create", params).isError) << c.mode;
        for (int i = 0; i < 3; ++i) {
            OrviEventStream::emitEventBeginAllStreams(set, i);
            OrviEventStream::emitEventEndAllStreams(set);
        }
        EXPECT_EQ(h.messages.size(), c.sentOfThree) << c.mode;
        Answer counter = h.call("eventStream_getCounter", "{esId:0}", 0);
        EXPECT_EQ(counter.resultU64(), c.counterAfter) << c.mode;
        EXPECT_EQ(set.size(), c.enabledAfter ? 1u : 0u) << c.mode;
        EXPECT_EQ(h.stops.size(), c.stops) << c.mode;
        if (c.stops) {
            EXPECT_EQ(h.stops[0], 1u);
        }
    }
}

TEST_F(EventBench, TraceRangesFilterOnPcOrOnAField) {
    create();
    EXPECT_EQ(host.call("eventStream_setTraceRanges", "{esId:0,ranges:[1,2,3,4],aspect:':pc'}",
                        kOrviInstanceEventClient)
                  .error(),
              "error 0xE11B: Failed to set ranges for the given aspect");
    EXPECT_EQ(host.call("eventStream_setTraceRanges", "{esId:0,ranges:[1,2,3],aspect:'KIND'}",
                        kOrviInstanceEventClient)
                  .error(),
              "error 0xE11B: Failed to set ranges for the given aspect");
    EXPECT_EQ(host.call("eventStream_setTraceRanges", "{esId:0,ranges:[1,2,3],aspect:'NONE'}",
                        kOrviInstanceEventClient)
                  .error(),
              "error 0xE11B: Failed to set ranges for the given aspect");

    EXPECT_EQ(host.call("eventStream_setTraceRanges",
                        "{esId:0,ranges:[0x1000,0x1fff,0xFFFFFFFFFFFFFFFF],aspect:':pc'}",
                        kOrviInstanceEventClient)
                  .json(),
              "null");
    host.messages.clear();
    emit(0, 0x1800);
    EXPECT_EQ(host.messages.size(), 1u);
    emit(0, 0x2000);
    EXPECT_EQ(host.messages.size(), 1u);
    emit(0);  // no pc: never filtered
    EXPECT_EQ(host.messages.size(), 2u);

    // On a field: ADDR in [0x10, 0x1f] under mask 0xff passes 0x3315 and drops 0x3320.
    ASSERT_FALSE(host.call("eventStream_setTraceRanges",
                           "{esId:0,ranges:[0x10,0x1f,0xff],aspect:'ADDR'}",
                           kOrviInstanceEventClient)
                     .isError);
    host.messages.clear();
    emit(0x3315);
    emit(0x3320);
    EXPECT_EQ(host.messages.size(), 1u);
    // A bool field filters on 0 and 1.
    ASSERT_FALSE(host.call("eventStream_setTraceRanges", "{esId:0,ranges:[1,1,1],aspect:'FLAG'}",
                           kOrviInstanceEventClient)
                     .isError);
    host.messages.clear();
    emit(0, EventStream::kNoPc, false);
    emit(0, EventStream::kNoPc, true);
    EXPECT_EQ(host.messages.size(), 1u);
    // An empty list removes the filter.
    ASSERT_FALSE(host.call("eventStream_setTraceRanges", "{esId:0,ranges:[],aspect:'ADDR'}",
                           kOrviInstanceEventClient)
                     .isError);
    host.messages.clear();
    emit(0, EventStream::kNoPc, false);
    EXPECT_EQ(host.messages.size(), 1u);
}

TEST_F(EventBench, EmittingToNoStreamSendsNothing) {
    emit(1);
    create(",disable:true");
    emit(2);
    EXPECT_TRUE(host.messages.empty());
}

// A synchronous callback runs while the event is being emitted; the client may then create,
// disable and destroy streams of the same source, including the one whose callback runs.
TEST_F(EventBench, CallbacksMayChangeTheStreamsWhileEventsAreEmitted) {
    uint64_t self = create(",syncEc:true");
    uint64_t other = create(",syncEc:true");
    uint64_t third = create();
    std::vector<uint64_t> receivedBy;
    bool acted = false;
    host.onSend = [&](const SentMessage& m) {
        std::string params = m.params();
        uint64_t esId = params.find("\"esId\":0") != std::string::npos   ? 0
                        : params.find("\"esId\":1") != std::string::npos ? 1
                                                                         : 2;
        receivedBy.push_back(esId);
        if (esId == self && !acted) {
            acted = true;
            // Destroying its own stream answers at once; the stream goes when the send returns.
            EXPECT_EQ(host.call("eventStream_destroy", "{esId:0}", kOrviInstanceEventClient).json(),
                      "null");
            // The next stream of this event goes too; a new one joins.
            EXPECT_EQ(host.call("eventStream_destroy", "{esId:1}", kOrviInstanceEventClient).json(),
                      "null");
            create();
            create(",syncEc:true");
            // An event emitted from inside the callback does not disturb the open one.
            emit(7);
        }
    };
    emit(1);
    // The outer event reached self, then (after the nested event reached the two new streams,
    // which reuse ids 1 and 0) third; never the destroyed stream 1. The nested event is dropped
    // for third, whose outer event was still open.
    ASSERT_EQ(receivedBy.size(), 4u);
    EXPECT_EQ(receivedBy.front(), self);
    EXPECT_EQ(std::count(receivedBy.begin(), receivedBy.end(), third), 1);
    EXPECT_EQ(receivedBy.back(), third);
    EXPECT_EQ(other, 1u);
    EXPECT_EQ(events.getEventStream(self) != nullptr, true);  // id 0 reused by a new stream
    host.onSend = nullptr;
    host.messages.clear();
    emit(2);
    EXPECT_EQ(host.messages.size(), 3u);
}

TEST_F(EventBench, DestroyingTheAddOnDuringACallbackIsSafe) {
    auto* ev = new OrviInstanceEvent();
    TestServiceHost h;
    ev->attachTo(h);
    OrviEventStreamSet set;
    EventSourceInfo& src = ev->addEventSource("E");
    src.createStream = EventStreamCreateDelegate(
        &set,
        [](void* o, EventStream*& s, const EventSourceInfo&, const std::vector<std::string>&) {
            s = new OrviEventStream(static_cast<OrviEventStreamSet*>(o));
            return OrviErrorCode(E_ok);
        });
    ASSERT_FALSE(h.call("eventStream_create", "{evSrcId:0,ecInstId:9,syncEc:true}").isError);
    ASSERT_FALSE(h.call("eventStream_create", "{evSrcId:0,ecInstId:9,syncEc:true}").isError);
    int sends = 0;
    h.onSend = [&](const SentMessage&) {
        ++sends;
        delete ev;
        ev = nullptr;
    };
    OrviEventStream::emitEventBeginAllStreams(set, 1);
    OrviEventStream::emitEventEndAllStreams(set);
    EXPECT_EQ(sends, 1);
    EXPECT_TRUE(set.empty());
}

TEST_F(EventBench, WatchesTheRegistryOnceAndDropsStreamsOfRemovedClients) {
    host.getEventSourceCode = E_unknown_event_source;
    testing::internal::CaptureStdout();
    create();
    create();
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(host.registryLookups, std::vector<std::string>{"0:ORVI_INSTANCE_REGISTRY_CHANGED"});
    EXPECT_NE(
        log.find("Failed to create ORVI_INSTANCE_REGISTRY_CHANGED event stream. GlobalInstance "
                 "returned E_unknown_event_source. This instance will not be able to "
                 "automatically destroy event streams for instances that are unregistered."),
        std::string::npos)
        << log;
    ASSERT_EQ(host.callbacks.count("ec_OrviInstanceEvent_ORVI_INSTANCE_REGISTRY_CHANGED"), 1u);

    // Streams for client 12 at ids 2 and 4.
    Answer a = host.call("eventStream_create", "{evSrcId:0,ecInstId:12}");
    create();
    host.call("eventStream_create", "{evSrcId:0,ecInstId:12,disable:true}");
    ASSERT_EQ(a.resultU64(), 2u);
    auto& callback = host.callbacks["ec_OrviInstanceEvent_ORVI_INSTANCE_REGISTRY_CHANGED"];
    OrviValueMap fields = {{"EVENT", OrviValue("added")}, {"INST_ID", OrviValue::fromU64(12)}};
    EXPECT_EQ(callback(fields), E_ok);
    EXPECT_NE(events.getEventStream(2), nullptr);
    fields["EVENT"] = OrviValue("removed");
    EXPECT_EQ(callback(fields), E_ok);
    EXPECT_EQ(events.getEventStream(2), nullptr);
    EXPECT_EQ(events.getEventStream(4), nullptr);
    for (uint64_t id : {0, 1, 3}) EXPECT_NE(events.getEventStream(id), nullptr) << id;
    EXPECT_EQ(enabled.size(), 3u);
}

// The removal of an instance finds its streams by instance: a stream id freed and given again
// belongs to the new stream's instance only, and streams made after a removal are found again.
TEST_F(EventBench, ARemovedInstanceLosesItsStreamsWhateverIdsTheyWereGiven) {
    create();  // the registry watch is tried with the first stream
    auto to = [&](uint64_t instId) {
        Answer a =
            host.call("eventStream_create", "{evSrcId:0,ecInstId:" + std::to_string(instId) + "}",
                      kOrviInstanceEventClient);
        EXPECT_FALSE(a.isError) << a.json();
        return a.resultU64();
    };
    const uint64_t first12 = to(12), only13 = to(13), second12 = to(12);
    EXPECT_EQ(host.call("eventStream_destroy", "{esId:" + std::to_string(first12) + "}",
                        kOrviInstanceEventClient)
                  .json(),
              "null");
    const uint64_t reused13 = to(13);
    ASSERT_EQ(reused13, first12);
    auto& callback = host.callbacks["ec_OrviInstanceEvent_ORVI_INSTANCE_REGISTRY_CHANGED"];
    auto removed = [&](uint64_t instId) {
        OrviValueMap fields = {{"EVENT", OrviValue("removed")},
                               {"INST_ID", OrviValue::fromU64(instId)}};
        EXPECT_EQ(callback(fields), E_ok);
    };
    removed(12);
    EXPECT_EQ(events.getEventStream(second12), nullptr);
    EXPECT_NE(events.getEventStream(reused13), nullptr);
    EXPECT_NE(events.getEventStream(only13), nullptr);
    const uint64_t third12 = to(12);
    removed(13);
    EXPECT_EQ(events.getEventStream(reused13), nullptr);
    EXPECT_EQ(events.getEventStream(only13), nullptr);
    EXPECT_NE(events.getEventStream(third12), nullptr);
    removed(12);
    EXPECT_EQ(events.getEventStream(third12), nullptr);
    EXPECT_NE(events.getEventStream(0), nullptr);
    EXPECT_EQ(enabled.size(), 1u);
}

TEST_F(EventBench, TheRegistryStreamAsksForEventAndInstance) {
    create();
    ASSERT_EQ(host.registryStreams.size(), 1u);
    const EventStreamCreateCall& c = host.registryStreams[0];
    EXPECT_EQ(c.evSrcId, 7u);
    EXPECT_EQ(c.ecInstId, 5u);
    EXPECT_EQ(c.fields, (std::vector<std::string>{"EVENT", "INST_ID"}));
    EXPECT_EQ(c.ecFunc, "ec_OrviInstanceEvent_ORVI_INSTANCE_REGISTRY_CHANGED");
    EXPECT_FALSE(c.syncEc || c.counter || c.disable || c.ringBuffer);
}

}  // namespace

// The global instance and its instance registry, driven by real Orvi instances routed through it.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "tests/orvi_hub/HubTestSupport.h"

using namespace hubtest;

namespace {

// The empty default prefix lists every instance. The order is the registry's own, by ascending id,
// and many expectations below depend on it.
std::vector<InstanceInfo> listOf(OrviInstance& caller, const std::string& prefix = "") {
    std::vector<InstanceInfo> list;
    EXPECT_EQ(caller.getThrowingCallAdapter().instanceRegistry_getList(prefix, list), E_ok);
    return list;
}

// Keeps the order of the list, so comparing the result with a vector checks the order as well as
// the names.
std::vector<std::string> namesOf(const std::vector<InstanceInfo>& list) {
    std::vector<std::string> names;
    for (const InstanceInfo& i : list) names.push_back(i.instName);
    return names;
}

// Registers a name on the caller's own channel (the answer goes straight there).
InstanceInfo registerName(OrviInstance& caller, const std::string& name, bool uniquify) {
    // The result holds the name really given, such as "x_1" for a second "x". With uniquify false
    // a name already taken makes the adapter throw, which errorOf turns into a code and a message.
    InstanceInfo info;
    caller.getThrowingCallAdapter().instanceRegistry_registerInstance(name, caller.getChannelId(),
                                                                      uniquify, info);
    return info;
}

// One event as the Listener decoded it. A field that was absent or null keeps its default, so an
// id of 0 can mean either "no id" or the global instance.
struct RegistryEvent {
    uint64_t time;
    std::string event;
    uint64_t id;
    std::string name;
};

// Subscribes to one of the global instance's sources and records what arrives.
class Listener {
  public:
    // Three steps that depend on each other: the callback is registered under a name, the source's
    // name is turned into an id at instance 0, and a stream then ties that id to this instance and
    // callback. The listener's own registration comes before the stream, so it is not among the
    // recorded events.
    Listener(OrviGlobalInstance& g, const std::string& source,
             const std::string& name = "test.listener")
        : instance(&g, name, OrviInstance::kThrowOnError) {
        instance.registerEventCallback<Listener, &Listener::onEvent>(this, "ec_test_" + source,
                                                                     "test", "Listener");
        uint64_t evSrcId = 0;
        EXPECT_EQ(instance.getThrowingCallAdapter().event_getEventSource(0, source, evSrcId), E_ok);
        OrviEventStreamCreateOptions options;
        // Has to be the same string as the one given to registerEventCallback, because the stream
        // finds the callback by this name.
        options.ecFunc = "ec_test_" + source;
        uint64_t esId = 0;
        EXPECT_EQ(instance.getThrowingCallAdapter().eventStream_create(
                      0, evSrcId, instance.getInstId(), options, esId),
                  E_ok);
    }
    // Records every event, even one without the instance fields, so the tests of the shutdown
    // events can simply count entries.
    OrviErrorCode onEvent(uint64_t, const OrviValueMap& fields, uint64_t time, uint64_t, bool,
                          std::string&) {
        RegistryEvent e{time, "", 0, ""};
        // A missing key gives a null value, so absent and null fields are treated alike and no
        // conversion is tried on them.
        auto get = [&](const char* n) {
            auto it = fields.find(n);
            return it == fields.end() ? OrviValue() : it->second;
        };
        if (!get("EVENT").isNull()) e.event = get("EVENT").toString();
        if (!get("INST_ID").isNull()) e.id = get("INST_ID").toU64();
        if (!get("INST_NAME").isNull()) e.name = get("INST_NAME").toString();
        events.push_back(e);
        return E_ok;
    }
    OrviInstance instance;
    std::vector<RegistryEvent> events;
};

}  // namespace

// Id 0 is the global instance's and id 1 is kept for the simulation engine, which is why the first
// ordinary instance gets 2.
TEST(OrviGlobalInstance, FreshInstanceListsOnlyItselfAndHandsOutIdTwoNext) {
    OrviGlobalInstance g;
    std::vector<InstanceInfo> list = listOf(g.getOwnInstance());
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].instId, 0u);
    EXPECT_EQ(list[0].instName, "framework.GlobalInstance");
    // Channel 0 is the own instance's: the next channel is 1.
    RecordingProxy sink;
    // Registered just to see which number is handed out; no instance is put on this channel, so
    // its null receiver gets no message.
    EXPECT_EQ(g.registerChannel(nullptr), 1u);
    OrviInstance a(&g, "test.a", OrviInstance::kThrowOnError);
    EXPECT_EQ(a.getInstId(), 2u);
    EXPECT_EQ(a.getInstanceInfo().instName, "test.a");
}

TEST(OrviGlobalInstance, UniquifyAppendsCountersAndFreedIdsAreReusedLastFirst) {
    OrviGlobalInstance g;
    OrviInstance c(&g, "test.client", OrviInstance::kThrowOnError);  // id 2
    // With the client at 2, these three take the ids 3, 4 and 5.
    InstanceInfo x = registerName(c, "x", true);
    InstanceInfo x1 = registerName(c, "x", true);
    InstanceInfo x2 = registerName(c, "x", true);
    EXPECT_EQ(x.instName, "x");
    EXPECT_EQ(x1.instName, "x_1");
    EXPECT_EQ(x2.instName, "x_2");
    EXPECT_EQ(x.instId, 3u);

    // The refusal uses up no id: the next new ones further down still start at 6.
    auto dup = errorOf([&] { registerName(c, "x", false); });
    EXPECT_EQ(dup.first, E_instance_already_registered);
    EXPECT_EQ(dup.second, "instance \"x\" already registered and uniquify=false");

    ASSERT_EQ(c.getThrowingCallAdapter().instanceRegistry_unregisterInstance(x1.instId), E_ok);
    // The counter is searched afresh instead of going on at 3: "x" is taken and "x_1" is free, so
    // that name comes back, together with the freed id 4.
    InstanceInfo again = registerName(c, "x", true);
    EXPECT_EQ(again.instName, "x_1");
    EXPECT_EQ(again.instId, x1.instId);

    // Freeing 5 then 7 hands out 7 then 5; the table does not shrink.
    for (int i = 0; i < 4; ++i) registerName(c, "y", true);  // ids 6..9
    // Id 5 is "x_2" and id 7 is "y_1". The free list works as a stack, so 7 comes out first; once
    // it is empty the next id is the table's end, 10.
    ASSERT_EQ(c.getThrowingCallAdapter().instanceRegistry_unregisterInstance(5), E_ok);
    ASSERT_EQ(c.getThrowingCallAdapter().instanceRegistry_unregisterInstance(7), E_ok);
    EXPECT_EQ(registerName(c, "z", true).instId, 7u);
    EXPECT_EQ(registerName(c, "z", true).instId, 5u);
    EXPECT_EQ(registerName(c, "z", true).instId, 10u);
}

TEST(OrviGlobalInstance, SimulationEngineAlwaysTakesIdOne) {
    OrviGlobalInstance g;
    OrviInstance c(&g, "test.client", OrviInstance::kThrowOnError);
    // The name decides the id: the engine gets 1 even though the client, registered before it,
    // already has 2.
    EXPECT_EQ(registerName(c, "framework.SimulationEngine", false).instId, 1u);
    ASSERT_EQ(c.getThrowingCallAdapter().instanceRegistry_unregisterInstance(1), E_ok);
    // Id 1 is never handed out through the free list.
    EXPECT_EQ(registerName(c, "other", false).instId, 3u);
    EXPECT_EQ(registerName(c, "framework.SimulationEngine", false).instId, 1u);
}

TEST(OrviGlobalInstance, LookUpsByPrefixIdAndName) {
    OrviGlobalInstance g;
    OrviInstance c(&g, "test.client", OrviInstance::kThrowOnError);
    registerName(c, "framework.SimulationEngine", false);
    registerName(c, "frameworkX", false);
    registerName(c, "framework.GlobalInstance.sub", false);
    // A prefix matches whole parts between dots, so "framework" leaves out "frameworkX" but takes
    // "framework.GlobalInstance.sub". The ids here are 0, 1 and 4, in that order.
    EXPECT_EQ(namesOf(listOf(c, "framework")),
              (std::vector<std::string>{"framework.GlobalInstance", "framework.SimulationEngine",
                                        "framework.GlobalInstance.sub"}));
    EXPECT_EQ(namesOf(listOf(c, "frameworkX")), std::vector<std::string>{"frameworkX"});
    EXPECT_EQ(
        namesOf(listOf(c)),
        (std::vector<std::string>{"framework.GlobalInstance", "framework.SimulationEngine",
                                  "test.client", "frameworkX", "framework.GlobalInstance.sub"}));

    // A failing look-up with the exact code and text it must end with. The call has to throw,
    // since errorOf reads both from the exception.
    struct Case {
        const char* what;
        std::function<void()> call;
        OrviErrorCode code;
        const char* message;
    };
    // Sends the request by hand to read the raw result as a map. The true passed to
    // sendRequestAndWait makes an error answer throw, which the cases below need.
    auto byId = [&](uint64_t id) {
        OrviRequest r;
        r.beginRequest("instanceRegistry_getInstanceInfoByInstId", 0);
        r.params().addMember(OrviU64JsonKey("aInstId"), id);
        c.sendRequestAndWait(r, true);
        OrviU64JsonReader reader = r.resultReader();
        OrviValueMap m;
        readObjectMap(reader, m);
        return m["instName"].toString();
    };
    auto byName = [&](const std::string& name) {
        OrviRequest r;
        r.beginRequest("instanceRegistry_getInstanceInfoByName", 0);
        r.params().addMember(OrviU64JsonKey("instName"), name);
        c.sendRequestAndWait(r, true);
        OrviU64JsonReader reader = r.resultReader();
        OrviValueMap m;
        readObjectMap(reader, m);
        return m["instId"].toU64();
    };
    EXPECT_EQ(byId(3), "frameworkX");
    EXPECT_EQ(byName("test.client"), 2u);
    // The same code comes with different texts: looking up a free id and unregistering one each
    // have their own message.
    const Case cases[] = {
        {"free id", [&] { byId(99); }, E_unknown_instance_id,
         OrviGlobalInstance::kUnknownInstanceId},
        {"unknown name", [&] { byName("nope"); }, E_unknown_instance_name,
         "instance with this name is not registered in the instance registry"},
        {"unregister free id",
         [&] { c.getThrowingCallAdapter().instanceRegistry_unregisterInstance(42); },
         E_unknown_instance_id, "instance with this id is not registered in the instance registry"},
    };
    for (const Case& k : cases) {
        auto e = errorOf(k.call);
        EXPECT_EQ(e.first, k.code) << k.what;
        EXPECT_EQ(e.second, k.message) << k.what;
    }
}

TEST(OrviGlobalInstance, UnknownDestinationsAnswerRequestsOnly) {
    OrviGlobalInstance g;
    RecordingProxy proxy;
    g.setOrviProxyInterface(&proxy);
    OrviInstance c(&g, "test.client", OrviInstance::kThrowOnError);

    // The client is registered, so the error that routing makes for the missing target 77 finds
    // its way back and is thrown here.
    auto e = errorOf([&] {
        bool on;
        c.getThrowingCallAdapter().perInstanceExecution_getState(77, on);
    });
    EXPECT_EQ(e.first, E_unknown_instance_id);
    EXPECT_EQ(e.second,
              "unknown instance id in orviHandleMessage(), instance id not registered in instance "
              "registry");

    // A response or notification to nobody is dropped after the log line.
    OrviRequest request;
    request.beginRequest("instance_ping", 0);
    // The request id carries the caller's id, here 77, and a response is routed by it. The request
    // itself is not sent; it serves to build a response that is addressed to nobody.
    request.assignRequestId(makeRequestId(77, 1));
    OrviRequestContext context(request.getMessage());
    std::vector<uint64_t> response = context.setResultNull();
    OrviRequest notification;
    // No request id is assigned, which makes this a notification; here it is the target, not the
    // caller, that is unknown.
    notification.beginRequest("instance_ping", 77);
    size_t before = proxy.deliveries.size();
    // Both streams are captured, so the check does not depend on which of them the log line goes
    // to.
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    // Being undeliverable is no error for the sender: both calls return E_ok, and the delivery
    // count stays the same.
    EXPECT_EQ(g.orviHandleMessage(response.data()), E_ok);
    EXPECT_EQ(g.orviHandleMessage(notification.getMessage()), E_ok);
    std::string logged =
        testing::internal::GetCapturedStderr() + testing::internal::GetCapturedStdout();
    EXPECT_EQ(proxy.deliveries.size(), before);
    EXPECT_NE(logged.find("unknown instance id 77"), std::string::npos) << logged;

    // A first word that is no message header is refused.
    uint64_t garbage[2] = {0x1234, 0};
    EXPECT_EQ(errorOf([&] { g.orviHandleMessage(garbage); }).first, E_u64json_encoding_error);
    EXPECT_EQ(errorOf([&] { g.obtainInterface(77, "x"); }).first, E_unknown_instance_id);
    EXPECT_EQ(g.processAsyncMessages(false), E_current_thread_does_not_have_a_message_queue);
    // The proxy is declared after g and so destroyed before it; g must not keep the pointer. The
    // listing below then still works, without passing through the proxy.
    g.setOrviProxyInterface(nullptr);
    size_t afterReset = proxy.deliveries.size();
    listOf(c);
    EXPECT_EQ(proxy.deliveries.size(), afterReset);
}

TEST(OrviGlobalInstance, RemovingAChannelFreesItsIdAndUnregistersItsInstances) {
    OrviGlobalInstance g;
    OrviInstance c(&g, "test.client", OrviInstance::kThrowOnError);
    Listener listener(g, "ORVI_INSTANCE_REGISTRY_CHANGED");
    // Two instances behind one channel (as a connection's debugger has).
    uint64_t channel = g.registerChannel(c.getOrviInterface());
    InstanceInfo a, b;
    c.getThrowingCallAdapter().instanceRegistry_registerInstance("remote.a", channel, false, a);
    c.getThrowingCallAdapter().instanceRegistry_registerInstance("remote.b", channel, false, b);
    // Drops the two "added" events, so exactly the removals are left to count.
    listener.events.clear();
    g.unregisterChannel(channel);
    EXPECT_EQ(namesOf(listOf(c, "remote")), std::vector<std::string>{});
    ASSERT_EQ(listener.events.size(), 2u);
    EXPECT_EQ(listener.events[0].event, "removed");
    EXPECT_EQ(listener.events[0].id, a.instId);
    EXPECT_EQ(listener.events[0].name, "remote.a");
    EXPECT_EQ(listener.events[1].id, b.instId);
    // The freed channel number is the next one handed out, while a number that was not registered,
    // such as 99, is refused with an exception.
    EXPECT_EQ(g.registerChannel(c.getOrviInterface()), channel);
    EXPECT_EQ(errorOf([&] { g.unregisterChannel(99); }).first, E_index_out_of_range);
}

// A channel's removal detaches the instances registered on it and nothing else, in the order of
// their ids, after releases and ids given out again on other channels.
TEST(OrviGlobalInstance, RemovingAChannelDetachesOnlyWhatIsStillOnIt) {
    OrviGlobalInstance g;
    OrviInstance c(&g, "test.client", OrviInstance::kThrowOnError);
    Listener listener(g, "ORVI_INSTANCE_REGISTRY_CHANGED");
    const uint64_t one = g.registerChannel(c.getOrviInterface());
    const uint64_t two = g.registerChannel(c.getOrviInterface());
    // Registers a name on the given channel and returns its id. With the client at 2 and the
    // listener at 3, a, b, cc and d become 4, 5, 6 and 7.
    auto on = [&](uint64_t channel, const std::string& name) {
        InstanceInfo info;
        c.getThrowingCallAdapter().instanceRegistry_registerInstance(name, channel, false, info);
        return info.instId;
    };
    const uint64_t a = on(one, "remote.a"), b = on(two, "remote.b"), cc = on(one, "remote.c"),
                   d = on(two, "remote.d");
    ASSERT_EQ(c.getThrowingCallAdapter().instanceRegistry_unregisterInstance(a), E_ok);
    const uint64_t e = on(two, "remote.e");
    ASSERT_EQ(e, a);  // the freed id, now on the other channel
    ASSERT_EQ(c.getThrowingCallAdapter().instanceRegistry_unregisterInstance(cc), E_ok);
    // Returns the removals seen since the last call and empties the record, so each call shows one
    // channel's removal. "added" events, such as the one of remote.f, are skipped.
    auto removals = [&] {
        std::vector<std::pair<uint64_t, std::string>> seen;
        for (const RegistryEvent& r : listener.events)
            if (r.event == "removed") seen.emplace_back(r.id, r.name);
        listener.events.clear();
        return seen;
    };
    listener.events.clear();
    g.unregisterChannel(two);
    using Seen = std::vector<std::pair<uint64_t, std::string>>;
    // Ordered by id and not by time of registration: remote.e came last but reuses id 4, so it
    // stands before 5 and 7. Id 6 was released before and is not reported again.
    EXPECT_EQ(removals(), (Seen{{e, "remote.e"}, {b, "remote.b"}, {d, "remote.d"}}));
    EXPECT_EQ(namesOf(listOf(c, "remote")), std::vector<std::string>{});
    const uint64_t f = on(one, "remote.f");
    g.unregisterChannel(one);
    // Channel one had a and cc, both already released, and a's old id has meanwhile belonged to
    // remote.e. Only the newly registered remote.f may be reported.
    EXPECT_EQ(removals(), (Seen{{f, "remote.f"}}));
    EXPECT_EQ(namesOf(listOf(c, "remote")), std::vector<std::string>{});
    // The freed ids are given out again, and what takes them is listed and reached.
    const uint64_t three = g.registerChannel(c.getOrviInterface());
    for (const char* name : {"remote.g", "remote.h", "remote.i", "remote.j"})
        EXPECT_LE(on(three, name), d);
    std::vector<std::string> listed = namesOf(listOf(c, "remote"));
    // Freed ids come back in stack order, so the list by id need not follow the order of
    // registration.
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{"remote.g", "remote.h", "remote.i", "remote.j"}));
    // A fifth name finds no freed id left and goes to the end of the table; it must be on the
    // channel just the same.
    EXPECT_TRUE(g.isInstanceOnChannel(on(three, "remote.l"), three));
    EXPECT_EQ(namesOf(listOf(c, "test")),
              (std::vector<std::string>{"test.client", "test.listener"}));
}

TEST(OrviGlobalInstance, RegistryEventsCarryTheInstanceAndSkipTheRemovedListener) {
    OrviGlobalInstance g;
    std::vector<RegistryEvent> seen;
    uint64_t listenerId;
    {
        // The inner block ends the listener while g lives on. Its events are copied out first,
        // because they go with it.
        Listener listener(g, "ORVI_INSTANCE_REGISTRY_CHANGED");
        listenerId = listener.instance.getInstId();
        { OrviInstance a(&g, "test.a", OrviInstance::kThrowOnError); }
        seen = listener.events;
    }
    // Guards the two accesses by index that follow.
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[0].event, "added");
    EXPECT_EQ(seen[0].name, "test.a");
    EXPECT_EQ(seen[0].time, 0u);  // no simulation engine
    EXPECT_EQ(seen[1].event, "removed");
    EXPECT_EQ(seen[1].id, seen[0].id);
    for (const RegistryEvent& e : seen) EXPECT_NE(e.id, listenerId);
    // The listener unregistered itself and was answered: it is gone from the list.
    EXPECT_EQ(namesOf(listOf(g.getOwnInstance())),
              std::vector<std::string>{"framework.GlobalInstance"});
}

TEST(OrviGlobalInstance, PerInstanceExecutionForAll) {
    OrviGlobalInstance g;
    SwitchableInstance a(&g, "test.a"), b(&g, "test.b");
    OrviInstance& own = g.getOwnInstance();
    // Sent by the global instance's own instance to id 0. An error answer throws, as the check
    // with the unknown id needs.
    auto setAll = [&](const std::vector<uint64_t>& set, bool enable) {
        OrviRequest r;
        r.beginRequest("perInstanceExecution_setStateAll", 0);
        r.params().addMember(OrviU64JsonKey("instanceSet"), set);
        r.params().addMember(OrviU64JsonKey("enable"), enable);
        own.sendRequestAndWait(r, true);
    };
    // Returns the enabled ids first and the disabled ones second.
    auto getAll = [&] {
        OrviRequest r;
        r.beginRequest("perInstanceExecution_getStateAll", 0);
        own.sendRequestAndWait(r, true);
        OrviU64JsonReader reader = r.resultReader();
        OrviValueMap m;
        readObjectMap(reader, m);
        std::vector<uint64_t> on, off;
        m["enabledSet"].getU64Array(on);
        m["disabledSet"].getU64Array(off);
        return std::make_pair(on, off);
    };
    // Instances in the set get the given state and all others the opposite, so an empty set with
    // true turns both off. They start out enabled, so this is a real change.
    setAll({}, true);
    EXPECT_FALSE(a.enabled);
    EXPECT_FALSE(b.enabled);
    setAll({b.id()}, true);
    EXPECT_FALSE(a.enabled);
    EXPECT_TRUE(b.enabled);
    // The whole set is checked before anything is changed: a is valid and comes first, yet it
    // stays off because 55 is unknown. b also keeps its state, as the sets read below show.
    auto e = errorOf([&] { setAll({a.id(), 55}, true); });
    EXPECT_EQ(e.first, E_unknown_instance_id);
    EXPECT_EQ(e.second, "Found an unknown instance id in instanceSet");
    EXPECT_FALSE(a.enabled);
    // The global instance itself has no such state and is left out.
    auto states = getAll();
    EXPECT_EQ(states.first, std::vector<uint64_t>{b.id()});
    EXPECT_EQ(states.second, std::vector<uint64_t>{a.id()});
}

TEST(OrviGlobalInstance, LogLevelPrintsEveryRoutedMessage) {
    OrviGlobalInstance g;
    OrviInstance c(&g, "test.client", OrviInstance::kThrowOnError);
    for (uint32_t level : {1u, 2u}) {
        // The level is raised around a single call, so the captured output holds that call's
        // messages and nothing from registering or unregistering the client.
        g.setLogLevel(level);
        testing::internal::CaptureStdout();
        listOf(c);
        std::string out = testing::internal::GetCapturedStdout();
        g.setLogLevel(0);
        // Each search starts one character after the last match, so no line is counted twice.
        size_t count = 0;
        for (size_t p = 0; (p = out.find("OrviGlobalInstance::orviHandleMessage: OrviMessage: ",
                                         p)) != std::string::npos;
             ++p)
            ++count;
        EXPECT_EQ(count, 2u) << out;  // the request and its response
        // Level 2 prints the same lines as level 1 and adds the size to them.
        EXPECT_EQ(out.find("size=") != std::string::npos, level == 2) << out;
    }
}

TEST(OrviGlobalInstance, LogLevelIsReadFromTheEnvironment) {
    // The number's base follows its prefix as in C: "0x3" is hexadecimal, "010" is octal and gives
    // 8, and an empty text counts as 0.
    const struct {
        const char* text;
        uint32_t level;
    } cases[] = {{"2", 2}, {"0x3", 3}, {"010", 8}, {"", 0}};
    for (const auto& k : cases) {
        // Must come before g is made, as the constructor is what reads the variable.
        setenv(OrviGlobalInstance::kLogLevelVariable, k.text, 1);
        testing::internal::CaptureStdout();
        {
            OrviGlobalInstance g;
            EXPECT_EQ(g.getLogLevel(), k.level) << k.text;
            g.setLogLevel(0);
        }
        testing::internal::GetCapturedStdout();
    }
    // The environment belongs to the process, so a value left here would raise the level in the
    // tests that run after this one.
    unsetenv(OrviGlobalInstance::kLogLevelVariable);
}

TEST(OrviGlobalInstance, ShutdownEventsReachInstancesThatOutliveIt) {
    auto g = std::make_unique<OrviGlobalInstance>();
    // The two names must differ: a Listener registers without kUniquify, and a second instance of
    // the same name would be refused.
    auto enter = std::make_unique<Listener>(*g, "ORVI_SHUTDOWN_ENTER", "test.enter");
    auto leave = std::make_unique<Listener>(*g, "ORVI_SHUTDOWN_LEAVE", "test.leave");
    // Destroying g is what sends both events, and the listeners must still exist to take them.
    g.reset();
    EXPECT_EQ(enter->events.size(), 1u);
    EXPECT_EQ(leave->events.size(), 1u);
    // Having seen ORVI_SHUTDOWN_LEAVE, the instances no longer call the global side.
    EXPECT_FALSE(enter->instance.isRegistered());
    // g is gone by now, so the destructors must not try to unregister there. That holds for this
    // listener too, though its own stream was for the other event.
    enter.reset();
    leave.reset();
}

namespace {

// Delivers at once and says so: the registry serves its own process's instances without messages.
class InPlaceRecordingProxy : public RecordingProxy {
  public:
    // This answer is the one difference from RecordingProxy, so any difference between two runs
    // comes from registering without messages.
    bool deliversInPlace() const override { return true; }
};

// What a client sees of a start-up and an end: instances registered and released (with a name
// taken, one made unique, a freed id given out again), a watcher attached before them, a
// stream made after them.
struct Seen {
    std::vector<std::string> list;
    std::vector<std::string> properties;
    std::vector<std::string> events;
    uint64_t laterEsId = 0;
    OrviErrorCode takenName = E_ok;
    size_t shutdownLeaves = 0;
    std::vector<bool> registeredAfterShutdown;
    // Counts the recorded messages that name a registration or an unregistration; this is the
    // field in which the two forms are meant to differ.
    size_t registrationMessages = 0;
};

// Plays one fixed sequence on a fresh global instance and records it. The steps and their order
// decide the ids, so a step added here shifts the numbers expected by the test below.
Seen startAndEnd(RecordingProxy& proxy) {
    Seen seen;
    auto g = std::make_unique<OrviGlobalInstance>();
    g->setOrviProxyInterface(&proxy);
    auto watcher = std::make_unique<Listener>(*g, "ORVI_INSTANCE_REGISTRY_CHANGED", "test.watcher");
    std::vector<std::unique_ptr<OrviInstance>> board;
    for (const char* name : {"board.a", "board.b", "board.a", "board.c"})
        board.emplace_back(new OrviInstance(g.get(), name, OrviInstance::kUniquify));
    // Frees id 4, which board.d takes next. The emptied slot stays in the vector, hence the null
    // checks in the loops below.
    board[1].reset();  // board.b goes, and its stream of the shutdown events with it
    board.emplace_back(new OrviInstance(g.get(), "board.d", 0));
    // A name taken without kUniquify is refused as the request refuses it.
    OrviInstance taken(g.get(), "board.c", 0);
    seen.takenName = taken.isRegistered() ? E_ok : E_instance_already_registered;
    for (const InstanceInfo& i : listOf(watcher->instance))
        seen.list.push_back(std::to_string(i.instId) + " " + i.instName);
    for (const auto& b : board) {
        if (!b) continue;
        // Asks each instance itself, through the global one, for its name and id, so a
        // registration without messages must also have told the instance who it is and made it
        // reachable.
        OrviRequest r;
        r.beginRequest("instance_getProperties", b->getInstId());
        EXPECT_TRUE(watcher->instance.sendRequestAndWait(r, false));
        OrviU64JsonReader reader = r.resultReader();
        OrviValueMap properties;
        readObjectMap(reader, properties);
        seen.properties.push_back(properties["instName"].toString() + " " +
                                  std::to_string(properties["instId"].toU64()));
    }
    // A client attaching now (its listener makes one stream, and here a second): the stream id
    // it is given shows which streams the board's instances left behind.
    Listener later(*g, "ORVI_SHUTDOWN_LEAVE", "test.later");
    uint64_t evSrcId = 0;
    EXPECT_EQ(later.instance.getThrowingCallAdapter().event_getEventSource(0, "ORVI_SHUTDOWN_LEAVE",
                                                                           evSrcId),
              E_ok);
    // Uses the callback that the listener already has, so the one shutdown event reaches it twice,
    // once through each stream.
    OrviEventStreamCreateOptions options;
    options.ecFunc = "ec_test_ORVI_SHUTDOWN_LEAVE";
    EXPECT_EQ(later.instance.getThrowingCallAdapter().eventStream_create(
                  0, evSrcId, later.instance.getInstId(), options, seen.laterEsId),
              E_ok);
    // Done after the later client has come, so the watcher's last event is a removal of an
    // instance that was there from the start.
    board[0].reset();
    for (const RegistryEvent& e : watcher->events)
        seen.events.push_back(e.event + " " + std::to_string(e.id) + " " + e.name + " @" +
                              std::to_string(e.time));
    for (const std::string& text : proxy.texts())
        if (text.find("instanceRegistry_registerInstance") != std::string::npos ||
            text.find("instanceRegistry_unregisterInstance") != std::string::npos)
            ++seen.registrationMessages;
    // The messages are counted by now, and the proxy belongs to the caller. From here on g
    // delivers the shutdown events by itself.
    g->setOrviProxyInterface(nullptr);
    g.reset();
    // Can be read only now, as it is the destruction of g that sends the event.
    seen.shutdownLeaves = later.events.size();
    for (const auto& b : board)
        if (b) seen.registeredAfterShutdown.push_back(b->isRegistered());
    return seen;
}

}  // namespace

TEST(OrviGlobalInstance, InstancesOfItsOwnProcessAreRegisteredWithoutMessagesAndSeenAlike) {
    RecordingProxy messages;
    InPlaceRecordingProxy inPlace;
    // Each run builds its own global instance, so both start from the same empty tables and their
    // ids can be compared directly.
    const Seen sent = startAndEnd(messages);
    const Seen direct = startAndEnd(inPlace);
    // Both forms ran as meant: in place only the name taken was asked for in a message.
    EXPECT_EQ(sent.registrationMessages, 10u);
    // The 10 are the watcher, the four first board instances, board.b's release, board.d, the
    // refused board.c, the later client and board.a's release. In place, the refused one is the
    // single message left.
    EXPECT_EQ(direct.registrationMessages, 1u);
    EXPECT_EQ(sent.list,
              (std::vector<std::string>{"0 framework.GlobalInstance", "2 test.watcher", "3 board.a",
                                        "4 board.d", "5 board.a_1", "6 board.c"}));
    EXPECT_EQ(direct.list, sent.list);
    EXPECT_EQ(direct.properties, sent.properties);
    EXPECT_EQ(direct.events, sent.events);
    // Four additions for the first board instances, board.b's removal, board.d, test.later, and
    // board.a's removal at the end. The watcher does not see its own registration.
    EXPECT_EQ(sent.events.size(), 8u);
    // The global instance's streams: its own watch of the registry, each instance's stream of
    // the shutdown events, the watcher's; board.b's was dropped and its id given to board.d's.
    EXPECT_EQ(sent.laterEsId, 9u);
    EXPECT_EQ(direct.laterEsId, sent.laterEsId);
    EXPECT_EQ(direct.takenName, E_instance_already_registered);
    EXPECT_EQ(sent.takenName, E_instance_already_registered);
    // Both of the later client's streams.
    EXPECT_EQ(direct.shutdownLeaves, 2u);
    EXPECT_EQ(sent.shutdownLeaves, 2u);
    // Each remaining instance had its stream of the shutdown events: none calls the global
    // side after it.
    EXPECT_EQ(direct.registeredAfterShutdown, (std::vector<bool>{false, false, false}));
    EXPECT_EQ(direct.registeredAfterShutdown, sent.registeredAfterShutdown);
}

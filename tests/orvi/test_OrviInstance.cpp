// Orvi instances over an in-process hub: registration, calls between instances through the
// call adapter, the core functions, event callbacks and "ORVI_STATE_CHANGED".
#include <gtest/gtest.h>

#include "OrviTestHub.h"
#include "protocol/orvi/OrviCallAdapter.h"
#include "protocol/orvi/OrviJsonParser.h"
#include "protocol/orvi/OrviRequest.h"

using namespace orvitest;

namespace {

// Shared by the two tests that send a ping with a value; the other member names are built in place
// where they are written.
constexpr OrviU64JsonKey kOrviInstancePayload("payload");

// Sends a request from one instance to another and answers the response.
Response call(OrviInstance& from, uint64_t target, const std::string& method,
              const std::function<void(OrviU64JsonWriterScope&)>& params = {}) {
    // The request object holds both sides of the exchange: the parameters are written into it, and
    // after the wait the error code and result are read out of it.
    OrviRequest request;
    request.beginRequest(method, target);
    if (params) params(request.params());
    // With false an error is kept in the request, so its code can be read below; with true it is
    // thrown, as WaitEndedByAnExceptionLeavesNoRequestBehind expects.
    from.sendRequestAndWait(request, false);
    Response r;
    r.code = request.getErrorCode();
    // Only one of result and message is filled: on an error the result keeps its default, so a
    // test that expects a result sees a failed call as a wrong value.
    if (r.code == 0) {
        OrviU64JsonReader result = request.resultReader();
        readValue(result, r.result);
    } else {
        r.message = request.getErrorMessage();
    }
    return r;
}

TEST(OrviInstance, RegistrationGivesIdsAndProperties) {
    // The hub is declared before the instances so that it outlives them: a registered instance
    // calls the hub's registry once more in its destructor.
    TestHub hub;
    testing::internal::CaptureStdout();  // no shutdown source on the double: a warning each
    OrviInstance engine(&hub, "framework.SimulationEngine", 2);
    OrviInstance a(&hub, "component.a", 2);
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find(OrviInstance::kShutdownSubscriptionWarning), std::string::npos);
    // Id 1 is also where getSimulationTime sends when it is given no target, see
    // CallAdapterWritesOnlyGivenMembers.
    EXPECT_EQ(engine.getInstId(), 1u);
    EXPECT_EQ(a.getInstId(), 2u);
    // The instance id moves to the upper 32 bits: id 2 gives 0x200000000. The lower half stays 0
    // here and is left for the counter that tells the requests of one instance apart.
    EXPECT_EQ(a.getCallerId(), uint64_t(2) << 32);
    EXPECT_EQ(a.getProperties().at("instName").toString(), "component.a");
    EXPECT_EQ(a.getProperties().at("instId").toU64(), 2u);

    // A taken name without uniquify: refused, the channel released, the constructor throws.
    testing::internal::CaptureStdout();
    try {
        OrviInstance again(&hub, "component.a", 2);
        // Reached only if the constructor does not throw. ADD_FAILURE records this and goes on, so
        // the stdout capture is still ended below; googletest allows only one capture at a time.
        ADD_FAILURE();
    } catch (OrviErrorException& e) {
        EXPECT_EQ(e.code, E_instance_already_registered);
        EXPECT_EQ(e.getMessage(), "Failed to register instance.");
    }
    OrviInstance quiet(&hub, "component.a", 0);  // without bit 1: stays unregistered
    // 3 is 2 | 1: bit 1 asks for registration and bit 0 lets a taken name be altered, so the
    // instance is registered but its name must differ from the one given.
    OrviInstance unique(&hub, "component.a", 3);
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(quiet.isRegistered());
    EXPECT_EQ(quiet.getChannelId(), OrviInstance::kNoChannel);
    EXPECT_TRUE(unique.isRegistered());
    EXPECT_NE(unique.getInstanceInfo().instName, "component.a");

    // No connection or no name: nothing registered, request ids carry 0 in the upper half.
    OrviInstance loose(nullptr, "x", 2);
    OrviInstance nameless(&hub, "", 2);
    // The name given to loose does not show up here: without a connection the property map stays
    // empty rather than partly filled.
    EXPECT_TRUE(loose.getProperties().empty());
    EXPECT_EQ(nameless.getCallerId(), 0u);
}

TEST(OrviInstance, TwoInstancesCallEachOther) {
    TestHub hub;
    testing::internal::CaptureStdout();
    OrviInstance a(&hub, "component.a", 2);
    OrviInstance b(&hub, "component.b", 2);
    testing::internal::GetCapturedStdout();

    EXPECT_TRUE(call(a, b.getInstId(), "instance_ping").result.isNull());
    // A ping hands its payload back: 5 comes back as 5, while the ping above, sent without a
    // payload, gives null.
    Response five = call(a, b.getInstId(), "instance_ping", [](OrviU64JsonWriterScope& p) {
        p.addMember(kOrviInstancePayload, uint64_t(5));
    });
    EXPECT_EQ(five.result.toU64(), 5u);
    // Now in the other direction: each instance both sends requests and answers them.
    Response props = call(b, a.getInstId(), "instance_getProperties");
    // A fatal check, because the lines below read the result as an object.
    ASSERT_EQ(props.result.getType(), OrviValue::Object);
    OrviU64JsonReader r(props.result);
    OrviValueMap map;
    readObjectMap(r, map);
    EXPECT_EQ(map.at("instName").toString(), "component.a");

    Response cpp = call(b, a.getInstId(), "instance_getCppInterfaceOrviInstance");
    OrviU64JsonReader cr(cpp.result);
    OrviValueMap cmap;
    readObjectMap(cr, cmap);
    // Both instances live in one process, so the address that travels as a number can be compared
    // with &a directly.
    EXPECT_EQ(cmap.at("pointer").toU64(), uint64_t(reinterpret_cast<uintptr_t>(&a)));
    EXPECT_EQ(cmap.at("sizeof").toU64(), sizeof(OrviInstance));

    // Request ids: caller in the upper half, counter below.
    bool sawId = false;
    // hub.routed holds the messages that passed through the hub, a's two pings among them. Kind
    // 0xE0 picks out requests, whose id is word 1; answers have kind 0xE2. One match is enough.
    for (auto& m : hub.routed)
        if (getMessageKind(m.data()) == 0xE0 && callerInstIdOfRequestId(m[1]) == a.getInstId())
            sawId = true;
    EXPECT_TRUE(sawId);
}

// The core functions every instance offers are one shared record each: still each instance
// answers them for itself, beside and in name order with the functions of its own, and losing
// one on an instance leaves it to the others.
TEST(OrviInstance, SharedCoreFunctionsAnswerForTheirOwnInstance) {
    TestHub hub;
    testing::internal::CaptureStdout();
    OrviInstance a(&hub, "component.a", 2);
    OrviInstance b(&hub, "component.b", 2);
    OrviInstance c(&hub, "component.c", 2);
    testing::internal::GetCapturedStdout();
    // A component with a function of its own. It answers null whatever it is asked and counts its
    // calls, so a test can tell whether b ran this function or a core one.
    struct Own {
        OrviInterface* remote;
        int calls = 0;
        void answer(OrviRequestContext& context) {
            ++calls;
            // The handler has to send its answer itself: setResultNull builds the message and
            // remote carries it back. Without this line the caller would get no response.
            remote->orviHandleMessage(context.setResultNull().data());
        }
    } own{b.getGlobalInterface()};
    const char* const kHello = "{descr:'Says hello.',args:{},retval:{type:'Null'}}";
    // The names are chosen to sort before the core functions, between two of them and after them,
    // so the merged listing is checked at both ends and in the middle.
    for (const char* name : {"aaa_first", "instance_hello", "zzz_last"})
        b.getFunctionDecoder().registerFunction(&own, &Own::answer, name, kHello, "Test");

    // Asks target, through a, for the functions whose names begin with prefix, and gives back each
    // name with its description.
    auto listed = [&](OrviInstance& target, const std::string& prefix) {
        Response r =
            call(a, target.getInstId(), "instance_getFunctionInfo",
                 [&](OrviU64JsonWriterScope& p) { p.addMember(OrviU64JsonKey("prefix"), prefix); });
        // A vector and not a map: it keeps the members in the order they were sent. A map would
        // sort them and hide a wrong order.
        std::vector<std::pair<std::string, OrviValue>> found;
        OrviU64JsonReader reader(r.result);
        OrviU64JsonObjectReader object = reader.openObject();
        std::string name;
        // The name is read through object and the value through reader. Both move over the same
        // words, so each value has to be read before the next name is asked for.
        while (object.nextMemberName(name)) {
            OrviValue value;
            readValue(reader, value);
            found.emplace_back(name, value);
        }
        return found;
    };
    // The same listing without the descriptions, for the checks that look only at names and their
    // order.
    auto names = [&](OrviInstance& target, const std::string& prefix) {
        std::vector<std::string> out;
        for (auto& entry : listed(target, prefix)) out.push_back(entry.first);
        return out;
    };
    using Names = std::vector<std::string>;
    // What an instance lists under "instance_" when it has added nothing. The shutdown callback is
    // offered by every instance here too, but its name begins with "ec_" and so falls outside this
    // prefix.
    const Names core = {"instance_checkFunctionSupport", "instance_getCppInterfaceOrviInstance",
                        "instance_getFunctionInfo", "instance_getProperties", "instance_ping"};
    // The prefixes draw on the core and the own functions in different mixes. The empty one
    // matches all nine names, six core and three own; "instance_" mixes both; "instance_get" and
    // "instance_p" find only core functions, "instance_h" and "aaa" only own ones; "nothing" gives
    // an empty list, not an error.
    const struct {
        const char* prefix;
        Names expected;
    } cases[] = {
        {"",
         {"aaa_first", "ec_OrviInstance_ORVI_SHUTDOWN_LEAVE", "instance_checkFunctionSupport",
          "instance_getCppInterfaceOrviInstance", "instance_getFunctionInfo",
          "instance_getProperties", "instance_hello", "instance_ping", "zzz_last"}},
        {"instance_",
         {"instance_checkFunctionSupport", "instance_getCppInterfaceOrviInstance",
          "instance_getFunctionInfo", "instance_getProperties", "instance_hello", "instance_ping"}},
        {"instance_get",
         {"instance_getCppInterfaceOrviInstance", "instance_getFunctionInfo",
          "instance_getProperties"}},
        {"instance_h", {"instance_hello"}},
        {"instance_p", {"instance_ping"}},
        {"aaa", {"aaa_first"}},
        {"zzz", {"zzz_last"}},
        {"ec_", {"ec_OrviInstance_ORVI_SHUTDOWN_LEAVE"}},
        {"nothing", {}},
    };
    for (const auto& k : cases) EXPECT_EQ(names(b, k.prefix), k.expected) << "'" << k.prefix << "'";
    // c registered nothing, so instance_hello, added on b, must not show up here although the core
    // records are shared.
    EXPECT_EQ(names(c, "instance_"), core);
    // Turns a description text into a value by way of the same word format an answer uses, so the
    // comparison is by content: quotes and spacing in the text do not matter.
    auto parsed = [](const char* text) {
        OrviU64JsonWriter words;
        jsonTextToU64Json(text, words);
        return readValueFromWords(words.data(), words.data() + words.size());
    };
    const std::map<std::string, const char*> described = {
        {"instance_hello", kHello},
        {"instance_ping", orviFunctionDescription::instance_ping},
        {"instance_getProperties", orviFunctionDescription::instance_getProperties},
        {"instance_getFunctionInfo", orviFunctionDescription::instance_getFunctionInfo}};
    // Counts the descriptions really compared, so that a listing which lacks a name cannot pass
    // unnoticed. Of the six names under "instance_" two have no entry in described and are
    // skipped, which leaves four.
    size_t compared = 0;
    for (auto& [name, info] : listed(b, "instance_")) {
        auto it = described.find(name);
        if (it == described.end()) continue;
        EXPECT_EQ(info, parsed(it->second)) << name;
        ++compared;
    }
    EXPECT_EQ(compared, described.size());

    // Each instance answers for itself.
    auto instName = [&](OrviInstance& target) {
        Response r = call(a, target.getInstId(), "instance_getProperties");
        OrviU64JsonReader reader(r.result);
        OrviValueMap map;
        readObjectMap(reader, map);
        return map.at("instName").toString();
    };
    // The address names the object that answered, so a shared record that answered for the wrong
    // instance would show at once.
    auto pointer = [&](OrviInstance& target) {
        Response r = call(a, target.getInstId(), "instance_getCppInterfaceOrviInstance");
        OrviU64JsonReader reader(r.result);
        OrviValueMap map;
        readObjectMap(reader, map);
        return map.at("pointer").toU64();
    };
    EXPECT_EQ(instName(b), "component.b");
    EXPECT_EQ(instName(c), "component.c");
    EXPECT_EQ(pointer(b), uint64_t(reinterpret_cast<uintptr_t>(&b)));
    EXPECT_EQ(pointer(c), uint64_t(reinterpret_cast<uintptr_t>(&c)));
    EXPECT_TRUE(call(a, b.getInstId(), "instance_hello").result.isNull());
    // One call so far: listing and describing the functions above did not run them.
    EXPECT_EQ(own.calls, 1);

    // A core name is taken: the instance's own registration is refused, the core one stays.
    EXPECT_THROW(b.getFunctionDecoder().registerFunction(&own, &Own::answer, "instance_ping",
                                                         kHello, "Test"),
                 OrviInternalError);
    // Two signs that the core function still answers: the payload 5 comes back, where Own::answer
    // would give null, and the call count stays at 1.
    Response five = call(a, b.getInstId(), "instance_ping", [](OrviU64JsonWriterScope& p) {
        p.addMember(kOrviInstancePayload, uint64_t(5));
    });
    EXPECT_EQ(five.result.toU64(), 5u);
    EXPECT_EQ(own.calls, 1);

    // Gone from one instance only; the name then free for a function of its own.
    b.getFunctionDecoder().unregisterFunction("instance_ping");
    b.getFunctionDecoder().unregisterFunction("instance_getProperties");
    // The caller learns of the missing function through an error response, the same one an unknown
    // name gets.
    EXPECT_EQ(call(a, b.getInstId(), "instance_ping").code, E_function_not_supported_by_instance);
    EXPECT_EQ(call(a, b.getInstId(), "instance_getProperties").code,
              E_function_not_supported_by_instance);
    // The listing has to agree with the calls: both removed names are gone, the other core
    // functions and instance_hello remain.
    EXPECT_EQ(names(b, "instance_"),
              (Names{"instance_checkFunctionSupport", "instance_getCppInterfaceOrviInstance",
                     "instance_getFunctionInfo", "instance_hello"}));
    EXPECT_EQ(names(c, "instance_"), core);
    EXPECT_EQ(instName(c), "component.c");
    EXPECT_TRUE(call(a, c.getInstId(), "instance_ping").result.isNull());
    b.getFunctionDecoder().registerFunction(&own, &Own::answer, "instance_ping", kHello, "Test");
    EXPECT_EQ(call(a, b.getInstId(), "instance_ping").code, E_ok);
    // The second call to reach own, after instance_hello: the name now leads to b's own function.
    EXPECT_EQ(own.calls, 2);
    // The description must be the newly registered one and not that of the core function which had
    // this name before.
    for (auto& [name, info] : listed(b, "instance_p")) {
        EXPECT_EQ(name, "instance_ping");
        EXPECT_EQ(info, parsed(kHello));
    }

    // The shutdown callback likewise: unregistered on b, b no longer takes it; c still does.
    b.unregisterEventCallback("ec_OrviInstance_ORVI_SHUTDOWN_LEAVE");
    // A callback is listed as a function under its own name, so its removal can be seen in the
    // function info.
    EXPECT_EQ(names(b, "ec_"), Names{});
    EXPECT_EQ(names(c, "ec_"), Names{"ec_OrviInstance_ORVI_SHUTDOWN_LEAVE"});
}

TEST(OrviInstance, ErrorsThrowOrAreKeptAsChosen) {
    TestHub hub;
    testing::internal::CaptureStdout();
    OrviInstance a(&hub, "component.a", 2);
    OrviInstance b(&hub, "component.b", 2);
    testing::internal::GetCapturedStdout();

    Response missing = call(a, b.getInstId(), "no_such_function");
    EXPECT_EQ(missing.code, E_function_not_supported_by_instance);
    // The text is kept in the sending instance as well as in the request, so it can still be read
    // after the request is gone.
    EXPECT_EQ(a.getLastErrorMessage(), "instance does not support this function");

    // Starts as true so that the false checked below has to come from the answer.
    bool supported = true;
    // Each query pairs a function name with the argument names asked about. b has instance_ping
    // but not memory_read, and one unsupported entry makes the whole answer false. The check
    // itself succeeds, so its code is E_ok.
    std::vector<OrviFunctionSupportQuery> q{{"instance_ping", {"payload"}}, {"memory_read", {}}};
    EXPECT_EQ(
        a.getNonThrowingCallAdapter().instance_checkFunctionSupport(b.getInstId(), q, supported),
        E_ok);
    EXPECT_FALSE(supported);

    OrviSimulationTime t;
    try {
        // b does not offer this function. The same call is made through both adapters: this one
        // turns the error response into an exception, the other one below returns its code.
        a.getThrowingCallAdapter().getSimulationTime(b.getInstId(), t);
        ADD_FAILURE();
    } catch (OrviErrorExceptionString& e) {
        EXPECT_EQ(e.code, E_function_not_supported_by_instance);
        EXPECT_EQ(e.getMessage(), "instance does not support this function");
    }
    EXPECT_EQ(a.getNonThrowingCallAdapter().getSimulationTime(b.getInstId(), t),
              E_function_not_supported_by_instance);
}

TEST(OrviInstance, NoWaitRequestIsStoredWhenAnswered) {
    TestHub hub;
    testing::internal::CaptureStdout();
    OrviInstance a(&hub, "component.a", 2);
    OrviInstance b(&hub, "component.b", 2);
    testing::internal::GetCapturedStdout();
    // Hold b's answers back so the request is still open when the sender returns.
    std::vector<std::vector<uint64_t>> held;
    hub.deliverHook = [&](OrviInterface* receiver, const uint64_t* m) -> OrviErrorCode {
        // Only answers on their way to a are held. E_ok tells the hub that they were delivered.
        // The words are copied because they are used again after this call has returned.
        if (getMessageKind(m) == 0xE2 && getMessageTargetInstId(m) == a.getInstId()) {
            held.emplace_back(m, m + getMessageLength(m));
            return E_ok;
        }
        return receiver->orviHandleMessage(m);
    };
    // The true makes this a request that is not waited for: the adapter call below returns while
    // the answer is still held back.
    OrviRequest request(true);
    OrviCallAdapter& adapter = a.getNonThrowingCallAdapter();
    // A marker value: it must stay at 99, because without a response there is nothing to decode
    // into it.
    uint64_t esId = 99;
    OrviEventStreamCreateOptions none;
    // A prepared request goes out unchanged and returns at once with code 1.
    request.beginRequest("instance_ping", b.getInstId());
    EXPECT_EQ(adapter.eventStream_create(request, b.getInstId(), 0, 0, none, esId),
              E_no_response_yet);
    EXPECT_EQ(esId, 99u);
    ASSERT_EQ(held.size(), 1u);
    // a keeps the request listed as pending; this is how a response that comes later finds its way
    // into it.
    EXPECT_EQ(a.getPendingRequestSet().size(), 1u);
    // Taken before the second pass, so that sending the request again would show as a larger
    // count.
    size_t sent = hub.routed.size();
    hub.deliverHook = nullptr;
    // Handed straight to a and not through the hub, so the number of routed messages does not
    // change.
    a.getOrviInterface()->orviHandleMessage(held[0].data());
    EXPECT_TRUE(request.hasResponseArrived());
    // Passed again: not sent again, the stored response is decoded.
    EXPECT_TRUE(adapter.sendRequest(request));
    EXPECT_EQ(hub.routed.size(), sent);
    EXPECT_EQ(a.getPendingRequestSet().size(), 0u);
}

TEST(OrviInstance, WaitEndedByAnExceptionLeavesNoRequestBehind) {
    TestHub hub;
    testing::internal::CaptureStdout();
    OrviInstance a(&hub, "component.a", 2);
    OrviInstance b(&hub, "component.b", 2);
    testing::internal::GetCapturedStdout();
    std::vector<std::vector<uint64_t>> held;
    hub.deliverHook = [&](OrviInterface* receiver, const uint64_t* m) -> OrviErrorCode {
        if (getMessageKind(m) == 0xE2) {
            held.emplace_back(m, m + getMessageLength(m));
            return E_ok;
        }
        return receiver->orviHandleMessage(m);
    };
    // The hub calls this while a waits. The error it returns ends the wait before any response has
    // reached the request.
    hub.processHook = [](bool) { return OrviErrorCode(E_socket_error); };
    {
        // The block ends the life of the request before the held response is delivered below.
        OrviRequest request;
        request.beginRequest("instance_ping", b.getInstId());
        try {
            a.sendRequestAndWait(request, true);
            ADD_FAILURE();
        } catch (OrviErrorException& e) {
            EXPECT_EQ(e.code, E_socket_error);
        }
        // Checked while the request still exists, so it is the failed wait that removed it and not
        // its destructor. An entry left behind would refer to an object that is about to go.
        EXPECT_EQ(a.getPendingRequestSet().size(), 0u);
    }
    // The late response finds no request (the one it answered is gone): only a warning.
    ASSERT_EQ(held.size(), 1u);
    testing::internal::CaptureStdout();
    a.getOrviInterface()->orviHandleMessage(held[0].data());
    EXPECT_NE(testing::internal::GetCapturedStdout().find("no such request is waiting"),
              std::string::npos);
    // The hooks are taken out before the test ends: held is destroyed before a and b, whose
    // destructors still call the hub, and the deliver hook refers to held.
    hub.deliverHook = nullptr;
    hub.processHook = nullptr;
}

TEST(OrviInstance, CallAdapterWritesOnlyGivenMembers) {
    TestHub hub;
    testing::internal::CaptureStdout();
    OrviInstance a(&hub, "component.a", 2);
    testing::internal::GetCapturedStdout();
    // Gives the parameter names of the newest request sent to target, in the order they were
    // written. It searches from the back and passes over answers and messages to others; with no
    // match the list is empty.
    auto lastRequestTo = [&](uint64_t target) -> std::vector<std::string> {
        for (auto it = hub.routed.rbegin(); it != hub.routed.rend(); ++it) {
            if (getMessageKind(it->data()) == 0xE2 || getMessageTargetInstId(it->data()) != target)
                continue;
            OrviParsedRequest p(it->data(), it->data() + it->size());
            std::vector<std::string> names;
            std::string name;
            OrviValue v;
            while (p.params().nextMember(name, v)) names.push_back(name);
            return names;
        }
        return {};
    };
    uint64_t esId;
    OrviEventStreamCreateOptions options;
    // No instance 77 was created, so the return code is ignored: the request is recorded by the
    // hub all the same, and only its members matter here.
    a.getNonThrowingCallAdapter().eventStream_create(77, 3, 4, options, esId);
    EXPECT_EQ(lastRequestTo(77), (std::vector<std::string>{"instId", "evSrcId", "ecInstId"}));
    std::vector<std::string> fields{"A"};
    OrviEventCounterMode mode;
    mode.overflowStopSim = true;
    // options takes the address of fields, and below that of mode, so both have to live until the
    // call has written them.
    options.fields = &fields;
    options.ecFunc = "ec_x";
    options.counter = true;
    options.startVal = 5;
    options.counterMode = &mode;
    options.syncEc = true;
    a.getNonThrowingCallAdapter().eventStream_create(77, 3, 4, options, esId);
    EXPECT_EQ(lastRequestTo(77),
              (std::vector<std::string>{"instId", "evSrcId", "ecInstId", "fields", "ecFunc",
                                        "counter", "startVal", "counterMode", "syncEc"}));
    InstanceInfo info;
    // Requests to the registry go to instance id 0. A false uniquify is left out of the message;
    // only true, in the next call, is written.
    a.getNonThrowingCallAdapter().instanceRegistry_registerInstance("n1", 9, false, info);
    EXPECT_EQ(lastRequestTo(0), (std::vector<std::string>{"instId", "instName", "channelId"}));
    a.getNonThrowingCallAdapter().instanceRegistry_registerInstance("n2", 9, true, info);
    EXPECT_EQ(lastRequestTo(0),
              (std::vector<std::string>{"instId", "instName", "channelId", "uniquify"}));
    OrviSimulationTime t;
    // Without a target the call goes to instance 1.
    a.getNonThrowingCallAdapter().getSimulationTime(t);
    EXPECT_EQ(lastRequestTo(1), (std::vector<std::string>{"instId"}));
}

// Fails when the event has a field named FAIL, whatever its value. The text put into message goes
// back to the caller along with the code.
OrviErrorCode failingCallback(uint64_t, const OrviValueMap& fields, uint64_t, uint64_t, bool,
                              std::string& message) {
    if (fields.count("FAIL")) {
        message = "asked to fail";
        return E_not_implemented;
    }
    return E_ok;
}

TEST(OrviInstance, EventCallbacksAndShutdown) {
    TestHub hub;
    testing::internal::CaptureStdout();
    OrviInstance a(&hub, "component.a", 2);
    OrviInstance b(&hub, "component.b", 2);
    testing::internal::GetCapturedStdout();
    // Registering makes the callback a function of b named ec_test, so the events below are sent
    // as ordinary requests to that name.
    b.registerEventCallback(&failingCallback, "ec_test", "A test callback.", "Test");
    auto event = [&](bool fail, bool notification) {
        OrviRequest request;
        request.beginRequest("ec_test", b.getInstId());
        OrviU64JsonWriterScope& p = request.params();
        p.addMember(OrviU64JsonKey("esId"), uint64_t(1));
        p.addMemberName(OrviU64JsonKey("fields"));
        {
            // f has to go out of scope before p goes on: that closes the fields object, so that
            // time and sInstId follow beside it and not inside it.
            OrviU64JsonWriterScope f = p.writer().beginObject();
            if (fail) f.addMember(OrviU64JsonKey("FAIL"), true);
        }
        p.addMember(OrviU64JsonKey("time"), uint64_t(2));
        p.addMember(OrviU64JsonKey("sInstId"), uint64_t(3));
        // A notification asks for no response, so an error from the callback cannot travel back to
        // the sender.
        request.setWantsResponse(!notification);
        a.sendRequestAndWait(request, false);
        return request.getErrorCode();
    };
    EXPECT_EQ(event(false, false), E_ok);
    EXPECT_EQ(event(true, false), E_not_implemented);
    EXPECT_EQ(a.getLastErrorMessage(), "asked to fail");
    testing::internal::CaptureStdout();
    // The returned code says nothing about the callback here; its error shows up as a printed line
    // instead, with the function name, the code and the text.
    event(true, true);
    EXPECT_NE(testing::internal::GetCapturedStdout().find(
                  "ec_test returned E_not_implemented: asked to fail"),
              std::string::npos);
    b.unregisterEventCallback("ec_test");
    EXPECT_FALSE(b.getFunctionDecoder().isRegistered("ec_test"));

    // After ORVI_SHUTDOWN_LEAVE the destructor does not call the registry.
    size_t before = hub.unregisterCalls;
    {
        testing::internal::CaptureStdout();
        OrviInstance c(&hub, "component.c", 2);
        testing::internal::GetCapturedStdout();
        std::vector<uint64_t> m = makeRequest(
            "ec_OrviInstance_ORVI_SHUTDOWN_LEAVE", c.getInstId(), 0, [](OrviU64JsonWriterScope& p) {
                p.addMember(OrviU64JsonKey("esId"), uint64_t(0));
                p.addMemberName(OrviU64JsonKey("fields"));
                // The scope returned here is a temporary that ends with the statement, so fields
                // is closed at once as an empty object.
                p.writer().beginObject();
                p.addMember(OrviU64JsonKey("time"), uint64_t(0));
                p.addMember(OrviU64JsonKey("sInstId"), uint64_t(0));
            });
        c.getOrviInterface()->orviHandleMessage(m.data());
        // The event alone ends the registration, while the object still exists.
        EXPECT_FALSE(c.isRegistered());
    }
    EXPECT_EQ(hub.unregisterCalls, before);
    { OrviInstance d(&hub, "component.d", 2); }
    // The counterpart: d got no shutdown event, so its destructor does call the registry. This
    // also shows that the counter works and that the unchanged count above means something.
    EXPECT_EQ(hub.unregisterCalls, before + 1);
}

}  // namespace

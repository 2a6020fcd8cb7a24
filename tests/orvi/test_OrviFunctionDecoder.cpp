// Function registration and dispatch: error responses the decoder produces itself, the
// unsupported-argument check and the two functions it serves.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <stdexcept>

#include "OrviTestHub.h"
#include "protocol/orvi/OrviFunctionDecoder.h"
#include "protocol/orvi/OrviJsonParser.h"
#include "protocol/orvi/OrviLogger.h"

using namespace orvitest;

namespace {

constexpr OrviU64JsonKey kValueKey("value");
constexpr OrviU64JsonKey kPayload("payload");
constexpr OrviU64JsonKey kBogus("bogus");

// A decoder with a few functions; responses land in the sink.
struct DecoderBench {
    explicit DecoderBench(bool remote = true) : logger("bench"), decoder(logger) {
        if (remote) decoder.setRemoteOrviInterface(&sink);
        decoder.forwardResponsesTo(&responses);
        decoder.registerFunction(this, &DecoderBench::echo, "instance_ping",
                                 orviFunctionDescription::instance_ping, "DecoderBench");
        decoder.registerFunction(this, &DecoderBench::failOrvi, "tcpServer_stop",
                                 orviFunctionDescription::tcpServer_stop, "DecoderBench");
        decoder.registerFunction(this, &DecoderBench::failStd, "tcpServer_getPort",
                                 orviFunctionDescription::tcpServer_getPort, "DecoderBench");
        decoder.registerFunction(this, &DecoderBench::needsValue, "step_setup",
                                 orviFunctionDescription::step_setup, "DecoderBench");
    }
    void echo(OrviRequestContext& c) {
        ++calls;
        OrviValue payload;
        sink.orviHandleMessage(c.getOptionalArgValue(kPayload, payload)
                                   ? c.setResult(payload).data()
                                   : c.setResultNull().data());
    }
    void failOrvi(OrviRequestContext&) {
        throw OrviErrorExceptionString(E_server_not_running, "not running", "[1,2]");
    }
    void failStd(OrviRequestContext& c) {
        c.beginResult();  // left open: the decoder closes it and sends only the error
        throw std::runtime_error("boom");
    }
    void needsValue(OrviRequestContext& c) { c.getArgU64(kValueKey); }

    Response only() {
        EXPECT_EQ(sink.messages.size(), 1u);
        return sink.messages.empty() ? Response() : decode(sink.messages.back());
    }

    OrviLogger logger;
    RecordingSink sink;
    RecordingSink responses;
    OrviFunctionDecoder decoder;
    int calls = 0;
};

TEST(OrviFunctionDecoder, ErrorResponsesOfTheDecoder) {
    struct Case {
        const char* method;
        std::function<void(OrviU64JsonWriterScope&)> params;
        OrviErrorCode code;
        const char* message;
        const char* dataText;  // expected substring of the data as JSON, or null for none
    } cases[] = {
        {"no_such_function",
         {},
         E_function_not_supported_by_instance,
         "instance does not support this function",
         nullptr},
        {"tcpServer_stop", {}, E_server_not_running, "not running", "1"},
        // Not an Orvi error: caught all the same and answered as an internal error.
        {"tcpServer_getPort",
         {},
         E_internal_error,
         "Unexpected exception in function: boom",
         nullptr},
        {"step_setup", {}, E_missing_mandatory_argument, "Missing mandatory argument.", "value"},
        {"step_setup", [](OrviU64JsonWriterScope& p) { p.addMember(kValueKey, std::string("x")); },
         E_argument_type_mismatch, nullptr, "value"},
    };
    for (const Case& c : cases) {
        DecoderBench bench;
        std::vector<uint64_t> m = makeRequest(c.method, 7, makeRequestId(3, 1), c.params);
        EXPECT_EQ(bench.decoder.orviHandleMessage(m.data()), E_ok);
        Response r = bench.only();
        EXPECT_EQ(r.code, c.code) << c.method;
        EXPECT_EQ(r.id, makeRequestId(3, 1));
        EXPECT_EQ(r.caller, 3u);
        if (c.message) {
            EXPECT_EQ(r.message, c.message) << c.method;
        }
        if (c.dataText) {
            ASSERT_FALSE(r.data.isNull()) << c.method;
        } else {
            EXPECT_TRUE(r.data.isNull()) << c.method;
        }
    }
}

TEST(OrviFunctionDecoder, NotificationsAndMalformedMessages) {
    DecoderBench bench;
    // An unknown notification is only logged.
    testing::internal::CaptureStdout();
    std::vector<uint64_t> n = makeRequest("no_such_function", 7, 0);
    bench.decoder.orviHandleMessage(n.data());
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("notification 'no_such_function' not supported by instance instId=7"),
              std::string::npos);
    EXPECT_TRUE(bench.sink.messages.empty());

    // A notification whose function fails gets an error response with id 0.
    std::vector<uint64_t> failing = makeRequest("tcpServer_stop", 7, 0);
    bench.decoder.orviHandleMessage(failing.data());
    Response r = bench.only();
    EXPECT_EQ(r.code, E_server_not_running);
    EXPECT_EQ(r.id, 0u);

    // Malformed: thrown out, nothing sent.
    bench.sink.messages.clear();
    std::vector<uint64_t> bad = makeRequest("instance_ping", 7, 5);
    bad[0] = 0xE020000000000003ull;
    try {
        bench.decoder.orviHandleMessage(bad.data());
        ADD_FAILURE();
    } catch (OrviErrorException& e) {
        EXPECT_EQ(e.code, E_malformatted_request);
    }
    EXPECT_TRUE(bench.sink.messages.empty());
    EXPECT_EQ(bench.calls, 0);

    // Responses go to the local handler.
    std::vector<uint64_t> resp = {0xE220000000000005ull, 1, 0, 0, u64json::kNull};
    bench.decoder.orviHandleMessage(resp.data());
    EXPECT_EQ(bench.responses.messages.size(), 1u);
}

TEST(OrviFunctionDecoder, NoRemoteInterfaceIsAnInternalError) {
    DecoderBench bench(false);
    std::vector<uint64_t> m = makeRequest("no_such_function", 7, 5);
    try {
        bench.decoder.orviHandleMessage(m.data());
        ADD_FAILURE();
    } catch (OrviInternalError& e) {
        EXPECT_NE(e.getMessage().find("no remoteOrviInterface set"), std::string::npos);
    }
}

TEST(OrviFunctionDecoder, RegistrationTwiceKeepsTheFirst) {
    DecoderBench bench;
    try {
        bench.decoder.registerFunction(&bench, &DecoderBench::failOrvi, "instance_ping", "{}", "X");
        ADD_FAILURE();
    } catch (OrviInternalError& e) {
        EXPECT_EQ(e.getMessage(),
                  "OrviFunctionDecoderInternal::registerFunction(instance_ping): function is "
                  "already registered");
    }
    std::vector<uint64_t> m = makeRequest("instance_ping", 7, 5);
    bench.decoder.orviHandleMessage(m.data());
    EXPECT_EQ(bench.calls, 1);
    bench.decoder.unregisterFunction("instance_ping");
    try {
        bench.decoder.unregisterFunction("instance_ping");
        ADD_FAILURE();
    } catch (OrviInternalError& e) {
        EXPECT_EQ(e.getMessage(),
                  "OrviFunctionDecoderInternal::unregisterFunction(instance_ping): No function by "
                  "that name registered");
    }
}

// Shared functions (one record per process, the decoder keeps only the object): a decoder holds
// a few in slots of its own and the rest among its own entries. Either way each is called on
// the object it was registered with, listed in name order among the decoder's own functions,
// refused a second time and unregistered alone.
TEST(OrviFunctionDecoder, SharedFunctionsAreCalledOnTheirObjectsWhereverTheyAreKept) {
    struct Target {
        int hits = 0;
        void hit(OrviRequestContext&) { ++hits; }
    };
    using Shared = OrviFunctionDecoder::SharedFunction;
    // More than a decoder's slots, registered out of name order.
    const char* const names[] = {"s07", "s02", "s09", "s00", "s05",
                                 "s01", "s08", "s03", "s06", "s04"};
    std::vector<std::unique_ptr<Shared>> records;
    for (const char* name : names)
        records.push_back(std::make_unique<Shared>(name, orviFunctionDescription::instance_ping,
                                                   "Test",
                                                   &Shared::callMember<Target, &Target::hit>));
    Target targets[10];
    DecoderBench bench;
    for (size_t i = 0; i < records.size(); ++i)
        bench.decoder.registerSharedFunction(*records[i], &targets[i]);
    // An own function between them in name order.
    bench.decoder.registerFunction(&bench, &DecoderBench::echo, "s04a",
                                   orviFunctionDescription::step_setup, "DecoderBench");

    auto request = [&](const char* method) {
        bench.sink.messages.clear();
        std::vector<uint64_t> m = makeRequest(method, 7, 5);
        bench.decoder.orviHandleMessage(m.data());
    };
    for (size_t i = 0; i < records.size(); ++i) {
        request(names[i]);
        for (size_t j = 0; j < records.size(); ++j)
            EXPECT_EQ(targets[j].hits, j <= i ? 1 : 0) << names[i] << " reached " << names[j];
    }
    auto listed = [&](const char* prefix) {
        bench.sink.messages.clear();
        std::vector<uint64_t> m =
            makeRequest("instance_getFunctionInfo", 7, 5, [&](OrviU64JsonWriterScope& p) {
                p.addMember(OrviU64JsonKey("prefix"), std::string(prefix));
            });
        bench.decoder.orviHandleMessage(m.data());
        std::vector<std::string> found;
        Response response = bench.only();
        OrviU64JsonReader r(response.result);
        OrviU64JsonObjectReader object = r.openObject();
        std::string name;
        while (object.nextMemberName(name)) {
            found.push_back(name);
            r.skipValue();
        }
        return found;
    };
    EXPECT_EQ(listed("s0"), (std::vector<std::string>{"s00", "s01", "s02", "s03", "s04", "s04a",
                                                      "s05", "s06", "s07", "s08", "s09"}));
    EXPECT_EQ(listed("s04"), (std::vector<std::string>{"s04", "s04a"}));
    EXPECT_EQ(bench.decoder.findFunction("s09")->functionInfo(),
              bench.decoder.findFunction("instance_ping")->functionInfo());

    // Refused a second time, whether the name is shared or the decoder's own.
    EXPECT_THROW(bench.decoder.registerSharedFunction(*records[0], &targets[1]), OrviInternalError);
    for (const char* name : {"s02", "s04", "s04a", "instance_getFunctionInfo"})
        EXPECT_THROW(bench.decoder.registerFunction(&bench, &DecoderBench::echo, name, "{}", "X"),
                     OrviInternalError)
            << name;
    request("s07");
    EXPECT_EQ(targets[0].hits, 2);
    EXPECT_EQ(targets[1].hits, 1);
    // Unregistered alone, from the slots (registered early) and from the entries (late).
    bench.decoder.unregisterFunction("s07");
    bench.decoder.unregisterFunction("s04");
    EXPECT_EQ(listed("s0"), (std::vector<std::string>{"s00", "s01", "s02", "s03", "s04a", "s05",
                                                      "s06", "s08", "s09"}));
    request("s07");
    EXPECT_EQ(bench.only().code, E_function_not_supported_by_instance);
    request("s04");
    EXPECT_EQ(bench.only().code, E_function_not_supported_by_instance);
    EXPECT_THROW(bench.decoder.unregisterFunction("s07"), OrviInternalError);
    for (const char* name : {"s00", "s01", "s02", "s03", "s05", "s06", "s08", "s09"}) request(name);
    for (size_t j = 0; j < records.size(); ++j)
        EXPECT_EQ(targets[j].hits, names[j] == std::string("s04") ? 1 : 2) << names[j];
    // A freed slot takes the next shared function; the name taken again is the own function's.
    bench.decoder.registerFunction(&bench, &DecoderBench::echo, "s07", "{}", "DecoderBench");
    bench.decoder.registerSharedFunction(*records[9], &targets[0]);  // "s04" on another object
    request("s07");
    request("s04");
    EXPECT_EQ(bench.calls, 1);
    EXPECT_EQ(targets[0].hits, 3);
    EXPECT_EQ(targets[9].hits, 1);
    EXPECT_EQ(listed("s0"), (std::vector<std::string>{"s00", "s01", "s02", "s03", "s04", "s04a",
                                                      "s05", "s06", "s07", "s08", "s09"}));
}

TEST(OrviFunctionDecoder, UnsupportedArgumentCheckFromEnvironment) {
    struct Case {
        const char* env;
        bool on;
    } cases[] = {{"0x1", true}, {"1", true}, {"0", false}, {nullptr, false}};
    for (const Case& c : cases) {
        if (c.env)
            setenv("ORVI_CHECK_UNSUPPORTED_ARGUMENTS", c.env, 1);
        else
            unsetenv("ORVI_CHECK_UNSUPPORTED_ARGUMENTS");
        DecoderBench bench;
        EXPECT_EQ(bench.decoder.checksUnsupportedArguments(), c.on) << (c.env ? c.env : "unset");
    }
    unsetenv("ORVI_CHECK_UNSUPPORTED_ARGUMENTS");

    DecoderBench bench;
    bench.decoder.setCheckUnsupportedArguments(true);
    auto call = [&](const char* method, const OrviU64JsonKey* extra) {
        bench.sink.messages.clear();
        std::vector<uint64_t> m = makeRequest(method, 7, 5, [&](OrviU64JsonWriterScope& p) {
            if (extra) p.addMember(*extra, uint64_t(1));
        });
        bench.decoder.orviHandleMessage(m.data());
        return bench.only();
    };
    EXPECT_EQ(call("instance_ping", &kPayload).code, 0);
    Response rejected = call("instance_ping", &kBogus);
    EXPECT_EQ(rejected.code, E_unsupported_argument_name);
    EXPECT_EQ(rejected.message, "Unsupported argument");
    ASSERT_EQ(rejected.data.getType(), OrviValue::Object);
    // tcpServer_getPort declares no arguments: only instId passes.
    static constexpr OrviU64JsonKey kInstIdX("instIdX"), kInst("inst");
    EXPECT_EQ(call("tcpServer_getPort", &kInstIdX).code, E_unsupported_argument_name);
    EXPECT_EQ(call("tcpServer_getPort", &kInst).code, E_unsupported_argument_name);
    EXPECT_EQ(call("tcpServer_getPort", nullptr).code, E_internal_error);  // reached the function
}

TEST(OrviFunctionDecoder, FunctionInfoByPrefix) {
    DecoderBench bench;
    auto info = [&](const char* prefix) {
        bench.sink.messages.clear();
        std::vector<uint64_t> m =
            makeRequest("instance_getFunctionInfo", 7, 5, [&](OrviU64JsonWriterScope& p) {
                if (prefix) p.addMember(OrviU64JsonKey("prefix"), std::string(prefix));
            });
        bench.decoder.orviHandleMessage(m.data());
        OrviValueMap map;
        Response response = bench.only();
        OrviU64JsonReader r(response.result);
        readObjectMap(r, map);
        return map;
    };
    OrviValueMap all = info("instance_");
    std::vector<std::string> names;
    for (auto& kv : all) names.push_back(kv.first);
    EXPECT_EQ(names, (std::vector<std::string>{"instance_checkFunctionSupport",
                                               "instance_getFunctionInfo", "instance_ping"}));
    OrviValueMap one = info("instance_getF");
    ASSERT_EQ(one.size(), 1u);
    OrviU64JsonWriter expected;
    jsonTextToU64Json(orviFunctionDescription::instance_getFunctionInfo, expected);
    EXPECT_EQ(one.begin()->second,
              readValueFromWords(expected.data(), expected.data() + expected.size()));
    EXPECT_TRUE(info("zzz").empty());
    EXPECT_EQ(info(nullptr).size(), 6u);
}

// Parsed descriptions are shared and found by the text's address first: a text at an address
// that held another before (a buffer filled again) is still described by its own characters,
// and one that does not parse is reported at each registration.
TEST(OrviFunctionDecoder, EachRegistrationIsDescribedByTheTextItPassed) {
    const std::string first = "{descr:'first',args:{a:{type:'NumberU64', descr:''}}}";
    const std::string second = "{descr:'second',args:{b:{type:'Boolean', descr:''}}}";
    char buffer[128];
    DecoderBench bench;
    auto reg = [&](const char* name, const std::string& text) {
        std::snprintf(buffer, sizeof buffer, "%s", text.c_str());
        bench.decoder.registerFunction(&bench, &DecoderBench::echo, name, buffer, "DecoderBench");
    };
    reg("x_first", first);
    reg("x_second", second);
    reg("x_firstAgain", first);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    reg("x_broken", "{descr:'broken'");
    reg("x_brokenAgain", "{descr:'broken'");
    const std::string log =
        testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    size_t reports = 0;
    for (size_t at = log.find("Error while parsing FunctionInfo JSON"); at != std::string::npos;
         at = log.find("Error while parsing FunctionInfo JSON", at + 1))
        ++reports;
    EXPECT_EQ(reports, 2u) << log;
    auto parsed = [](const std::string& text) {
        OrviU64JsonWriter words;
        jsonTextToU64Json(text, words);
        return readValueFromWords(words.data(), words.data() + words.size());
    };
    EXPECT_EQ(bench.decoder.findFunction("x_first")->functionInfo(), parsed(first));
    EXPECT_EQ(bench.decoder.findFunction("x_second")->functionInfo(), parsed(second));
    EXPECT_EQ(bench.decoder.findFunction("x_firstAgain")->functionInfo(), parsed(first));
    EXPECT_NE(parsed(first), parsed(second));
}

TEST(OrviFunctionDecoder, CheckFunctionSupport) {
    DecoderBench bench;
    using Query = std::vector<std::pair<std::string, std::vector<std::string>>>;
    auto check = [&](const Query& q, bool withArgs = true) {
        bench.sink.messages.clear();
        std::vector<uint64_t> m =
            makeRequest("instance_checkFunctionSupport", 7, 5, [&](OrviU64JsonWriterScope& p) {
                p.addMemberName(OrviU64JsonKey("functions"));
                OrviU64JsonWriterScope a = p.writer().beginArray();
                for (auto& f : q) {
                    a.beginElement();
                    OrviU64JsonWriterScope o = p.writer().beginObject();
                    o.addMember(OrviU64JsonKey("name"), f.first);
                    if (withArgs) o.addMember(OrviU64JsonKey("args"), f.second);
                }
            });
        bench.decoder.orviHandleMessage(m.data());
        return bench.only();
    };
    EXPECT_TRUE(check({}).result.toBool());
    EXPECT_TRUE(check({{"instance_ping", {"instId"}}}).result.toBool());
    EXPECT_TRUE(
        check({{"instance_ping", {"payload"}}, {"step_setup", {"steps", "unit"}}}).result.toBool());
    EXPECT_FALSE(check({{"instance_ping", {"nope"}}}).result.toBool());
    EXPECT_FALSE(check({{"missing", {}}}, false).result.toBool());
    // An empty "args" object declares nothing, not even instId.
    EXPECT_TRUE(check({{"tcpServer_getPort", {}}}).result.toBool());
    EXPECT_FALSE(check({{"tcpServer_getPort", {"instId"}}}).result.toBool());
}

}  // namespace

// Request and response layout, the readers that check them, OrviRequest and the request
// context's argument readers and response writers.
#include <gtest/gtest.h>

#include "OrviTestHub.h"
#include "protocol/orvi/OrviRequest.h"
#include "protocol/orvi/OrviRequestContext.h"

using namespace orvitest;

namespace {

std::string errorMessageOf(const std::function<void()>& fn, OrviErrorCode* code = nullptr) {
    try {
        fn();
    } catch (OrviErrorException& e) {
        if (code) *code = e.code;
        return e.getMessage();
    }
    return "(no exception)";
}

TEST(OrviRequestMessages, PingToInstanceFiveIsEightWords) {
    std::vector<uint64_t> m = makeRequest("ping", 5, 0);
    ASSERT_EQ(m.size(), 8u);
    EXPECT_EQ(m[0], 0xE120000000000008ull);  // a notification: no id given
    EXPECT_EQ(m[1], 0u);
    EXPECT_EQ(m[2], 5u);
    OrviParsedRequest p(m.data(), m.data() + m.size());
    EXPECT_EQ(p.getMethod(), "ping");
    EXPECT_TRUE(p.isNotification());
    EXPECT_EQ(p.params().memberCount(), 1u);
    EXPECT_EQ(errorMessageOf([&] { p.getRequestId(); }),
              "Tried to read request id from a notification");
}

TEST(OrviRequestMessages, RequestGivenAnIdBeforeItIsSent) {
    OrviRequest request;
    request.beginRequest("instance_ping", 3);
    request.assignRequestId(makeRequestId(3, 7));
    const uint64_t* m = request.getMessage();
    EXPECT_EQ(m[0] >> 56, 0xE0u);
    EXPECT_EQ(m[1], 0x0000000300000007ull);
    EXPECT_EQ(callerInstIdOfRequestId(m[1]), 3u);

    OrviRequest notification;
    notification.beginRequest("instance_ping", 3);
    const uint64_t* n = notification.getMessage();
    EXPECT_EQ(n[0] >> 56, 0xE1u);
    EXPECT_EQ(n[1], 0u);
}

TEST(OrviRequestMessages, MalformedRequestsAreRejected) {
    std::vector<uint64_t> ok = makeRequest("ping", 5, 9);
    struct Case {
        const char* what;
        std::vector<uint64_t> words;
        const char* message;
    } cases[] = {
        {"three words", {ok[0], ok[1], ok[2]}, "Out of data."},
        {"length 3",
         [&] {
             auto w = ok;
             w[0] = 0xE020000000000003ull;
             return w;
         }(),
         "Malformatted request."},
        {"response kind",
         [&] {
             auto w = ok;
             w[0] = (w[0] & ~(0xFFull << 56)) | (0xE2ull << 56);
             return w;
         }(),
         "Expected request."},
        {"version",
         [&] {
             auto w = ok;
             w[0] ^= 0x0001000000000000ull;
             return w;
         }(),
         "Unrecognised JSON-RPC version"},
        {"too long",
         [&] {
             auto w = ok;
             w[0] += 1;
             return w;
         }(),
         "Request length exceeds data length."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(errorMessageOf([&] {
                      OrviParsedRequest p(c.words.data(), c.words.data() + c.words.size());
                  }),
                  c.message)
            << c.what;
        // The request context turns every reader error into -177 with its fixed text.
        OrviErrorCode code = 0;
        EXPECT_EQ(
            errorMessageOf(
                [&] { OrviRequestContext ctx(c.words.data(), c.words.data() + c.words.size()); },
                &code),
            OrviRequestContext::kMalformattedRequestMessage)
            << c.what;
        EXPECT_EQ(code, E_malformatted_request) << c.what;
    }
}

TEST(OrviRequestMessages, ResponseReaderChecksLength) {
    std::vector<uint64_t> four = {0xE220000000000004ull, 1, 0, 0};
    EXPECT_EQ(errorMessageOf([&] { OrviParsedResponse r(four.data(), four.data() + 4); }),
              "Out of data.");
    std::vector<uint64_t> longer = {0xE220000000000004ull, 1, 0, 0, u64json::kNull};
    EXPECT_EQ(errorMessageOf([&] { OrviParsedResponse r(longer.data(), longer.data() + 5); }),
              "Malformatted response.");
    std::vector<uint64_t> success = {0xE220000000000005ull, 1, 0, 0, u64json::kNull};
    OrviParsedResponse r(success.data(), success.data() + 5);
    EXPECT_EQ(errorMessageOf([&] {
                  std::string m;
                  OrviErrorCode c;
                  r.readError(c, m);
              }),
              "Tried to read error from a non-error response");
    EXPECT_EQ(errorMessageOf([&] { r.readErrorData(); }),
              "Tried to read error data from a non-error response");
}

TEST(OrviRequestMessages, ContextBuildsResponses) {
    std::vector<uint64_t> m = makeRequest("f", 4, 0x0000000200000009ull);
    OrviRequestContext ctx(m.data());
    std::vector<uint64_t> null = ctx.setResultNull();
    EXPECT_EQ(null, (std::vector<uint64_t>{0xE220000000000005ull, 0x0000000200000009ull, 2, 0,
                                           u64json::kNull}));

    std::vector<uint64_t> error = ctx.setError(E_malformatted_response, "bad");
    ASSERT_EQ(error.size(), 5u);  // header, id, caller, code, one-word message: no data
    EXPECT_EQ(error[3], 0xFFFFFFFFFFFFFF4Eull);
    Response r = decode(error);
    EXPECT_EQ(r.message, "bad");
    EXPECT_TRUE(r.data.isNull());

    // An error after a begun result is a clean error response.
    ctx.beginResult().writeU64(77);
    Response withData = decode(ctx.setError(E_unknown_member, "x", "{name:\"count\"}"));
    EXPECT_EQ(withData.code, E_unknown_member);
    EXPECT_EQ(withData.data.getType(), OrviValue::Object);

    // A notification's response carries 0 in words 1 and 2.
    std::vector<uint64_t> n = makeRequest("f", 4, 0);
    OrviRequestContext nctx(n.data());
    std::vector<uint64_t> nr = nctx.setResultNull();
    EXPECT_EQ(nr[1], 0u);
    EXPECT_EQ(nr[2], 0u);
}

TEST(OrviRequestMessages, ArgumentReadersMapErrors) {
    static constexpr OrviU64JsonKey kCount("count"), kSize("size"), kFlag("flag"), kA("a"), kB("b");
    std::vector<uint64_t> m = makeRequest("f", 1, 5, [](OrviU64JsonWriterScope& p) {
        p.addMember(kCount, uint64_t(12));
        p.addMember(kA, uint64_t(1));
        p.addMember(kB, std::string("two"));
    });
    OrviRequestContext ctx(m.data());
    EXPECT_EQ(ctx.getArgU64(kCount), 12u);
    EXPECT_EQ(ctx.getArgString(kB), "two");  // any order
    EXPECT_EQ(ctx.getArgU64(kA), 1u);
    EXPECT_EQ(ctx.getArgU64(kA), 1u);

    struct Case {
        std::function<void()> read;
        OrviErrorCode code;
        const char* message;
        const char* data;
    } cases[] = {
        {[&] { ctx.getArgString(kCount); }, E_argument_type_mismatch, nullptr, "{name:\"count\"}"},
        {[&] { ctx.getArgU64(kSize); }, E_missing_mandatory_argument, "Missing mandatory argument.",
         "{name:\"size\"}"},
        {[&] {
             bool b;
             ctx.getOptionalArgBool(kCount, b);
         },
         E_argument_type_mismatch, nullptr, "{name:\"count\"}"},
    };
    for (const Case& c : cases) {
        try {
            c.read();
            ADD_FAILURE() << "no exception";
        } catch (OrviErrorException& e) {
            EXPECT_EQ(e.code, c.code);
            if (c.message) {
                EXPECT_EQ(e.getMessage(), c.message);
            }
            EXPECT_EQ(e.getData(), c.data);
        }
    }
    bool flag = true;
    EXPECT_FALSE(ctx.getOptionalArgBool(kFlag, flag));
    EXPECT_TRUE(flag);
    EXPECT_EQ(ctx.getOptionalArgString(kFlag, "dflt"), "dflt");
}

TEST(OrviRequestMessages, RequestDecodesStoredResponse) {
    std::vector<uint64_t> m = makeRequest("f", 1, 0x100000002ull);
    OrviRequestContext ctx(m.data());
    OrviRequest request;
    EXPECT_EQ(request.getErrorCode(), E_no_response_yet);
    request.storeResponse(
        ctx.setError(E_unknown_member, "Unknown object member.", "{name:\"size\"}").data());
    EXPECT_TRUE(request.hasResponseArrived());
    request.decodeResponse();
    EXPECT_EQ(request.getErrorCode(), E_unknown_member);
    EXPECT_EQ(request.getErrorText().rfind("Unknown object member., data=", 0), 0u)
        << request.getErrorText();
    EXPECT_NE(request.getErrorText().find("size"), std::string::npos);

    OrviRequest ok;
    ctx.beginResult().writeU64(42);
    ok.storeResponse(ctx.finishResponse().data());
    ok.decodeResponse();
    EXPECT_EQ(ok.getErrorCode(), 0);
    EXPECT_EQ(ok.resultReader().readU64(), 42u);
}

}  // namespace

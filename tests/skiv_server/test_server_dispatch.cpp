// The call handler, call by call: (version, request, reply) on a test target.
#include <gtest/gtest.h>

#include <functional>

#include "remote/skiv/SKIVProfilingRecords.h"
#include "tests/skiv_server/DispatchCases.h"

namespace test_server_dispatch {

using namespace skivserver;
using namespace ksnapi;
using M = SKIVWireMarshaller;

TEST(ServerDispatch, EveryCallHasItsReplyLayout) {
    for (const Case& k : dispatchCases()) {
        SCOPED_TRACE(k.name);
        ServerBench bench;
        TestProfiling profiling;
        TestDisassembler disassembler;
        if (k.tooling) {
            bench.target.profiling = &profiling;
            bench.target.disassembler = &disassembler;
            bench.server->setTarget(&bench.target, &bench.host);  // picks up the profiling side
        }
        if (k.setup) k.setup(bench);
        TestChannel channel(0, k.loopback);
        bench.announce(k.version, &channel);
        ASSERT_EQ(bench.server->getVersion(), k.version);
        const std::vector<Bytes> replies = bench.call(k.request, &channel);
        ASSERT_EQ(replies.size(), k.replies.size());
        for (size_t i = 0; i < replies.size(); ++i) EXPECT_EQ(hex(replies[i]), hex(k.replies[i]));
    }
}

TEST(ServerDispatch, SequencePairEchoedOnlyWhenSent) {
    ServerBench bench;
    TestChannel channel(0x70001);
    bench.announce(k71, &channel);
    auto replies = bench.call(sequenced(77, 14).b, &channel);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(hex(replies[0]), hex(Pk().u32(3).u32(77).u32(0).u32(14).u32(1).u32(0).b));
    replies = bench.call(request(14).b, &channel);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(hex(replies[0]), hex(replyOf(14).u32(1).u32(0).b));
    // Below 7.1 a leading 3 is a kind like any other.
    TestChannel old(0x70000);
    replies = bench.call(sequenced(77, 14).b, &old);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(hex(replies[0]), hex(replyOf(77).u32(2).b));
}

TEST(ServerDispatch, VersionAnnouncementSwitchesServerMarshallerHostAndChannel) {
    ServerBench bench;
    TestChannel channel(0);
    const std::string command = "LORV_VERSION 7.1";
    auto replies =
        bench.call(request(6).u32(uint32_t(command.size() + 1)).text(command).u32(64).b, &channel);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(hex(replies[0]), hex(replyOf(6).u32(0).b));  // no response bytes
    EXPECT_EQ(bench.server->getVersion(), k71);
    EXPECT_EQ(bench.host.protocolVersion, k71);
    EXPECT_EQ(channel.getVersion(), k71);
    EXPECT_TRUE(bench.target.bypasses.empty());
    // The server's version is shared: another channel's layout follows it.
    TestChannel other(0);
    replies = bench.call(request(115).b, &other);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(hex(replies[0]), hex(replyOf(115).u64(0x1234).b));
}

TEST(ServerDispatch, ReleaseCallsAfterReleaseOnlyBelow71) {
    for (uint32_t v : {k70, k71}) {
        ServerBench bench;
        bench.announce(v);
        bench.call(request(1).u16(2).b);
        EXPECT_EQ(bench.host.afterReleases, v == k70 ? 1 : 0) << std::hex << v;
        EXPECT_EQ(bench.host.released, 2);
    }
}

TEST(ServerDispatch, AddCallbackAnswers4WhenTheTargetRefusedTheServer) {
    ServerBench bench;
    bench.server->detachFromTarget();
    bench.target.addCallbackStatus = SKIV_STATUS_GeneralError;
    bench.server->setTarget(&bench.target, &bench.host);
    EXPECT_FALSE(bench.server->isRegisteredWithTarget());
    auto replies = bench.call(request(4).zeros(14).b);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(hex(replies[0]), hex(replyOf(4).u32(4).b));
    EXPECT_EQ(bench.server->callbackCount(), 1u);  // the client is registered all the same
}

TEST(ServerDispatch, AcceptsAppliInputBeforeOrAfterAddCallback) {
    struct Row {
        const char* command;
        bool before;
        const char* name;
    } rows[] = {{"AcceptsAppliInput:IDE", true, "IDE"},
                {"AcceptsAppliInput:IDE", false, "IDE"},
                {"AcceptsAppliInput", true, "Debugger"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.command) + (row.before ? " before" : " after"));
        ServerBench bench;
        bench.announce(k70);
        const Pk accept =
            request(6).u32(uint32_t(strlen(row.command) + 1)).text(row.command).u32(0);
        if (row.before) bench.call(accept.b);
        bench.call(request(4).zeros(16).b);
        if (!row.before) bench.call(accept.b);
        EXPECT_EQ(bench.server->inputClientName(&bench.channel), row.name);
    }
}

TEST(ServerDispatch, LoadsFromLoopbackReachTheTarget) {
    ServerBench bench;
    bench.announce(k60);
    bench.call(request(140).p("app.axf").u8(1).u8(0).p("").b);
    bench.call(request(6).u32(12).text("LoadApp:b.x").u32(0).b);
    ASSERT_EQ(bench.target.loads.size(), 1u);
    EXPECT_EQ(bench.target.loads[0], "app.axf");
    ASSERT_EQ(bench.target.bypasses.size(), 1u);
    EXPECT_EQ(bench.target.bypasses[0], "LoadApp:b.x");
}

TEST(ServerDispatch, MemoryDataAndSideEffectsReachTheTarget) {
    ServerBench bench;
    bench.announce(k50);
    bench.call(request(24).raw(fullAddress(k50, 0, 0x10)).u32(2).u32(1).u8(0x5A).u8(0x5B).u32(7).b);
    EXPECT_EQ(hex(bench.target.written), "5a5b");
    EXPECT_EQ(bench.target.lastSideEffects, 1);
}

// A call the server cannot serve is answered all the same, and its line says what was missing.
TEST(ServerDispatch, CacheCallsWithoutALineSizeAreAnsweredAndSaySo) {
    ServerBench bench;
    bench.announce(k21);
    testing::internal::CaptureStderr();
    auto replies = bench.call(request(99).raw(location(k21, 2, 0)).u32(1).u32(0).b);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(hex(replies[0]), hex(replyOf(99).u32(0).u32(SKIV_STATUS_IllegalArgument).b));
    EXPECT_EQ(err,
              "SKIVServer::handleRequest: cannot get cache len size: the target has no cache in "
              "memory space 2 (SKIV_STATUS_IllegalArgument)\n");
}

}  // namespace test_server_dispatch

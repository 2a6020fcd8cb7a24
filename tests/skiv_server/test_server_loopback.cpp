// ctest-labels: threads
// The server behind the real channel server over loopback sockets: the call table through the
// receiver thread and the packet routing, and a target callback that travels to a client and
// waits for its answer.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "remote/skiv/SKIVProfilingRecords.h"
#include "tests/skiv_server/DispatchCases.h"

namespace test_server_loopback {

using namespace skivserver;
using namespace ksnapi;

std::string announcement(uint32_t version) {
    return "LORV_VERSION " + std::to_string(version >> 16) + "." + std::to_string(version & 0xFFFF);
}

Bytes announcePacket(uint32_t version) {
    const std::string command = announcement(version);
    return request(6).u32(uint32_t(command.size() + 1)).text(command).u32(0).b;
}

TEST(ServerLoopback, TheCallTableOverTcp) {
    for (const Case& k : dispatchCases()) {
        if (!k.loopback) continue;  // every peer here is on loopback
        SCOPED_TRACE(k.name);
        ServerBench bench(true, 0, 300, true);
        TestProfiling profiling;
        TestDisassembler disassembler;
        if (k.tooling) {
            bench.target.profiling = &profiling;
            bench.target.disassembler = &disassembler;
            bench.server->setTarget(&bench.target, &bench.host);
        }
        if (k.setup) k.setup(bench);
        LoopbackRig rig(bench);
        LoopbackClient client;
        ASSERT_TRUE(rig.attach(client));
        EXPECT_EQ(hex(client.call(announcePacket(k.version))), hex(replyOf(6).u32(0).b));
        ASSERT_TRUE(client.sendFrame(k.request));
        for (const Bytes& expected : k.replies) {
            Bytes reply;
            ASSERT_TRUE(client.readFrame(reply));
            EXPECT_EQ(hex(reply), hex(expected));
        }
        // Nothing else arrives: the next call's reply is the next frame.
        EXPECT_EQ(hex(client.call(request(17).b)), hex(replyOf(17).u32(4).b));
    }
}

TEST(ServerLoopback, SequencedCallsAtVersion71) {
    ServerBench bench(true, 0, 300, true);
    LoopbackRig rig(bench);
    LoopbackClient client;
    ASSERT_TRUE(rig.attach(client));
    client.call(announcePacket(k71));
    EXPECT_EQ(hex(client.call(sequenced(9, 14).b)),
              hex(Pk().u32(3).u32(9).u32(0).u32(14).u32(1).u32(0).b));
}

// The simulation thread raises application output; the client that registered for it receives
// the callback packet and answers; its answer comes back as the written count.
TEST(ServerLoopback, CallbackRoundTripToAClient) {
    ServerBench bench(true, 0, 3000, true);
    LoopbackRig rig(bench);
    LoopbackClient client;
    ASSERT_TRUE(rig.attach(client));
    client.call(announcePacket(k70));
    Bytes enable(16, 0);
    enable[SKIV_CB_AppliOutput] = 1;
    EXPECT_EQ(hex(client.call(request(4).raw(enable).b)), hex(replyOf(4).u32(0).b));

    std::atomic<uint32_t> written{0};
    std::thread simulation([&] {
        uint32_t actual = 0;
        bench.server->appliOutput(1, 3, &actual, "abc");
        written = actual;
    });
    Bytes callback;
    ASSERT_TRUE(client.readFrame(callback));
    EXPECT_EQ(hex(callback),
              hex(Pk().u32(1).u32(SKIV_CB_AppliOutput).u32(1).u32(3).text("abc", false).b));
    ASSERT_TRUE(client.sendFrame(Pk().u32(2).u32(SKIV_CB_AppliOutput).u32(3).b));
    simulation.join();
    EXPECT_EQ(written.load(), 3u);
}

}  // namespace test_server_loopback

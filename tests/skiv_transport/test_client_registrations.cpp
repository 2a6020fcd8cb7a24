// ctest-labels: threads
// The three client registrations: every callback packet byte for byte by protocol version,
// the decoding of replies, and a Python client over loopback that answers late, out of
// sequence or never.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "remote/skiv/SKIVCallSender.h"
#include "remote/skiv/SKIVCommLog.h"
#include "remote/skiv/SKIVServerCallback.h"
#include "remote/skiv/SKIVServerErrorCallback.h"
#include "remote/skiv/SKIVServerSimulationCallback.h"
#include "remote/skiv/SKIVWireMarshaller.h"
#include "tests/skiv_transport/SkivTransportBench.h"
#include "tests/support/Eventually.h"

namespace client_registrations_test {

using namespace skivtest;
using namespace ksnapi;

Bytes pText(const std::string& s) { return concat({words({uint32_t(s.size() + 1)}), text(s)}); }
Bytes u64(uint64_t v) { return words({uint32_t(v), uint32_t(v >> 32)}); }

struct Enables {
    uint8_t bytes[16] = {};
    Enables(std::initializer_list<int> on) {
        for (int i : on) bytes[i] = 1;
    }
};

struct Case {
    const char* name;
    uint32_t serverVersion;   // the marshaller's
    uint32_t channelVersion;  // the client's, when it registered
    std::vector<int> enabled;
    std::function<void(SKIVServerCallback&)> call;
    std::vector<Bytes> packets;  // as the channel receives them (sequence pair included)
    int disconnects = 0;
};

TEST(SKIVServerCallback, PacketsByVersionAndFlag) {
    SKIVRegisterHazard_t hazard;
    for (size_t i = 0; i < sizeof hazard.bytes; ++i) hazard.bytes[i] = uint8_t(i);
    const Bytes hazardBytes(hazard.bytes, hazard.bytes + sizeof hazard.bytes);
    const uint32_t v2 = 0x20000, v21 = 0x20001, v6 = 0x60000, v7 = 0x70000, v71 = 0x70001;
    const std::vector<Case> cases = {
        {"appliOpen",
         v7,
         v7,
         {0},
         [](SKIVServerCallback& r) { r.appliOpen("a.txt", "rb"); },
         {concat({words({1, 0}), pText("a.txt"), pText("rb")})}},
        {"appliOpen flag clear",
         v7,
         v7,
         {},
         [](SKIVServerCallback& r) { r.appliOpen("a", "r"); },
         {}},
        {"appliInput numbered",
         v71,
         v71,
         {1},
         [](SKIVServerCallback& r) {
             uint32_t n = 5;
             char b[4];
             r.appliInput(2, 100, &n, b);
         },
         {words({3, 0, 1, 1, 2, 100})}},
        {"appliInput flag 1 cleared at 7.0",
         v7,
         v7,
         {1},
         [](SKIVServerCallback& r) {
             uint32_t n;
             char b[4];
             r.appliInput(2, 100, &n, b);
         },
         {}},
        {"appliOutput",
         v7,
         v7,
         {2},
         [](SKIVServerCallback& r) {
             uint32_t n;
             r.appliOutput(1, 3, &n, "abc");
         },
         {concat({words({1, 2, 1, 3}), text("abc", false)})}},
        {"appliClose",
         v7,
         v7,
         {3},
         [](SKIVServerCallback& r) { r.appliClose(4); },
         {words({1, 3, 4})}},
        {"doString",
         v7,
         v7,
         {4},
         [](SKIVServerCallback& r) { r.doString("hi"); },
         {concat({words({1, 4}), text("hi")})}},
        {"modeChange",
         v7,
         v7,
         {5},
         [](SKIVServerCallback& r) { r.modeChange(1, 7); },
         {words({1, 5, 1, 7})}},
        {"reset", v7, v7, {6}, [](SKIVServerCallback& r) { r.reset(2); }, {words({1, 6, 2})}},
        {"cycleTick", v7, v7, {7}, [](SKIVServerCallback& r) { r.cycleTick(); }, {words({1, 7})}},
        {"killInterface with no flag",
         v7,
         v7,
         {},
         [](SKIVServerCallback& r) { r.killInterface(); },
         {words({1, 8})},
         1},
        {"bypass",
         v21,
         v21,
         {9},
         [](SKIVServerCallback& r) {
             char out[8];
             EXPECT_EQ(r.bypass(3, "cmd", 64, out), 0u);
         },
         {concat({words({1, 9, 3}), text("cmd", false), words({64})})}},
        {"bypass too old",
         v2,
         v2,
         {9},
         [](SKIVServerCallback& r) {
             char out[8];
             EXPECT_EQ(r.bypass(3, "cmd", 64, out), 0u);
         },
         {}},
        {"lookupSymbol whole",
         v7,
         v7,
         {10},
         [](SKIVServerCallback& r) {
             char out[8];
             r.lookupSymbol(5, "main", 32, out);
         },
         {concat({words({1, 10, 5}), text("main"), words({32})})}},
        {"lookupSymbol cut",
         v7,
         v7,
         {10},
         [](SKIVServerCallback& r) {
             char out[8];
             r.lookupSymbol(4, "main", 32, out);
         },
         {concat({words({1, 10, 4}), text("mai"), words({32})})}},
        {"lookupSymbol of length 0",
         v7,
         v7,
         {10},
         [](SKIVServerCallback& r) {
             char out[8];
             r.lookupSymbol(0, "main", 32, out);
         },
         {concat({words({1, 10, 0}), text(""), words({32})})}},
        {"lookupSymbol unversioned",
         v7,
         0,
         {10},
         [](SKIVServerCallback& r) {
             char out[8];
             EXPECT_EQ(r.lookupSymbol(5, "main", 32, out), 0u);
         },
         {}},
        {"refresh as mode change",
         v6,
         v6,
         {5},
         [](SKIVServerCallback& r) { r.refresh(7); },
         {words({1, 5, 0, 0})}},
        {"refresh", v7, v7, {13}, [](SKIVServerCallback& r) { r.refresh(7); }, {words({1, 13, 7})}},
        {"refresh flag clear", v7, v7, {5}, [](SKIVServerCallback& r) { r.refresh(7); }, {}},
        {"profileResourceAccess",
         v7,
         v7,
         {},
         [](SKIVServerCallback& r) { r.profileResourceAccess("r0", 9); },
         {concat({words({1, 150}), pText("r0"), words({9})})}},
        {"profileResourceAccess at server 2.0",
         v2,
         v7,
         {},
         [](SKIVServerCallback& r) { r.profileResourceAccess("r0", 9); },
         {concat({words({1, 150}), pText("r0")})}},
        {"profileResourceAccess too old",
         v7,
         v6,
         {},
         [](SKIVServerCallback& r) { r.profileResourceAccess("r0", 9); },
         {}},
        {"profileRegisterHazard",
         v7,
         v7,
         {},
         [&](SKIVServerCallback& r) { r.profileRegisterHazard(&hazard); },
         {concat({words({1, 151}), hazardBytes})}},
    };
    for (const Case& c : cases) {
        SKIVCallSender sender(0, nullptr);
        SKIVWireMarshaller marshaller;
        marshaller.setVersion(c.serverVersion);
        FakeChannel channel(c.channelVersion);
        Enables e{};
        for (int i : c.enabled) e.bytes[i] = 1;
        SKIVServerCallback registration(marshaller, &channel, &sender, e.bytes);
        {
            CapturedOutput quiet;  // the unanswered callbacks' time-out lines
            c.call(registration);
        }
        EXPECT_EQ(channel.sent(), c.packets) << c.name;
        EXPECT_EQ(channel.disconnects, c.disconnects) << c.name;
    }
}

TEST(SKIVServerErrorCallback, ErrorAndSimulationPacketsByServerVersion) {
    struct SimCase {
        const char* name;
        uint32_t serverVersion;
        std::vector<int> enabled;
        std::function<void(SKIVServerErrorCallback&, SKIVServerSimulationCallback&)> call;
        std::vector<Bytes> packets;
    };
    const uint64_t handle = 0x1122334455667788ull;
    const std::vector<SimCase> cases = {
        {"Error at 2.0",
         0x20000,
         {},
         [](SKIVServerErrorCallback& e, SKIVServerSimulationCallback&) { e.Error(1, 2, 3, "bad"); },
         {concat({words({1, 166, 0x55667788, 3}), pText("bad")})}},
        {"Error at 6.0",
         0x60000,
         {},
         [](SKIVServerErrorCallback& e, SKIVServerSimulationCallback&) { e.Error(1, 2, 3, "bad"); },
         {concat({words({1, 166}), u64(handle), words({1, 2, 3}), pText("bad")})}},
        {"simMessage",
         0x70000,
         {0},
         [](SKIVServerErrorCallback&, SKIVServerSimulationCallback& s) { s.simMessage("m"); },
         {concat({words({1, 167}), u64(handle), pText("m")})}},
        {"simShutdown flag clear",
         0x70000,
         {0, 2},
         [](SKIVServerErrorCallback&, SKIVServerSimulationCallback& s) { s.simShutdown(); },
         {}},
        {"simShutdown",
         0x70000,
         {1},
         [](SKIVServerErrorCallback&, SKIVServerSimulationCallback& s) { s.simShutdown(); },
         {concat({words({1, 168}), u64(handle)})}},
        {"simKilled",
         0x70000,
         {2},
         [](SKIVServerErrorCallback&, SKIVServerSimulationCallback& s) { s.simKilled(); },
         {concat({words({1, 169}), u64(handle)})}},
    };
    SKIVCallSender sender(0, nullptr);
    for (const SimCase& c : cases) {
        SKIVWireMarshaller marshaller;
        marshaller.setVersion(c.serverVersion);
        FakeChannel channel(0x70000);
        uint8_t enable[3] = {};
        for (int i : c.enabled) enable[i] = 1;
        SKIVServerErrorCallback error(marshaller, &channel, &sender, handle);
        SKIVServerSimulationCallback simulation(marshaller, &channel, &sender, handle, enable);
        c.call(error, simulation);
        EXPECT_EQ(channel.sent(), c.packets) << c.name;
    }
}

// Replies are answered at once by the channel double, each behind the sequence pair of the
// callback it answers.
class Replies : public testing::Test {
  protected:
    void answerWith(const Bytes& fields) {
        channel.responder = [this, fields](const Bytes& sent) {
            Bytes reply = concat({words({3, wordAt(sent, 1), 2, wordAt(sent, 3)}), fields});
            sender.onResponse(DataBlock{uint32_t(reply.size()), reply.data()}, &channel);
        };
    }
    SKIVWireMarshaller marshaller;
    SKIVCallSender sender{2000, &marshaller};
    FakeChannel channel{0x70001};
    Enables all{0, 1, 2, 3, 9, 10};
    SKIVServerCallback registration{marshaller, &channel, &sender, all.bytes};
};

TEST_F(Replies, AreReadWithinTheirLengthAndTheCallersBuffers) {
    answerWith(words({17}));
    EXPECT_EQ(registration.appliOpen("f", "r"), 17u);
    EXPECT_EQ(registration.appliClose(1), 17u);
    uint32_t n = 0;
    registration.appliOutput(1, 2, &n, "ab");
    EXPECT_EQ(n, 17u);

    struct InputCase {
        Bytes fields;
        uint32_t count, actual;
        std::string stored;
    } inputs[] = {
        {concat({words({3}), text("xyz", false)}), 8, 3, "xyz"},
        {concat({words({3}), text("xyz", false)}), 2, 2, "xy"},  // at most count bytes
        {words({0xFFFFFFFF}), 8, 0xFFFFFFFF, ""},
        {words({0}), 8, 0, ""},
        {concat({words({10}), text("xyz", false)}), 8, 99, ""},  // bytes missing: no reply
        {Bytes{1, 2}, 8, 99, ""},                                // no count at all
    };
    for (const InputCase& c : inputs) {
        answerWith(c.fields);
        char buffer[8] = {};
        uint32_t actual = 99;
        registration.appliInput(1, c.count, &actual, buffer);
        EXPECT_EQ(actual, c.actual) << hex(c.fields);
        EXPECT_EQ(std::string(buffer, c.stored.size()), c.stored);
        EXPECT_EQ(buffer[c.stored.size()], 0);
    }

    // Texts are cut to the caller's buffer and always terminated.
    answerWith(concat({text("abcd", false), words({5})}));  // 4 bytes fill the bound
    char response[4] = {'?', '?', '?', '?'};
    EXPECT_EQ(registration.lookupSymbol(2, "x", 4, response), 5u);
    EXPECT_STREQ(response, "abc");
    answerWith(concat({text("ab"), words({5})}));
    EXPECT_EQ(registration.lookupSymbol(2, "x", 4, response), 5u);
    EXPECT_STREQ(response, "ab");
    answerWith(text("long answer"));
    char bypassOut[6];
    EXPECT_EQ(registration.bypass(1, "c", sizeof bypassOut, bypassOut), 0u);
    EXPECT_STREQ(bypassOut, "long ");
}

TEST_F(Replies, NoAnswerLeavesOrClearsAsEachCallbackSays) {
    SKIVCallSender impatient(0, &marshaller);
    SKIVServerCallback r(marshaller, &channel, &impatient, all.bytes);
    EXPECT_EQ(r.appliOpen("f", "r"), 0u);
    EXPECT_EQ(r.appliClose(1), 0u);
    uint32_t n = 7;
    r.appliOutput(1, 1, &n, "a");
    EXPECT_EQ(n, 0u);
    n = 7;
    char b[4] = {'k', 0};
    r.appliInput(1, 4, &n, b);
    EXPECT_EQ(n, 7u);
    EXPECT_STREQ(b, "k");
    char response[4] = {'k', 0};
    EXPECT_EQ(r.bypass(1, "c", 4, response), 0u);
    EXPECT_EQ(r.lookupSymbol(1, "", 4, response), 0u);
    EXPECT_STREQ(response, "k");
    // A clear flag leaves actualCount alone.
    Enables none{};
    SKIVServerCallback off(marshaller, &channel, &impatient, none.bytes);
    n = 7;
    off.appliOutput(1, 1, &n, "a");
    EXPECT_EQ(n, 7u);
}

// The whole path: a Python debugger on a loopback channel, the receiver handing its responses
// to the sender, and the registration waiting for them on this thread.
TEST(ClientRegistrationsOverLoopback, LateOutOfSequenceAndMissingAnswers) {
    CommLog::setLevel(1);
    SKIVWireMarshaller marshaller;
    marshaller.setVersion(0x70001);
    SKIVCallSender sender(400, &marshaller);
    ReceiverBench bench(47500, 47599);
    bench.onBoundMessage = [&](IChannel* channel, MessageBuffer& m) {
        const uint32_t first = m.readU32();
        const uint32_t kind = first == 3 ? (m.readU32(), m.readU32()) : first;
        if (kind == 2) sender.onResponse(m.block(), channel);
    };
    const std::string reply = "03000000{seq}02000000";
    PythonClient client(bench.port, {
                                        "frame",                                   // hello
                                        "send:07000000",                           // bind
                                        "answer:" + reply + "0000000011000000",    // appliOpen: 17
                                        "late:900:" + reply + "0300000005000000",  // appliClose
                                        "answer:03000000{seq+1}020000000a000000610000000000",
                                        "never",  // appliOpen
                                        "eof",    // kill, then end
                                    });
    IChannel* channel = bench.waitForChannel(1, 10000);
    ASSERT_TRUE(channel);
    ASSERT_TRUE(qntest::eventually([&] { return bench.events().size() >= 2; }));
    channel->setVersion(0x70001);
    const int channelId = channel->getChannelId();  // the channel goes away with the kill
    Enables e{0, 3, 10};
    SKIVServerCallback registration(marshaller, channel, &sender, e.bytes);

    CapturedOutput output;
    const uint32_t opened = registration.appliOpen("f", "r");
    const uint32_t closed = registration.appliClose(1);           // answered after the time-out
    std::this_thread::sleep_for(std::chrono::milliseconds(800));  // the late answer comes
    char symbol[8] = "?";
    const uint32_t looked = registration.lookupSymbol(2, "x", 8, symbol);  // out of sequence
    const uint32_t unanswered = registration.appliOpen("g", "r");          // never answered
    registration.killInterface();
    const std::string got = client.result();
    output.out();
    CommLog::setLevel(0);
    EXPECT_EQ(opened, 17u);
    EXPECT_EQ(closed, 0u);
    EXPECT_EQ(looked, 0u);
    EXPECT_STREQ(symbol, "?");
    EXPECT_EQ(unanswered, 0u);

    const std::string seq[] = {"00000000", "01000000", "02000000", "03000000"};
    const std::string expected =
        "FRAME:534b4956" + hex(words({uint32_t(channelId)})) + "\n" + "FRAME:03000000" + seq[0] +
        "0100000000000000" + hex(pText("f")) + hex(pText("r")) + "\n" + "FRAME:03000000" + seq[1] +
        "010000000300000001000000\n" + "FRAME:03000000" + seq[2] + "010000000a00000002000000" +
        hex(text("x")) + "08000000\n" + "FRAME:03000000" + seq[3] + "0100000000000000" +
        hex(pText("g")) + hex(pText("r")) + "\n" + "FRAME:03000000" + seq[0] +
        "0100000008000000\n" + "EOF\n";
    // The kill packet goes out with the number of the next waited-for callback (4).
    std::string expectedKill = expected;
    expectedKill.replace(expectedKill.rfind("FRAME:03000000" + seq[0]), 22,
                         "FRAME:0300000004000000");
    EXPECT_EQ(got, expectedKill);
    EXPECT_EQ(output.out(), SKIVCallSender::kUnexpectedResponse);
    EXPECT_NE(output.err().find("SKIVServer error:  Discard out-of-sequence response message 3 2"),
              std::string::npos)
        << output.err();
    ASSERT_TRUE(bench.waitForClosed(1));
}

}  // namespace client_registrations_test

// ctest-labels: threads
// The server object: fan-out of target callbacks to client registrations, the console
// fallbacks, the kill, removal, and the broker, simulation and factory calls.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "tests/skiv_server/ServerBench.h"

namespace test_server_object {

using namespace skivserver;
using namespace ksnapi;

uint32_t word(const Bytes& b, size_t i) {
    uint32_t v = 0;
    if (b.size() >= 4 * i + 4) std::memcpy(&v, b.data() + 4 * i, 4);
    return v;
}

// A client on its own channel whose responder answers every callback that waits with
// [2][code][answer] (answer() decides the value; none: the client stays silent).
struct Client {
    Client(ServerBench& bench, uint32_t version, std::function<Bytes(const Bytes&)> answer)
        : channel(version) {
        channel.handler = bench.server.get();
        ICallSender* sender = &bench.sender;
        channel.responder = [this, sender, answer](const Bytes& packet) {
            Bytes reply = answer(packet);
            if (reply.empty()) return;
            sender->onResponse(DataBlock{uint32_t(reply.size()), reply.data()}, &channel);
        };
    }
    static Bytes replyWord(const Bytes& packet, uint32_t value) {
        return Pk().u32(2).u32(word(packet, 1)).u32(value).b;
    }
    TestChannel channel;
};

// Parameter values with those ids and the terminating entry.
Bytes values(uint32_t version, std::initializer_list<uint32_t> ids) {
    uint8_t buffer[8192];
    SKIVWireWriter w(buffer, sizeof buffer, SKIVWireLayout{version, 64});
    for (uint32_t id : ids)
        SKIVWireMarshaller::writeParameterValue(w, SKIVParameterValue_t(id, 3, 9));
    SKIVWireMarshaller::writeParameterValue(w, SKIVParameterValue_t(0xFFFFFFFF));
    return Bytes(buffer, buffer + w.size());
}

Bytes enables(std::initializer_list<int> on) {
    Bytes e(16, 0);
    for (int i : on) e[size_t(i)] = 1;
    return e;
}

TEST(ServerObject, EveryPartAnswersThroughTheServersRegistry) {
    ServerBench bench;
    SKIVServer& s = *bench.server;
    CAInterface* registry = s.ObtainInterface("ksnapi.CAInterfaceRegistry", 0, nullptr);
    ASSERT_NE(registry, nullptr);
    EXPECT_EQ(s.ObtainInterface("ksnapi.CAInterface", 0, nullptr), registry);
    EXPECT_EQ(s.ObtainInterface("ksnapi.SKIVCallbackObj2", 0, nullptr),
              static_cast<SKIVCallbackObj*>(&s));
    EXPECT_EQ(s.ObtainInterface("ksnapi.SKIVProfilingCallbacks2", 0, nullptr),
              static_cast<SKIVProfilingCallbacks*>(&s));
    EXPECT_EQ(s.ObtainInterface("ksnapi.SKIVErrorCallback2", 0, nullptr),
              static_cast<SKIVErrorCallback*>(&s));
    EXPECT_EQ(s.ObtainInterface("ksnapi.SKIVSimulationCallback2", 0, nullptr),
              static_cast<SKIVSimulationCallback*>(&s));
    EXPECT_EQ(s.ObtainInterface("ksnapi.SKIVSimulationCallback2", 1, nullptr), nullptr);
    // Through another part: the same table.
    SKIVErrorCallback* part = &s;
    EXPECT_EQ(part->ObtainInterface("ksnapi.SKIVCallbackObj2", 0, nullptr),
              static_cast<SKIVCallbackObj*>(&s));
    EXPECT_EQ(static_cast<CAInterfaceRegistry*>(registry)->getRegistryName(),
              std::string("ksnapi::SKIVServer"));
}

TEST(ServerObject, WithoutClientsTheConsoleServes) {
    ServerBench bench;
    EXPECT_EQ(bench.server->appliOpen("f", "r"), 0xFFFFFFFFu);
    EXPECT_EQ(bench.server->appliClose(1), 0xFFFFFFFFu);
    char response[8] = {};
    EXPECT_EQ(bench.server->bypass(2, "x", sizeof response, response), 0u);
    EXPECT_EQ(bench.server->lookupSymbol(2, "x", sizeof response, response), 0u);

    uint32_t actual = 99;
    testing::internal::CaptureStdout();
    bench.server->appliOutput(1, 5, &actual, "hello");
    bench.server->appliOutput(2, 5, &actual, "ab\0cd");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "helloab");
    EXPECT_EQ(actual, 99u);

    char line[16] = {};
    bench.server->appliInput(1, sizeof line, &actual, line);
    EXPECT_EQ(bench.host.consoleReads, 0);
    EXPECT_EQ(actual, 99u);
    bench.server->appliInput(0, sizeof line, &actual, line);
    EXPECT_EQ(bench.host.consoleReads, 1);
    EXPECT_STREQ(line, "typed\n");
}

TEST(ServerObject, OutputGoesToEveryOutputClientInOrderAndTheLastAnswerCounts) {
    ServerBench bench;
    std::mutex m;
    std::vector<int> order;
    auto answerAs = [&](int who, uint32_t value) {
        return [&, who, value](const Bytes& p) {
            std::lock_guard<std::mutex> lock(m);
            order.push_back(who);
            return Client::replyWord(p, value);
        };
    };
    Client a(bench, 0x70000, answerAs(1, 3)), b(bench, 0x70000, answerAs(2, 5));
    bench.server->addCallback(&a.channel, enables({2}).data());
    bench.server->addCallback(&b.channel, enables({2}).data());
    uint32_t actual = 0;
    bench.server->appliOutput(1, 4, &actual, "abcd");
    EXPECT_EQ(actual, 5u);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(ServerObject, DoStringClientsGetOutputCutAtTheFirstZero) {
    ServerBench bench;
    Client a(bench, 0x70000, [](const Bytes&) { return Bytes(); });
    bench.server->addCallback(&a.channel, enables({4}).data());
    uint32_t actual = 0;
    testing::internal::CaptureStdout();
    bench.server->appliOutput(1, 5, &actual, "he\0lo");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(actual, 5u);
    const auto sent = a.channel.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(word(sent[0], 1), uint32_t(SKIV_CB_String));
    EXPECT_EQ(hex(Bytes(sent[0].begin() + 8, sent[0].end())), hex(Pk().text("he").b));
}

TEST(ServerObject, ASilentRegistrationsZeroCountsAsTheLastAnswer) {
    struct Row {
        bool firstOn, secondOn;
        uint32_t result;
    } rows[] = {{false, true, 22}, {true, false, 0}};
    for (const Row& row : rows) {
        ServerBench bench;
        Client a(bench, 0x70000, [](const Bytes& p) { return Client::replyWord(p, 11); });
        Client b(bench, 0x70000, [](const Bytes& p) { return Client::replyWord(p, 22); });
        bench.server->addCallback(&a.channel, enables(row.firstOn ? std::initializer_list<int>{0}
                                                                  : std::initializer_list<int>{})
                                                  .data());
        bench.server->addCallback(&b.channel, enables(row.secondOn ? std::initializer_list<int>{0}
                                                                   : std::initializer_list<int>{})
                                                  .data());
        EXPECT_EQ(bench.server->appliOpen("f", "r"), row.result);
    }
}

TEST(ServerObject, TwoRegistrationsOnOneChannelGetEverythingTwiceAndGoTogether) {
    ServerBench bench;
    Client a(bench, 0x70000, [](const Bytes&) { return Bytes(); });
    bench.server->addCallback(&a.channel, enables({5}).data());
    bench.server->addCallback(&a.channel, enables({5}).data());
    bench.server->modeChange(1, 0);
    EXPECT_EQ(a.channel.sent().size(), 2u);
    bench.call(request(5).b, &a.channel);  // LORV_XFACE_REMOVECALLBACK
    EXPECT_EQ(bench.server->callbackCount(), 0u);
}

TEST(ServerObject, KillTellsAndDisconnectsEveryCallbackClient) {
    ServerBench bench;
    Client a(bench, 0x70000, [](const Bytes&) { return Bytes(); });
    Client b(bench, 0x70000, [](const Bytes&) { return Bytes(); });
    Client errorsOnly(bench, 0x70000, [](const Bytes&) { return Bytes(); });
    bench.server->addCallback(&a.channel, enables({}).data());
    bench.server->addErrorCallback(&a.channel, 1);
    bench.server->addCallback(&b.channel, enables({}).data());
    bench.server->addErrorCallback(&errorsOnly.channel, 2);
    bench.server->killInterface();
    for (Client* c : {&a, &b}) {
        EXPECT_EQ(c->channel.callbackCodes(), (std::vector<uint32_t>{SKIV_CB_KillInterface}));
        EXPECT_EQ(c->channel.disconnects(), 1);
    }
    EXPECT_EQ(bench.server->callbackCount(), 0u);
    EXPECT_EQ(bench.server->errorCallbackCount(), 1u);  // a channel with no callbacks stays
    EXPECT_FALSE(bench.server->isRegisteredWithTarget());
    bench.server->detachFromTarget();
    EXPECT_EQ(bench.target.removals, 0);
    // Deleting the server still withdraws it from the target.
    ASSERT_NE(bench.target.callback, nullptr);
    bench.server.reset();
    EXPECT_EQ(bench.target.callback, nullptr);
}

TEST(ServerObject, SimShutdownDetachesATargetServerFirst) {
    ServerBench bench;
    Client a(bench, 0x70000, [](const Bytes&) { return Bytes(); });
    const uint8_t on[3] = {1, 1, 1};
    bench.server->addSimulationCallback(&a.channel, 9, on);
    bench.server->simShutdown();
    EXPECT_EQ(bench.target.removals, 1);
    EXPECT_FALSE(bench.server->isRegisteredWithTarget());
    EXPECT_EQ(a.channel.sent().size(), 1u);

    ServerBench broker(false);
    Client b(broker, 0x70000, [](const Bytes&) { return Bytes(); });
    broker.server->addSimulationCallback(&b.channel, 9, on);
    broker.server->simShutdown();
    EXPECT_EQ(b.channel.sent().size(), 1u);
}

TEST(ServerObject, SingleListRemovalsLeaveTheOtherRegistrations) {
    ServerBench bench;
    TestChannel c(0x70000);
    const uint8_t on[3] = {1, 1, 1};
    bench.server->addCallback(&c, enables({}).data());
    bench.server->addErrorCallback(&c, 1);
    bench.server->addErrorCallback(&c, 2);
    bench.server->addSimulationCallback(&c, 3, on);
    bench.server->removeErrorCallbacks(&c);
    EXPECT_EQ(bench.server->errorCallbackCount(), 0u);
    EXPECT_EQ(bench.server->callbackCount(), 1u);
    EXPECT_EQ(bench.server->simulationCallbackCount(), 1u);
    bench.server->channelClosed(&c);
    EXPECT_EQ(bench.server->callbackCount() + bench.server->simulationCallbackCount(), 0u);
}

TEST(ServerObject, ClosingAChannelDropsItsPendingInputAcceptance) {
    ServerBench bench;
    TestChannel c(0x70000);
    bench.server->acceptAppliInput(&c, "IDE");
    bench.server->channelClosed(&c);
    bench.server->addCallback(&c, enables({}).data());
    EXPECT_EQ(bench.server->inputClientName(&c), "");
}

// The accepting client is asked twice for one line: when the target asks, and again once it
// announced input; if it goes away in between, the console reads the line.
TEST(ServerObject, ConsoleInputAsksTheAcceptingClientTwice) {
    for (bool closeInstead : {false, true}) {
        SCOPED_TRACE(closeInstead ? "client goes away" : "client announces input");
        ServerBench bench;
        std::atomic<int> requests{0};
        Client a(bench, 0x70001, [&](const Bytes& p) {
            const int n = ++requests;
            if (n == 1) return Client::replyWord(p, 0);  // nothing yet
            return Pk().u32(2).u32(word(p, 1)).u32(3).text("abc", false).b;
        });
        bench.server->addCallback(&a.channel, enables({1}).data());
        char line[16] = {};
        uint32_t actual = 0;
        std::thread simulation([&] { bench.server->appliInput(0, sizeof line, &actual, line); });
        while (requests.load() < 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (closeInstead)
            bench.server->channelClosed(&a.channel);
        else
            bench.call(request(107).u32(0xFFFFFFFF).b, &a.channel);  // LORV_CONSOLE_NOTIFY_INPUT
        simulation.join();
        if (closeInstead) {
            EXPECT_EQ(requests.load(), 1);
            EXPECT_EQ(bench.host.consoleReads, 1);
            EXPECT_STREQ(line, "typed\n");
        } else {
            EXPECT_EQ(requests.load(), 2);
            EXPECT_EQ(bench.host.consoleReads, 0);
            EXPECT_EQ(actual, 3u);
            EXPECT_STREQ(line, "abc");
        }
    }
}

TEST(ServerObject, BrokerSelectsTheFirstSimulationAndForwardsItsCallbacks) {
    TestFactory factory;
    ServerBench bench(false);
    TestHostInterface host;
    SKIVServer::setHostInterface(&host);
    TestChannel client(0x70000);
    bench.announce(0x70000, &client);
    // SelectSimulation: the u32 is ignored; handle 1 comes back.
    auto replies = bench.call(request(163).u32(5).u64(0x51).u64(0x52).u8(1).u8(1).u8(1).b, &client);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(hex(replies[0]), hex(replyOf(163).u64(1).b));
    EXPECT_EQ(bench.broker.selectedIds, (std::vector<uint32_t>{0}));
    EXPECT_EQ(host.selections, 1);
    EXPECT_TRUE(bench.server->isSimulationSelected());

    replies = bench.call(request(164).u64(1).u32(0).u32(4).b, &client);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(word(replies[0], 2), 0u);  // status first
    EXPECT_EQ(word(replies[0], 3), 1u);

    bench.server->Error(1, 2, 3, "bad");
    bench.server->simMessage("hi");
    EXPECT_EQ(client.sent().size(), 2u);

    // Instantiate while a simulation is selected: the same handle, no instance.
    bench.broker.factory = &factory;
    replies = bench.call(
        request(171).u64(1).raw(values(0x70000, {})).u64(0x51).u64(0x52).u8(1).u8(1).u8(1).b,
        &client);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(hex(replies[0]), hex(replyOf(171).u64(1).b));
    EXPECT_EQ(factory.instantiations, 0);

    EXPECT_TRUE(bench.call(request(165).u64(1).u8(0).b, &client).empty());
    EXPECT_EQ(bench.server->errorCallbackCount(), 0u);
    EXPECT_EQ(bench.server->simulationCallbackCount(), 0u);
    EXPECT_TRUE(bench.server->isSimulationSelected());

    EXPECT_TRUE(bench.call(request(161).u32(1).b, &client).empty());
    EXPECT_EQ(bench.broker.simulation.releases, (std::vector<bool>{true}));
    EXPECT_EQ(host.shutdowns, (std::vector<bool>{true}));

    SKIVSimulationCallback* part = bench.server.get();
    bench.server.reset();
    EXPECT_EQ(bench.broker.simulation.removed, (std::vector<SKIVSimulationCallback*>{part}));
}

TEST(ServerObject, FactoriesAreFoundByTheirHandle) {
    TestFactory factory;
    TestSimulation made;  // outlives the server, which lets go of it on destruction
    ServerBench bench(false);
    factory.made = &made;
    bench.broker.factory = &factory;
    TestChannel client(0);
    bench.announce(0x60000, &client);

    auto replies = bench.call(request(170).u64(1).u32(0).u32(2).b, &client);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(word(replies[0], 2), 0u);
    EXPECT_EQ(word(replies[0], 3), 1u);
    replies = bench.call(request(170).u64(2).u32(0).u32(2).b, &client);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(hex(replies[0]), hex(replyOf(170).u32(1).u32(0).b));

    // Nothing selected: instantiates with the list up to and with its terminator.
    replies = bench.call(
        request(171).u64(1).raw(values(0x60000, {7})).u64(0x51).u64(0x52).u8(1).u8(0).u8(1).b,
        &client);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(hex(replies[0]), hex(replyOf(171).u64(1).b));
    EXPECT_EQ(factory.parameterIds, (std::vector<uint32_t>{7, 0xFFFFFFFF}));
}

TEST(ServerObject, ShutdownWithoutASimulationOrHostDoesNothing) {
    ServerBench bench;
    EXPECT_TRUE(bench.call(request(161).u32(0).b).empty());
    EXPECT_TRUE(bench.broker.simulation.releases.empty());
}

}  // namespace test_server_object

namespace test_server_object {

TEST(ServerSemaphore, CountsUpToTenAndTimesOut) {
    SKIVSemaphore semaphore;
    EXPECT_TRUE(semaphore.waitFor(10));  // nothing released: time-out
    for (int i = 0; i < 12; ++i) semaphore.release();
    int taken = 0;
    while (!semaphore.waitFor(0)) ++taken;
    EXPECT_EQ(taken, 10);
    std::thread releaser([&] { semaphore.release(); });
    semaphore.wait();
    releaser.join();
}

}  // namespace test_server_object

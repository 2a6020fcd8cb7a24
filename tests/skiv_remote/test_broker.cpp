// The connection broker's replies, built from the port-map record, the registry's host
// interface and broker, and the message as a client sends it.
#include <gtest/gtest.h>

#include "remote/skiv/SKIVConnServer.h"
#include "tests/skiv_remote/RemoteBench.h"
#include "tests/skiv_server/ServerBench.h"

namespace test_broker {

using namespace ksnapi;
using namespace skivremote;
using skivserver::Bytes;
using skivserver::hex;
using skivserver::Pk;

class Broker : public ::testing::Test {
  protected:
    void SetUp() override {
        registry = DefaultSKVRegistry::instance();
        registry->setHostInterface(&host);
        registry->setBroker(&simulation);
    }
    void TearDown() override { DefaultSKVRegistry::destroyInstance(); }

    Bytes ask(const Bytes& message) {
        SKIVConnServer broker(&record);
        return broker.handleRequest(message.data(), message.size());
    }
    // The record's header as every target list carries it.
    Pk header(uint32_t count) {
        Pk p;
        p.u32(uint32_t(std::stoul(record.pid())))
            .text(record.hostname())
            .text(record.workingdirectory())
            .text("Unknown")
            .text(record.starttime())
            .text("hvsim")
            .u32(count);
        return p;
    }
    // A full entry of a target the host knows by its two names only.
    Pk fullEntry(uint32_t port, const std::string& type, const std::string& instance) {
        Pk p;
        p.u32(port).text(type).text(instance).text("").text(host.description).text("");
        p.u32(0).u8(0).u32(0).text("").p("");
        return p;
    }

    PortmapDirectory dir;
    PortmapDatabase record{"target.xml"};
    RecordingHost host;
    RemoteSimulation simulation;
    DefaultSKVRegistry* registry = nullptr;
};

TEST_F(Broker, TargetListsWithoutTargetsHoldTheHeaderAndTheStatus) {
    EXPECT_EQ(hex(ask(Pk().u32(0).u32(1).b)), hex(Pk().u32(0).u32(1).raw(header(0).b).u32(0).b));
    EXPECT_EQ(hex(ask(Pk().u32(0).u32(2).b)), hex(Pk().u32(0).u32(2).raw(header(0).b).u32(0).b));
    EXPECT_EQ(hex(ask(Pk().u32(0).u32(6).u32(1).b)),
              hex(Pk().u32(0).u32(6).raw(header(0).b).u32(0).b));
    EXPECT_EQ(hex(ask(Pk().u32(0).u32(6).u32(0).b)),
              hex(Pk().u32(0).u32(8).raw(header(0).b).u32(0).b));
    EXPECT_EQ(hex(ask(Pk().u32(0).u32(4).b)),
              hex(Pk().u32(0)
                      .u32(4)
                      .raw(header(0).b)
                      .u32(uint32_t(DefaultSKVRegistry::listeningPort()))
                      .u32(0)
                      .b));
}

TEST_F(Broker, EntriesCarryTheRecordedOrTheLivePort) {
    record.addInstance({"QXEv8M", "top.cpu0", "6666"});
    record.addInstance({"Timer", "top.timer", "not a number"});
    const uint32_t live = uint32_t(DefaultSKVRegistry::listeningPort());
    EXPECT_EQ(hex(ask(Pk().u32(0).u32(1).b)), hex(Pk().u32(0)
                                                      .u32(1)
                                                      .raw(header(2).b)
                                                      .text("top.cpu0")
                                                      .text("QXEv8M")
                                                      .u32(6666)
                                                      .text("top.timer")
                                                      .text("Timer")
                                                      .u32(0)
                                                      .u32(0)
                                                      .b));
    EXPECT_EQ(hex(ask(Pk().u32(0).u32(2).b)), hex(Pk().u32(0)
                                                      .u32(2)
                                                      .raw(header(2).b)
                                                      .raw(fullEntry(6666, "QXEv8M", "top.cpu0").b)
                                                      .raw(fullEntry(0, "Timer", "top.timer").b)
                                                      .u32(0)
                                                      .b));
    EXPECT_EQ(hex(ask(Pk().u32(0).u32(6).u32(1).b)),
              hex(Pk().u32(0)
                      .u32(6)
                      .raw(header(2).b)
                      .raw(fullEntry(live, "QXEv8M", "top.cpu0").b)
                      .raw(fullEntry(live, "Timer", "top.timer").b)
                      .u32(0)
                      .b));
}

TEST_F(Broker, LongNamesAreCutToTheStringLimitOfTheRequest) {
    struct Case {
        size_t length;
        uint32_t limit;
        bool shortened;
    } cases[] = {{63, 64, false},   {64, 64, true},      {70, 64, true},
                 {70, 1024, false}, {1023, 1024, false}, {1024, 1024, true}};
    for (const Case& c : cases) {
        std::string name;
        for (size_t i = 0; i < c.length; ++i) name += char('a' + i % 26);
        const std::string cut = SKIVConnServer::shortenedName(name, c.limit);
        SCOPED_TRACE(std::to_string(c.length) + " at " + std::to_string(c.limit));
        if (!c.shortened) {
            EXPECT_EQ(cut, name);
            continue;
        }
        EXPECT_EQ(cut.size(), c.limit - 1);
        EXPECT_EQ(cut, name.substr(0, 10) + "..." + name.substr(name.size() - (c.limit - 14)));
    }
    // 70 characters at 64 keep characters 1 to 10 and 21 to 70.
    std::string seventy;
    for (int i = 1; i <= 70; ++i) seventy += char(' ' + i);
    EXPECT_EQ(SKIVConnServer::shortenedName(seventy, 64),
              seventy.substr(0, 10) + "..." + seventy.substr(20));

    // Flag 1 answers at limit 64, flag 0 at 1024, and the marshaller returns to 2.0.
    record.addInstance({"T", seventy, "6666"});
    SKIVConnServer broker(&record);
    const Bytes limited = Pk().u32(0).u32(6).u32(1).b, full = Pk().u32(0).u32(6).u32(0).b;
    const Bytes a = broker.handleRequest(limited.data(), limited.size());
    const Bytes b = broker.handleRequest(full.data(), full.size());
    const std::string sa(a.begin(), a.end()), sb(b.begin(), b.end());
    EXPECT_NE(sa.find(SKIVConnServer::shortenedName(seventy, 64) + '\0'), std::string::npos);
    EXPECT_NE(sb.find(seventy + '\0'), std::string::npos);
    EXPECT_EQ(broker.marshallerVersion(), 0x20000u);
}

TEST_F(Broker, FeaturesDependOnTheBroker) {
    EXPECT_EQ(hex(ask(Pk().u32(0).u32(9).b)),
              hex(Pk().u32(0).u32(9).p("SUPPORTS_SKIV20_FACTORY").b));
    registry->setBroker(nullptr);
    EXPECT_EQ(hex(ask(Pk().u32(0).u32(9).b)), hex(Pk().u32(0).u32(9).u32(1).u8(0).b));
}

TEST_F(Broker, FactoriesComeInBatchesOfAHundred) {
    struct Case {
        size_t factories;
        SKIVReturn_t status;
        bool broker;
        std::vector<std::pair<uint32_t, uint32_t>> fetches;
        size_t listed;
    } cases[] = {
        {0, 0, true, {{0, 100}}, 0},
        {150, 0, true, {{0, 100}, {100, 100}}, 150},
        {100, 0, true, {{0, 100}, {100, 100}}, 100},
        {5, 4, true, {{0, 100}}, 0},  // the engine's answer: not supported
        {5, 0, false, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.factories) + " factories, status " +
                     std::to_string(c.status));
        RemoteSimulation sim;
        sim.factoryCount = c.factories;
        sim.factoryStatus = c.status;
        registry->setBroker(c.broker ? &sim : nullptr);
        Pk expected = Pk().u32(0).u32(11);
        for (size_t i = 0; i < c.listed; ++i)
            expected.u64(i + 1)
                .p("factory" + std::to_string(i))
                .p("makes factory" + std::to_string(i));
        expected.u64(0);
        EXPECT_EQ(hex(ask(Pk().u32(0).u32(11).b)), hex(expected.b));
        EXPECT_EQ(sim.factoryFetches, c.fetches);
    }
}

TEST_F(Broker, EveryRequestGetsOneReply) {
    struct Case {
        const char* name;
        Bytes message;
        Bytes reply;
    } cases[] = {
        {"heartbeat", Pk().u32(0).u32(3).b, Pk().u32(0).u32(3).u32(0).b},
        {"request 0", Pk().u32(0).u32(0).b, Pk().u32(0).u32(0).u32(2).b},
        {"the bind request", Pk().u32(0).u32(7).b, Pk().u32(0).u32(7).u32(2).b},
        {"request 8", Pk().u32(0).u32(8).b, Pk().u32(0).u32(8).u32(2).b},
        {"request 10", Pk().u32(0).u32(10).b, Pk().u32(0).u32(10).u32(2).b},
        {"request 12", Pk().u32(0).u32(12).b, Pk().u32(0).u32(12).u32(2).b},
        {"nothing", {}, Pk().u32(0).u32(0).u32(3).b},
        {"the marker alone", Pk().u32(0).b, Pk().u32(0).u32(0).u32(3).b},
        {"seven bytes", Pk().u32(0).u16(1).u8(0).b, Pk().u32(0).u32(0).u32(3).b},
        {"request 6 without its flag", Pk().u32(0).u32(6).u16(1).b, Pk().u32(0).u32(6).u32(3).b},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Exactly as long as it must be: a read past the end is the sanitizer's to find.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[c.message.size()]);
        std::copy(c.message.begin(), c.message.end(), exact.get());
        SKIVConnServer broker(&record);
        EXPECT_EQ(
            hex(broker.handleRequest(c.message.empty() ? nullptr : exact.get(), c.message.size())),
            hex(c.reply));
    }
}

TEST_F(Broker, ShutdownRequestsAreOnlyANotice) {
    EXPECT_EQ(hex(ask(Pk().u32(0).u32(5).b)), hex(Pk().u32(0).u32(5).u32(0).b));
    EXPECT_EQ(hex(ask(Pk().u32(0).u32(5).b)), hex(Pk().u32(0).u32(5).u32(0).b));
    EXPECT_EQ(host.shutdowns, (std::vector<bool>{false, false}));
}

TEST_F(Broker, DebugSwitchTracesRequests) {
    struct Case {
        const char* value;
        int verbosity;
    } cases[] = {{nullptr, 0}, {"2", 2}, {"abc", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        ScopedEnv env(SKIVConnServer::kDebugVariable, c.value);
        ::testing::internal::CaptureStdout();
        SKIVConnServer broker(&record);
        const Bytes heartbeat = Pk().u32(0).u32(3).b, unknown = Pk().u32(0).u32(42).b;
        broker.handleRequest(heartbeat.data(), heartbeat.size());
        broker.handleRequest(unknown.data(), unknown.size());
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(broker.verbosity(), c.verbosity);
        if (!c.value) {
            EXPECT_EQ(out, "");
            continue;
        }
        std::string expected =
            "SKIVConnServer: enable debug messages (vlevel=" + std::to_string(c.verbosity) + ").\n";
        if (c.verbosity)
            expected +=
                "SKVConnServer::handleRequest: SKV_CONN_HEARTBEAT\n"
                "SKIVConnServer::handleRequest: invalid request id '42'\n";
        EXPECT_EQ(out, expected);
    }
}

}  // namespace test_broker

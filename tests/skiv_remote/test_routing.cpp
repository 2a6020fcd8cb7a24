// ctest-labels: threads
// The channel server's routing over loopback: broker requests and binds on unbound channels,
// packet kinds on bound ones, channel ends, the frozen name table, and the two environment
// lookups.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "remote/skiv/ConnServer.h"
#include "remote/skiv/SKIVCommLog.h"
#include "remote/skiv/SKIVConnServer.h"
#include "tests/skiv_remote/RemoteBench.h"
#include "tests/skiv_server/ServerBench.h"

namespace test_routing {

using namespace ksnapi;
using namespace skivremote;
using skivserver::Bytes;
using skivserver::hex;
using skivserver::LoopbackClient;
using skivserver::Pk;

constexpr uint32_t kMarker = 0xEEEE;
constexpr uint32_t kSetVersion = 0xABCD;

// Records what reaches it; a call [0][kSetVersion][v] sets the channel's version, a call
// [0][kMarker] marks that every earlier frame has been routed.
class Recorder : public IRequestServer, public ICallSender {
  public:
    void handleRequest(const RequestPacket& packet) override {
        const Bytes b(packet.block.data, packet.block.data + packet.block.length);
        std::lock_guard<std::mutex> lock(m_mutex);
        if (b.size() >= 12 && word(b, 1) == kSetVersion) {
            packet.channel->setVersion(word(b, 2));
            return;
        }
        if (b.size() == 8 && word(b, 1) == kMarker) {
            ++markers;
            m_cond.notify_all();
            return;
        }
        calls.push_back(b);
    }
    void channelClosed(IChannel*) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++closes;
        m_cond.notify_all();
    }
    void wake() override {}
    SKIVResponse sendAndWait(DataBlock, IChannel*) override { return {}; }
    void send(DataBlock, IChannel*) override {}
    void onResponse(const DataBlock& block, IChannel*) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        responses.emplace_back(block.data, block.data + block.length);
    }

    // Waits until `n` markers (or closes) arrived.
    bool waitMarkers(int n) {
        return waitFor([&] { return markers >= n; });
    }
    bool waitCloses(int n) {
        return waitFor([&] { return closes >= n; });
    }
    int closeCount() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return closes;
    }
    std::vector<Bytes> takeCalls() {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<Bytes> out;
        out.swap(calls);
        return out;
    }
    std::vector<Bytes> takeResponses() {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<Bytes> out;
        out.swap(responses);
        return out;
    }

  private:
    template <class P>
    bool waitFor(P done) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cond.wait_for(lock, std::chrono::seconds(10), done);
    }
    static uint32_t word(const Bytes& b, size_t i) {
        return uint32_t(b[4 * i]) | uint32_t(b[4 * i + 1]) << 8 | uint32_t(b[4 * i + 2]) << 16 |
               uint32_t(b[4 * i + 3]) << 24;
    }
    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::vector<Bytes> calls, responses;
    int markers = 0, closes = 0;
};

class Routing : public ::testing::Test {
  protected:
    void SetUp() override {
        SKIVConnServer::publish(&broker);
        server.initialize("127.0.0.1", 47100, 47999, &routing);
        server.registerChannelName("alpha", &bound);
        ASSERT_TRUE(server.start());
        server.enableConnections();
    }
    void TearDown() override {
        server.stop();
        SKIVConnServer::publish(nullptr);
        SKIVCallSender::setCallDebug(false);
    }
    // A client bound to "alpha", its channel at `version`.
    void attach(LoopbackClient& client, uint32_t version) {
        ASSERT_TRUE(client.connectTo(server.getPort()));
        ASSERT_EQ(hex(client.call(Pk().u32(7).text("alpha").b)), hex(Pk().u32(7).u32(0).b));
        if (version) client.sendFrame(Pk().u32(0).u32(kSetVersion).u32(version).b);
    }
    // Sends the marker and waits until it was routed: everything before it was too.
    void settle(LoopbackClient& client) {
        client.sendFrame(Pk().u32(0).u32(kMarker).b);
        ASSERT_TRUE(front.waitMarkers(++markers));
    }

    PortmapDirectory dir;
    PortmapDatabase record{"target.xml"};
    SKIVConnServer broker{&record};
    Recorder front, bound;
    SKIVConnectionCB routing{nullptr, &front, &front};
    ConnServer server;
    int markers = 0;
};

TEST_F(Routing, UnboundChannelsReachTheBrokerOrBindByName) {
    LoopbackClient client;
    ASSERT_TRUE(client.connectTo(server.getPort()));
    EXPECT_EQ(hex(client.call(Pk().u32(0).u32(3).b)), hex(Pk().u32(0).u32(3).u32(0).b));
    // Ignored: other first words, a name that is not registered, a name that does not end.
    client.sendFrame(Pk().u32(5).u32(3).b);
    client.sendFrame(Pk().u32(7).text("nobody").b);
    client.sendFrame(Pk().u32(7).text("alpha", false).b);
    client.sendFrame(Pk().u16(7).b);
    // Still unbound: the next broker request is answered, and it is the next frame.
    EXPECT_EQ(hex(client.call(Pk().u32(0).u32(7).b)), hex(Pk().u32(0).u32(7).u32(2).b));
    EXPECT_EQ(hex(client.call(Pk().u32(7).text("alpha").b)), hex(Pk().u32(7).u32(0).b));
    // Bound: the same broker request is a call now.
    client.sendFrame(Pk().u32(0).u32(3).b);
    settle(client);
    EXPECT_EQ(front.takeCalls(), (std::vector<Bytes>{Pk().u32(0).u32(3).b}));
}

TEST_F(Routing, PacketKindsOnABoundChannel) {
    struct Case {
        const char* name;
        uint32_t version;
        Bytes packet;
        bool call, response;
        const char* printed;
    } cases[] = {
        {"call", 0, Pk().u32(0).u32(17).b, true, false, ""},
        {"sequenced call at 7.1", 0x70001, Pk().u32(3).u32(9).u32(0).u32(17).b, true, false, ""},
        {"a leading 3 at 7.0 is a kind", 0x70000, Pk().u32(3).u32(9).u32(0).u32(17).b, false, false,
         ""},
        {"sequence pair without a kind", 0x70001, Pk().u32(3).u32(9).b, false, false, ""},
        {"callback from a client", 0, Pk().u32(1).u32(4).b, false, false,
         "SKIVServer: Dropping malformed CALLBACK packet\n"},
        {"callback response", 0, Pk().u32(2).u32(5).u32(1).b, false, true, ""},
        {"sequenced callback response", 0x70001, Pk().u32(3).u32(4).u32(2).u32(5).b, false, true,
         ""},
        {"a second bind", 0, Pk().u32(7).text("alpha").b, false, false, ""},
        {"shorter than a kind", 0, Pk().u8(1).b, false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackClient client;
        attach(client, c.version);
        settle(client);
        ::testing::internal::CaptureStdout();
        client.sendFrame(c.packet);
        settle(client);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.printed);
        EXPECT_EQ(front.takeCalls(), c.call ? std::vector<Bytes>{c.packet} : std::vector<Bytes>{});
        EXPECT_EQ(front.takeResponses(),
                  c.response ? std::vector<Bytes>{c.packet} : std::vector<Bytes>{});
    }
}

TEST_F(Routing, CallDebugShowsDroppedPackets) {
    ScopedEnv env(SKIVConnectionCB::kCallDebugVariable, "");
    SKIVConnectionCB traced(nullptr, &front, &front);
    EXPECT_TRUE(SKIVCallSender::callDebug());
    server.stop();
    server.initialize("127.0.0.1", 47100, 47999, &traced);
    ASSERT_TRUE(server.start());
    server.enableConnections();
    LoopbackClient client;
    attach(client, 0);
    ::testing::internal::CaptureStdout();
    client.sendFrame(Pk().u32(9).b);
    client.sendFrame(Pk().u32(7).text("alpha").b);
    client.sendFrame(Pk().u32(1).u32(4).b);
    settle(client);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              std::string("SKIVServer warning: Dropping malformed packet\n") +
                  "SKIVServer warning: Dropping malformed packet\n" +
                  "SKIVServer: Dropping malformed CALLBACK packet\n");
    EXPECT_TRUE(front.takeCalls().empty());
    // The receiver uses the local routing until it stops.
    server.stop();
}

TEST_F(Routing, OnlyBoundChannelsReportTheirEnd) {
    {
        LoopbackClient unbound;
        ASSERT_TRUE(unbound.connectTo(server.getPort()));
        unbound.call(Pk().u32(0).u32(3).b);
    }
    {
        LoopbackClient client;
        attach(client, 0);
        settle(client);
    }
    ASSERT_TRUE(front.waitCloses(1));
    // The unbound channel ended first: reported, it would have made a second close by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(front.closeCount(), 1);
}

TEST_F(Routing, NamesAreFrozenOnceConnectionsAreEnabled) {
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(server.registerChannelName("late", &bound));
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("refused: late"), std::string::npos);
    LoopbackClient client;
    ASSERT_TRUE(client.connectTo(server.getPort()));
    client.sendFrame(Pk().u32(7).text("late").b);
    EXPECT_EQ(hex(client.call(Pk().u32(0).u32(3).b)), hex(Pk().u32(0).u32(3).u32(0).b));
    // After a stop the table may be filled again for the next start.
    server.stop();
    EXPECT_TRUE(server.registerChannelName("late", &bound));
}

TEST_F(Routing, StopWithoutAStartOnlySaysSo) {
    // The fixture's server would log its own loop at this level from its thread.
    server.stop();
    ConnServer idle;
    CommLog::setLevel(2);
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(idle.stop());
    const std::string out = ::testing::internal::GetCapturedStdout();
    CommLog::setLevel(0);
    EXPECT_EQ(out, "server:SKIVComm: ConnServer wasn't running\n");
}

TEST(RoutingEnvironment, CommLogLevelFromTheEnvironment) {
    struct Case {
        const char* value;
        int level;
    } cases[] = {{nullptr, 1}, {"3", 3}, {"0", 0}, {"2", 2}, {"7", 1}, {"-1", 1}, {"x", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        ScopedEnv env(ConnServer::kCommLogVariable, c.value);
        CommLog::setLevel(1);
        ::testing::internal::CaptureStdout();
        ConnServer server;
        server.initialize("127.0.0.1", 1, 1, nullptr);
        ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(CommLog::level(), c.level);
    }
    CommLog::setLevel(0);
}

TEST(RoutingEnvironment, IntegerAndTextLookups) {
    struct Case {
        const char* value;
        bool exists;
        int number;
    } cases[] = {{nullptr, false, 5000},
                 {"250", true, 250},
                 {"  -12x", true, -12},
                 {"abc", true, 0},
                 {"", true, 0},
                 {"+7", true, 7},
                 {"99999999999", true, 2147483647}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        ScopedEnv env("SERVER_SKIV_TIMEOUT", c.value);
        int out = -1;
        EXPECT_EQ(ConnServer::getEnvInt("SERVER", "SKIV_TIMEOUT", out, 5000), c.exists);
        EXPECT_EQ(out, c.number);
        std::string text = "kept";
        EXPECT_EQ(ConnServer::getEnvString("SERVER", "SKIV_TIMEOUT", text), c.exists);
        EXPECT_EQ(text, c.value ? c.value : "kept");
    }
}

}  // namespace test_routing

// ctest-labels: threads
// Where a caller is connected from: the TCP server's channel guards know the connection each
// caller id was registered on and whether its peer is on loopback; the services ask them
// through the remote-caller check the server installs.
#include <gtest/gtest.h>

#include "debug/orvi/services/OrviCallerLocality.h"
#include "debug/orvi/transport/OrviTcpServer.h"
#include "debug/orvi/transport/OrviTcpServerChannelGuard.h"
#include "tests/orvi_hub/HubTestSupport.h"

using namespace hubtest;
using orvi::impl::OrviTcpServerChannelGuard;

namespace {

struct Peer : GuardedConnection {
    Peer(OrviGlobalInstance& g, bool loopback) : GuardedConnection(g, loopback) {}
    // Registers an instance as a debugger on this connection would; answers its id.
    uint64_t registerInstance(const std::string& name) {
        OrviRequest r;
        r.beginRequest("instanceRegistry_registerInstance", 0);
        r.params().addMember(OrviU64JsonKey("instName"), name);
        r.params().addMember(OrviU64JsonKey("channelId"), guard.getChannelId());
        r.assignRequestId(5);
        guard.getOrviInterface()->orviHandleMessage(r.getMessage());
        const std::vector<uint64_t>& answer = connection.received.back();
        OrviParsedResponse response(answer.data(), answer.data() + answer.size());
        OrviValueRange result = response.readResult();
        OrviU64JsonReader reader(result.begin, result.end);
        uint64_t id = 0;
        reader.openObject().getU64(OrviU64JsonKey("instId"), id);
        return id;
    }
    // Sends a request from caller id 0 and answers the code of what came back.
    OrviErrorCode request(const char* method, uint64_t target) {
        OrviRequest r;
        r.beginRequest(method, target);
        r.params().addMember(OrviU64JsonKey("path"), std::string("/etc/hostname"));
        r.assignRequestId(9);
        size_t before = connection.received.size();
        guard.getOrviInterface()->orviHandleMessage(r.getMessage());
        if (connection.received.size() == before) return E_ok;
        const std::vector<uint64_t>& answer = connection.received.back();
        return OrviParsedResponse(answer.data(), answer.data() + answer.size()).getErrorCode();
    }
};

TEST(OrviRemoteCallers, CallersAreRemoteByTheConnectionTheyRegisteredOn) {
    OrviGlobalInstance g;
    Peer local(g, true);
    std::unique_ptr<Peer> remote(new Peer(g, false));
    const uint64_t near = local.registerInstance("dbg.near");
    const uint64_t far = remote->registerInstance("dbg.far");
    ASSERT_NE(near, 0u);
    ASSERT_NE(far, 0u);
    EXPECT_FALSE(OrviTcpServerChannelGuard::isCallerOnRemoteConnection(near));
    EXPECT_TRUE(OrviTcpServerChannelGuard::isCallerOnRemoteConnection(far));
    EXPECT_FALSE(OrviTcpServerChannelGuard::isCallerOnRemoteConnection(0));
    EXPECT_FALSE(OrviTcpServerChannelGuard::isCallerOnRemoteConnection(far + 100));

    // A remote peer may not have this host's files read or its code loaded, whatever caller
    // id it uses; a local peer's request goes on to routing, which answers it on its own
    // connection (no instance 77 is registered).
    EXPECT_EQ(remote->request("image_loadFile", 1), E_error_opening_file);
    EXPECT_EQ(remote->request("plugin_load", 0), E_error_loading_dso);
    testing::internal::CaptureStdout();
    EXPECT_EQ(local.request("image_loadFile", 77), E_unknown_instance_id);
    EXPECT_EQ(local.connection.received.back()[1], 9u);  // under its own request id
    testing::internal::GetCapturedStdout();

    // The global instance asks the check too, for callers it did not see come in.
    OrviRemoteCallerCheck before =
        setOrviRemoteCallerCheck(&OrviTcpServerChannelGuard::isCallerOnRemoteConnection);
    OrviRequest load;
    load.beginRequest("plugin_load", 0);
    load.params().addMember(OrviU64JsonKey("path"), std::string("/nonexistent.so"));
    load.assignRequestId(makeRequestId(far, 3));
    g.orviHandleMessage(load.getMessage());
    setOrviRemoteCallerCheck(before);
    const std::vector<uint64_t>& refused = remote->connection.received.back();
    OrviParsedResponse response(refused.data(), refused.data() + refused.size());
    EXPECT_EQ(response.getRequestId(), makeRequestId(far, 3));
    EXPECT_EQ(response.getErrorCode(), E_error_loading_dso);

    // A closed connection is no one's any more.
    remote->guard.unregisterChannel(remote->guard.getChannelId());
    remote.reset();
    EXPECT_FALSE(OrviTcpServerChannelGuard::isCallerOnRemoteConnection(far));
}

TEST(OrviRemoteCallers, TheServerInstallsTheCheck) {
    OrviRemoteCallerCheck before = setOrviRemoteCallerCheck(nullptr);
    {
        OrviGlobalInstance g;
        orvi::impl::OrviTcpServer server(
            &g, [&g](uint64_t i, uint64_t c) { return g.isInstanceOnChannel(i, c); });
        ASSERT_EQ(server.startServer(40000, 60999), E_ok);
        OrviRemoteCallerCheck installed = setOrviRemoteCallerCheck(nullptr);
        EXPECT_EQ(installed, &OrviTcpServerChannelGuard::isCallerOnRemoteConnection);
        server.stopServer();
    }
    setOrviRemoteCallerCheck(before);
}

}  // namespace

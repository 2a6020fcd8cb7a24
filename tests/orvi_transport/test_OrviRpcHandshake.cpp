// ctest-labels: threads
// The OrviRpc/1.0 handshake in both roles, over loopback connections.
#include "debug/orvi/transport/OrviRpcTexts.h"
#include "tests/orvi_transport/TransportTestSupport.h"

using namespace transporttest;

TEST(OrviRpcHandshake, FixedTexts) {
    EXPECT_STREQ(
        rpctext::kConnectAnswer,
        "OrviRpc/1.0 200 OK\r\nSupported-Formats: OrviU64Json, OrviJson, JsonRpcOverHttp\r\n\r\n");
    EXPECT_STREQ(
        rpctext::kMethodNotAllowed,
        "OrviRpc/1.0 405 Method Not Allowed (please specify CONNECT)\r\nAllow: CONNECT\r\n\r\n");
    EXPECT_STREQ(rpctext::kNotImplemented,
                 "OrviRpc/1.0 501 Not implemented (server does not support any of the formats "
                 "supported by the "
                 "client)\r\n\r\n");
    EXPECT_STREQ(rpctext::kSha1NotAvailable,
                 "WebSockets connection requested but SHA-1 algorithm is not available");
}

TEST(OrviRpcHandshake, ServerRefusesAndCloses) {
    struct Case {
        std::string request;
        std::string answer;
    } cases[] = {
        {"\r\n\r\n", "OrviRpc/1.0 400 Bad Request (missing start-line)\r\n\r\n"},
        {"CONNECT\r\n\r\n", "OrviRpc/1.0 400 Bad Request (invalid start-line)\r\n\r\n"},
        {"CONNECT /\r\n\r\n", "OrviRpc/1.0 400 Bad Request (invalid start-line)\r\n\r\n"},
        {" \r\nCONNECT / OrviRpc/1.0\r\n\r\n",
         "OrviRpc/1.0 400 Bad Request (invalid start-line)\r\n\r\n"},
        {"PUT / OrviRpc/1.0\r\n\r\n",
         "OrviRpc/1.0 405 Method Not Allowed (please specify CONNECT)\r\nAllow: CONNECT\r\n\r\n"},
        {"connect / OrviRpc/1.0\r\n\r\n",
         "OrviRpc/1.0 405 Method Not Allowed (please specify CONNECT)\r\nAllow: CONNECT\r\n\r\n"},
        {"CONNECT /x OrviRpc/1.0\r\nSupported-Formats: OrviU64Json\r\n\r\n",
         "OrviRpc/1.0 404 Not found (please always specify '/' as path)\r\n\r\n"},
        {"POST /rpc HTTP/1.1\r\n\r\n",
         "OrviRpc/1.0 404 Not found (please always specify '/' as path)\r\n\r\n"},
        {"CONNECT / OrviRpc/2.0\r\nSupported-Formats: OrviU64Json\r\n\r\n",
         "OrviRpc/1.0 505 OrviRpc version not supported\r\n\r\n"},
        {"CONNECT / HTTP/1.1\r\n\r\n", "OrviRpc/1.0 505 Only supporting OrviRpc protocol\r\n\r\n"},
        {"POST / HTTP/1.0\r\n\r\n", "OrviRpc/1.0 400 HTTP version not supported\r\n\r\n"},
        {"CONNECT / OrviRpc/1.0\r\n\r\n",
         "OrviRpc/1.0 501 Not implemented (server does not support any of the formats supported by "
         "the "
         "client)\r\n\r\n"},
        {"CONNECT / OrviRpc/1.0\r\nSupported-Formats: Foo, Bar\r\n\r\n",
         "OrviRpc/1.0 501 Not implemented (server does not support any of the formats supported by "
         "the "
         "client)\r\n\r\n"},
        {"CONNECT / OrviRpc/1.0\r\nsupported-formats: OrviJson\r\n\r\n",
         "OrviRpc/1.0 501 Not implemented (server does not support any of the formats supported by "
         "the "
         "client)\r\n\r\n"},
        {"GET / HTTP/1.1\r\n\r\n",
         "OrviRpc/1.0 501 Not implemented (server does not support any of the formats supported by "
         "the "
         "client)\r\n\r\n"},
        // A web page must not reach the server.
        {"POST / HTTP/1.1\r\nHost: 127.0.0.1:7100\r\nOrigin: "
         "http://evil.example\r\nContent-Length: 0\r\n\r\n",
         "OrviRpc/1.0 403 Forbidden (only loopback origins and hosts are allowed)\r\n\r\n"},
        {"POST / HTTP/1.1\r\nHost: attacker.example:7100\r\nContent-Length: 0\r\n\r\n",
         "OrviRpc/1.0 403 Forbidden (only loopback origins and hosts are allowed)\r\n\r\n"},
        {"POST / HTTP/1.1\r\nhost: 127.0.0.1\r\norigin: null\r\n\r\n",
         "OrviRpc/1.0 403 Forbidden (only loopback origins and hosts are allowed)\r\n\r\n"},
    };
    for (const Case& c : cases) {
        ServerBench bench;
        bench.pair.clientSend(c.request);
        ASSERT_TRUE(bench.pumpUntil([&] {
            return bench.adapter.getState() == OrviRpcAdapterTcp::closed;
        })) << c.request;
        EXPECT_EQ(bench.pair.clientReceiveUntilClosed(), c.answer) << c.request;
        EXPECT_FALSE(bench.pair.client.isConnected()) << c.request;
        EXPECT_FALSE(bench.pair.server->isConnected()) << c.request;
        EXPECT_EQ(bench.hub.count(), 0u);
    }
}

TEST(OrviRpcHandshake, ServerAcceptsAndChoosesItsFormat) {
    struct Case {
        std::string formats;
        bool answered;
        OrviMessageFormat format;
        uint64_t peerBits;
    } cases[] = {
        {"OrviU64Json, OrviJson", true, OrviMessageFormat_OrviU64Json, 0x5},
        {"OrviJson", true, OrviMessageFormat_OrviJson, 0x4},
        {"OrviCbor", true, OrviMessageFormat_OrviU64Json, 0x1},
        {"Unknown, OrviJson ,JsonRpcOverHttp", true, OrviMessageFormat_OrviJson, 0xC},
        {"JsonRpcOverHttp", false, OrviMessageFormat_JsonRpcOverHttp, 0x8},
    };
    for (const Case& c : cases) {
        ServerBench bench;
        bench.connectWith(c.formats);
        EXPECT_TRUE(bench.adapter.isConnected()) << c.formats;
        EXPECT_EQ(bench.adapter.getEffectiveSendingFormat(), c.format) << c.formats;
        EXPECT_EQ(bench.adapter.getPeerFormats(), c.peerBits) << c.formats;
        std::string got =
            bench.pair.clientReceiveUntil([](const std::string& s) { return !s.empty(); }, 200);
        EXPECT_EQ(got, c.answered ? rpctext::kConnectAnswer : "") << c.formats;
    }
    // Several format lines add up.
    ServerBench bench;
    bench.pair.clientSend(
        "CONNECT / OrviRpc/1.0\r\nSupported-Formats: OrviJson\r\nOther: x\r\nSupported-Formats: "
        "JsonRpcOverHttp\r\n\r\n");
    ASSERT_TRUE(bench.pumpUntil([&] { return bench.adapter.isConnected(); }));
    EXPECT_EQ(bench.adapter.getPeerFormats(), 0xCu);
}

TEST(OrviRpcHandshake, WebSocketUpgradeIsRefusedWithAWarning) {
    ServerBench bench;
    testing::internal::CaptureStdout();
    bench.pair.clientSend(
        "GET / HTTP/1.1\r\nHost: localhost\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Protocol: OrviJson\r\n\r\n");
    bool closed =
        bench.pumpUntil([&] { return bench.adapter.getState() == OrviRpcAdapterTcp::closed; });
    std::string log = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(closed);
    EXPECT_NE(log.find("orviLogWarning: test WebSockets connection requested but SHA-1 algorithm "
                       "is not available\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(bench.pair.clientReceiveUntilClosed(), rpctext::kNotImplemented);
}

TEST(OrviRpcHandshake, BytesAfterTheHeaderAreReadInTheSamePass) {
    ServerBench bench;
    Words ping = makeRequest("ping", 3, 7);
    bench.pair.clientSend("CONNECT / OrviRpc/1.0\r\nSupported-Formats: OrviU64Json\r\n\r\n" +
                          u64Frame(ping) + jsonFrame(jsonOf(makeRequest("pong", 3, 8))));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    bench.pump();
    EXPECT_TRUE(bench.adapter.isConnected());
    ASSERT_EQ(bench.hub.count(), 2u);
    EXPECT_EQ(bench.hub.message(0), ping);
    EXPECT_EQ(bench.hub.message(1), fromJson(jsonOf(makeRequest("pong", 3, 8))));
}

TEST(OrviRpcHandshake, PostStaysForTheHttpReader) {
    ServerBench bench;
    std::string body = jsonOf(makeRequest("ping", 3, 9));
    bench.pair.clientSend(
        "POST / HTTP/1.1\r\nHost: localhost:7100\r\nOrigin: http://127.0.0.1:3000\r\n"
        "Content-Length: " +
        std::to_string(body.size()) + "\r\n\r\n" + body);
    ASSERT_TRUE(bench.pumpUntil([&] { return bench.hub.count() == 1; }));
    EXPECT_EQ(bench.adapter.getEffectiveSendingFormat(), OrviMessageFormat_JsonRpcOverHttp);
    EXPECT_EQ(bench.hub.message(0), fromJson(body));
}

TEST(OrviRpcHandshake, LoopbackHostsAndOrigins) {
    struct Case {
        const char* host;
        bool loopback;
    } hosts[] = {{"localhost", true},    {"LOCALHOST:7100", true},
                 {"127.0.0.1", true},    {"127.1.2.3:80", true},
                 {"[::1]:7100", true},   {"app.localhost", true},
                 {"localhost.", true},   {"", false},
                 {"example.com", false}, {"127.0.0.1.evil", false},
                 {"2130706433", false},  {"localhost:x", false},
                 {"10.0.0.1", false},    {"[::2]", false},
                 {"localhostx", false}};
    for (const Case& c : hosts) EXPECT_EQ(isLoopbackHost(c.host), c.loopback) << c.host;
    struct OriginCase {
        const char* origin;
        bool loopback;
    } origins[] = {{"http://localhost:8080", true},
                   {"https://127.0.0.1", true},
                   {"http://[::1]:1", true},
                   {"null", false},
                   {"file://", false},
                   {"http://evil.example", false},
                   {"http://localhost.evil.example", false},
                   {"ws://localhost", false}};
    for (const OriginCase& c : origins)
        EXPECT_EQ(isLoopbackOrigin(c.origin), c.loopback) << c.origin;
}

TEST(OrviRpcHandshake, ServerBoundsTheHeaderSizeAndTime) {
    {
        ServerBench bench;
        bench.pair.clientSend("CONNECT / OrviRpc/1.0\r\nX: " +
                              std::string(kMaxHeaderBytes + 10, 'a'));
        ASSERT_TRUE(
            bench.pumpUntil([&] { return bench.adapter.getState() == OrviRpcAdapterTcp::closed; }));
        EXPECT_EQ(bench.pair.clientReceiveUntilClosed(), rpctext::kHeaderTooLarge);
    }
    {
        ServerBench bench;
        bench.adapter.setHandshakeTimeoutMs(50);
        EXPECT_LE(bench.adapter.handshakeTimeLeftMs(), 50u);
        bench.pair.clientSend("CONNECT / Orvi");
        testing::internal::CaptureStdout();
        bool closed = bench.pumpUntil(
            [&] { return bench.adapter.getState() == OrviRpcAdapterTcp::closed; }, 2000);
        std::string log = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(closed);
        EXPECT_NE(log.find("no complete handshake within 50 ms"), std::string::npos) << log;
        EXPECT_EQ(bench.adapter.handshakeTimeLeftMs(), ~0u);
    }
}

TEST(OrviRpcHandshake, ClientAgainstRealServer) {
    ThreadedServer server(
        [](OrviRequestContext& c) { return OrviValue::fromString("re:" + c.getMethod()); });
    OrviLogger logger("framework.ServiceClient");
    OrviTcpSocket socket(logger, 0);
    ASSERT_EQ(socket.create(), E_ok);
    ASSERT_EQ(socket.setNonBlocking(), E_ok);
    ASSERT_EQ(socket.connect("localhost", server.port(), 1000), E_ok);
    OrviTcpSocketSet set(logger, 0);
    RecordingConnection hub;
    OrviRpcAdapterTcp client(logger);
    ASSERT_EQ(client.attachAsClient(&socket, &set, &hub, 0), E_ok);
    EXPECT_TRUE(client.isClient());
    EXPECT_FALSE(client.isConnected());
    std::string error;
    ASSERT_EQ(client.handshakeClient(error, 2000), E_ok) << error;
    EXPECT_TRUE(client.isConnected());
    EXPECT_EQ(client.getEffectiveSendingFormat(), OrviMessageFormat_OrviU64Json);
    EXPECT_EQ(client.getPeerFormats(), 0xDu);
    // A second handshake on a connected adapter is refused.
    EXPECT_EQ(client.handshakeClient(error, 10), E_socket_error);

    client.orviHandleMessage(makeRequest("ping", 5, makeRequestId(9, 1)).data());
    EXPECT_EQ(client.pendingRequestCount(), 1u);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (hub.count() == 0 && std::chrono::steady_clock::now() < end) {
        set.add(&socket);
        set.waitForEvent(50);
        socket.sendReceive();
        client.handleIncomingMessages();
    }
    ASSERT_EQ(hub.count(), 1u);
    Words response = hub.message(0);
    OrviParsedResponse parsed(response.data(), response.data() + response.size());
    EXPECT_EQ(parsed.getRequestId(), makeRequestId(9, 1));
    EXPECT_EQ(parsed.getCallerInstId(), 9u);
    OrviValueRange result = parsed.readResult();
    EXPECT_EQ(OrviU64JsonReader(result.begin, result.end).readString(), "re:ping");
    EXPECT_EQ(client.pendingRequestCount(), 0u);
}

TEST(OrviRpcHandshake, ClientTimesOutAgainstASilentServer) {
    LoopbackPair pair;  // accepted but never answered
    OrviTcpSocketSet set(pair.logger, 0);
    RecordingConnection hub;
    OrviRpcAdapterTcp client(pair.logger);
    ASSERT_EQ(client.attachAsClient(&pair.client, &set, &hub, 0), E_ok);
    std::string error;
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(client.handshakeClient(error, 200), E_timeout);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(195));
    EXPECT_EQ(client.getState(), OrviRpcAdapterTcp::closed);
    // The server end did get the request.
    pair.server->sendReceive();
    EXPECT_EQ(pair.server->peekPendingReceivedData(),
              "CONNECT / OrviRpc/1.0\r\nSupported-Formats: OrviU64Json, OrviJson\r\n\r\n");
}

TEST(OrviRpcHandshake, ClientReadsTheServersAnswer) {
    struct Case {
        std::string answer;
        OrviErrorCode code;
        std::string error;
        OrviMessageFormat format;
    } cases[] = {
        {"OrviRpc/1.0 505 OrviRpc version not supported\r\n\r\n", E_not_compatible,
         "OrviRpc/1.0 505 OrviRpc version not supported", OrviMessageFormat_OrviU64Json},
        {"OrviRpc/1.0 200 OK\r\nSupported-Formats: Nothing\r\n\r\n", E_not_compatible,
         "OrviRpc/1.0 200 OK\r\nSupported-Formats: Nothing", OrviMessageFormat_OrviU64Json},
        {"HTTP/1.1 200 OK\r\n\r\n", E_not_compatible, "HTTP/1.1 200 OK",
         OrviMessageFormat_OrviU64Json},
        {"\r\n\r\n", E_not_compatible, "", OrviMessageFormat_OrviU64Json},
        {"OrviRpc/1.0 200 OK\r\nSupported-Formats: OrviJson\r\n\r\nOrviJson:", E_ok, "",
         OrviMessageFormat_OrviJson},
    };
    for (const Case& c : cases) {
        LoopbackPair pair;
        pair.server->appendToSendBuffer(c.answer);
        pair.server->sendPendingData();
        OrviTcpSocketSet set(pair.logger, 0);
        RecordingConnection hub;
        OrviRpcAdapterTcp client(pair.logger);
        ASSERT_EQ(client.attachAsClient(&pair.client, &set, &hub, 0), E_ok);
        std::string error = "stale";
        EXPECT_EQ(client.handshakeClient(error, 2000), c.code) << c.answer;
        EXPECT_EQ(error, c.error) << c.answer;
        if (c.code == E_ok) {
            EXPECT_EQ(client.getEffectiveSendingFormat(), c.format);
            // What followed the answer stays for the framing reader.
            EXPECT_EQ(pair.client.peekPendingReceivedData(), "OrviJson:");
        } else {
            EXPECT_FALSE(pair.client.isConnected()) << c.answer;
        }
    }
}

TEST(OrviRpcHandshake, AttachAndHandshakePreconditions) {
    OrviLogger logger("t");
    OrviTcpSocket unconnected(logger, 0);
    OrviTcpSocketSet set(logger, 0);
    RecordingConnection hub;
    OrviRpcAdapterTcp a(logger);
    EXPECT_EQ(a.getState(), OrviRpcAdapterTcp::closed);
    EXPECT_EQ(a.attachAsClient(&unconnected, &set, &hub, 3), E_socket_error);
    EXPECT_FALSE(a.isClient());
    EXPECT_EQ(a.getChannelId(), ~uint64_t(0));
    std::string error;
    EXPECT_EQ(a.handshakeClient(error, 10), E_socket_error);

    ServerBench bench;
    EXPECT_TRUE(bench.adapter.isServer());
    EXPECT_EQ(bench.adapter.getChannelId(), 42u);
    EXPECT_EQ(bench.adapter.handshakeClient(error, 10), E_socket_error);
    try {
        bench.adapter.obtainInterface(1, "x");
        ADD_FAILURE();
    } catch (const OrviErrorException& e) {
        EXPECT_EQ(e.code, E_function_not_supported_by_instance);
        EXPECT_EQ(e.getMessage(), "obtainInterface() is not supported over TCP connections");
    }
}

TEST(OrviRpcHandshake, DestroyingTheAdapterUnregistersItsChannel) {
    RecordingConnection hub;
    {
        LoopbackPair pair;
        OrviTcpSocketSet set(pair.logger, 0);
        OrviRpcAdapterTcp a(pair.logger);
        hub.channelIdToGive = 17;
        ASSERT_EQ(a.attachAsServer(pair.server.get(), &set, &hub, 0), E_ok);
        EXPECT_EQ(a.getState(), OrviRpcAdapterTcp::handshaking);
    }
    EXPECT_EQ(hub.unregistered, std::vector<uint64_t>{17});
}

// ctest-labels: threads
// The transport end to end on the real worker thread, with outside clients: a python3 client
// speaking both Orvi framings, curl speaking JSON-RPC over HTTP, concurrent senders, and a
// shutdown that leaves no thread and no descriptor behind.
#include <dirent.h>

#include <atomic>

#include "debug/orvi/transport/OrviRpcTexts.h"
#include "tests/orvi_transport/TransportTestSupport.h"
#include "tests/support/RunProgram.h"

using namespace transporttest;

namespace {
std::string hex(const std::string& bytes) {
    static const char* d = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += d[c >> 4];
        out += d[c & 15];
    }
    return out;
}

std::string unhex(const std::string& text) {
    std::string out;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        out += char(std::stoi(text.substr(i, 2), nullptr, 16));
    return out;
}

Words wordsOf(const std::string& bytes) {
    Words w(bytes.size() / 8);
    std::memcpy(w.data(), bytes.data(), w.size() * 8);
    return w;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::string line;
    for (char c : text) {
        if (c == '\n') {
            out.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    return out;
}

int threadCount() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (readdir(d)) ++n;
        closedir(d);
    }
    return n;
}

// The program's path from PATH (the runner starts programs by path).
std::string which(const std::string& name) {
    const char* path = getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    for (;;) {
        size_t colon = dirs.find(':', start);
        std::string dir =
            dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        std::string candidate = dir + "/" + name;
        if (!dir.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
        if (colon == std::string::npos) return name;
        start = colon + 1;
    }
}

qntest::ProgramResult runClient(uint16_t port, const std::vector<std::string>& actions) {
    std::vector<std::string> args{qntest::sourceDir() + "/tests/orvi_transport/orvi_test_client.py",
                                  std::to_string(port)};
    args.insert(args.end(), actions.begin(), actions.end());
    return qntest::runProgram(which("python3"), args, {}, {}, 20);
}

OrviValue echoMethod(OrviRequestContext& c) { return OrviValue::fromString("re:" + c.getMethod()); }

std::string resultText(const Words& response) {
    OrviParsedResponse r(response.data(), response.data() + response.size());
    OrviValueRange v = r.readResult();
    return OrviU64JsonReader(v.begin, v.end).readString();
}
}  // namespace

TEST(OrviTransportLoopback, PythonClientSpeaksBothFramings) {
    ThreadedServer server(echoMethod);
    const std::string ping = jsonOf(makeRequest("ping", 3, 11));
    const Words pong = makeRequest("pong", 3, makeRequestId(2, 12));

    // OrviJson listed alone: answers come as OrviJson frames, whatever framing the request used.
    qntest::ProgramResult r = runClient(
        server.port(),
        {"send:" + hex("CONNECT / OrviRpc/1.0\r\nSupported-Formats: OrviJson\r\n\r\n"), "header",
         "send:" + hex(jsonFrame(ping)), "frame", "send:" + hex(u64Frame(pong)), "frame"});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    std::vector<std::string> out = lines(r.out);
    ASSERT_EQ(out.size(), 3u) << r.out;
    EXPECT_EQ(out[0], "HEADER:" + hex(rpctext::kConnectAnswer));
    EXPECT_EQ(out[1], "JSON:{\"jsonrpc\":\"2.0\",\"id\":11,\"result\":\"re:ping\"}");
    EXPECT_EQ(out[2], "JSON:{\"jsonrpc\":\"2.0\",\"id\":8589934604,\"result\":\"re:pong\"}");

    // OrviU64Json preferred: answers in U64JSON words.
    r = runClient(
        server.port(),
        {"send:" + hex("CONNECT / OrviRpc/1.0\r\nSupported-Formats: OrviJson, OrviU64Json\r\n\r\n"),
         "header", "send:" + hex(u64Frame(pong)), "frame"});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    out = lines(r.out);
    ASSERT_EQ(out.size(), 2u) << r.out;
    ASSERT_EQ(out[1].rfind("U64:", 0), 0u) << out[1];
    Words response = wordsOf(unhex(out[1].substr(4)));
    EXPECT_EQ(getMessageRequestId(response.data()), makeRequestId(2, 12));
    EXPECT_EQ(resultText(response), "re:pong");

    // A refusal is sent whole and followed by the end of the connection.
    r = runClient(server.port(), {"send:" + hex("CONNECT / OrviRpc/1.1\r\n\r\n"), "eof"});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(lines(r.out), std::vector<std::string>{"EOF:" + hex(rpctext::kVersionNotSupported)});
}

TEST(OrviTransportLoopback, CurlSpeaksJsonRpcOverHttp) {
    ThreadedServer server(echoMethod);
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/";
    const std::string body =
        "{\"jsonrpc\":\"2.0\",\"id\":5,\"method\":\"ping\",\"params\":{\"instId\":3}}";
    qntest::ProgramResult r =
        qntest::runProgram(which("curl"), {"-s", "-S", "--http1.1", "--max-time", "10", "-H",
                                           "Content-Type: application/json-rpc", "--data-binary",
                                           body, "-D", "-", url});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    const std::string answer = "{\"jsonrpc\":\"2.0\",\"id\":5,\"result\":\"re:ping\"}";
    EXPECT_EQ(r.out, "HTTP/1.1 200 OK\r\nContent-Type: application/json-rpc\r\nContent-Length: " +
                         std::to_string(answer.size()) + "\r\n\r\n" + answer);

    // Two requests on one connection (curl reuses it for a second URL).
    r = qntest::runProgram(which("curl"),
                           {"-s", "-S", "--http1.1", "--max-time", "10", "--data-binary", body, url,
                            "--next", "--http1.1", "--max-time", "10", "--data-binary", body, url});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.out, answer + answer);
    EXPECT_EQ(server.acceptedCount(), 2) << "the second request came on the first one's connection";

    // A request from a web page is refused and reaches nobody.
    int before = server.acceptedCount();
    r = qntest::runProgram(
        which("curl"), {"-s", "--http1.1", "--max-time", "10", "-H", "Origin: http://evil.example",
                        "--data-binary", body, url});
    EXPECT_NE(r.exitStatus, 0);
    EXPECT_EQ(r.out.find("re:ping"), std::string::npos);
    EXPECT_EQ(server.acceptedCount(), before + 1);
}

TEST(OrviTransportLoopback, TwoClientsAndACleanShutdown) {
    // Helper threads a runtime starts on first use (sanitizers) are not counted against us.
    { ThreadedServer warmUp; }
    const int fdsBefore = openFdCount();
    const int threadsBefore = threadCount();
    {
        ThreadedServer server(echoMethod);
        OrviLogger logger("framework.ServiceClient");
        struct Client {
            Client(OrviLogger& logger, uint16_t port)
                : socket(logger, 0), set(logger, 0), adapter(logger) {
                EXPECT_EQ(socket.create(), E_ok);
                EXPECT_EQ(socket.setNonBlocking(), E_ok);
                EXPECT_EQ(socket.connect("127.0.0.1", port, 1000), E_ok);
                EXPECT_EQ(adapter.attachAsClient(&socket, &set, &hub, 0), E_ok);
                std::string error;
                EXPECT_EQ(adapter.handshakeClient(error, 2000), E_ok) << error;
                set.add(&socket);
            }
            std::string call(const std::string& method, uint64_t id) {
                size_t before = hub.count();
                adapter.orviHandleMessage(makeRequest(method, 3, id).data());
                for (int i = 0; i < 300 && hub.count() == before; ++i) {
                    set.waitForEvent(10);
                    socket.sendReceive();
                    adapter.handleIncomingMessages();
                }
                return hub.count() > before ? resultText(hub.message(before)) : "(no answer)";
            }
            OrviTcpSocket socket;
            OrviTcpSocketSet set;
            RecordingConnection hub;
            OrviRpcAdapterTcp adapter;
        };
        Client a(logger, server.port()), b(logger, server.port());
        EXPECT_EQ(a.call("first", makeRequestId(7, 1)), "re:first");
        EXPECT_EQ(b.call("second", makeRequestId(8, 1)), "re:second");
        a.socket.close();
        for (int i = 0; i < 300 && server.removedCount() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(server.removedCount(), 1);
        EXPECT_EQ(b.call("third", makeRequestId(8, 2)), "re:third");
        server.stop();
        // The server's end is gone: the client sees the close.
        for (int i = 0; i < 300 && b.socket.isConnected(); ++i) {
            b.set.waitForEvent(10);
            b.socket.sendReceive();
        }
        EXPECT_FALSE(b.socket.isConnected());
    }
    EXPECT_EQ(openFdCount(), fdsBefore);
    EXPECT_EQ(threadCount(), threadsBefore);
}

TEST(OrviTransportLoopback, ConcurrentSendersNeverInterleaveFrames) {
    ThreadedServer server;
    LoopbackPair unused;  // the logger and helpers; the client below talks to the threaded server
    OrviTcpSocket client(unused.logger, 0);
    ASSERT_EQ(client.create(), E_ok);
    ASSERT_EQ(client.setNonBlocking(), E_ok);
    ASSERT_EQ(client.connect("127.0.0.1", server.port(), 1000), E_ok);
    client.appendToSendBuffer("CONNECT / OrviRpc/1.0\r\nSupported-Formats: OrviU64Json\r\n\r\n");
    const std::string greeting = rpctext::kConnectAnswer;
    std::string got;
    for (int i = 0; i < 500 && client.getNumberOfReceivedBytes() < greeting.size(); ++i) {
        client.sendReceive();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(client.peekPendingReceivedData(), greeting);
    client.consumeReceivedData(greeting.size());
    OrviInterface* adapter = server.adapterOfConnection(0);
    ASSERT_TRUE(adapter);

    const int kThreads = 8, kEach = 150;
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t)
        senders.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                Words n = makeRequest("note", 9, 0, [&](OrviU64JsonWriterScope& p) {
                    p.addMember(OrviU64JsonKey("sender"), uint64_t(t));
                    p.addMember(OrviU64JsonKey("padding"),
                                std::string(size_t(200 + 37 * i % 900), 'p'));
                });
                adapter->orviHandleMessage(n.data());
            }
        });
    int frames = 0;
    std::vector<int> perSender(kThreads, 0);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::string data;
    while (frames < kThreads * kEach && std::chrono::steady_clock::now() < end) {
        client.sendReceive();
        data += client.peekPendingReceivedData();
        client.consumeReceivedData(client.getNumberOfReceivedBytes());
        size_t pos = 0;
        while (data.size() - pos >= 17) {
            ASSERT_EQ(data.compare(pos, 12, "OrviU64Json:"), 0) << "frame " << frames;
            uint32_t l;
            std::memcpy(&l, data.data() + pos + 12, 4);
            if (data.size() - pos < l + 17u) break;
            ASSERT_EQ(data[pos + 16 + l], '\n');
            Words w = wordsOf(data.substr(pos + 16, l));
            OrviParsedRequest r(w.data(), w.data() + w.size());
            uint64_t sender = 99;
            r.params().getU64(OrviU64JsonKey("sender"), sender);
            ASSERT_LT(sender, uint64_t(kThreads));
            ++perSender[sender];
            ++frames;
            pos += l + 17;
        }
        data.erase(0, pos);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    for (std::thread& s : senders) s.join();
    // The server's worker deletes the adapter once the client has gone (at the end of the test),
    // under the server's lock: taking that lock here orders the senders' last use before it.
    (void)server.removedCount();
    EXPECT_EQ(frames, kThreads * kEach);
    for (int n : perSender) EXPECT_EQ(n, kEach);
}

// ctest-labels: threads
// The TCP server and service functions of the global instance, with real clients on loopback.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "debug/orvi/transport/OrviRpcTexts.h"
#include "debug/orvi/transport/OrviTcpServer.h"
#include "tests/orvi_hub/HubTestSupport.h"
#include "tests/support/RunProgram.h"

using namespace hubtest;

namespace {

std::string hexOrviTcpServer(const std::string& bytes) {
    static const char* d = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += d[c >> 4];
        out += d[c & 15];
    }
    return out;
}

std::string jsonFrame(const std::string& json) {
    return "OrviJson:" + std::to_string(json.size()) + ":" + json + "\n";
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

qntest::ProgramResult runClient(uint16_t port, const std::vector<std::string>& actions) {
    std::vector<std::string> args{qntest::sourceDir() + "/tests/orvi_transport/orvi_test_client.py",
                                  std::to_string(port)};
    args.insert(args.end(), actions.begin(), actions.end());
    return qntest::runProgram("/usr/bin/python3", args, {}, {}, 20);
}

// A listening socket on a free loopback port, kept open to make that port busy.
struct BusyPort {
    BusyPort() {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd, 1);
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~BusyPort() { ::close(fd); }
    int fd;
    uint16_t port;
};

// Calls a function of the global instance with arguments, returning the result or the error.
struct Call {
    OrviErrorCode code = E_ok;
    std::string message;
    OrviValue result;
};
Call call(OrviInstance& caller, const char* method,
          const std::function<void(OrviU64JsonWriterScope&)>& args = {}) {
    OrviRequest r;
    r.beginRequest(method, 0);
    if (args) args(r.params());
    Call out;
    caller.sendRequestAndWait(r, false);
    out.code = r.getErrorCode();
    out.message = r.getErrorMessage();
    if (out.code == E_ok) {
        OrviU64JsonReader reader = r.resultReader();
        readValue(reader, out.result);
    }
    return out;
}
std::function<void(OrviU64JsonWriterScope&)> ports(uint64_t minPort, uint64_t maxPort) {
    return [=](OrviU64JsonWriterScope& p) {
        p.addMember(OrviU64JsonKey("minPort"), minPort);
        p.addMember(OrviU64JsonKey("maxPort"), maxPort);
    };
}
std::function<void(OrviU64JsonWriterScope&)> service(const std::string& host, uint64_t port) {
    return [=](OrviU64JsonWriterScope& p) {
        p.addMember(OrviU64JsonKey("hostname"), host);
        p.addMember(OrviU64JsonKey("port"), port);
    };
}

}  // namespace

TEST(OrviTcpServerFunctions, StartStopAndPortErrors) {
    OrviGlobalInstance g;
    OrviInstance c(&g, "test.client", OrviInstance::kThrowOnError);
    struct Case {
        const char* method;
        std::function<void(OrviU64JsonWriterScope&)> args;
        OrviErrorCode code;
        const char* message;
    };
    const Case idle[] = {
        {"tcpServer_stop",
         {},
         E_server_not_running,
         "Cannot stop Orvi server. Orvi server is not running"},
        {"tcpServer_getPort",
         {},
         E_server_not_running,
         "Failed to get server port. Orvi server is not running"},
        {"tcpServer_start", ports(70000, 70001), E_data_size_error,
         "maxPort and/or minPort is too large"},
        {"tcpServer_start", ports(0, 10), E_internal_error,
         "OrviTcpSocket::bindAndListen(): Invalid ports specified"},
        {"tcpServer_start",
         [](OrviU64JsonWriterScope& p) { p.addMember(OrviU64JsonKey("maxPort"), uint64_t(9)); },
         E_missing_mandatory_argument, "Missing mandatory argument."},
        {"service_disconnect", service("127.0.0.1", 1), E_internal_error,
         "Cannot disconnect Orvi Client.Orvi client not created"},
        {"service_connect", service("127.0.0.1", 0x10000), E_data_size_error, "Port is too large"},
    };
    for (const Case& k : idle) {
        Call r = call(c, k.method, k.args);
        EXPECT_EQ(r.code, k.code) << k.method;
        EXPECT_EQ(r.message, k.message) << k.method;
    }
    // None of the failed starts left a server behind.
    EXPECT_EQ(call(c, "tcpServer_getPort").code, E_server_not_running);

    auto busy = std::make_unique<BusyPort>();
    Call started = call(c, "tcpServer_start", ports(busy->port, busy->port));
    EXPECT_EQ(started.code, E_socket_error);
    EXPECT_EQ(started.message, "Failed to start Orvi server");
    // The port after a busy one may be taken by another program (the tests run side by side):
    // then another busy port is tried.
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (attempt > 0) busy = std::make_unique<BusyPort>();
        started = call(c, "tcpServer_start", ports(busy->port, uint64_t(busy->port) + 1));
        if (started.code != E_socket_error) break;
    }
    ASSERT_EQ(started.code, E_ok) << started.message;
    EXPECT_EQ(started.result.toU64(),
              uint64_t(busy->port) + 1);  // the first free port of the range
    EXPECT_EQ(call(c, "tcpServer_getPort").result.toU64(), uint64_t(busy->port) + 1);
    Call again = call(c, "tcpServer_start", ports(busy->port, uint64_t(busy->port) + 1));
    EXPECT_EQ(again.code, E_server_already_running);
    EXPECT_EQ(again.message, "Failed to start Orvi server. Orvi server is already running");
    EXPECT_EQ(call(c, "tcpServer_stop").code, E_ok);
    EXPECT_EQ(call(c, "tcpServer_getPort").code, E_server_not_running);
    EXPECT_EQ(call(c, "tcpServer_start", ports(40000, 60999)).code, E_ok);
}

TEST(OrviTcpServer, PythonDebuggerRegistersAndListsInstances) {
    OrviGlobalInstance g;
    OrviInstance c(&g, "test.client", OrviInstance::kThrowOnError);  // id 2
    Call started = call(c, "tcpServer_start", ports(40000, 60999));
    ASSERT_EQ(started.code, E_ok);
    const uint16_t port = uint16_t(started.result.toU64());

    const std::string reg =
        "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"instanceRegistry_registerInstance\","
        "\"params\":{\"instId\":0,\"instName\":\"dbg\"}}";
    // The debugger is instance 3: its calls carry 3 in the upper half of their ids.
    const std::string list = "{\"jsonrpc\":\"2.0\",\"id\":" + std::to_string(makeRequestId(3, 2)) +
                             ",\"method\":\"instanceRegistry_getList\",\"params\":{\"instId\":0}}";
    // An id claiming to be the local client (instance 2) is refused.
    const std::string forged =
        "{\"jsonrpc\":\"2.0\",\"id\":" + std::to_string(makeRequestId(2, 3)) +
        ",\"method\":\"instanceRegistry_getList\",\"params\":{\"instId\":0}}";
    qntest::ProgramResult r = runClient(
        port,
        {"send:" + hexOrviTcpServer("CONNECT / OrviRpc/1.0\r\nSupported-Formats: OrviJson\r\n\r\n"),
         "header", "send:" + hexOrviTcpServer(jsonFrame(reg)), "frame",
         "send:" + hexOrviTcpServer(jsonFrame(list)), "frame",
         "send:" + hexOrviTcpServer(jsonFrame(forged)), "frame"});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    std::vector<std::string> out = lines(r.out);
    ASSERT_EQ(out.size(), 4u) << r.out;
    EXPECT_NE(out[1].find("\"instId\":3"), std::string::npos) << out[1];
    EXPECT_NE(out[1].find("\"instName\":\"dbg\""), std::string::npos) << out[1];
    EXPECT_NE(out[2].find("framework.GlobalInstance"), std::string::npos) << out[2];
    EXPECT_NE(out[2].find("\"dbg\""), std::string::npos) << out[2];
    EXPECT_NE(out[3].find("caller instance id is not registered on this connection"),
              std::string::npos)
        << out[3];

    // Its connection closed: the debugger's instance leaves the registry.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::vector<InstanceInfo> now;
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        now.clear();
        c.getThrowingCallAdapter().instanceRegistry_getList("dbg", now);
    } while (!now.empty() && std::chrono::steady_clock::now() < until);
    EXPECT_TRUE(now.empty());
}

TEST(OrviTcpServer, LostConnectionFailsPendingRequests) {
    OrviGlobalInstance g;
    OrviInstance c(&g, "test.client", OrviInstance::kThrowOnError);
    Call started = call(c, "tcpServer_start", ports(40000, 60999));
    ASSERT_EQ(started.code, E_ok);
    const uint16_t port = uint16_t(started.result.toU64());
    const std::string reg =
        "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"instanceRegistry_registerInstance\","
        "\"params\":{\"instId\":0,\"instName\":\"dbg\"}}";
    // The debugger reads the call made to it and hangs up without answering.
    auto client = std::async(std::launch::async, [&] {
        return runClient(
            port, {"send:" + hexOrviTcpServer(
                                 "CONNECT / OrviRpc/1.0\r\nSupported-Formats: OrviJson\r\n\r\n"),
                   "header", "send:" + hexOrviTcpServer(jsonFrame(reg)), "frame", "frame"});
    });
    std::vector<InstanceInfo> found;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (found.empty() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        c.getThrowingCallAdapter().instanceRegistry_getList("dbg", found);
    }
    ASSERT_EQ(found.size(), 1u);
    OrviRequest ping;
    ping.beginRequest("instance_ping", found[0].instId);
    c.sendRequestAndWait(ping, false);
    EXPECT_EQ(ping.getErrorCode(), E_not_connected);
    EXPECT_EQ(client.get().exitStatus, 0);
}

TEST(OrviServiceFunctions, ConnectsToAnotherProcessServer) {
    OrviGlobalInstance server;
    OrviInstance s(&server, "test.server", OrviInstance::kThrowOnError);
    Call started = call(s, "tcpServer_start", ports(40000, 60999));
    ASSERT_EQ(started.code, E_ok);
    const uint64_t port = started.result.toU64();

    OrviGlobalInstance g;
    OrviInstance c(&g, "test.client", OrviInstance::kThrowOnError);
    EXPECT_EQ(call(c, "service_connect", service("127.0.0.1", port)).code, E_ok);
    Call twice = call(c, "service_connect", service("127.0.0.1", port));
    EXPECT_EQ(twice.code, E_already_connected);
    EXPECT_EQ(twice.message, "Failed to connect to OrviService");
    // The key is the text written: the same port by another name is a second connection.
    EXPECT_EQ(call(c, "service_connect", service("localhost", port)).code, E_ok);
    Call missing = call(c, "service_connect", [](OrviU64JsonWriterScope& p) {
        p.addMember(OrviU64JsonKey("port"), uint64_t(1));
    });
    EXPECT_EQ(missing.code, E_missing_mandatory_argument);
    Call unknown = call(c, "service_disconnect", service("127.0.0.1", port + 1));
    EXPECT_EQ(unknown.code, E_not_connected);
    EXPECT_EQ(unknown.message, "Failed to disconnect from OrviService.");
    // The port is taken modulo 65536.
    EXPECT_EQ(call(c, "service_disconnect", service("127.0.0.1", port + 0x10000)).code, E_ok);
    // Once the worker has closed it, the key can be connected again.
    Call re;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        re = call(c, "service_connect", service("127.0.0.1", port));
    } while (re.code == E_already_connected && std::chrono::steady_clock::now() < until);
    EXPECT_EQ(re.code, E_ok);
    BusyPort silent;  // accepts TCP (backlog) but never answers the CONNECT
    auto t0 = std::chrono::steady_clock::now();
    Call timeout = call(c, "service_connect", service("127.0.0.1", silent.port));
    EXPECT_EQ(timeout.code, E_timeout);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(900));
}

TEST(OrviTcpServer, StoppedOverItsOwnConnection) {
    OrviGlobalInstance g;
    OrviInstance c(&g, "test.client", OrviInstance::kThrowOnError);  // id 2
    Call started = call(c, "tcpServer_start", ports(40000, 60999));
    ASSERT_EQ(started.code, E_ok);
    const std::string reg =
        "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"instanceRegistry_registerInstance\","
        "\"params\":{\"instId\":0,\"instName\":\"dbg\"}}";
    const std::string stop = "{\"jsonrpc\":\"2.0\",\"id\":" + std::to_string(makeRequestId(3, 2)) +
                             ",\"method\":\"tcpServer_stop\",\"params\":{\"instId\":0}}";
    qntest::ProgramResult r = runClient(
        uint16_t(started.result.toU64()),
        {"send:" + hexOrviTcpServer("CONNECT / OrviRpc/1.0\r\nSupported-Formats: OrviJson\r\n\r\n"),
         "header", "send:" + hexOrviTcpServer(jsonFrame(reg)), "frame",
         "send:" + hexOrviTcpServer(jsonFrame(stop)), "frame", "eof"});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    std::vector<std::string> out = lines(r.out);
    ASSERT_EQ(out.size(), 4u) << r.out;
    EXPECT_NE(out[2].find("\"result\":null"), std::string::npos) << out[2];
    EXPECT_EQ(call(c, "tcpServer_getPort").code, E_server_not_running);
    EXPECT_EQ(call(c, "tcpServer_start", ports(40000, 60999)).code, E_ok);
}

TEST(OrviTcpServer, AllowingRemoteConnectionsWarnsOnce) {
    OrviGlobalInstance g;
    OrviInstance c(&g, "test.client", OrviInstance::kThrowOnError);
    for (const char* value : {"0", "1"}) {
        setenv(orvi::impl::OrviTcpServer::kAllowRemoteVariable, value, 1);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        Call started = call(c, "tcpServer_start", ports(40000, 60999));
        std::string out =
            testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
        ASSERT_EQ(started.code, E_ok);
        const std::string warning = "remote connections are allowed: anyone who can reach port " +
                                    std::to_string(started.result.toU64()) +
                                    " controls the simulation";
        size_t first = out.find(warning);
        if (std::string(value) == "0") {
            EXPECT_EQ(first, std::string::npos) << out;
        } else {
            ASSERT_NE(first, std::string::npos) << out;
            EXPECT_EQ(out.find(warning, first + 1), std::string::npos) << out;
        }
        EXPECT_EQ(call(c, "tcpServer_stop").code, E_ok);
    }
    unsetenv(orvi::impl::OrviTcpServer::kAllowRemoteVariable);
}

TEST(OrviTcpServer, AnUnansweredCallEndsAtTheWaitTimeOut) {
    OrviGlobalInstance g;
    OrviInstance c(&g, "test.client", OrviInstance::kThrowOnError);
    Call started = call(c, "tcpServer_start", ports(40000, 60999));
    ASSERT_EQ(started.code, E_ok);
    const uint16_t port = uint16_t(started.result.toU64());
    const std::string reg =
        "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"instanceRegistry_registerInstance\","
        "\"params\":{\"instId\":0,\"instName\":\"dbg\"}}";
    // The debugger reads the call made to it and stays connected without answering.
    auto client = std::async(std::launch::async, [&] {
        return runClient(
            port, {"send:" + hexOrviTcpServer(
                                 "CONNECT / OrviRpc/1.0\r\nSupported-Formats: OrviJson\r\n\r\n"),
                   "header", "send:" + hexOrviTcpServer(jsonFrame(reg)), "frame", "frame", "eof"});
    });
    std::vector<InstanceInfo> found;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (found.empty() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        c.getThrowingCallAdapter().instanceRegistry_getList("dbg", found);
    }
    ASSERT_EQ(found.size(), 1u);
    c.setWaitTimeout(std::chrono::milliseconds(200));
    OrviRequest ping;
    ping.beginRequest("instance_ping", found[0].instId);
    c.sendRequestAndWait(ping, false);
    EXPECT_EQ(ping.getErrorCode(), E_no_response_yet);
    EXPECT_EQ(c.getPendingRequestSet().size(), 0u);
    // The connection is still there; stopping the server ends it and the client.
    std::vector<InstanceInfo> still;
    c.getThrowingCallAdapter().instanceRegistry_getList("dbg", still);
    EXPECT_EQ(still.size(), 1u);
    EXPECT_EQ(call(c, "tcpServer_stop").code, E_ok);
    EXPECT_EQ(client.get().exitStatus, 0);
}

// ctest-labels: threads
// The target registry assembling and taking down the server over loopback: target order and
// replacement, the broker channel, the environment switches, the port-map element, the target
// registrations and output routing.
#include <gtest/gtest.h>
#include <unistd.h>

#include "remote/skiv/ConnServer.h"
#include "tests/skiv_remote/RemoteBench.h"
#include "tests/skiv_server/ServerBench.h"

namespace test_registry {

using namespace ksnapi;
using namespace skivremote;
using skivserver::Bytes;
using skivserver::hex;
using skivserver::LoopbackClient;
using skivserver::Pk;

// Stops the server when it goes: declared after a test's targets, before they go.
struct StopAtEnd {
    // Locals go in reverse order of declaration, so the server lets go of the targets and wrappers
    // while they still exist, even when an ASSERT leaves the test early. existing() is used
    // because instance() would create a registry just to stop it. Tests that stop the server
    // themselves make this a second stop, which must do no harm.
    ~StopAtEnd() {
        if (DefaultSKVRegistry* r = DefaultSKVRegistry::existing()) r->stopServer();
    }
};

class Registry : public ::testing::Test {
  protected:
    void SetUp() override {
        first = freePortRange(8);
        ASSERT_GT(first, 0);
    }
    // Runs after the test's locals are gone but before the fixture's members, so dir and host are
    // still there for the registry. Some tests have already destroyed the registry, so
    // destroyInstance must accept that there is none.
    void TearDown() override {
        if (DefaultSKVRegistry* r = DefaultSKVRegistry::existing()) r->stopServer();
        DefaultSKVRegistry::destroyInstance();
    }
    // Creates the registry if there is none. The host interface is set each time because tests
    // that loop destroy the registry between passes.
    DefaultSKVRegistry* make() {
        DefaultSKVRegistry* r = DefaultSKVRegistry::instance();
        r->setHostInterface(&host);
        return r;
    }
    int start(DefaultSKVRegistry* r) {
        ::testing::internal::CaptureStdout();
        // Tries the eight ports that SetUp found and gives the one taken, or -1. What was printed
        // is kept for the test of the port line.
        const int port = r->startServer("127.0.0.1", first, first + 7);
        printed = ::testing::internal::GetCapturedStdout();
        return port;
    }
    // Binds a client to `name`: whether the bind was answered.
    bool bind(LoopbackClient& client, int port, const std::string& name) {
        if (!client.connectTo(port)) return false;
        client.sendFrame(Pk().u32(7).text(name).b);
        // A heartbeat after it: its answer is the next frame either way.
        client.sendFrame(Pk().u32(0).u32(3).b);
        Bytes reply;
        if (!client.readFrame(reply)) return false;
        // For an unknown name the first frame back is not the bind's answer 7, 0, so the
        // comparison fails at once and the test does not wait for a frame that will not come.
        if (hex(reply) != hex(Pk().u32(7).u32(0).b)) return false;
        // Bound: the heartbeat went to the target as call 3 and is answered by it.
        return client.readFrame(reply);
    }

    PortmapDirectory dir;
    RecordingHost host;
    int first = 0;
    std::string printed;
};

TEST_F(Registry, TargetsAreServedInBytewiseNameOrderOnePerName) {
    RemoteTarget zeta("Zeta"), alpha("alpha"), alpha2("alpha");
    RecordingWrapper wz(&zeta), wa(&alpha), wa2(&alpha2);
    StopAtEnd stop;
    DefaultSKVRegistry* r = make();
    r->addTarget("alpha", &wa, "A");
    r->addTarget("Zeta", &wz, "Z");
    r->addTarget("alpha", &wa2, "A2");
    // Adding a name again replaces both its wrapper and its type, so the later alpha2 and "A2" are
    // found.
    EXPECT_EQ(r->getTarget("alpha"), &alpha2);
    EXPECT_EQ(r->getTargetType("alpha"), "A2");
    EXPECT_EQ(r->getTarget("nobody"), nullptr);
    EXPECT_EQ(r->getTargetType("nobody"), "");
    const int port = start(r);
    ASSERT_GE(port, first);
    r->acceptConnections();

    ASSERT_EQ(r->servers().size(), 2u);
    // Names are compared by byte value: 'Z' is 0x5A and 'a' is 0x61, so Zeta comes first although
    // alpha was added before it.
    EXPECT_EQ(r->getWrappers(), (std::vector<SKIVWrapperHostInterface*>{&wz, &wa2}));
    EXPECT_EQ(wz.server, r->servers()[0].get());
    EXPECT_EQ(wa2.server, r->servers()[1].get());
    EXPECT_EQ(wa.server, nullptr);
    // Each served target has its server registered with every kind enabled; the replaced
    // target none.
    ASSERT_EQ(zeta.registrations.size(), 1u);
    EXPECT_FALSE(zeta.registrations[0].quiet);
    EXPECT_EQ(alpha2.registrations.size(), 1u);
    EXPECT_TRUE(alpha.registrations.empty());

    const PortmapDatabase* record = r->portmap();
    ASSERT_NE(record, nullptr);
    // Entries in the serving order, at the recorded port (no simulation broker needed).
    ASSERT_EQ(record->instanceCount(), 2u);
    EXPECT_EQ(record->instance(0).id, "Zeta");
    EXPECT_EQ(record->instance(1).id, "alpha");
    EXPECT_EQ(record->instance(1).type, "A2");
    // The record holds this fixed text, while the element in the port-map file carries the live
    // port.
    EXPECT_EQ(record->instance(1).port, "6666");

    // A call on a bound channel passes the host interface and reaches the target.
    LoopbackClient client;
    ASSERT_TRUE(bind(client, port, "Zeta"));
    // The answer repeats the request's words 0 and 14 and then adds 7 and 0.
    EXPECT_EQ(hex(client.call(Pk().u32(0).u32(14).b)), hex(Pk().u32(0).u32(14).u32(7).u32(0).b));
    // The heartbeat sent by bind and the call just made give two; the lower bound leaves room for
    // more.
    EXPECT_GE(host.calls, 2);

    // Stopping must withdraw the callbacks from the targets as well as drop the servers, or a
    // target would keep calling a server that is gone.
    r->stopServer();
    EXPECT_TRUE(zeta.registrations.empty());
    EXPECT_TRUE(alpha2.registrations.empty());
    EXPECT_TRUE(r->servers().empty());
    EXPECT_TRUE(r->getWrappers().empty());
}

TEST_F(Registry, TheBrokerChannelNeedsABroker) {
    struct Case {
        bool broker;
        size_t targets;
    } cases[] = {{false, 1}, {true, 0}, {true, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.broker ? "broker, " : "no broker, ") +
                     std::to_string(c.targets) + " targets");
        RemoteSimulation simulation;
        simulation.addTargets(c.targets);
        // The registry is given plain pointers, so each wrapper has its own allocation and stays
        // in place when the vector grows.
        std::vector<std::unique_ptr<RecordingWrapper>> wrappers;
        StopAtEnd stop;
        DefaultSKVRegistry* r = make();
        for (auto& t : simulation.targets) {
            wrappers.push_back(std::make_unique<RecordingWrapper>(t.get()));
            r->addTarget(t->instanceName, wrappers.back().get(), "Core");
        }
        if (c.broker) r->setBroker(&simulation);
        const int port = start(r);
        ASSERT_GE(port, first);
        r->acceptConnections();
        LoopbackClient client;
        // The broker's channel exists just when setBroker was called: one target without a broker
        // is not enough, and a broker without targets is.
        EXPECT_EQ(bind(client, port, DefaultSKVRegistry::kBrokerChannel), c.broker);
        EXPECT_EQ(r->brokerServer() != nullptr, c.broker);
        ASSERT_NE(r->portmap(), nullptr);
        // The broker's channel is not an instance in the record: a broker with two targets still
        // gives 2.
        EXPECT_EQ(r->portmap()->instanceCount(), c.targets);
        for (size_t i = 0; i < c.targets; ++i) {
            EXPECT_EQ(r->portmap()->instance(i).id, simulation.targets[i]->instanceName);
            EXPECT_EQ(r->portmap()->instance(i).port, "6666");
        }
        LoopbackClient target;
        if (c.targets) {
            EXPECT_TRUE(bind(target, port, simulation.targets[0]->instanceName));
        }
        r->stopServer();
        // The next pass needs a new registry, because this one still has the broker and the
        // targets of this pass.
        DefaultSKVRegistry::destroyInstance();
    }
}

TEST_F(Registry, EnvironmentSwitches) {
    struct Case {
        // Null leaves a variable unset. The timeout is then 5000 ms, and a text without a number
        // gives 0. The debug level follows the C prefixes, so "0x10" is 16 and "010" is 8. For the
        // port line it is enough that its variable is set: even "0" prints it.
        const char* timeout;
        int timeoutMs;
        const char* printPort;
        const char* debug;
        int debugLevel;
    } cases[] = {
        {nullptr, 5000, nullptr, nullptr, 0},
        {"250", 250, "0", nullptr, 0},
        {"abc", 0, "", "0x10", 16},
        {nullptr, 5000, nullptr, "010", 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.timeout ? c.timeout : "-") + " " +
                     (c.printPort ? c.printPort : "-") + " " + (c.debug ? c.debug : "-"));
        ScopedEnv timeout("SERVER_SKIV_TIMEOUT", c.timeout);
        ScopedEnv print("SERVER_SKIV_PRINT_PORT", c.printPort);
        ScopedEnv debug(DefaultSKVRegistry::kDebugVariable, c.debug);
        ::testing::internal::CaptureStdout();
        // The debug level is read when the registry is created, so the variables are set first.
        // The capture is there because a level other than 0 prints the version line at this point.
        DefaultSKVRegistry* r = make();
        const std::string created = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(r->debugLevel(), c.debugLevel);
        EXPECT_EQ(created, c.debugLevel ? DefaultSKVRegistry::kVersionLine : "");
        const int port = start(r);
        ASSERT_GE(port, first);
        EXPECT_EQ(r->callbackTimeoutMs(), c.timeoutMs);
        const std::string line =
            "SKIV server started listening to port " + std::to_string(port) + "\n";
        // Either switch is enough: the last case has no print variable, but its debug level of 8
        // still brings the line.
        EXPECT_EQ(printed.find(line) != std::string::npos, c.printPort || c.debugLevel) << printed;
        r->stopServer();
        DefaultSKVRegistry::destroyInstance();
    }
}

TEST_F(Registry, ThePortMapElementLastsFromStartToStop) {
    RemoteSimulation simulation;
    simulation.addTargets(1);
    RecordingWrapper wrapper(simulation.targets[0].get());
    StopAtEnd stop;
    DefaultSKVRegistry* r = make();
    r->addTarget("t000", &wrapper, "Core");
    r->setBroker(&simulation);
    const int port = start(r);
    ASSERT_GE(port, first);
    // The process id picks out this run's element in the file.
    const std::string element = "<simulation pid=\"" + std::to_string(getpid()) + "\"";
    const std::string text = dir.read("target.xml");
    EXPECT_NE(text.find(element), std::string::npos) << text;
    EXPECT_NE(
        text.find("<target id=\"t000\" type=\"Core\" port=\"" + std::to_string(port) + "\"/>"),
        std::string::npos)
        << text;
    r->stopServer();
    EXPECT_EQ(dir.read("target.xml").find(element), std::string::npos);
}

TEST_F(Registry, TheDispatchSeesTheHostInterfaceWhileTheRegistryLives) {
    DefaultSKVRegistry* r = make();
    EXPECT_EQ(SKIVServer::hostInterface(), &host);
    EXPECT_EQ(r->getHostInterface(), &host);
    DefaultSKVRegistry::destroyInstance();
    // The pointer is static in SKIVServer and would outlive the registry, so destroying the
    // registry has to clear it before the host goes.
    EXPECT_EQ(SKIVServer::hostInterface(), nullptr);
    EXPECT_EQ(DefaultSKVRegistry::existing(), nullptr);
}

TEST_F(Registry, AStartOnATakenRangeFails) {
    DefaultSKVRegistry* first_ = make();
    // Equal bounds allow a single port, so the result is either that port or a failure.
    const int taken = first_->startServer("127.0.0.1", first, first);
    ASSERT_EQ(taken, first);
    // The channel server is process-wide: a second registry cannot take it over; a plain
    // listener on the port shows what a busy port does to startServer.
    first_->stopServer();
    DefaultSKVRegistry::destroyInstance();
    auto listener = TCPIPConnection::createListener("127.0.0.1", first, first);
    ASSERT_TRUE(listener);
    DefaultSKVRegistry* r = make();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(r->startServer("127.0.0.1", first, first), -1);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find(ConnServer::kListenerFailed),
              std::string::npos);
    // Stopping has to work even though the start failed and there is nothing to take down.
    r->stopServer();
}

// A registry dropped after a failed start leaves no channel name behind for the next server.
TEST_F(Registry, AFailedStartLeavesNothingForTheNextServer) {
    RemoteTarget ghost("ghost");
    RecordingWrapper wrapper(&ghost);
    StopAtEnd stop;
    {
        // The listener closes at the end of this block, which frees the port for the second start
        // below.
        auto listener = TCPIPConnection::createListener("127.0.0.1", first, first);
        ASSERT_TRUE(listener);
        DefaultSKVRegistry* r = make();
        r->addTarget("ghost", &wrapper, "Core");
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(r->startServer("127.0.0.1", first, first), -1);
        ::testing::internal::GetCapturedStderr();
        // Destroyed without a stopServer first: dropping the registry alone must remove what the
        // failed start had set up.
        DefaultSKVRegistry::destroyInstance();
    }
    EXPECT_TRUE(ghost.registrations.empty());
    DefaultSKVRegistry* r = make();
    const int port = start(r);
    ASSERT_GE(port, first);
    r->acceptConnections();
    LoopbackClient client;
    EXPECT_FALSE(bind(client, port, "ghost"));
}

TEST_F(Registry, OutputGoesToTheWrapperOfTheServer) {
    RemoteTarget a("a"), b("b");
    RecordingWrapper wa(&a), wb(&b);
    StopAtEnd stop;
    DefaultSKVRegistry* r = make();
    r->addTarget("a", &wa, "Core");
    r->addTarget("b", &wb, "Core");
    ASSERT_GE(start(r), first);
    // Servers follow the name order, so index 1 belongs to "b".
    r->output("to b", r->servers()[1].get());
    SKIVServer stranger(nullptr, nullptr);
    ::testing::internal::CaptureStdout();
    r->output("lost", &stranger);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), DefaultSKVRegistry::kWrapperNotFound);
    EXPECT_EQ(wb.outputs, std::vector<std::string>{"to b"});
    // Output from a server that no wrapper owns prints the notice and then goes to the first
    // wrapper, here that of "a", so the text is not lost.
    EXPECT_EQ(wa.outputs, std::vector<std::string>{"lost"});
    r->stopServer();
}

}  // namespace test_registry

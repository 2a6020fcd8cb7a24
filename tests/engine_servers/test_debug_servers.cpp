// ctest-labels: threads
// The engine's debug switches, the Orvi server started and stopped through the engine's Orvi
// instance (checked by connecting on loopback), and the debug life cycle of the targets.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <set>

#include "debug/orvi/OrviGlobalInstance.h"
#include "protocol/orvi/OrviInstance.h"
#include "runtime/AnalyticsLoader.h"
#include "runtime/VovConfig.h"
#include "tests/engine_servers/ServersBench.h"

using namespace servers;
using vov::EngineDebugServers;

namespace {

bool acceptsOnLoopback(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

// A listening socket on a free loopback port, so that the port is busy.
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

std::vector<std::string> errorsOf(qntest::ReportCapture& capture) {
    std::vector<std::string> out;
    for (const auto& r : capture.reports())
        if (r.severity >= sc_core::SC_ERROR) out.push_back(r.type + ": " + r.message);
    return out;
}

std::vector<std::string> traces(qntest::ReportCapture& capture) {
    return capture.messagesOfType("SimulationEngine");
}

void useReportHandler() {
    vov_set_report_handler(vov::vov_report_handler_instance());
    vov::vov_report_handler_instance()->set_verbosity_level(500);
}

// One report capture at a time: a capture ends SystemC's reporting to the one before it.
struct Bench : ::testing::Test {
    Bench() {
        useReportHandler();
        destroyed().clear();
    }
    qntest::ReportCapture capture;
    DebugHost host;
    EngineDebugServers servers{host};
};

using DebugSwitches = Bench;
using OrviServer = Bench;
using DebugLifeCycle = Bench;

}  // namespace

TEST_F(DebugSwitches, EnableDebugFollowsTheSwitchesOnlyBeforeInit) {
    struct Case {
        bool skivServer, run, debugOnly;
        const char* allowDebugPlugin;  // QN_ALLOW_DEBUG_PLUGIN, null: unset
        bool initialised;
        bool debugEnabled, skivServerEnabled, runAtStart;
    };
    const Case cases[] = {
        {false, false, false, nullptr, false, false, false, true},
        {true, false, false, nullptr, false, true, true, false},
        {false, false, true, nullptr, false, true, false, false},
        {false, true, true, nullptr, false, true, false, true},  // --run overrides the wait
        {false, false, false, "0", false, true, false, false},   // present is enough
        {false, true, false, "", false, true, false, true},
        {true, false, true, "1", true, false, false, true},  // after init nothing is enabled
        {false, false, false, nullptr, true, false, false, true},
    };
    for (const Case& c : cases) {
        ScopedEnvironment e;
        e.set("QN_ALLOW_DEBUG_PLUGIN", c.allowDebugPlugin);
        if (c.allowDebugPlugin && !*c.allowDebugPlugin) ::setenv("QN_ALLOW_DEBUG_PLUGIN", "", 1);
        host.isInitialised = c.initialised;
        SCOPED_TRACE(::testing::Message() << c.skivServer << c.run << c.debugOnly << " env "
                                          << (c.allowDebugPlugin ? c.allowDebugPlugin : "-")
                                          << " init " << c.initialised);
        EXPECT_EQ(servers.enableDebug(c.skivServer, c.run, c.debugOnly), c.debugEnabled);
        EXPECT_EQ(servers.debugEnabled(), c.debugEnabled);
        EXPECT_EQ(servers.skivServerEnabled(), c.skivServerEnabled);
        EXPECT_EQ(servers.runSimulation(), c.run);
        EXPECT_EQ(servers.runAtStart(), c.runAtStart);
    }
    EXPECT_EQ(traces(capture).at(0),
              "enableDebug(skivServer=false, runSimulation=false, debugOnly=false)");
    EXPECT_EQ(traces(capture).at(3),
              "enableDebug(skivServer=false, runSimulation=true, debugOnly=true)");
}

TEST_F(DebugSwitches, LogAndPortVariables) {
    ScopedEnvironment e{
        {"ORVI_GLOBAL_INSTANCE_LOG_MESSAGES", "7"}, {"ORVI_TCP_SERVER_VERBOSE", "7"},
        {"ORVI_TCP_CLIENT_VERBOSE", "7"},           {"ORVI_PRINT_PORT_NUMBER", nullptr},
        {"SERVER_SKIV_PRINT_PORT", nullptr},        {"TQ_ENABLE_SKIV_LOG", nullptr}};
    // Level: the global instance's variable, then both verbosity variables.
    const std::tuple<unsigned, const char*, const char*> levels[] = {
        {3, "3", "2"}, {1, "1", "0"}, {0, "0", "0"}, {12, "12", "11"}};
    for (const auto& l : levels) {
        servers.enableOrviLog(std::get<0>(l));
        EXPECT_EQ(env("ORVI_GLOBAL_INSTANCE_LOG_MESSAGES"), std::get<1>(l));
        EXPECT_EQ(env("ORVI_TCP_SERVER_VERBOSE"), std::get<2>(l));
        EXPECT_EQ(env("ORVI_TCP_CLIENT_VERBOSE"), std::get<2>(l));
    }
    servers.printPortNumber(false);
    EXPECT_EQ(env("ORVI_PRINT_PORT_NUMBER"), "(unset)");
    EXPECT_EQ(env("SERVER_SKIV_PRINT_PORT"), "(unset)");
    servers.printPortNumber(true);
    EXPECT_EQ(env("ORVI_PRINT_PORT_NUMBER"), "1");
    EXPECT_EQ(env("SERVER_SKIV_PRINT_PORT"), "1");

    servers.enableLogging(false);
    EXPECT_FALSE(host.skivLog);
    EXPECT_EQ(env("TQ_ENABLE_SKIV_LOG"), "(unset)");
    {
        ScopedEnvironment present{{"TQ_ENABLE_SKIV_LOG", "0"}};
        servers.enableLogging(false);  // off, yet the variable asks for the loggers
        EXPECT_TRUE(host.skivLog);
    }
    host.skivLog = false;
    servers.enableLogging(true);
    EXPECT_TRUE(host.skivLog);
    EXPECT_EQ(env("TQ_ENABLE_SKIV_LOG"), "1");

    const std::vector<std::string> expected{
        "enableOrviLog(3)",     "enableOrviLog(1)",       "enableOrviLog(0)",
        "enableOrviLog(12)",    "printPortNumber(false)", "printPortNumber(true)",
        "enableLogging(false)", "enableLogging(false)",   "enableLogging(true)"};
    EXPECT_EQ(traces(capture), expected);
}

TEST_F(DebugSwitches, PortPrintingVariable) {
    const std::pair<const char*, bool> cases[] = {
        {nullptr, false}, {"1", true},    {"0x10", true}, {"010", true}, {"0", false},
        {"0x0", false},   {"abc", false}, {"", false},    {" 5", true},  {"7 up", true}};
    for (const auto& c : cases) {
        ScopedEnvironment e;
        e.set("ORVI_PRINT_PORT_NUMBER", c.first);
        if (c.first && !*c.first) ::setenv("ORVI_PRINT_PORT_NUMBER", "", 1);
        EXPECT_EQ(EngineDebugServers::portPrintingRequested(), c.second)
            << (c.first ? c.first : "(unset)");
    }
}

TEST_F(DebugSwitches, AnalyticsHolderIsReplacedAndCanBeDisabled) {
    {
        ScopedEnvironment e{{"ZYL_DISABLE_ANALYTICS", "1"}};
        servers.doAnalytics();
        EXPECT_EQ(servers.analytics(), nullptr);
    }
    ScopedEnvironment e{{"ZYL_DISABLE_ANALYTICS", nullptr}};
    servers.doAnalytics();
    const vov::UsageAnalytics* first = servers.analytics();
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(first->libraryFound());  // no library beside the test: quiet and harmless
    servers.doAnalytics();
    EXPECT_NE(servers.analytics(), nullptr);
    EXPECT_EQ(errorsOf(capture), std::vector<std::string>());
    EXPECT_EQ(capture.count("SimulationEngine", "doAnalytics()"), 3);
}

// The server as the constructor's start and the command line's start or stop leave it: the
// command line stops a server started from the environment unless it asks for one.
TEST_F(OrviServer, StartedAndStoppedPerOptionAndVariable) {
    struct Case {
        const char* what;
        bool startedAtConstruction;
        bool option;           // --orvi-server or --orvi-allow-remote
        const char* printVar;  // ORVI_PRINT_PORT_NUMBER
        bool initialised;      // the command line's call came after init
        bool listening, printed, debugEnabled;
    };
    const Case cases[] = {
        {"environment server, no option", true, false, "1", false, false, false, false},
        {"environment server and option", true, true, "1", false, true, true, true},
        {"option, hexadecimal print switch", false, true, "0x10", false, true, true, true},
        {"option, no print switch", false, true, nullptr, false, true, false, true},
        {"option, print switch 0", false, true, "0", false, true, false, true},
        {"neither", false, false, "1", false, false, false, false},
        {"option after init", false, true, "1", true, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        orvi::r0master::OrviGlobalInstance global;
        orvi::r0master::OrviInstance engineInstance(&global, "framework.SimulationEngine", 0);
        host.adapter = &engineInstance.getNonThrowingCallAdapter();
        host.isInitialised = false;
        ScopedEnvironment e;
        e.set("ORVI_PRINT_PORT_NUMBER", c.printVar);
        EngineDebugServers engine(host);

        uint16_t firstPort = 0;
        if (c.startedAtConstruction) {
            engine.startOrviServer(vov::kOrviFirstPort, vov::kOrviLastPort);
            ASSERT_EQ(host.adapter->tcpServer_getPort(firstPort), orvi::r0master::E_ok);
        }
        // The command line: enableDebug first, then the server call.
        engine.enableDebug(false, false, false);
        host.isInitialised = c.initialised;
        testing::internal::CaptureStdout();
        if (c.option)
            engine.startOrviServer(vov::kOrviFirstPort, vov::kOrviLastPort);
        else
            engine.stopOrviServer();
        const std::string out = testing::internal::GetCapturedStdout();

        uint16_t port = 0;
        const bool running = host.adapter->tcpServer_getPort(port) == orvi::r0master::E_ok;
        EXPECT_EQ(running, c.listening);
        if (running) {
            EXPECT_GE(port, vov::kOrviFirstPort);
            EXPECT_LE(port, vov::kOrviLastPort);
            EXPECT_TRUE(acceptsOnLoopback(port));
            if (c.startedAtConstruction) {
                EXPECT_EQ(port, firstPort);
            }
        }
        if (c.startedAtConstruction && !c.listening) {
            EXPECT_FALSE(acceptsOnLoopback(firstPort));
        }
        EXPECT_EQ(out, c.printed
                           ? "Orvi server started listening to port " + std::to_string(port) + "\n"
                           : "");
        EXPECT_EQ(engine.debugEnabled(), c.debugEnabled);
        EXPECT_EQ(errorsOf(capture), std::vector<std::string>());
    }
    EXPECT_EQ(capture.count("SimulationEngine", "startOrviServer(7100, 7163)"), 7);
    EXPECT_EQ(capture.count("SimulationEngine", "stopOrviServer()"), 2);
}

TEST_F(OrviServer, FailedStartsAreReportedWithTheCodeName) {
    orvi::r0master::OrviGlobalInstance global;
    // A throwing adapter works as well: its errors arrive as exceptions.
    orvi::r0master::OrviInstance engineInstance(&global, "framework.SimulationEngine",
                                                orvi::r0master::OrviInstance::kThrowOnError);
    BusyPort busy;
    struct Case {
        orvi::r0master::OrviCallAdapter* adapter;
        unsigned low, high;
        const char* code;
    };
    const Case cases[] = {
        {&engineInstance.getCallAdapter(), busy.port, busy.port, "E_socket_error"},
        {&engineInstance.getCallAdapter(), 7100, 70000, "E_data_size_error"},
        {nullptr, 7100, 7163, "E_internal_error"},
    };
    for (const Case& c : cases) {
        host.adapter = c.adapter;
        servers.startOrviServer(c.low, c.high);
        EXPECT_FALSE(servers.debugEnabled());  // unchanged
    }
    const std::vector<std::string> expected{"start Orvi TCP server failed: E_socket_error",
                                            "start Orvi TCP server failed: E_data_size_error",
                                            "start Orvi TCP server failed: E_internal_error"};
    EXPECT_EQ(errorsOf(capture), expected);
    host.adapter = &engineInstance.getCallAdapter();
    servers.stopOrviServer();  // none runs: quiet
    EXPECT_EQ(errorsOf(capture).size(), 3u);
}

TEST_F(DebugLifeCycle, InitDebugGivesEveryTargetACallbackObjectThenStops) {
    TestCore a, b;
    b.addStatus = ksnapi::SKIV_STATUS_CmdNotSupported;  // accepted
    host.targets = {{"top.a", &a}, {"top.b", &b}};
    servers.initDebug();
    ASSERT_EQ(servers.callbackObjectCount(), 2u);
    EXPECT_EQ(servers.loggerCount(), 0u);
    ASSERT_EQ(a.callbacks.size(), 1u);
    auto* ca = static_cast<TestCallback*>(a.callbacks[0]);
    EXPECT_EQ(ca->name, "top.a");
    EXPECT_EQ(ca->skiv, &a);
    std::string enable(16, '\0');
    enable[4] = 1;  // the String callback only
    EXPECT_EQ(a.enables[0], enable);
    EXPECT_EQ(static_cast<TestCallback*>(b.callbacks.at(0))->name, "top.b");
    EXPECT_EQ(host.steps, std::vector<std::string>{"skivExecPortStop"});
    EXPECT_EQ(errorsOf(capture), std::vector<std::string>());
    EXPECT_EQ(traces(capture), std::vector<std::string>{"initDebug(): m_debugEnabled=false"});
}

TEST_F(DebugLifeCycle, CallLoggersStandForTheTargets) {
    vov::setSkivLoggerFactory(&TestLogger::make);
    TestCore a, b;
    host.targets = {{"top.a", &a}, {"top.b", &b}};
    host.skivLog = true;
    servers.enableDebug(true, false, false);
    servers.initDebug();
    ASSERT_EQ(servers.loggerCount(), 2u);
    ASSERT_EQ(a.callbacks.size(), 1u);
    auto* callback = static_cast<TestCallback*>(a.callbacks[0]);
    auto* logger = dynamic_cast<TestLogger*>(callback->skiv);
    ASSERT_NE(logger, nullptr);  // the callback object talks to the logger
    EXPECT_EQ(logger->target, &a);
    EXPECT_EQ(logger->logName, "SKIVlog-top.a");
    EXPECT_EQ(logger->second, "");
    EXPECT_EQ(
        static_cast<TestLogger*>(static_cast<TestCallback*>(b.callbacks.at(0))->skiv)->logName,
        "SKIVlog-top.b");

    servers.endDebug();
    EXPECT_EQ(servers.callbackObjectCount(), 0u);
    EXPECT_EQ(servers.loggerCount(), 0u);
    // Callback objects first, then the loggers, each list last first; the adapters after them.
    const std::vector<std::string> order{"callback top.b", "callback top.a", "logger SKIVlog-top.b",
                                         "logger SKIVlog-top.a"};
    EXPECT_EQ(destroyed(), order);
    EXPECT_EQ(host.destroyedWhenReleased, 4u);
    const std::vector<std::string> steps{"skivExecPortStop", "removeSchedulerCallback",
                                         "processDebug(reject)", "releaseSkivOrviAdapters"};
    EXPECT_EQ(host.steps, steps);
    EXPECT_EQ(traces(capture).back(), "endDebug(): m_debugEnabled=true");
    vov::setSkivLoggerFactory(nullptr);
}

TEST(DebugLifeCycleFailures, AFailingTargetEndsInitDebugWithoutTheStop) {
    useReportHandler();
    struct Case {
        const char* what;
        std::function<void(TestCore&)> breakIt;
        std::string refuseCallbackFor;
        vov::SkivLoggerFactory factory;
        size_t callbacks;  // objects made before the end
    };
    NoInterface none;
    const Case cases[] = {
        {"registration refused",
         [](TestCore& t) { t.addStatus = ksnapi::SKIV_STATUS_GeneralError; }, "", nullptr, 2},
        {"no callback object", [](TestCore&) {}, "top.b", nullptr, 1},
        {"no logger", [](TestCore&) {}, "", &TestLogger::refuse, 0},
        {"no debug interface", nullptr, "", nullptr, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestCore a, b, d;
        if (c.breakIt) c.breakIt(b);
        DebugHost h;
        h.targets = {{"top.a", &a},
                     {"top.b", c.breakIt ? static_cast<ksnapi::CAInterface*>(&b) : &none},
                     {"top.d", &d}};
        h.refuseCallbackFor = c.refuseCallbackFor;
        h.skivLog = c.factory != nullptr;
        vov::setSkivLoggerFactory(c.factory);
        qntest::ReportCapture reports;
        EngineDebugServers s(h);
        s.initDebug();
        vov::setSkivLoggerFactory(nullptr);
        EXPECT_EQ(errorsOf(reports),
                  std::vector<std::string>{c.factory ? "add callback failed: 'top.a'"
                                                     : "add callback failed: 'top.b'"});
        EXPECT_EQ(s.callbackObjectCount(), c.callbacks);
        EXPECT_TRUE(d.callbacks.empty());  // later targets get none
        EXPECT_TRUE(h.steps.empty());      // and the initial stop does not happen
    }
}

TEST(DebugLifeCycleStart, StartDebugLetsRequestsThroughAndAnnouncesTheSkivServer) {
    useReportHandler();
    struct Case {
        bool proxying, skivServer;
        std::vector<std::string> steps;
        int announcements;
    };
    const Case cases[] = {
        {true, false, {"setDebuggable"}, 0},
        {false, false, {"setDebuggable", "processDebug"}, 0},
        {true, true, {"setDebuggable"}, 1},
    };
    for (const Case& c : cases) {
        DebugHost h;
        h.proxying = c.proxying;
        EngineDebugServers s(h);
        s.enableDebug(c.skivServer, false, false);
        qntest::ReportCapture reports;
        s.startDebug();
        EXPECT_EQ(h.steps, c.steps);
        EXPECT_EQ(reports.count("Top", "SKIV Debug Server started for ZYL Models..."),
                  c.announcements);
        EXPECT_EQ(
            reports.count("SimulationEngine", c.skivServer ? "startDebug(): m_debugEnabled=true"
                                                           : "startDebug(): m_debugEnabled=false"),
            1);
    }
}

TEST_F(DebugLifeCycle, StopAtDebugPoint) {
    int t1 = 0, t2 = 0, t3 = 0;
    host.names = {{&t1, "first"}, {&t2, "second"}, {&t3, "third"}};
    host.states = {{&t1, 1}, {&t2, 1}, {&t3, 2}};
    host.pending = {&t1};  // the first refuses to stop at once
    EXPECT_FALSE(servers.stopAllAtDebug());
    std::vector<std::string> asked{"first", "second"};  // the halted third is not touched
    if (&t2 < &t1) asked = {"second", "first"};         // key order
    EXPECT_EQ(host.asked, asked);
    EXPECT_EQ(host.states[&t1], 1);
    EXPECT_EQ(host.states[&t2], 2);
    EXPECT_EQ(host.states[&t3], 2);
    char text[128];
    std::snprintf(text, sizeof text, "stopAllAtDebug(): target (%p:'second') stopped.",
                  static_cast<void*>(&t2));
    EXPECT_EQ(capture.count("SimulationEngine", text), 1);

    host.pending.clear();
    host.asked.clear();
    EXPECT_TRUE(servers.stopAllAtDebug());
    EXPECT_EQ(host.asked, std::vector<std::string>{"first"});

    EXPECT_TRUE(servers.stopOneAtDebug(nullptr));
    int t4 = 0;
    host.names[&t4] = "fourth";
    host.pending = {&t4};
    EXPECT_FALSE(servers.stopOneAtDebug(&t4));
    EXPECT_EQ(host.states.at(&t4), 1);  // the entry was added
    host.pending.clear();
    EXPECT_TRUE(servers.stopOneAtDebug(&t4));
    EXPECT_EQ(host.states.at(&t4), 2);

    DebugHost empty;
    EngineDebugServers none(empty);
    EXPECT_TRUE(none.stopAllAtDebug());
}

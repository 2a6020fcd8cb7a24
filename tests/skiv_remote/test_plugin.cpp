// ctest-labels: threads
// The server plug-in handed a simulation as the engine offers it: its interface, parameters,
// every failure of RegisterSimulation, the target batches, the listening range, call logging,
// what Release leaves behind, and its host-side objects.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>

#include "framework/tq/plugin/BuiltinPlugins.h"
#include "remote/skiv/SKIVIPCRemoteConnection.h"
#include "remote/skiv/TCPIPConnection.h"
#include "runtime/engine/EngineDebugServers.h"
#include "tests/skiv_remote/RemoteBench.h"

namespace test_plugin {

using namespace ksnapi;
using namespace skivremote;
using SKIVIPCRemoteConnection::Plugin;
using SKIVIPCRemoteConnection::Texts;

constexpr const char* kName = "REMOTE_CONNECTION.SKIVServer";

// An empty list is passed as a null pointer with count 0, which leaves every parameter at its
// default. The array lives only as long as this call, so the constructor must take its values
// before it returns. Callers end the plug-in with Release and do not touch it afterwards.
Plugin* makePlugin(std::vector<SKIVParameterValue_t> values = {}) {
    return new Plugin(kName, uint32_t(values.size()), values.empty() ? nullptr : values.data());
}

// The value is 64 bits wide so that a test can hand over a number that does not fit a port.
SKIVParameterValue_t intValue(uint32_t id, int64_t v) {
    return SKIVParameterValue_t(id, SKIV_PARAM_INT, v);
}

// Registers and answers the status with what went to standard error.
uint32_t registerWith(Plugin* plugin, CAInterface* registry, std::string* err) {
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    // Both captures cover just this call and are ended before the return, because gtest allows one
    // capture per stream at a time. The standard output is dropped, and err is overwritten on each
    // call.
    const uint32_t status = plugin->RegisterSimulation(registry);
    ::testing::internal::GetCapturedStdout();
    *err = ::testing::internal::GetCapturedStderr();
    return status;
}

TEST(Plugin, InterfacesAndParameters) {
    Plugin* p = makePlugin();
    // Starts at a value that no answer gives, so the 0 below proves that the call wrote it.
    if_rev_t revision = 9;
    // Compared through the cast because a base part of an object can have another address than the
    // object itself.
    EXPECT_EQ(p->ObtainInterface("PluginInstance0", 0, &revision),
              static_cast<PXT::v0::PluginInstance*>(p));
    EXPECT_EQ(revision, 0u);
    EXPECT_EQ(p->ObtainInterface("ksnapi.CAInterface", 0, nullptr),
              static_cast<PXT::v0::PluginInstance*>(p));
    // The name is known but the revision is not: asking for 1 gets null, although 0 is answered.
    EXPECT_EQ(p->ObtainInterface("PluginInstance0", 1, nullptr), nullptr);
    EXPECT_EQ(p->ObtainInterface("PluginFactory0", 0, nullptr), nullptr);
    EXPECT_STREQ(p->GetName(), kName);
    // Defaults.
    EXPECT_FALSE(p->remoteEnabled());
    EXPECT_EQ(p->listenAddress(), "127.0.0.1");
    EXPECT_EQ(p->port(), 31627u);
    EXPECT_EQ(p->range(), 0u);
    // No server has been started yet; a failed registration leaves the same -1.
    EXPECT_EQ(p->serverPort(), -1);
    p->Release();

    // By id; ports keep the low 32 bits; other ids are ignored.
    p = makePlugin({intValue(0, 2), SKIVParameterValue_t(1, SKIV_PARAM_STRING, 0, "10.1.2.3"),
                    intValue(2, 0x100001F90), intValue(3, 7), intValue(9, 1)});
    EXPECT_TRUE(p->remoteEnabled());
    EXPECT_EQ(p->listenAddress(), "10.1.2.3");
    // 0x100001F90 needs 33 bits; without the top one 0x1F90 remains, which is port 8080.
    EXPECT_EQ(p->port(), 0x1F90u);
    EXPECT_EQ(p->range(), 7u);
    p->Release();

    // The built-in factory makes this instance once the program installed it.
    SKIVIPCRemoteConnection::installServer();
    CAInterface* made = SKIVIPCRemoteConnection::pluginFactory().Instantiate(kName, 0, nullptr);
    ASSERT_NE(made, nullptr);
    auto* instance =
        static_cast<PXT::v0::PluginInstance*>(made->ObtainInterface("PluginInstance0", 0, nullptr));
    ASSERT_NE(instance, nullptr);
    // The interface lookup alone would accept another plug-in that answers to the same name; the
    // cast checks the concrete class.
    EXPECT_NE(dynamic_cast<Plugin*>(instance), nullptr);
    // made and instance refer to one object, so it is released once.
    instance->Release();
}

TEST(Plugin, EveryFailureIsReportedWithTheInstanceName) {
    struct Case {
        const char* name;
        // Runs on a simulation that already has two targets, so targets[0] and targets[1] can be
        // indexed. The two flags arrive as true; clearing one withholds the component registry or
        // the simulation component.
        std::function<void(RemoteSimulation&, bool& components, bool& component)> setup;
        std::string text;
    } cases[] = {
        {"no component registry", [](RemoteSimulation&, bool& c, bool&) { c = false; },
         Texts::kNoComponentRegistry},
        {"no skivSimulation", [](RemoteSimulation&, bool&, bool& c) { c = false; },
         Texts::kNoSimulationComponent},
        {"no simulation interface",
         [](RemoteSimulation& s, bool&, bool&) { s.offersSimulation = false; },
         Texts::kNoSimulation},
        {"target infos fail", [](RemoteSimulation& s, bool&, bool&) { s.infoStatus = 1; },
         Texts::kGetTargetInfos},
        {"a target without SKIV",
         [](RemoteSimulation& s, bool&, bool&) { s.targets[1]->answersSkiv = false; },
         std::string(Texts::kNoTargetInterface) + "1"},
        {"a callback refused",
         [](RemoteSimulation& s, bool&, bool&) {
             // The status matters: SKIV_STATUS_CmdNotSupported from the same place is tolerated,
             // as the batch test below shows, while this one ends the registration.
             s.targets[0]->quietStatus = SKIV_STATUS_GeneralError;
         },
         std::string(Texts::kCallbackRefused) + "0"},
        {"no broker interface", [](RemoteSimulation& s, bool&, bool&) { s.offersBroker = false; },
         Texts::kNoBroker},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RemoteSimulation simulation;
        simulation.addTargets(2);
        bool components = true, component = true;
        // Must come before the registry is built, since the registry's constructor arguments are
        // worked out from the two flags.
        c.setup(simulation, components, component);
        SimulationRegistry registry(component ? &simulation : nullptr, components);
        Plugin* p = makePlugin();
        std::string err;
        EXPECT_EQ(registerWith(p, &registry, &err), 1u);
        // The whole output is compared, so a failure has to give exactly one line. For the second
        // target without an interface it ends in the index 1.
        EXPECT_EQ(err, "Error: " + std::string(kName) + ": " + c.text + "\n");
        EXPECT_EQ(p->serverPort(), -1);
        p->Release();
        // The registry is process-wide. One left over from a failed registration would carry its
        // state into the next case.
        EXPECT_EQ(DefaultSKVRegistry::existing(), nullptr);
        for (auto& t : simulation.targets) EXPECT_TRUE(t->registrations.empty());
    }
}

TEST(Plugin, TargetsComeInBatchesAndAreServedOnTheDefaultRange) {
    struct Case {
        size_t targets;
        // The start index of each request for target information. A batch holds up to 100, and a
        // short one ends the loop: 3 targets take one request, but exactly 100 fill the first
        // batch, so a second request at 100 is needed to find the end. 250 come as 100, 100 and
        // 50.
        std::vector<uint32_t> fetches;
    } cases[] = {{0, {0}}, {3, {0}}, {100, {0, 100}}, {250, {0, 100, 200}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.targets) + " targets");
        // Declared before the plug-in is made and read again after Release, so it has to outlive
        // the server that writes its element there.
        PortmapDirectory dir;
        RemoteSimulation simulation;
        simulation.addTargets(c.targets);
        // Target 0 refuses the quiet callback as not supported. Registration goes on, and this
        // target ends up with one registration instead of two.
        if (c.targets) simulation.targets[0]->quietStatus = SKIV_STATUS_CmdNotSupported;
        SimulationRegistry registry(&simulation);
        // Without enable_remote_skiv the port and range parameters do not count.
        Plugin* p = makePlugin({intValue(2, 40000), intValue(3, 5)});
        std::string err;
        ASSERT_EQ(registerWith(p, &registry, &err), 0u) << err;
        EXPECT_EQ(err, "");
        EXPECT_EQ(simulation.fetches, c.fetches);
        EXPECT_GE(p->serverPort(), 7000);
        EXPECT_LE(p->serverPort(), 7063);
        EXPECT_EQ(p->targetCount(), c.targets);
        DefaultSKVRegistry* r = DefaultSKVRegistry::existing();
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->servers().size(), c.targets);
        // Every target: the plug-in's quiet callback (unless refused with "not supported") and
        // its server's.
        for (size_t i = 0; i < c.targets; ++i)
            EXPECT_EQ(simulation.targets[i]->registrations.size(), i == 0 ? 1u : 2u);
        p->Release();
        EXPECT_EQ(DefaultSKVRegistry::existing(), nullptr);
        for (auto& t : simulation.targets) EXPECT_TRUE(t->registrations.empty());
        // The search is for this process's element, whatever else the file may hold.
        EXPECT_EQ(dir.read("target.xml").find("pid=\"" + std::to_string(getpid())),
                  std::string::npos);
    }
}

TEST(Plugin, RemoteEnabledTriesOnlyItsPortRange) {
    // Three neighbouring ports, of which the first is left out of the range on purpose. If first
    // is 40000, port 40001 with range 1 allows 40001 and 40002, and a server on 40000 would show
    // that the lower bound was ignored.
    const int first = freePortRange(3);
    ASSERT_GT(first, 0);
    PortmapDirectory dir;
    RemoteSimulation simulation;
    simulation.addTargets(1);
    SimulationRegistry registry(&simulation);
    Plugin* p = makePlugin({intValue(0, 1), intValue(2, first + 1), intValue(3, 1)});
    std::string err;
    ASSERT_EQ(registerWith(p, &registry, &err), 0u) << err;
    EXPECT_GE(p->serverPort(), first + 1);
    EXPECT_LE(p->serverPort(), first + 2);
    // On loopback: no warning.
    EXPECT_EQ(err, "");

    // The port is taken now: a second server on it alone fails.
    RemoteSimulation other;
    other.addTargets(1);
    SimulationRegistry otherRegistry(&other);
    // The first plug-in has to go before the second registers, because both would use the one
    // process-wide registry.
    p->Release();
    // Kept open until the test ends, so the port stays busy while the second plug-in tries it.
    // That plug-in gets no range parameter, so the default 0 leaves it this single port.
    auto listener = TCPIPConnection::createListener("127.0.0.1", first, first);
    ASSERT_TRUE(listener);
    p = makePlugin({intValue(0, 1), intValue(2, first)});
    EXPECT_EQ(registerWith(p, &otherRegistry, &err), 1u);
    // Searched for instead of compared whole, because the failed listener writes a message of its
    // own to standard error.
    EXPECT_NE(err.find("Error: " + std::string(kName) + ": failed to bind to specified port (" +
                       std::to_string(first) + ")\n"),
              std::string::npos)
        << err;
    p->Release();
    EXPECT_TRUE(other.targets[0]->registrations.empty());
}

TEST(Plugin, OnlyLoopbackAddressesListenWithoutAWarning) {
    struct Case {
        const char* address;
        bool loopback;
    } cases[] = {{"127.0.0.1", true}, {"127.1.2.3", true}, {"localhost", true},
                 {"0.0.0.0", false},  {"10.1.2.3", false}, {"not an address.invalid", false}};
    for (const Case& c : cases)
        EXPECT_EQ(SKIVIPCRemoteConnection::isLoopbackAddress(c.address), c.loopback) << c.address;
}

// The logger factory of these tests: records its calls and stands in for the target.
std::vector<std::pair<std::string, std::string>> g_loggerCalls;
// Plain pointers without ownership: makeLogger gives the objects away to its caller. They are good
// until the plug-in lets its loggers go, so the checks come before Release.
std::vector<RemoteTarget*> g_loggers;
// Installed as a plain function pointer, it cannot capture anything and therefore records into the
// globals above. The target it is given to wrap is ignored.
std::unique_ptr<SKIV> makeLogger(SKIV*, const std::string& logName, const std::string& second) {
    g_loggerCalls.emplace_back(logName, second);
    auto logger = std::make_unique<RemoteTarget>("logger");
    g_loggers.push_back(logger.get());
    return logger;
}

TEST(Plugin, CallLoggingWrapsEveryTargetWhenAsked) {
    struct Case {
        // Null leaves the variable unset. Logging needs both the variable and a factory: with "1"
        // but no factory there are no loggers, and the targets are served directly.
        const char* variable;
        bool factory;
        size_t loggers;
    } cases[] = {{nullptr, true, 0}, {"", true, 2}, {"1", false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.variable ? c.variable : "(unset)") +
                     (c.factory ? " factory" : ""));
        g_loggerCalls.clear();
        g_loggers.clear();
        ScopedEnv env(Texts::kSkivLogVariable, c.variable);
        vov::setSkivLoggerFactory(c.factory ? &makeLogger : nullptr);
        PortmapDirectory dir;
        RemoteSimulation simulation;
        simulation.addTargets(2);
        SimulationRegistry registry(&simulation);
        Plugin* p = makePlugin();
        std::string err;
        ASSERT_EQ(registerWith(p, &registry, &err), 0u) << err;
        EXPECT_EQ(p->loggerCount(), c.loggers);
        if (c.loggers) {
            // The log name is "SKIVlog-" followed by the target's instance name, in target order.
            EXPECT_EQ(g_loggerCalls, (std::vector<std::pair<std::string, std::string>>{
                                         {"SKIVlog-t000", ""}, {"SKIVlog-t001", ""}}));
            // The loggers take the targets' place for the callback and the server.
            for (RemoteTarget* logger : g_loggers) EXPECT_EQ(logger->registrations.size(), 2u);
            for (auto& t : simulation.targets) EXPECT_TRUE(t->registrations.empty());
        } else {
            for (auto& t : simulation.targets) EXPECT_EQ(t->registrations.size(), 2u);
        }
        p->Release();
        // The factory setting is process-wide and would otherwise reach the tests that run later.
        vov::setSkivLoggerFactory(nullptr);
    }
}

TEST(Plugin, ConsoleInputReadsOneLine) {
    struct Case {
        const char* input;
        uint32_t flag, count;
        // Counts the characters stored with the line end but without the terminating zero. With
        // count 5 that is a, b, c and the line end, so 4, and the zero takes the fifth place.
        uint32_t actual;
        std::string stored;
    } cases[] = {
        {"abc\nrest", 0, 16, 4, "abc\n"},
        {"abcdefgh\n", 0, 5, 4, "abc\n"},  // longer than count - 2: count - 2 and a line end
        {"abc", 0, 16, 3, "ab\n"},         // the last character before the end becomes one
        {"", 0, 16, 0, ""},
        {"abc\n", 1, 16, 0, ""},
        {"abc\n", 0, 1, 0, ""},
        {"abc\n", 0, 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.input) + " count " + std::to_string(c.count));
        std::string text = c.input;
        // fmemopen may refuse a size of zero, so /dev/null provides the empty input. text is a
        // writable copy that has to outlive the stream reading from it.
        std::FILE* in =
            text.empty() ? std::fopen("/dev/null", "r") : fmemopen(text.data(), text.size(), "r");
        ASSERT_NE(in, nullptr);
        // The fill contains no zero, so reading the result back as a string relies on readLine
        // having written the terminator.
        std::vector<char> buffer(32, '#');
        uint32_t actual = 99;
        SKIVIPCRemoteConnection::SKIVWrapperHostInterface::readLine(in, c.flag, c.count, &actual,
                                                                    buffer.data());
        std::fclose(in);
        EXPECT_EQ(actual, c.actual);
        if (c.actual) {
            EXPECT_EQ(std::string(buffer.data()), c.stored);
        } else if (c.count < 2 || c.flag) {
            // Empty input with a usable count is left out here: in that case just the reported 0
            // is checked, not the buffer.
            EXPECT_EQ(buffer[0], '#') << "nothing stored";
        }
    }
}

TEST(Plugin, HostInterfaceAnswersTargetInfoByInstanceName) {
    SKIVIPCRemoteConnection::HostInterface host;
    host.store(SKIVTargetInfo_t(3, "Core", "top.cpu0", "2.1", "a core"));
    SKIVTargetInfo_t info;
    // The type "Other" differs from the stored "Core", yet the stored entry is returned: the
    // instance name alone decides.
    host.getTargetInfo(PortmapInstance{"Other", "top.cpu0", "6666"}, &info);
    EXPECT_EQ(info.id, 3u);
    EXPECT_STREQ(info.targetName, "Core");
    EXPECT_STREQ(info.version, "2.1");

    SKIVTargetInfo_t unknown(0, nullptr, nullptr, "kept");
    unknown.numberOfParameters = 5;
    // No entry is stored under this name, so the two names are filled in from the port-map
    // instance and the other fields keep what the caller put there. The 2000 characters are cut to
    // 1023 plus the terminating zero.
    host.getTargetInfo(PortmapInstance{"Timer", std::string(2000, 'x'), "6666"}, &unknown);
    EXPECT_STREQ(unknown.targetName, "Timer");
    EXPECT_EQ(std::strlen(unknown.instanceName), 1023u);
    EXPECT_STREQ(unknown.version, "kept");
    EXPECT_EQ(unknown.numberOfParameters, 5u);

    // The callback object answers its own interface only, and enables nothing.
    SKIVIPCRemoteConnection::SKIVCallback callback;
    EXPECT_EQ(callback.ObtainInterface("ksnapi.SKIVCallbackObj2", 0, nullptr),
              static_cast<SKIVCallbackObj*>(&callback));
    EXPECT_EQ(callback.ObtainInterface("ksnapi.SKIVCallbackObj2", 1, nullptr), nullptr);
    EXPECT_EQ(callback.ObtainInterface("ksnapi.CAInterface", 0, nullptr), nullptr);
    uint32_t actual = 7;
    // Three characters are offered and none are taken: actual goes from 7 to 0.
    callback.appliOutput(1, 3, &actual, "abc");
    EXPECT_EQ(actual, 0u);
}

}  // namespace test_plugin

// The engine's plug-ins: the plug-in list it builds, loading once (the remote debug server
// last), plug-in parameters and their defaults, instantiation with the values set, which
// instances a run keeps, the plug-in debug targets and the release of every instance.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "ParamsTestSupport.h"
#include "framework/tq/plugin/BuiltinPlugins.h"
#include "framework/tq/trace/TQTraceManager.h"
#include "runtime/engine/EngineParameters.h"
#include "runtime/engine/EnginePlugins.h"

namespace {

using paramstest::ScopedEnv;
using T = vov::EnginePluginTexts;
using Strings = std::vector<std::string>;

const std::string kServer = T::kSkivServerSpecification;

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "(unset)";
}

std::string testPluginLog() {
    void* handle = dlopen(QN_ENGINE_PARAMS_TEST_PLUGIN, RTLD_NOW | RTLD_NOLOAD);
    if (!handle) return "(not loaded)";
    auto log = reinterpret_cast<const char* (*)()>(dlsym(handle, "qnt_engine_plugin_log"));
    std::string text = log ? log() : "";
    dlclose(handle);
    return text;
}

// Stands in for the remote debug server's instance (its real maker belongs to the server).
class ServerInstance : public PXT::v0::PluginInstance {
  public:
    explicit ServerInstance(const char* name) : name_(name) {}
    ksnapi::CAInterface* ObtainInterface(ksnapi::if_name_t name, ksnapi::if_rev_t,
                                         ksnapi::if_rev_t*) override {
        return std::string(name) == "PluginInstance0" ? this : nullptr;
    }
    uint32_t RegisterSimulation(ksnapi::CAInterface*) override { return 0; }
    void Release() override {
        events() += "release " + name_ + "\n";
        delete this;
    }
    const char* GetName() override { return name_.c_str(); }
    static std::string& events() {
        static std::string log;
        return log;
    }

  private:
    std::string name_;
};

ksnapi::CAInterface* makeServer(const char* name, uint32_t count,
                                const ksnapi::SKIVParameterValue_t*) {
    ServerInstance::events() += std::string("make ") + name + " n=" + std::to_string(count) + "\n";
    return new ServerInstance(name);
}

Strings instanceNames(vov::EnginePlugins& plugins) {
    Strings names;
    if (!plugins.tracePluginInstances()) return names;
    for (PXT::v0::PluginInstance* i : plugins.tracePluginInstances()->instances())
        names.push_back(i->GetName());
    return names;
}

class EnginePluginsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        paramstest::recordReports();
        SKIVIPCRemoteConnection::pluginFactory().setInstanceMaker(makeServer);
    }
    void TearDown() override { SKIVIPCRemoteConnection::pluginFactory().setInstanceMaker(nullptr); }

    paramstest::PluginsHost host;
    ScopedEnv tracePlugins{"QN_TRACE_PLUGINS", nullptr};
    ScopedEnv verbose{"QN_PLUGINS_VERBOSE", nullptr};
    ScopedEnv traceVerbose{"QN_TRACE_PLUGINS_VERBOSE", nullptr};
};

TEST_F(EnginePluginsTest, ThePluginListEndsWithTheRemoteServer) {
    struct Case {
        const char* initial;  // null: QN_PLUGINS unset
        Strings queued;
        std::string expected;
    };
    const Case cases[] = {
        {nullptr, {}, kServer},
        {"", {}, ";" + kServer},
        {"", {"B=b.so"}, ";B=b.so;" + kServer},
        {"A=a.so", {"B=b.so"}, "A=a.so;B=b.so;" + kServer},
        {nullptr, {"B=b.so", "C=c.so"}, "B=b.so;C=c.so;" + kServer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.initial ? c.initial : "(unset)");
        ScopedEnv plugins("QN_PLUGINS", c.initial);
        vov::EnginePlugins engine(host);
        for (const std::string& spec : c.queued) engine.loadPlugin(spec);
        engine.loadPlugins();
        engine.loadPlugins();  // once only
        EXPECT_EQ(env("QN_PLUGINS"), c.expected);
    }
    // Unloadable entries are the manager's to report; the engine itself warns of nothing.
    EXPECT_EQ(paramstest::takeReports(), Strings{});
}

TEST_F(EnginePluginsTest, APluginQueuedAfterTheFirstParameterAccessIsRefused) {
    ScopedEnv plugins("QN_PLUGINS", nullptr);
    vov::EnginePlugins engine(host);
    paramstest::ParametersHost parametersHost;
    vov::EngineParameters parameters(parametersHost, engine);
    std::string value;
    EXPECT_FALSE(parameters.getParameter("nothing.here", value));
    engine.loadPlugin("Late=late.so");
    EXPECT_EQ(env("QN_PLUGINS"), kServer);
    EXPECT_EQ(paramstest::takeReports(),
              Strings{"W|Late=late.so|plug-in not loaded: vov_get_parameter() or "
                      "vov_set_parameter() already called?"});
}

TEST_F(EnginePluginsTest, ParametersTakeTheirDefaultsAndReachTheInstanceWhenMade) {
    ScopedEnv plugins("QN_PLUGINS", (std::string("P=") + QN_ENGINE_PARAMS_TEST_PLUGIN).c_str());
    vov::EnginePlugins engine(host);
    EXPECT_EQ(engine.getPluginParameterValues(),
              (std::map<std::string, std::string>{
                  {"PTEST.P.count", "7"},
                  {"PTEST.P.enabled", "1"},
                  {"PTEST.P.label", "plain"},
                  {"REMOTE_CONNECTION.SKIVServer.enable_remote_skiv", "0"},
                  {"REMOTE_CONNECTION.SKIVServer.listen_address", "127.0.0.1"},
                  {"REMOTE_CONNECTION.SKIVServer.port", "31627"},
                  {"REMOTE_CONNECTION.SKIVServer.range", "0"},
              }));
    EXPECT_EQ(engine.getPluginParameterDescriptions().at("PTEST.P.label"), "engine test parameter");
    EXPECT_TRUE(engine.isPluginParameter("PTEST.P.count"));
    EXPECT_FALSE(engine.isPluginParameter("PTEST.P"));

    // Any text is taken now; a bad one is reported only when the instance is made.
    EXPECT_TRUE(engine.setPluginParameter("PTEST.P.count", "0x2a"));
    EXPECT_TRUE(engine.setPluginParameter("PTEST.P.enabled", "maybe"));
    EXPECT_TRUE(engine.setPluginParameter("PTEST.P.label", "fancy"));
    EXPECT_TRUE(engine.setPluginParameter("REMOTE_CONNECTION.SKIVServer.port", "7010"));
    EXPECT_FALSE(engine.setPluginParameter("PTEST.P.missing", "1"));
    std::string value;
    EXPECT_TRUE(engine.getPluginParameter("PTEST.P.enabled", value));
    EXPECT_EQ(value, "maybe");
    EXPECT_FALSE(engine.getPluginParameter("PTEST.P.missing", value));
    EXPECT_EQ(paramstest::takeReports(),
              Strings{"W|parameter error|'PTEST.P.missing': parameter not found"});

    ASSERT_TRUE(engine.instantiatePlugins());
    EXPECT_EQ(paramstest::takeReports(),
              Strings{"W|parameter error|'PTEST.P.enabled': invalid parameter value: 'maybe', "
                      "default value will be used instead"});
    EXPECT_EQ(testPluginLog(), "instantiate PTEST.P 0=42 1=1 2=fancy\n");
    // Without --skiv-server the server's instance is made with its values, then dropped.
    EXPECT_EQ(ServerInstance::events(),
              "make REMOTE_CONNECTION.SKIVServer n=4\nrelease REMOTE_CONNECTION.SKIVServer\n");
    EXPECT_EQ(instanceNames(engine), Strings{"PTEST.P"});

    // Values set afterwards change only the stored text.
    EXPECT_TRUE(engine.setPluginParameter("PTEST.P.count", "9"));
    EXPECT_TRUE(engine.instantiatePlugins());
    EXPECT_EQ(testPluginLog(), "instantiate PTEST.P 0=42 1=1 2=fancy\n");

    engine.releasePlugins();
    engine.releasePlugins();
    EXPECT_EQ(testPluginLog(), "instantiate PTEST.P 0=42 1=1 2=fancy\nrelease PTEST.P\n");
    engine.deletePlugins();
    EXPECT_EQ(testPluginLog(), "(not loaded)");  // the library went with the manager
}

TEST_F(EnginePluginsTest, WhichInstancesARunKeeps) {
    struct Case {
        bool skivServer;
        bool subsystems;
        Strings kept;
    };
    const Case cases[] = {
        {false, false, {}},
        {true, false, {"REMOTE_CONNECTION.SKIVServer"}},
        {false, true, {"InstPrefetch.InstPrefetch"}},
        {true, true, {"InstPrefetch.InstPrefetch", "REMOTE_CONNECTION.SKIVServer"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.skivServer) + std::to_string(c.subsystems));
        ScopedEnv plugins("QN_PLUGINS", nullptr);
        ServerInstance::events().clear();
        host.skivServer = c.skivServer;
        host.subsystems = c.subsystems;
        vov::EnginePlugins engine(host);
        engine.loadPlugin("InstPrefetch=<<internal><InstPrefetch>>");
        engine.loadPlugins();
        ASSERT_TRUE(engine.instantiatePlugins());
        EXPECT_EQ(instanceNames(engine), c.kept);
        const bool serverReleased = ServerInstance::events().find("release") != std::string::npos;
        EXPECT_EQ(serverReleased, !c.skivServer);  // a dropped instance is released at once
        engine.releasePlugins();
        EXPECT_NE(ServerInstance::events().find("release"), std::string::npos);
    }
}

TEST_F(EnginePluginsTest, WithADebugServerPluginsBecomeTargetsAndVerboseRunsSaySo) {
    ScopedEnv plugins("QN_PLUGINS", (std::string("P=") + QN_ENGINE_PARAMS_TEST_PLUGIN).c_str());
    ScopedEnv loud("QN_PLUGINS_VERBOSE", "");
    host.debug = true;
    host.skivServer = true;
    vov::EnginePlugins engine(host);
    engine.loadPlugins();
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(engine.instantiatePlugins());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Registering plug-in 'PTEST.P'.\n"
              "Registering plug-in 'REMOTE_CONNECTION.SKIVServer'.\n"
              "Adding SKIV interface for plugin PTEST.P\n"
              "Adding plug-in 'PTEST.P' as target.\n");
    ASSERT_EQ(host.targets.size(), 1u);  // the server instance offers no parameter interface
    const ksnapi::SKIVTargetInfo_t& info = host.targets[0].info;
    using paramstest::field;
    EXPECT_EQ(field(info.targetName, sizeof info.targetName), "PTEST.P");
    EXPECT_EQ(field(info.instanceName, sizeof info.instanceName), "PTEST.P");
    EXPECT_EQ(field(info.componentType, sizeof info.componentType), "Plugin");
    EXPECT_EQ(field(info.systemName, sizeof info.systemName), "Trask:engine");
    EXPECT_EQ(field(info.version, sizeof info.version), "");
    EXPECT_EQ(info.numberOfParameters, 0u);
    // The target's debug interface reaches the plug-in's parameters.
    auto* skiv = static_cast<ksnapi::SKIV*>(
        host.targets[0].target->ObtainInterface("ksnapi.SKIV2", 0, nullptr));
    ASSERT_NE(skiv, nullptr);
    ksnapi::SKIVParameterInfo_t parameter;
    uint32_t count = 0;
    EXPECT_EQ(skiv->SKIVGetParameters(2, 1, &count, &parameter), ksnapi::SKIV_STATUS_OK);
    EXPECT_EQ(field(parameter.name, sizeof parameter.name), "label");
}

TEST_F(EnginePluginsTest, WithoutADebugServerNoPluginBecomesATarget) {
    ScopedEnv plugins("QN_PLUGINS", (std::string("P=") + QN_ENGINE_PARAMS_TEST_PLUGIN).c_str());
    vov::EnginePlugins engine(host);
    engine.loadPlugins();
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(engine.instantiatePlugins());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(host.targets.empty());
}

TEST_F(EnginePluginsTest, TheSystemTraceInterfaceIsPublishedOnceAndWithdrawnWithThePlugins) {
    ScopedEnv plugins("QN_PLUGINS", nullptr);
    vov::EnginePlugins engine(host);
    engine.instantiateTraceManager();
    TQTraceManager* manager = engine.traceManager();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(host.pxtRegistry.ObtainInterface("SystemTraceInterface1", 0, nullptr), manager);
    engine.instantiateTraceManager();
    EXPECT_EQ(engine.traceManager(), manager);
    EXPECT_TRUE(engine.registerPluginInstances(&host.pxtRegistry));  // no instances yet
    engine.deletePlugins();
    EXPECT_EQ(engine.traceManager(), nullptr);
    EXPECT_EQ(host.pxtRegistry.ObtainInterface("SystemTraceInterface1", 0, nullptr), nullptr);
}

TEST_F(EnginePluginsTest, WithoutAPluginManagerNothingIsMadeAndLoadingIsNotRetried) {
    ScopedEnv plugins("QN_PLUGINS", nullptr);
    host.failManager = true;
    vov::EnginePlugins engine(host);
    engine.loadPlugins();
    engine.loadPlugins();
    EXPECT_FALSE(engine.instantiatePlugins());
    EXPECT_FALSE(engine.instantiatePlugins());
    EXPECT_EQ(env("QN_PLUGINS"), kServer);
    EXPECT_EQ(paramstest::takeReports(), Strings{"W|load plug-ins failed|engine"});
}

}  // namespace

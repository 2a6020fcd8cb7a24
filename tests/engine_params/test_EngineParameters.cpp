// Parameter routing by name: plug-in parameters, parameters of targets registered from
// outside (read and written live), platform parameters of the exported subsystems (one, or
// several with "*." for all), the listings, the Orvi form of the descriptions, and the
// command line's -f and -C reaching them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "ParamsTestSupport.h"
#include "runtime/CommandLine.h"
#include "runtime/EngineAccess.h"
#include "runtime/engine/EngineParameters.h"
#include "runtime/engine/EnginePlugins.h"
#include "runtime/engine/ParameterFile.h"

namespace {

using paramstest::describe;
using paramstest::ScopedEnv;
using Strings = std::vector<std::string>;
using Values = std::map<std::string, std::string>;

class EngineParametersTest : public ::testing::Test {
  protected:
    void SetUp() override { paramstest::recordReports(); }

    // Platform parameters: "top.clk" (integer, init-time) and "top.speed" (integer, run-time).
    paramstest::SubsystemDouble& platform(const std::string& name) {
        paramstest::SubsystemDouble& s = host.addSubsystem(name);
        s.add(describe(0, "top.clk", ksnapi::SKIV_PARAM_INT, false, 10), "10");
        s.add(describe(1, "top.speed", ksnapi::SKIV_PARAM_INT, true, 3), "3");
        return s;
    }
    Strings log() {
        Strings all;
        all.swap(host.calls);
        return all;
    }

    ScopedEnv plugins{"QN_PLUGINS", nullptr};
    ScopedEnv tracePlugins{"QN_TRACE_PLUGINS", nullptr};
    paramstest::PluginsHost pluginsHost;
    vov::EnginePlugins enginePlugins{pluginsHost};
    paramstest::ParametersHost host;
    vov::EngineParameters parameters{host, enginePlugins};
};

TEST_F(EngineParametersTest, NamesReachTheSubsystemThatOwnsThem) {
    platform("A");
    platform("B");
    std::string value;
    EXPECT_TRUE(parameters.setParameter("A.top.clk", "11"));
    EXPECT_TRUE(parameters.setParameter("*.top.speed", "4"));
    EXPECT_FALSE(parameters.setParameter("A", "x"));  // the subsystem itself, empty path
    EXPECT_FALSE(parameters.setParameter("AB.top.clk", "1"));
    EXPECT_TRUE(parameters.getParameter("B.top.speed", value));
    EXPECT_EQ(value, "4");
    EXPECT_FALSE(parameters.getParameter("C.top.clk", value));
    EXPECT_EQ(log(), (Strings{"A: set top.clk=11", "A: set top.speed=4", "B: set top.speed=4",
                              "A: set =x", "B: get top.speed"}));
    EXPECT_EQ(paramstest::takeReports(),
              Strings{"W|parameter error|'AB.top.clk': parameter not found"});

    // "*.": the first refusal ends it, later subsystems are not asked.
    host.find("A").refuse = true;
    EXPECT_FALSE(parameters.setParameter("*.top.speed", "5"));
    EXPECT_EQ(log(), Strings{"A: set top.speed=5"});
}

TEST_F(EngineParametersTest, ASingleSubsystemTakesNamesWithAndWithoutItsName) {
    platform("plat");
    host.single = true;
    std::string a;
    std::string b;
    EXPECT_TRUE(parameters.setParameter("plat.top.clk", "1"));
    EXPECT_TRUE(parameters.setParameter("top.clk", "2"));
    EXPECT_TRUE(parameters.getParameter("plat.top.clk", a));
    EXPECT_TRUE(parameters.getParameter("top.clk", b));
    EXPECT_EQ(a, "2");
    EXPECT_EQ(b, "2");
    parameters.setParameter("plat", "v");
    EXPECT_EQ(log(), (Strings{"plat: set top.clk=1", "plat: set top.clk=2", "plat: get top.clk",
                              "plat: get top.clk", "plat: set =v"}));
    std::string name = "platform.x";  // does not begin with the subsystem's name: whole
    std::string owner;
    ASSERT_TRUE(parameters.findSubsystemForParameter(name, owner));
    EXPECT_EQ(name, "platform.x");
    EXPECT_EQ(owner, "plat");
}

TEST_F(EngineParametersTest, AfterResetOnlyRunTimePlatformParametersAreSet) {
    platform("A");
    host.reset = true;
    EXPECT_FALSE(parameters.setParameter("A.top.clk", "12"));
    EXPECT_FALSE(parameters.setParameter("*.top.clk", "12"));
    EXPECT_TRUE(parameters.setParameter("A.top.speed", "6"));
    EXPECT_EQ(log(), Strings{"A: set top.speed=6"});
    EXPECT_EQ(paramstest::takeReports(),
              (Strings{"W|parameter error|'A.top.clk': cannot set init-time parameter",
                       "W|parameter error|'*.top.clk': cannot set init-time parameter"}));
}

TEST_F(EngineParametersTest, ExternalTargetsAreReadAndWrittenLive) {
    paramstest::ExternalTarget target("ext");
    host.external["ext"] = &target;
    platform("A");

    parameters.collectExternalParameters();
    EXPECT_EQ(parameters.externalParameters().entries(),
              (Values{{"ext.mode", "slow"}, {"ext.on", "1"}, {"ext.speed", "5"}}));
    EXPECT_TRUE(parameters.isExternalParameter("ext.on"));
    std::string value;
    EXPECT_TRUE(parameters.getParameter("ext.on", value));
    EXPECT_EQ(value, "true");
    EXPECT_EQ(parameters.externalParameters().getString("ext.on"), "true");

    EXPECT_TRUE(parameters.setParameter("ext.speed", "0x20"));
    EXPECT_EQ(target.value(0).intValue, 32);
    EXPECT_EQ(parameters.externalParameters().getString("ext.speed"), "0x20");
    EXPECT_FALSE(parameters.setParameter("ext.speed", "500"));
    EXPECT_FALSE(parameters.setParameter("ext.on", "maybe"));
    EXPECT_TRUE(parameters.setParameter("ext.mode", "fast"));
    target.refuseWith = "busy right now";
    EXPECT_FALSE(parameters.setParameter("ext.speed", "7"));
    target.refuseWith = nullptr;
    EXPECT_EQ(target.value(0).intValue, 32);

    host.reset = true;
    EXPECT_FALSE(parameters.setParameter("ext.mode", "slow"));
    EXPECT_TRUE(parameters.setParameter("ext.speed", "9"));
    EXPECT_EQ(target.value(0).intValue, 9);
    EXPECT_EQ(log(), Strings{});  // nothing reached the platform
    EXPECT_EQ(paramstest::takeReports(),
              (Strings{"W|parameter error|'ext.speed': value is out of range: '500'",
                       "W|parameter error|'ext.on': invalid boolean value: 'maybe'",
                       "W|parameter error|'ext.speed': busy right now: '7'",
                       "W|parameter error|'ext.mode': cannot set init-time parameter"}));
}

TEST_F(EngineParametersTest, BrokenExternalTargetsAreReportedAndSkipped) {
    struct NoDebugInterface : ksnapi::CAInterface {
        ksnapi::CAInterface* ObtainInterface(ksnapi::if_name_t, ksnapi::if_rev_t,
                                             ksnapi::if_rev_t*) override {
            return nullptr;
        }
    } none;
    struct NoTargetInfo : paramstest::ExternalTarget {
        NoTargetInfo() : ExternalTarget("x") {}
        ksnapi::SKIVReturn_t SKIVGetTargetInfo(ksnapi::SKIVTargetInfo_t*) override {
            return ksnapi::SKIV_STATUS_GeneralError;
        }
    } noInfo;
    struct NoParameterList : paramstest::ExternalTarget {
        NoParameterList() : ExternalTarget("") {}  // no instance name: bare parameter names
        ksnapi::SKIVReturn_t SKIVGetParameters(uint32_t start, uint32_t wanted, uint32_t* actual,
                                               ksnapi::SKIVParameterInfo_t* out) override {
            if (start == 1) return ksnapi::SKIV_STATUS_GeneralError;
            return ExternalTarget::SKIVGetParameters(start, wanted, actual, out);
        }
    } noList;
    host.external = {{"a", &none}, {"b", &noInfo}, {"c", &noList}};
    parameters.collectExternalParameters();
    EXPECT_EQ(parameters.externalParameters().entries(), (Values{{"on", "1"}, {"speed", "5"}}));
    EXPECT_EQ(paramstest::takeReports(),
              (Strings{"W|target instance not found|'a'",
                       "W|parameter error|'b': cannot retrieve target information",
                       "W|parameter error|'c': cannot retrieve parameter information"}));
    // A bare name has no target prefix to find its target by.
    std::string value;
    EXPECT_FALSE(parameters.getExternalParameter("speed", value));
    EXPECT_FALSE(parameters.setExternalParameter("c.nothing", "1"));
    EXPECT_EQ(paramstest::takeReports(),
              (Strings{"W|target instance not found|'speed'",
                       "W|parameter error|'c.nothing': cannot retrieve parameter information"}));
}

TEST_F(EngineParametersTest, PluginParametersComeFirstAndAreKeptUntilInstantiation) {
    EXPECT_TRUE(parameters.setParameter("REMOTE_CONNECTION.SKIVServer.port", "anything"));
    std::string value;
    EXPECT_TRUE(parameters.getParameter("REMOTE_CONNECTION.SKIVServer.port", value));
    EXPECT_EQ(value, "anything");
    EXPECT_EQ(paramstest::takeReports(), Strings{});
}

TEST_F(EngineParametersTest, ListingsGatherEveryOwnerInOrder) {
    paramstest::ExternalTarget target("ext");
    host.external["ext"] = &target;
    platform("A");
    paramstest::SubsystemDouble& b = host.addSubsystem("B");
    b.add(describe(0, "REMOTE_CONNECTION.SKIVServer.port", ksnapi::SKIV_PARAM_INT, false), "1");

    Strings names;
    for (const auto& info : parameters.getParameterInfos())
        names.push_back(paramstest::field(info.name, sizeof info.name));
    EXPECT_EQ(
        names,
        (Strings{"A.top.clk", "A.top.speed", "B.REMOTE_CONNECTION.SKIVServer.port",
                 "REMOTE_CONNECTION.SKIVServer.enable_remote_skiv",
                 "REMOTE_CONNECTION.SKIVServer.listen_address", "REMOTE_CONNECTION.SKIVServer.port",
                 "REMOTE_CONNECTION.SKIVServer.range", "ext.mode", "ext.on", "ext.speed"}));

    // The first owner of a name keeps it: plug-ins, then external targets, then subsystems.
    host.single = true;
    host.subsystems.erase(host.subsystems.begin());
    const Values values = parameters.getParameterValues();
    EXPECT_EQ(values.at("REMOTE_CONNECTION.SKIVServer.port"), "31627");
    EXPECT_EQ(values.at("ext.on"), "true");
    EXPECT_EQ(values.at("ext.speed"), "5");
    EXPECT_EQ(values.size(), 7u);
}

TEST_F(EngineParametersTest, OrviFormOfDescriptions) {
    using orvi::r0master::ResourceInfo;
    const ResourceInfo flag = vov::EngineParameters::orviParameterInfo(
        describe(3, "flag", ksnapi::SKIV_PARAM_BOOL, true, 1, "", 0, 1));
    EXPECT_EQ(flag.rscId, 0u);
    EXPECT_EQ(flag.name, "flag");
    EXPECT_EQ(flag.descr, "a test parameter");
    EXPECT_EQ(flag.type, "numeric");
    EXPECT_EQ(flag.bitWidth, 1u);
    ASSERT_EQ(flag.enums.size(), 2u);
    EXPECT_EQ(flag.enums[0].value.getNumber(), 0u);
    EXPECT_EQ(flag.enums[0].symbol, "false");
    EXPECT_EQ(flag.enums[1].value.getNumber(), 1u);
    EXPECT_EQ(flag.enums[1].symbol, "true");
    EXPECT_TRUE(flag.isParameter);
    EXPECT_FALSE(flag.parameterInfo.initOnly);  // the run-time flag is not carried over
    EXPECT_EQ(flag.parameterInfo.defaultData, std::vector<uint64_t>{1});
    EXPECT_EQ(flag.parameterInfo.max, std::vector<uint64_t>{1});

    const ResourceInfo number = vov::EngineParameters::orviParameterInfo(
        describe(4, "n", ksnapi::SKIV_PARAM_INT, false, -2, "", -5, 5));
    EXPECT_EQ(number.type, "numeric");
    EXPECT_EQ(number.bitWidth, 64u);
    EXPECT_TRUE(number.enums.empty());
    EXPECT_EQ(number.parameterInfo.defaultData, std::vector<uint64_t>{uint64_t(-2)});
    EXPECT_EQ(number.parameterInfo.min, std::vector<uint64_t>{uint64_t(-5)});
    EXPECT_FALSE(number.parameterInfo.initOnly);

    const ResourceInfo text = vov::EngineParameters::orviParameterInfo(
        describe(5, "s", ksnapi::SKIV_PARAM_STRING, false, 0, "dflt"));
    EXPECT_EQ(text.type, "string");
    EXPECT_EQ(text.bitWidth, 0u);
    EXPECT_EQ(text.parameterInfo.defaultString, "dflt");
    EXPECT_TRUE(text.parameterInfo.defaultData.empty());

    EXPECT_EQ(paramstest::takeReports(), Strings{});
    EXPECT_EQ(vov::EngineParameters::orviParameterInfo(describe(6, "bad", 0, false)).type, "");
    EXPECT_EQ(
        vov::EngineParameters::orviParameterInfo(describe(7, "bad2", 0xFFFFFFFFu, false)).type, "");
    EXPECT_EQ(vov::EngineParameters::orviParameterInfo(describe(8, "odd", 9, false)).type, "");
    EXPECT_EQ(paramstest::takeReports(),
              (Strings{"W|parameter error|\"bad\" has invalid parameter type",
                       "W|parameter error|\"bad2\" has invalid parameter type"}));

    platform("A");
    const auto resources = parameters.getOrviParameterInfos();
    ASSERT_EQ(resources.size(), 6u);  // two platform, four of the remote server
    EXPECT_EQ(resources[0].name, "A.top.clk");
    EXPECT_EQ(resources[2].name, "REMOTE_CONNECTION.SKIVServer.enable_remote_skiv");
    EXPECT_EQ(resources[2].bitWidth, 1u);
}

// The command line hands -f files and -C settings to an engine that routes them here.
class RoutingEngine : public vov::SimulationEngineAccess {
  public:
    explicit RoutingEngine(vov::EngineParameters& parameters) : parameters_(parameters) {}
    tq::v1_scheduler::SchedulerInterfaceForComponents* engineScheduler() override {
        return nullptr;
    }
    vov::vov_simcontrol_if* engineController() override { return nullptr; }
    bool hasSubsystems() override { return true; }
    bool setParameter(const std::string& name, const std::string& value) override {
        return parameters_.setParameter(name, value);
    }
    bool getParameter(const std::string& name, std::string& value) override {
        return parameters_.getParameter(name, value);
    }
    bool loadParameterFile(const std::string& file) override {
        return vov::loadParameterFile(file, [this](const std::string& n, const std::string& v) {
            return parameters_.setParameter(n, v);
        });
    }

  private:
    vov::EngineParameters& parameters_;
};

TEST_F(EngineParametersTest, CommandLineFilesAndSettingsAreAppliedFilesFirst) {
    platform("plat");
    host.single = true;
    const std::string file =
        ::testing::TempDir() + "engine_params_cmdline_" + std::to_string(getpid()) + ".cfg";
    std::ofstream(file) << "top.clk = 20\ntop.speed = 8  # from the file\n";
    RoutingEngine engine(parameters);
    vov::vov_set_simulation_engine_access(&engine);
    std::vector<std::string> args = {"prog", "-C", "plat.top.speed=9", "-f", file};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    vov_parse_command_line(int(argv.size()), argv.data(), nullptr, false);
    std::remove(file.c_str());
    EXPECT_EQ(log(),
              (Strings{"plat: set top.clk=20", "plat: set top.speed=8", "plat: set top.speed=9"}));
    EXPECT_EQ(paramstest::takeReports(), Strings{});
    vov::vov_set_simulation_engine_access(nullptr);
}

TEST_F(EngineParametersTest, ACommandLineSettingNobodyOwnsEndsTheProgram) {
    platform("A");
    RoutingEngine engine(parameters);
    vov::vov_set_simulation_engine_access(&engine);
    std::vector<std::string> args = {"prog", "-C", "Z.top.clk=1"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    EXPECT_EXIT(vov_parse_command_line(int(argv.size()), argv.data(), nullptr, false),
                ::testing::ExitedWithCode(1), "--parameter: parameter Z.top.clk not set");
    vov::vov_set_simulation_engine_access(nullptr);
}

}  // namespace

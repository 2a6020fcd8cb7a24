// Parameter routing through the real engine and exported subsystem of the test platform:
// platform parameters are kept by the subsystem before the platform exists and reach the
// components when they are made; after reset run-time ones go to the target's debug
// interface and init-time ones are refused.
#include <gtest/gtest.h>

#include "runtime/engine/EngineParameters.h"
#include "runtime/engine/EnginePlugins.h"
#include "runtime/engine/ExportedVirtualSubsystem.h"
#include "tests/engine/EngineBench.h"
#include "tests/engine_params/ParamsTestSupport.h"
#include "tests/test_platform/TestPlatform.h"

namespace {

using Strings = std::vector<std::string>;

// How the engine answers the parameter routing: its subsystems and its reset flag.
class EngineHost : public vov::EngineParametersHost {
  public:
    explicit EngineHost(vov::SimulationEngine& engine) : engine_(engine) {}
    std::vector<std::string> subsystemNames() override {
        std::vector<std::string> names;
        for (const auto& entry : engine_.subsystems()) names.push_back(entry.first);
        return names;
    }
    bool singleSubsystem() override { return engine_.isSingleSubsystem(); }
    bool resetDone() override { return engine_.isReset(); }
    bool subsystemSetParameter(const std::string& s, const std::string& n,
                               const std::string& v) override {
        return engine_.subsystems().at(s)->setParameter(n, v);
    }
    bool subsystemGetParameter(const std::string& s, const std::string& n,
                               std::string& v) override {
        return engine_.subsystems().at(s)->getParameter(n, v);
    }
    std::vector<ksnapi::SKIVParameterInfo_t> subsystemParameterInfos(
        const std::string& s) override {
        return engine_.subsystems().at(s)->getParameterInfos();
    }
    std::map<std::string, std::string> subsystemParameters(const std::string& s) override {
        return engine_.subsystems().at(s)->getParameters();
    }
    std::map<std::string, ksnapi::CAInterface*> externalTargets() override { return {}; }

  private:
    vov::SimulationEngine& engine_;
};

class RealSubsystemTest : public enginetest::EngineTest {
  protected:
    Strings warnings() {
        Strings out;
        for (const auto& r : reports.reports())
            if (r.kind == "warning" || r.kind == "error") out.push_back(r.type + "|" + r.text);
        reports.clear();
        return out;
    }
    paramstest::ScopedEnv plugins{"QN_PLUGINS", nullptr};
    paramstest::PluginsHost pluginsHost;
};

TEST_F(RealSubsystemTest, ParametersReachThePlatformBeforeAndAfterReset) {
    vov::SimulationEngine& engine = create();
    engine.setSingleSubsystem(true);
    auto* factory = new testplatform::TestPlatformFactory;
    auto subsystem = std::make_unique<vov::ExportedVirtualSubsystem>("plat", factory);
    EngineHost host(engine);
    vov::EnginePlugins enginePlugins(pluginsHost);
    vov::EngineParameters parameters(host, enginePlugins);

    // Before the platform exists: stored by the subsystem, with or without its name.
    EXPECT_TRUE(parameters.setParameter("plat.cpu0.period_ns", "20"));
    EXPECT_TRUE(parameters.setParameter("cpu1.pc_step", "8"));
    EXPECT_TRUE(parameters.setParameter("board_id", "9"));
    EXPECT_FALSE(parameters.setParameter("cpu0.period_ns", "5000"));  // out of range
    EXPECT_FALSE(parameters.setParameter("cpu0.no_such", "1"));
    std::string value;
    EXPECT_TRUE(parameters.getParameter("cpu0.period_ns", value));
    EXPECT_EQ(value, "20");
    EXPECT_TRUE(parameters.getParameter("plat.cpu0.halted", value));
    EXPECT_EQ(value, "0");  // a boolean default, before anything reads the target
    Strings w = warnings();
    EXPECT_EQ(w, (Strings{"parameter error|'cpu0.period_ns': value is out of range: '5000'",
                          "parameter error|'cpu0.no_such': parameter not found"}));

    Strings names;
    for (const auto& info : parameters.getParameterInfos())
        names.push_back(paramstest::field(info.name, sizeof info.name));
    for (const char* name : {"board_id", "verbose", "cpu0.period_ns", "cpu1.label",
                             "REMOTE_CONNECTION.SKIVServer.port"})
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;

    // The engine's phases make the platform with the stored values.
    engine.connect();
    engine.init();
    engine.reset();
    warnings();
    testplatform::TestPlatformTop* top = factory->lastTop();
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->cpu0().periodNs(), 20u);
    EXPECT_EQ(top->cpu1().pcStep(), 8);
    EXPECT_EQ(top->boardId(), 9);

    // After reset: run-time parameters live in the target, init-time ones are refused.
    EXPECT_TRUE(parameters.setParameter("cpu1.pc_step", "16"));
    EXPECT_EQ(top->cpu1().pcStep(), 16);
    EXPECT_TRUE(parameters.getParameter("cpu1.pc_step", value));
    EXPECT_EQ(value, "16");
    EXPECT_TRUE(parameters.getParameter("verbose", value));
    EXPECT_EQ(value, "true");
    EXPECT_FALSE(parameters.setParameter("cpu0.period_ns", "30"));
    EXPECT_FALSE(parameters.setParameter("plat.board_id", "3"));
    EXPECT_EQ(top->cpu0().periodNs(), 20u);
    EXPECT_EQ(top->boardId(), 9);
    EXPECT_FALSE(parameters.setParameter("cpu0.label", "!refused"));
    w = warnings();
    ASSERT_EQ(w.size(), 3u);
    EXPECT_EQ(w[0], "parameter error|'cpu0.period_ns': cannot set init-time parameter");
    EXPECT_EQ(w[1], "parameter error|'plat.board_id': cannot set init-time parameter");
    // The core's refusal, as the subsystem reports it.
    EXPECT_EQ(w[2].rfind("parameter error|'plat.cpu0.label': ", 0), 0u) << w[2];

    subsystem.reset();
}

}  // namespace

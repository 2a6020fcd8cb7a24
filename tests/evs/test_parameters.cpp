// The parameter tables built from the target descriptions, parameter access before and after
// the first reset, and the owner lookup of run-time parameters.
#include <algorithm>

#include "framework/tq/param/ParameterValueChecks.h"
#include "tests/evs/EvsBench.h"

using namespace evstest;

namespace {

using ksnapi::SKIVParameterInfo_t;

class Parameters : public EvsTest {
  protected:
    void ready(TestPlatformFactory* f = nullptr) {
        make(f);
        connect();
        evs->reset();
        reports.clear();
    }
    std::string get(const std::string& name) {
        std::string value = "<none>";
        return evs->getParameter(name, value) ? value : "<false>";
    }
};

TEST_F(Parameters, TheMapHoldsEveryDefaultUnderItsFullName) {
    auto* f = new TestPlatformFactory;
    // A type the tables do not know, and a name defined twice: the later definition wins.
    f->addExtraEntry("extra", nullptr,
                     {SKIVParameterInfo_t(1, "weird", 9, "", 0, 0, 0, 5, "w"),
                      SKIVParameterInfo_t(2, "x", ksnapi::SKIV_PARAM_INT, "", 1, 0, 9, 1, "")});
    f->addExtraEntry(
        "extra", nullptr,
        {SKIVParameterInfo_t(3, "x", ksnapi::SKIV_PARAM_STRING, "", 0, 0, 0, 0, "two")});
    make(f);
    const std::map<std::string, std::string> expected = {
        {"board_id", "7"},          {"verbose", "1"},       {"cpu0.period_ns", "10"},
        {"cpu0.start_halted", "0"}, {"cpu0.tag", "core"},   {"cpu0.pc_step", "4"},
        {"cpu0.halted", "0"},       {"cpu0.label", "idle"}, {"cpu1.period_ns", "10"},
        {"cpu1.start_halted", "0"}, {"cpu1.tag", "core"},   {"cpu1.pc_step", "4"},
        {"cpu1.halted", "0"},       {"cpu1.label", "idle"}, {"extra.x", "two"}};
    EXPECT_EQ(evs->getParameters(), expected);
    EXPECT_EQ(evs->getParameterMap().size(), expected.size());

    const std::vector<SKIVParameterInfo_t> infos = evs->getParameterInfos();
    ASSERT_EQ(infos.size(), expected.size());
    std::map<std::string, SKIVParameterInfo_t> byName;
    for (const SKIVParameterInfo_t& i : infos) byName.emplace(i.name, i);
    EXPECT_EQ(byName.count("cpu1.label"), 1u);
    EXPECT_EQ(byName.at("cpu1.label").isRunTime, 1u);
    EXPECT_EQ(byName.at("cpu1.label").id, testplatform::kLabel);
    EXPECT_STREQ(byName.at("board_id").description, "Number of the board");
    EXPECT_EQ(byName.at("extra.x").id, 3u);
    EXPECT_EQ(byName.at("extra.x").dataType, uint32_t(ksnapi::SKIV_PARAM_STRING));

    // The unknown type is in no table.
    EXPECT_EQ(get("extra.weird"), "<false>");
    EXPECT_TRUE(warnings().empty());  // getParameter says nothing about unknown names
    EXPECT_FALSE(evs->setParameter("extra.weird", "1"));
    EXPECT_EQ(warnings(),
              std::vector<std::string>{"parameter error: 'extra.weird': parameter not found"});

    // The replaced definition is no longer a run-time one: after the reset it is still read
    // from the map, though no component answers for "extra".
    connect();
    evs->reset();
    reports.clear();
    EXPECT_EQ(get("extra.x"), "two");
    EXPECT_TRUE(warnings().empty());
}

TEST_F(Parameters, InitTimeParametersAreCheckedAndReachTheComponentsAtConfigure) {
    make();
    struct Case {
        const char* name;
        const char* value;
        const char* reason;  // null: accepted
    } cases[] = {
        {"cpu0.period_ns", "20", nullptr},
        {"cpu0.period_ns", "5000", ksnapi::kOutOfRangeText},
        {"cpu0.period_ns", "twenty", ksnapi::kInvalidIntegerText},
        {"cpu1.start_halted", "maybe", ksnapi::kInvalidBooleanText},
        {"cpu1.start_halted", "yes", nullptr},
        {"board_id", "0x10", nullptr},
        {"cpu0.tag", "<1024 characters>", ksnapi::kStringTooLongText},
        {"cpu0.tag", "mine", nullptr},
    };
    const std::string longTag(1024, 't');
    for (const Case& c : cases) {
        reports.clear();
        const std::string value = std::string(c.name) == "cpu0.tag" && c.reason ? longTag : c.value;
        const std::string before = evs->getParameterMap().getString(c.name);
        EXPECT_EQ(evs->setParameter(c.name, value), c.reason == nullptr)
            << c.name << "=" << c.value;
        if (c.reason) {
            EXPECT_EQ(warnings(),
                      std::vector<std::string>{"parameter error: '" + std::string(c.name) +
                                               "': " + c.reason + ": '" + value + "'"});
            EXPECT_EQ(evs->getParameterMap().getString(c.name), before);
        } else {
            EXPECT_TRUE(warnings().empty());
            EXPECT_EQ(get(c.name), value);
        }
    }
    EXPECT_FALSE(evs->setParameter("cpu7.period_ns", "1"));
    connect();
    EXPECT_EQ(top().cpu0().periodNs(), 20u);
    EXPECT_TRUE(top().cpu1().halted());  // start_halted=yes
    EXPECT_EQ(top().boardId(), 16);
    EXPECT_EQ(top().cpu0().tag(), "mine");
}

TEST_F(Parameters, RunTimeParametersUseTheMapUntilTheFirstResetAndTheTargetAfter) {
    make();
    EXPECT_TRUE(evs->setParameter("cpu0.pc_step", "8"));
    EXPECT_EQ(get("cpu0.pc_step"), "8");
    EXPECT_EQ(get("verbose"), "1");
    EXPECT_FALSE(evs->setParameter("cpu0.pc_step", "100"));
    EXPECT_EQ(warnings(),
              std::vector<std::string>{"parameter error: 'evs.cpu0.pc_step': " +
                                       std::string(ksnapi::kOutOfRangeText) + ": '100'"});
    std::vector<std::string> traces = evsTraces();
    EXPECT_NE(std::find(traces.begin(), traces.end(), "setRunTimeParam('cpu0.pc_step', '8')"),
              traces.end());

    connect();
    evs->reset();
    EXPECT_EQ(top().cpu0().pcStep(), 8);
    reports.clear();
    // Read from the targets now: rendered by type.
    EXPECT_EQ(get("cpu0.pc_step"), "8");
    EXPECT_EQ(get("cpu0.halted"), "false");
    EXPECT_EQ(get("verbose"), "true");
    EXPECT_EQ(get("cpu1.label"), "idle");
    EXPECT_EQ(evsTraces(),
              (std::vector<std::string>{
                  "getRunTimeParam('cpu0.pc_step')", "getRunTimeParam('cpu0.pc_step'): '8'",
                  "getRunTimeParam('cpu0.halted')", "getRunTimeParam('cpu0.halted'): 'false'",
                  "getRunTimeParam('verbose')", "getRunTimeParam('verbose'): 'true'",
                  "getRunTimeParam('cpu1.label')", "getRunTimeParam('cpu1.label'): 'idle'"}));
    // Init-time parameters stay with the map.
    EXPECT_EQ(get("cpu0.period_ns"), "10");

    EXPECT_TRUE(evs->setParameter("cpu0.pc_step", "16"));
    EXPECT_TRUE(evs->setParameter("cpu1.halted", "on"));
    EXPECT_TRUE(evs->setParameter("verbose", "0"));
    EXPECT_TRUE(evs->setParameter("cpu0.label", "busy"));
    EXPECT_EQ(top().cpu0().pcStep(), 16);
    EXPECT_TRUE(top().cpu1().halted());
    EXPECT_FALSE(top().verbose());
    EXPECT_EQ(top().cpu0().label(), "busy");
    EXPECT_EQ(evs->getParameterMap().getString("cpu0.pc_step"), "8");  // the map stays
    EXPECT_EQ(get("cpu0.pc_step"), "16");
    const std::map<std::string, std::string> all = evs->getParameters();
    EXPECT_EQ(all.at("cpu1.halted"), "true");
    EXPECT_EQ(all.at("cpu0.period_ns"), "10");

    // The target refuses: the warning names the full path.
    reports.clear();
    EXPECT_FALSE(evs->setParameter("cpu0.label", "!no"));
    ASSERT_EQ(warnings().size(), 1u);
    EXPECT_EQ(warnings()[0].rfind("parameter error: 'evs.cpu0.label': ", 0), 0u) << warnings()[0];
    EXPECT_EQ(top().cpu0().label(), "busy");
}

TEST_F(Parameters, AnOwnerMissingFromTheDebugMapFailsOnlyAfterTheReset) {
    auto* f = new TestPlatformFactory;
    f->addExtraEntry("ghost", nullptr,
                     {SKIVParameterInfo_t(0, "p", ksnapi::SKIV_PARAM_INT, "", 1, 0, 9, 3, "")});
    make(f);
    EXPECT_EQ(get("ghost.p"), "3");
    EXPECT_TRUE(evs->setParameter("ghost.p", "4"));
    EXPECT_EQ(get("ghost.p"), "4");
    connect();
    evs->reset();
    reports.clear();
    EXPECT_EQ(get("ghost.p"), "<false>");
    EXPECT_FALSE(evs->setParameter("ghost.p", "5"));
    // getParameters keeps the map's text after the warning.
    EXPECT_EQ(evs->getParameters().at("ghost.p"), "4");
    EXPECT_EQ(warnings(), (std::vector<std::string>{"target instance not found: 'evs.ghost.p'",
                                                    "target instance not found: 'evs.ghost.p'",
                                                    "target instance not found: 'evs.ghost.p'"}));
}

TEST_F(Parameters, TheOwnerOfAParameterIsFoundByEverythingBeforeItsLastDot) {
    FaultySkiv own("evs"), nested("evs.a.b");
    auto* f = new DoubleFactory;
    f->add("", &own, false);
    f->add("a.b", &nested, false);
    makeWith(f);
    connect();
    EXPECT_EQ(evs->getSkivInterfaceForParameter("board_id"), &own);
    EXPECT_EQ(evs->getSkivInterfaceForParameter("a.b.c"), &nested);
    EXPECT_EQ(evs->getSkivInterfaceForParameter("a.c"), nullptr);
    EXPECT_EQ(evs->getSkivInterfaceForParameter("a.b.c.d"), nullptr);
    nested.noSkiv2 = true;
    EXPECT_EQ(evs->getSkivInterfaceForParameter("a.b.c"), nullptr);
}

TEST_F(Parameters, AFailingTargetReadIsAWarning) {
    FaultySkiv own("evs");  // answers no parameter at all
    auto* f = new DoubleFactory;
    f->add("", &own, false);
    static const SKIVParameterInfo_t kParameter(0, "level", ksnapi::SKIV_PARAM_INT, "", 1, 0, 9, 2,
                                                "");
    tq::TargetInfoEntry entry;
    entry.parameterCount = 1;
    entry.parameters = &kParameter;
    f->addParameter(entry, "");
    makeWith(f);
    connect();
    evs->reset();
    reports.clear();
    std::string value;
    EXPECT_FALSE(evs->getParameter("level", value));
    EXPECT_FALSE(evs->setParameter("level", "3"));
    const std::vector<std::string> w = warnings();
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(w[0], "parameter error: 'evs.level': cannot get parameter value");
    EXPECT_EQ(w[1].rfind("parameter error: 'evs.level': ", 0), 0u) << w[1];
    EXPECT_NE(w[1].find(": '3'"), std::string::npos) << w[1];
}

}  // namespace

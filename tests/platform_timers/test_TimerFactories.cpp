// What the factories of the timers, the watchdog and the four-dual-timer block list: their own
// record and their children's entries under the child names; and the bus slave's window size,
// which the components fix.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "models/timers/NUBRA_DualTimer.h"
#include "models/timers/NUBRA_Timer.h"
#include "models/timers/NUBRA_Watchdog.h"
#include "models/timers/PELTA_DualTimer.h"
#include "tests/platform_timers/TimerBench.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {
namespace timer_factories {

struct Released {
    void operator()(tq::ComponentFactory* f) const { f->release(); }
};

TEST(TimerFactories, RecordsChildrenAndTheFixedWindow) {
    const struct {
        tq::ComponentFactory* (*get)();
        const char* name;
        const char* version;
        const char* description;
        std::vector<std::string> children;
        uint32_t ownParameters;
    } cases[] = {
        {&NUBRA_Timer_GetFactory,
         "NUBRA_Timer",
         "11.8.59",
         "ZYL Timer Module",
         {"clk_div", "counter"},
         0},
        {&NUBRA_DualTimer_GetFactory,
         "NUBRA_DualTimer",
         "11.8.59",
         "ZYL Dual-Timer Module",
         {"clk_div1", "clk_div0", "counter0", "counter1"},
         0},
        {&NUBRA_Watchdog_GetFactory, "NUBRA_Watchdog", "11.8.59", "ZYL Watchdog Module", {}, 1},
        {&PELTA_DualTimer_GetFactory,
         "PELTA_DualTimer",
         "1.0",
         "",
         {"pelta_dualtimer0", "pelta_dualtimer3", "pelta_dualtimer2.counter1"},
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<tq::ComponentFactory, Released> f(c.get());
        ASSERT_NE(f, nullptr);
        const tq::TargetInfoEntry* own = f->findTargetInfo("");
        ASSERT_NE(own, nullptr);
        EXPECT_STREQ(own->targetInfo->targetName, c.name);
        EXPECT_STREQ(own->targetInfo->version, c.version);
        EXPECT_STREQ(own->targetInfo->description, c.description);
        EXPECT_EQ(own->parameterCount, c.ownParameters);
        for (const std::string& child : c.children)
            EXPECT_NE(f->findTargetInfo(child), nullptr) << child;
    }
}

// A window size given from outside is overridden: the identification words at the top of the
// 4 KiB window still answer.
TEST(TimerFactories, TheWindowIsFourKilobytesWhateverTheCallerGives) {
    timer_bench::Rig rig;
    tq::Params params;
    params["busslave.size"] = "0x10";
    Component__NUBRA_Timer timer("top.timer", &rig.clock.sim, params);
    rig.attach(timer, "pvbus", "clock");
    timer.init();
    timer.reset(0);
    EXPECT_EQ(rig.read32(0xFFC), 0xB1u);
}

// Ids the components do not define are reported under the component's class name.
TEST(TimerFactories, UndefinedParameterIdsAreReported) {
    timer_bench::Rig rig;
    std::vector<std::unique_ptr<GeneratedComponent>> made;
    made.push_back(std::make_unique<Component__NUBRA_Timer>("top.t", &rig.clock.sim, tq::Params()));
    made.push_back(
        std::make_unique<Component__NUBRA_DualTimer>("top.d", &rig.clock.sim, tq::Params()));
    made.push_back(
        std::make_unique<Component__NUBRA_Watchdog>("top.w", &rig.clock.sim, tq::Params()));
    made.push_back(
        std::make_unique<Component__PELTA_DualTimer>("top.p", &rig.clock.sim, tq::Params()));
    for (auto& c : made) {
        int64_t value = 0;
        std::string text;
        testing::internal::CaptureStdout();
        c->parameter_read_func(0x10000001, &value);
        c->parameter_write_string_func(0x10000001, text);
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "error: " + c->className() +
                      "::parameter_read_func: undefined parameter id '0x10000001'\n"
                      "error: " +
                      c->className() +
                      "::parameter_write_string_func: undefined parameter id '0x10000001'\n");
    }
}

}  // namespace timer_factories
}  // namespace KDR_TQB2_QXEv8M_QKT_NMS

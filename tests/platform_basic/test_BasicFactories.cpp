// The six basic components as the platform makes them: through their factories, with their
// children in order, taken through the whole life cycle on the real scheduler.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "models/scheduling/ClockTimerThread.h"
#include "models/scheduling/ClockTimerThread64.h"
#include "models/scheduling/SchedulerThread.h"
#include "models/scheduling/SchedulerThreadEvent.h"
#include "models/signals/OrGate.h"
#include "models/timers/CounterModule.h"
#include "tests/platform_basic/PlatformBench.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {
namespace basic_factories {

TEST(BasicFactories, EachMadeByItsFactoryLivesThroughItsLifeCycle) {
    struct Row {
        const ComponentDescription* description;
        std::vector<std::string> children;
    };
    const Row rows[] = {
        {&Component__OrGate::description, {}},
        {&Component__CounterModule::description, {"timer"}},
        {&Component__SchedulerThread::description, {}},
        {&Component__SchedulerThreadEvent::description, {}},
        {&Component__ClockTimerThread64::description, {"timer", "thread", "thread_event"}},
        {&Component__ClockTimerThread::description, {"timer"}},
    };
    clocktest::Simulation sim;
    for (const Row& row : rows) {
        const ComponentDescription& d = *row.description;
        SCOPED_TRACE(d.name);
        EXPECT_EQ(findDescribedComponent(d.name), &d);
        EXPECT_STREQ(d.version, "11.8.59");
        tq::ComponentFactory* factory = d.getFactory();
        ASSERT_NE(factory, nullptr);
        std::unique_ptr<tq::ComponentBase> made(
            factory->instantiate(std::string("top:") + d.name, &sim, tq::Params()));
        factory->release();
        auto* g = dynamic_cast<GeneratedComponent*>(made.get());
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(&g->getDescription(), &d);
        ASSERT_EQ(g->getChildren().size(), row.children.size());
        for (size_t i = 0; i < row.children.size(); ++i)
            EXPECT_EQ(d.childTable.items[i].name, row.children[i]);

        // No parameters of their own: every id is undefined, in the class's own words.
        int64_t value = 0;
        testing::internal::CaptureStdout();
        g->parameter_read_func(0x10000001, &value);
        const std::string said = testing::internal::GetCapturedStdout();
        char expected[160];
        std::snprintf(expected, sizeof expected,
                      "error: Component__%s::parameter_read_func: undefined parameter id "
                      "'0x%08x'\n",
                      d.name, 0x10000001u);
        EXPECT_EQ(said, expected);

        g->configure(tq::Params());
        ASSERT_NE(g->debugInterface(), nullptr);
        g->init();
        g->reset(0);
        g->terminate();
        EXPECT_EQ(g->debugInterface(), nullptr);
    }
    sc_core::sc_start(sc_core::SC_ZERO_TIME);
}

}  // namespace basic_factories
}  // namespace KDR_TQB2_QXEv8M_QKT_NMS

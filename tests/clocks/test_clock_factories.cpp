// The five clock factories: what they create and the target information they list.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <typeinfo>

#include "ClockBench.h"
#include "framework/tq/clock/ClockDivider.h"
#include "framework/tq/clock/ClockFactories.h"
#include "framework/tq/clock/ClockTimer.h"
#include "framework/tq/clock/MasterClock.h"
#include "framework/tq/port/AsyncSignal.h"
#include "host/SKIVRecords.h"

using namespace clocktest;

namespace {
// Lets a unique_ptr give a factory back through release() instead of delete when the handle goes
// out of scope.
struct Released {
    void operator()(tq::ComponentFactory* f) const { f->release(); }
};
using FactoryHandle = std::unique_ptr<tq::ComponentFactory, Released>;
}  // namespace

TEST(ClockFactories, EachCreatesItsComponent) {
    Simulation sim;
    // One row per factory: the getter, the exact component type it must make and the number of
    // target information entries it lists.
    struct Case {
        tq::ComponentFactory* (*get)();
        const std::type_info& type;
        uint32_t entries;
    } cases[] = {
        {tq::ClockDivider_GetFactory, typeid(tq::ClockDivider), 1},
        {tq::MasterClock_GetFactory, typeid(tq::MasterClock), 0},
        {tq::ClockTimer_GetFactory, typeid(tq::ClockTimer), 0},
        {tq::ClockTimer64_GetFactory, typeid(tq::ClockTimer64), 0},
        {tq::AsyncSignal_GetFactory, typeid(tq::AsyncSignal), 0},
    };
    for (const Case& c : cases) {
        FactoryHandle factory(c.get());
        EXPECT_EQ(factory->getTargetInfoCount(), c.entries) << c.type.name();
        // The count itself is the first index past the end, and asking for it must give null.
        EXPECT_EQ(factory->getTargetInfo(c.entries), nullptr);
        // The empty name finds the entry for the component itself, which only the divider's
        // factory has.
        EXPECT_EQ(factory->findTargetInfo("") != nullptr, c.entries == 1) << c.type.name();
        // Declared after the factory handle, so the component is destroyed before its factory is
        // released.
        std::unique_ptr<tq::ComponentBase> component(
            factory->instantiate("top:thing", &sim, tq::Params()));
        ASSERT_NE(component, nullptr);
        // typeid applied to a reference to a polymorphic object gives the type of the object
        // really made, so a base or sibling class would be noticed.
        const tq::ComponentBase& made = *component;
        EXPECT_EQ(typeid(made), c.type);
        // The colon in "top:thing" separates the parent from the component's own name; the
        // hierarchical name joins them with a dot.
        EXPECT_EQ(component->getName(), "thing");
        EXPECT_EQ(component->getHierarchicalName(), "top.thing");
    }
}

TEST(ClockFactories, TheDividerFactoryPassesItsParametersAndDescribesThem) {
    Simulation sim;
    FactoryHandle factory(tq::ClockDivider_GetFactory());
    tq::Params params;
    // Parameters are passed as text. 6 / 4 is 1.5, which a double holds exactly, so the ratio can
    // be compared with plain equality.
    params["mul"] = "6";
    params["div"] = "4";
    std::unique_ptr<tq::ComponentBase> component(factory->instantiate("d", &sim, params));
    // A plain view of the object that component still owns; null if the factory made another type.
    auto* divider = dynamic_cast<tq::ClockDivider*>(component.get());
    ASSERT_NE(divider, nullptr);
    EXPECT_EQ(divider->getMultiplier().getRatio(), 1.5);

    const tq::TargetInfoEntry* entry = factory->getTargetInfo(0);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->instanceName, "");
    ASSERT_NE(entry->targetInfo, nullptr);
    EXPECT_STREQ(entry->targetInfo->targetName, "ClockDivider");
    EXPECT_STREQ(entry->targetInfo->componentType, "Peripheral");
    EXPECT_STREQ(entry->targetInfo->version, "");
    EXPECT_STREQ(entry->targetInfo->description,
                 tq::ClockDividerFactory::ThisTargetInfo::kDescription);
    EXPECT_EQ(entry->targetInfo->numberOfParameters, 2u);
    // Must hold before the loop below indexes the parameters.
    ASSERT_EQ(entry->parameterCount, 2u);
    // Listed in the order of the entry's parameters, since the loop pairs them by index.
    struct Expected {
        const char* name;
        const char* description;
    } expected[] = {
        {"mul",
         "Clock Rate Multiplier. This parameter is not exposed via SKIV and can only be set in "
         "Vesk"},
        {"div",
         "Clock Rate Divider. This parameter is not exposed via SKIV and can only be set in Vesk"},
    };
    for (uint32_t i = 0; i < 2; ++i) {
        const ksnapi::SKIVParameterInfo_t& p = entry->parameters[i];
        EXPECT_STREQ(p.name, expected[i].name);
        EXPECT_STREQ(p.description, expected[i].description);
        EXPECT_EQ(p.dataType, 3u);
        EXPECT_EQ(p.isRunTime, 0u);
        EXPECT_EQ(p.minValue, 0);
        EXPECT_EQ(p.maxValue, -1);
        EXPECT_EQ(p.defaultValue, 1);
    }
    // One description serves every factory of the process.
    FactoryHandle second(tq::ClockDivider_GetFactory());
    // Compares the addresses, so an equal but separate description would fail.
    EXPECT_EQ(second->getTargetInfo(0)->targetInfo, entry->targetInfo);
}

// The four display-side components against the platform's port lists, and each one's whole life
// cycle made through its factory.
#include <gtest/gtest.h>

#include <algorithm>

#include "models/audio/TQB2_Audio.h"
#include "models/display/TQB2_LCD.h"
#include "models/display/TQB2_TouchScreen.h"
#include "models/display/TQB2_VGA.h"
#include "tests/generated_ports/PortLists.h"
#include "tests/platform_display/DisplayBench.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {
namespace display_descriptions {

// The touch screen's published ports, in order.
port_lists::ExpectedComponent touchScreenPorts() {
    // Used as the fallback when findPortList has no entry for the touch screen.
    return {"TQB2_TouchScreen",
            {{"pvbus", Slave, "PVBus", 1, false},
             {"device", Slave, "PVDevice", 1, false},
             {"TouchX", Master, "ValueState", 1, false},
             {"TouchY", Master, "ValueState", 1, false},
             {"TouchPenDown", Master, "ValueState", 1, false}}};
}

TEST(PlatformDisplayDescriptions, PortListsAndLifeCycle) {
    struct Case {
        const ComponentDescription* description;
        std::vector<std::string> children;  // in creation order
        size_t proxies;                     // one per filtered child
    };
    // Child names are compared in order, so for the VGA pvbusslave1 has to come before pvbusslave.
    // The audio component is the one with a filtered child, hence its single proxy.
    const Case cases[] = {
        {&Component__TQB2_Audio::description, {"busslave"}, 1},
        {&Component__TQB2_VGA::description, {"pvbusslave1", "pvbusslave"}, 0},
        {&Component__TQB2_LCD::description, {}, 0},
        {&Component__TQB2_TouchScreen::description, {"pvbusslave"}, 0},
    };
    // Lives outside the loop because expected may point at it.
    const port_lists::ExpectedComponent touch = touchScreenPorts();
    // Declared before the loop so that it outlives each component instantiated with it.
    busbench::NullContext context;
    for (const Case& c : cases) {
        const ComponentDescription* d = c.description;
        SCOPED_TRACE(d->name);
        EXPECT_EQ(findDescribedComponent(d->name), d);
        EXPECT_EQ(findGeneratedSKIVClass(d->name), nullptr);
        const port_lists::ExpectedComponent* expected = port_lists::findPortList(d->name);
        // A list found by name takes precedence; the local one serves only the touch screen. With
        // neither, expected stays null and the assertion below ends the test.
        if (!expected && touch.name == d->name) expected = &touch;
        ASSERT_NE(expected, nullptr);
        EXPECT_EQ(port_lists::compareDescription(*d, *expected), "");
        // Read from the static record, before an instance exists.
        std::vector<std::string> children;
        for (const ChildSpec& child : d->childTable) children.push_back(child.name);
        EXPECT_EQ(children, c.children);

        tq::ComponentFactory* factory = d->getFactory();
        ASSERT_NE(factory, nullptr);
        std::unique_ptr<tq::ComponentBase> made(
            factory->instantiate(std::string("top:") + d->name, &context, tq::Params()));
        // The factory is released right after use; the component belongs to made and is used on
        // without it.
        factory->release();
        auto* g = dynamic_cast<GeneratedComponent*>(made.get());
        ASSERT_NE(g, nullptr);
        std::vector<std::string> names = port_lists::publishedNames(*expected);
        // tableNames is compared element by element against sorted names, so this checks which
        // ports exist, not their published order.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(port_lists::tableNames(*g), names);
        g->configure(tq::Params());
        ASSERT_NE(g->debugInterface(), nullptr);
        EXPECT_EQ(g->parameterProxies().size(), c.proxies);
        // The calls up to terminate() have no expectations of their own: they have to run through
        // on a component to which the test has connected nothing.
        g->init();
        g->reset(0);
        g->step();
        g->interconnect();
        g->disconnect();
        g->terminate();
        // The debug interface must be gone after terminate(), while the object itself lives until
        // the end of this pass.
        EXPECT_EQ(g->debugInterface(), nullptr);
    }
}

}  // namespace display_descriptions
}  // namespace KDR_TQB2_QXEv8M_QKT_NMS

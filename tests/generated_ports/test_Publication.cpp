// Publication of the described ports: the platform's port lists held against every described
// component, array elements by their indexed names, the port names and parents, what stays
// unpublished, and the port holder publishing the same names as its component.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "framework/tq/port/NullPort.h"
#include "tests/generated_ports/PortFixtures.h"
#include "tests/generated_ports/PortLists.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {
namespace publication {

using namespace port_fixtures;
using namespace port_lists;

std::vector<std::string> sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

std::unique_ptr<tq::ComponentBase> make(const ComponentDescription& d, const std::string& name,
                                        tq::SimulationContext* context,
                                        const tq::Params& params = tq::Params()) {
    tq::ComponentFactory* factory = d.getFactory();
    std::unique_ptr<tq::ComponentBase> made(factory->instantiate(name, context, params));
    factory->release();
    return made;
}

TEST(PortLists, TheDataHoldsThe35ListsWithTheirSizes) {
    const auto& lists = platformPortLists();
    ASSERT_EQ(lists.size(), 35u);
    struct Size {
        const char* component;
        size_t entries;  // "$control" included
    };
    const Size kSizes[] = {
        {"OrGate", 18},     {"SignalRouter", 322}, {"KDR_TQB2_QXEv8M_QKT", 1},
        {"SQ558_DMAC", 25}, {"RAMDevice", 2},      {"GPIO_Connection_Test", 136},
        {"NUBRA_GPIO", 6},
    };
    for (const Size& s : kSizes) {
        SCOPED_TRACE(s.component);
        const ExpectedComponent* c = findPortList(s.component);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(publishedNames(*c).size(), s.entries);
    }
    const std::vector<std::string> gate = publishedNames(*findPortList("OrGate"));
    EXPECT_EQ(gate[1], "output");
    EXPECT_EQ(gate[2], "input[0]");
    EXPECT_EQ(gate[17], "input[15]");
    // No list repeats a name.
    for (const ExpectedComponent& c : lists) {
        std::vector<std::string> names = sorted(publishedNames(c));
        EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end()) << c.name;
    }
}

// Every described component of the program whose list is in the data: its description and its
// constructed port table. Lists whose component is not built yet are counted.
TEST(PortLists, EveryDescribedComponentPublishesItsList) {
    NullContext context;
    size_t checked = 0;
    for (const ExpectedComponent& expected : platformPortLists()) {
        const ComponentDescription* d = findDescribedComponent(expected.name);
        if (!d) continue;
        SCOPED_TRACE(expected.name);
        ++checked;
        EXPECT_EQ(compareDescription(*d, expected), "");
        std::unique_ptr<tq::ComponentBase> made = make(*d, "top.c", &context);
        auto* component = dynamic_cast<tq::ComponentWithPorts*>(made.get());
        ASSERT_NE(component, nullptr);
        EXPECT_EQ(tableNames(*component), sorted(publishedNames(expected)));
    }
    std::cout << "port lists: " << checked << " of " << platformPortLists().size()
              << " components built and checked, " << platformPortLists().size() - checked
              << " not built yet\n";
}

TEST(Publication, AGateWithTheOrGateListPublishesItsInputsElementByElement) {
    NullContext context;
    Component__TestGate gate("top.gate", &context, tq::Params());
    const ExpectedComponent& expected = *findPortList("OrGate");
    EXPECT_EQ(compareDescription(Component__TestGate::description, expected), "");
    EXPECT_EQ(tableNames(gate), sorted(publishedNames(expected)));
    EXPECT_EQ(gate.publishedPorts().entries().size(), 18u);

    EXPECT_EQ(gate.findPort("input", 15), &gate.input[15]);
    EXPECT_EQ(gate.findPort("input[15]"), &gate.input[15]);
    EXPECT_EQ(gate.findPort("output"), &gate.output);
    for (uint32_t k = 0; k < 16; ++k) {
        EXPECT_EQ(gate.input[k].getName(), "input[" + std::to_string(k) + "]");
        EXPECT_EQ(gate.input[k].getParent(), &gate);
    }

    // Neither the bare array name nor an index past the end is registered.
    testing::internal::CaptureStdout();
    tq::Port* bare = gate.findPort("input");
    tq::Port* past = gate.findPort("input", 16);
    const std::string reports = testing::internal::GetCapturedStdout();
    EXPECT_NE(dynamic_cast<tq::NullPort*>(bare), nullptr);
    EXPECT_NE(dynamic_cast<tq::NullPort*>(past), nullptr);
    EXPECT_NE(reports.find("input[16]"), std::string::npos) << reports;
}

TEST(Publication, DmaPortElementsAreNamedAndParentedAndTheDevicePortStaysInternal) {
    NullContext context;
    Component__TestDmaPorts dma("top.dma", &context, tq::Params());
    const ExpectedComponent& expected = *findPortList("SQ558_DMAC");
    EXPECT_EQ(compareDescription(Component__TestDmaPorts::description, expected), "");
    EXPECT_EQ(tableNames(dma), sorted(publishedNames(expected)));

    tq::Port* seventh = dma.findPort("dma_port", 7);
    EXPECT_EQ(seventh, &dma.dma_port[7]);
    EXPECT_EQ(seventh->getName(), "dma_port[7]");
    EXPECT_EQ(seventh->getParent(), &dma);
    EXPECT_EQ(dma.pvbus0_m.getName(), "pvbus0_m");

    for (const auto& entry : dma.publishedPorts().entries())
        EXPECT_NE(entry.second, &dma.device) << entry.first;
}

}  // namespace publication
}  // namespace KDR_TQB2_QXEv8M_QKT_NMS

// The simulation's component registry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/tq/component/ComponentRegistry.h"

using namespace tq;

namespace {

struct Service : ksnapi::CAInterface {
    ksnapi::CAInterface* ObtainInterface(ksnapi::if_name_t, ksnapi::if_rev_t,
                                         ksnapi::if_rev_t*) override {
        return nullptr;
    }
};

// Collects the names in the order visited, so a comparison with a vector checks both which entries
// are listed and their order.
struct Names : ComponentRegistry::Visitor {
    std::vector<std::string> seen;
    void visit(const char* name, ksnapi::CAInterface*) override { seen.push_back(name); }
};

TEST(ComponentRegistry, ListingFindingCountsAndNullNames) {
    SimpleComponentRegistry registry(nullptr);
    Service a, b, z, other;
    registry.registerComponent("a", &a);
    registry.registerComponent("b", &b);
    registry.registerComponent("Z", &z);
    // A null name and a null component leave no trace: neither shows up in the listing or in a
    // lookup below.
    registry.registerComponent(nullptr, &a);
    registry.registerComponent("null", nullptr);
    // Unlisting hides the entry from enumeration but keeps it registered, so findComponent("a")
    // still returns it.
    registry.unlistComponent("a");
    Names names;
    registry.enumerateComponents(&names);
    // The listing follows the character order of the names and not the order of registration: "Z"
    // comes before "b", though b was registered first.
    EXPECT_EQ(names.seen, (std::vector<std::string>{"Z", "b"}));
    EXPECT_EQ(registry.findComponent("a"), &a);
    EXPECT_EQ(registry.findComponent("null"), nullptr);
    EXPECT_EQ(registry.findComponent(nullptr), nullptr);

    // The result is the count after the change: 0 + 3 = 3, then 3 - 1 = 2. An unknown name answers
    // 0 and not the adjustment.
    EXPECT_EQ(registry.adjustComponentCount("b", 3), 3);
    EXPECT_EQ(registry.adjustComponentCount("b", -1), 2);
    EXPECT_EQ(registry.adjustComponentCount("none", 1), 0);
    // Registering again replaces the entry whole: listed, count 0.
    registry.registerComponent("a", &other);
    EXPECT_EQ(registry.findComponent("a"), &other);
    registry.registerComponent("b", &b);
    // Adjusting by 0 reads the count. It was 2, so registering even the same pointer again starts
    // it over.
    EXPECT_EQ(registry.adjustComponentCount("b", 0), 0);
    names.seen.clear();
    registry.enumerateComponents(&names);
    EXPECT_EQ(names.seen, (std::vector<std::string>{"Z", "a", "b"}));

    registry.unregisterComponent("missing");
    registry.unregisterComponent(nullptr);
    registry.unregisterComponent("Z");
    EXPECT_EQ(registry.findComponent("Z"), nullptr);
    // A null visitor has to be accepted; reaching the end of the test is the check.
    registry.enumerateComponents(nullptr);
}

TEST(ComponentRegistry, AnswersForItselfOrThroughItsDelegate) {
    SimpleComponentRegistry alone(nullptr);
    // Starts at a value other than 0, so the check below proves that the lookup wrote the
    // revision.
    ksnapi::if_rev_t revision = 7;
    EXPECT_EQ(alone.ObtainInterface("tq.ComponentRegistry", 0, &revision), &alone);
    EXPECT_EQ(revision, 0u);
    EXPECT_EQ(alone.ObtainInterface("ksnapi.CAInterface", 0, nullptr), &alone);
    EXPECT_EQ(alone.ObtainInterface("tq.ComponentRegistry", 1, nullptr), nullptr);
    EXPECT_EQ(alone.ObtainInterface("other", 0, nullptr), nullptr);

    ksnapi::CAInterfaceRegistry simulation("simulation", true);
    SimpleComponentRegistry delegated(&simulation);
    simulation.RegisterInterface("tq.ComponentRegistry", 0, &delegated);
    // The delegated registry does not know this name itself; the answer comes from the simulation
    // it was built with.
    EXPECT_EQ(delegated.ObtainInterface("ksnapi.CAInterfaceRegistry", 0, nullptr), &simulation);
    EXPECT_EQ(obtainComponentRegistry(&simulation), &delegated);
    EXPECT_EQ(obtainComponentRegistry(nullptr), nullptr);
}

}  // namespace

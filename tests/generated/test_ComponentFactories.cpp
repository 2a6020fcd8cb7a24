// Factory getters and the generated factory class: fresh objects, the list built on first use,
// child entries under their instance names, filtered through the parent's filters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "framework/scaffold/ParameterIds.h"
#include "tests/generated/TestComponents.h"

using namespace KDR_TQB2_QXEv8M_QKT_NMS;
using namespace KDR_TQB2_QXEv8M_QKT_NMS::test_components;

namespace component_factories_test {

// A factory from a getter is given back through release(), not delete; unique_ptr calls this only
// for a non-null pointer.
struct FactoryReleaser {
    void operator()(tq::ComponentFactory* f) const { f->release(); }
};
using FactoryPtr = std::unique_ptr<tq::ComponentFactory, FactoryReleaser>;

// entry must not be null. Names keep the entry's order, so comparing the result also checks the
// order of the parameters.
std::vector<std::string> parameterNames(const tq::TargetInfoEntry* entry) {
    std::vector<std::string> names;
    for (uint32_t i = 0; i < entry->parameterCount; ++i)
        names.push_back(ksnapi::recordText(entry->parameters[i].name));
    return names;
}

TEST(ComponentFactories, GetterHandsOutFreshFactoriesWithLazyLists) {
    // The counter is global and other tests raise it too, so the checks are relative to this
    // starting value.
    const int builds = leafInfoBuilds;
    FactoryPtr a(TestLeaf_GetFactory());
    FactoryPtr b(TestLeaf_GetFactory());
    EXPECT_NE(a.get(), b.get());
    EXPECT_EQ(leafInfoBuilds, builds) << "the getter builds nothing";

    // Released without a query: never built.
    TestLeaf_GetFactory()->release();
    EXPECT_EQ(leafInfoBuilds, builds);

    // The first query builds a's list; the later queries on a must leave the counter at builds +
    // 1.
    const tq::TargetInfoEntry* own = a->findTargetInfo("");
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(leafInfoBuilds, builds + 1);
    EXPECT_EQ(ksnapi::recordText(own->targetInfo->targetName), "TestLeaf");
    EXPECT_EQ(a->getTargetInfoCount(), 1u);
    EXPECT_EQ(a->getTargetInfo(0), own);
    EXPECT_EQ(a->getTargetInfo(1), nullptr) << "index equal to the count";
    EXPECT_EQ(a->getTargetInfo(0xFFFFFFFF), nullptr);
    EXPECT_EQ(a->findTargetInfo("nosuch"), nullptr);
    EXPECT_EQ(leafInfoBuilds, builds + 1) << "built once";

    // The other factory shares the records behind its own list; releasing one leaves it usable.
    const ksnapi::SKIVTargetInfo_t* sharedRecord = own->targetInfo;
    // This is b's first query and builds its list, the second build counted at the end. a is
    // released only afterwards, and own, an entry of a's list, is not read again.
    const tq::TargetInfoEntry* other = b->getTargetInfo(0);
    a.reset();
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->targetInfo, sharedRecord);
    EXPECT_EQ(b->getTargetInfoCount(), 1u);
    EXPECT_EQ(leafInfoBuilds, builds + 2);
}

TEST(ComponentFactories, ChildEntriesUnderTheirInstanceNamesThroughFilters) {
    FactoryPtr composite(TestComposite_GetFactory());
    // Asking for the count builds the list: the composite's own entry plus its two leaves.
    ASSERT_EQ(composite->getTargetInfoCount(), 3u);
    EXPECT_EQ(composite->getTargetInfo(0)->instanceName, "");
    EXPECT_EQ(composite->getTargetInfo(1)->instanceName, "leaf0");
    EXPECT_EQ(composite->getTargetInfo(2)->instanceName, "leaf1");
    // leaf0 through its filter: size re-described, the other two hidden; leaf1 as it is.
    const tq::TargetInfoEntry* leaf0 = composite->findTargetInfo("leaf0");
    EXPECT_EQ(parameterNames(leaf0), std::vector<std::string>{"size"});
    EXPECT_EQ(leaf0->parameters[0].id, kSizeId);
    // 4096 is the filter's upper bound; the leaf's own definition allows up to 0xFFFFFFFF.
    EXPECT_EQ(leaf0->parameters[0].maxValue, 4096);
    EXPECT_EQ(leaf0->targetInfo->numberOfParameters, 1u);
    EXPECT_EQ(ksnapi::recordText(leaf0->targetInfo->targetName), "TestLeaf");
    const tq::TargetInfoEntry* leaf1 = composite->findTargetInfo("leaf1");
    EXPECT_EQ(parameterNames(leaf1),
              (std::vector<std::string>{"GPIO_test_enable", "size", "label"}));

    // One level up the keys name the composite's subcomponents.
    FactoryPtr board(TestBoard_GetFactory());
    // The list is flat: own entry, composite, composite.leaf0 and composite.leaf1.
    ASSERT_EQ(board->getTargetInfoCount(), 4u);
    EXPECT_EQ(board->getTargetInfo(1)->instanceName, "composite");
    EXPECT_EQ(parameterNames(board->findTargetInfo("composite")),
              std::vector<std::string>{"GPIO_test_enable"});
    const tq::TargetInfoEntry* nested0 = board->findTargetInfo("composite.leaf0");
    ASSERT_NE(nested0, nullptr);
    ASSERT_EQ(parameterNames(nested0), std::vector<std::string>{"size"});
    // Filters apply from the inside out: the composite's filter set the maximum to 4096, then the
    // board's leaf0.size entry replaced it with 64.
    EXPECT_EQ(nested0->parameters[0].maxValue, 64);
    EXPECT_EQ(ksnapi::recordText(nested0->parameters[0].description), "Leaf window");
    // The fixed leaf1.size entry removes size and leaves the other two in their order.
    EXPECT_EQ(parameterNames(board->findTargetInfo("composite.leaf1")),
              (std::vector<std::string>{"GPIO_test_enable", "label"}));
}

TEST(ComponentFactories, AddChildTargetInfosWithAndWithoutTheOwnEntry) {
    FactoryPtr board(TestBoard_GetFactory());
    auto* receiver = static_cast<ComponentFactoryBase*>(board.get());
    // Counting first also builds the board's own four entries, so before is 4 and doubles as the
    // index of the first entry added below.
    const uint32_t before = receiver->getTargetInfoCount();
    FactoryPtr composite(TestComposite_GetFactory());
    // With false the composite's own entry is left out and only its two leaves arrive, 4 + 2 = 6.
    receiver->addChildTargetInfos(composite.get(), "extra", false);
    ASSERT_EQ(receiver->getTargetInfoCount(), before + 2);
    EXPECT_EQ(receiver->getTargetInfo(before)->instanceName, "extra.leaf0");
    EXPECT_EQ(receiver->findTargetInfo("extra"), nullptr);
    // With true all three entries arrive, giving 9; the null child after it adds none, which
    // leaves before + 5.
    receiver->addChildTargetInfos(composite.get(), "again", true);
    EXPECT_NE(receiver->findTargetInfo("again"), nullptr);
    receiver->addChildTargetInfos(nullptr, "none", true);
    EXPECT_EQ(receiver->getTargetInfoCount(), before + 5);
}

TEST(ComponentFactories, InstantiateBuildsTheComponentWithItsChildren) {
    FactoryPtr factory(TestComposite_GetFactory());
    tq::Params params;
    params["GPIO_test_enable"] = true;
    std::unique_ptr<tq::ComponentBase> made(factory->instantiate("c", nullptr, params));
    auto* composite = dynamic_cast<Component__TestComposite*>(made.get());
    ASSERT_NE(composite, nullptr);
    EXPECT_FALSE(static_cast<ComponentFactoryBase*>(factory.get())->isInitialized())
        << "instantiating needs no list";
    // Kind 1 handed on, kind 2 fixed, kind 0 defaulted by the filter.
    EXPECT_EQ(composite->leaf0->params.getString("GPIO_test_enable"), "1");
    EXPECT_EQ(composite->leaf0->params.getString("label"), "fixed");
    // 256 is the filter's default, not the 4096 that the leaf's own definition carries.
    EXPECT_EQ(composite->leaf0->params.getString("size"), "256");

    // Above the filter's maximum, so the clamp in the composite's constructor must bring it down
    // to 4096.
    params["leaf0.size"] = 99999;
    std::unique_ptr<tq::ComponentBase> bounded(factory->instantiate("d", nullptr, params));
    EXPECT_EQ(
        static_cast<Component__TestComposite*>(bounded.get())->leaf0->params.getString("size"),
        "4096");
}

}  // namespace component_factories_test

namespace adopted_children_test {

using component_factories_test::FactoryPtr;

// A filter whose table the test fills.
struct TableFilter : tq::ParameterFilter {
    // The range 1 to 99 and default 7 differ from the leaf's own values, so a re-described
    // parameter can be told from an untouched one.
    void add(const std::string& key, uint32_t id, const char* description) {
        parameters[key] = ksnapi::SKIVParameterInfo_t(id, key.c_str(), ksnapi::SKIV_PARAM_INT,
                                                      description, 0, 1, 99, 7, "");
    }
};

// The pointers lead into the factory's list, so the factory must stay alive while they are used.
// Asking for the count builds the list if that has not happened yet.
std::vector<const tq::TargetInfoEntry*> entriesAfter(tq::ComponentFactory& factory,
                                                     uint32_t first) {
    std::vector<const tq::TargetInfoEntry*> entries;
    for (uint32_t i = first; i < factory.getTargetInfoCount(); ++i)
        entries.push_back(factory.getTargetInfo(i));
    return entries;
}

// A child handed over lists what a copied one lists, record for record, through each filter:
// none, a key under one child only, a key that only begins like a child's name and one that
// hides a parameter of the child's own entry. What passes unchanged points at the child's
// records, except where the child's target record counts other parameters than its entry.
TEST(ComponentFactories, AnAdoptedChildListsWhatACopiedOneListsAndSharesWhatPassesUnchanged) {
    TableFilter underLeaf0, lookalike;
    underLeaf0.add("leaf0.size", kSizeId, "Leaf window, re-described");
    // leaf10 begins with the text leaf1, so matching a child by bare prefix, without the dot,
    // would wrongly catch leaf1.
    lookalike.add("leaf10.size", kSizeId, "no such child");
    lookalike.add("GPIO_test_enable", parameter_ids::GPIO_test_enable | 0x40000000u, "taken");
    struct Case {
        const char* what;
        const tq::ParameterFilter* filter;
        std::vector<std::string> shared;  // entries expected to point at the child's records
    };
    const std::vector<Case> cases = {
        // The composite's own target record counts none of its parameters: copied.
        {"no filter", nullptr, {"c.leaf0", "c.leaf1"}},
        {"a key under leaf0", &underLeaf0, {"c.leaf1"}},
        {"a look-alike key and the own entry's", &lookalike, {"c.leaf0", "c.leaf1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FactoryPtr copying(TestLeaf_GetFactory());
        FactoryPtr adopting(TestLeaf_GetFactory());
        // first is 1, the leaf's own entry, and marks where the child's entries begin in both
        // lists.
        const uint32_t first = copying->getTargetInfoCount();
        ASSERT_EQ(adopting->getTargetInfoCount(), first);
        FactoryPtr copied(TestComposite_GetFactory());
        static_cast<ComponentFactoryBase*>(copying.get())
            ->addChildTargetInfos(copied.get(), "c", true, c.filter);
        // adoptChildTargetInfos takes over the child, so it is held by a raw pointer; a FactoryPtr
        // would release it a second time. Its entries are collected before the handover and are
        // read again below, which relies on the adopting factory keeping the child alive.
        tq::ComponentFactory* child = TestComposite_GetFactory();
        const std::vector<const tq::TargetInfoEntry*> childEntries = entriesAfter(*child, 0);
        static_cast<ComponentFactoryBase*>(adopting.get())
            ->adoptChildTargetInfos(child, "c", c.filter);

        const auto expected = entriesAfter(*copying, first);
        const auto got = entriesAfter(*adopting, first);
        ASSERT_EQ(got.size(), expected.size());
        ASSERT_EQ(got.size(), childEntries.size());
        // The three lists run in the same order, so index i means one entry in each: c, c.leaf0,
        // c.leaf1 against the child's own, leaf0, leaf1.
        for (size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(expected[i]->instanceName);
            EXPECT_EQ(got[i]->instanceName, expected[i]->instanceName);
            ASSERT_EQ(got[i]->parameterCount, expected[i]->parameterCount);
            // Whole records are compared byte for byte, so filler bytes must match as well as the
            // visible fields.
            for (uint32_t p = 0; p < got[i]->parameterCount; ++p)
                EXPECT_EQ(std::memcmp(&got[i]->parameters[p], &expected[i]->parameters[p],
                                      sizeof(ksnapi::SKIVParameterInfo_t)),
                          0)
                    << "parameter " << p;
            ASSERT_NE(got[i]->targetInfo, nullptr);
            EXPECT_EQ(std::memcmp(got[i]->targetInfo, expected[i]->targetInfo,
                                  sizeof(ksnapi::SKIVTargetInfo_t)),
                      0);
            const bool shared =
                std::find(c.shared.begin(), c.shared.end(), got[i]->instanceName) != c.shared.end();
            // Checked in both directions: an entry that should be copied fails if it still points
            // at the child's records. With the key under leaf0, c.leaf1 is shared while c and
            // c.leaf0 are not.
            EXPECT_EQ(got[i]->parameters == childEntries[i]->parameters, shared);
            EXPECT_EQ(got[i]->targetInfo == childEntries[i]->targetInfo, shared);
        }
    }
}

}  // namespace adopted_children_test

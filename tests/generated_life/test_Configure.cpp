// configure (the children's shares of the parameters, the debug interfaces children first, the
// register table, the debug-protocol join, the first debug map and the merge) and the debug map
// with its parameter proxies.
#include <gtest/gtest.h>

#include <algorithm>

#include "framework/skiv/DebugProxies.h"
#include "tests/generated_life/LifeBench.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {
namespace configure_tests {

using lifebench::log;

struct Configured : ::testing::Test {
    lifebench::NullContext context;
    std::unique_ptr<Component__LifeTop> top;
    void SetUp() override {
        log().clear();
        top = std::make_unique<Component__LifeTop>("t", &context, tq::Params());
    }
    Component__LifeMiddle& c() { return *top->middle(); }
    Component__LifeLeaf& b() {
        return *dynamic_cast<Component__LifeLeaf*>(c().getChildren().at(0));
    }
    std::vector<std::string> groupNames(tq::SKIVBase& skiv) {
        std::vector<ksnapi::SKIVRegGroup_t> groups(16);
        uint32_t n = 0;
        EXPECT_EQ(skiv.SKIVRegGetGroups(0, 16, &n, groups.data()), ksnapi::SKIV_STATUS_OK);
        std::vector<std::string> names;
        for (uint32_t i = 0; i < n; ++i) names.push_back(groups[i].name);
        return names;
    }
};

TEST_F(Configured, EachChildGetsItsShareOfTheParameters) {
    tq::Params p;
    p["clk_divider.mul"] = "2";
    p["clk_divider.div"] = "3";
    p["busslave.a.b"] = "4";
    p["busslave2.size"] = "5";
    p["busslave"] = "6";
    p["out_file"] = "stdout";
    top->configure(p);
    lifebench::RecordingChild& slave = *top->recorder(1);
    lifebench::RecordingChild& divider = *top->recorder(2);
    ASSERT_EQ(slave.configureCalls, 1);
    ASSERT_EQ(divider.configureCalls, 1);
    EXPECT_EQ(divider.configured.size(), 2u);
    EXPECT_EQ(divider.configured["mul"].str(), "2");
    EXPECT_EQ(divider.configured["div"].str(), "3");
    EXPECT_EQ(slave.configured.size(), 1u);
    EXPECT_EQ(slave.configured["a.b"].str(), "4");
    // The unbound child is skipped; nobody else sees busslave2.size, busslave or out_file.
    EXPECT_EQ(top->recorder(3)->configureCalls, 0);
}

TEST_F(Configured, DebugInterfacesChildrenFirstWithTheirTablesAndPorts) {
    top->configure(tq::Params());
    // When a recording child is configured, its generated sibling c (configured before it) has
    // its interface and the parent does not yet.
    EXPECT_TRUE(top->recorder(1)->firstSiblingHadInterface);
    EXPECT_FALSE(top->recorder(1)->parentHadInterface);
    ASSERT_NE(b().debugInterface(), nullptr);
    ASSERT_NE(c().debugInterface(), nullptr);
    ASSERT_NE(top->debugInterface(), nullptr);
    // Children first: each component's interface exists when its parent makes its own, so the
    // parent's first map already holds them.
    EXPECT_EQ(top->ownSKIVMap().at("t.c.b"), b().debugInterface());
    EXPECT_EQ(top->ownSKIVMap().at("t.c"), c().debugInterface());

    // The register table, once: VALUE then ETFR.
    tq::SKIVBase& leaf = *b().debugInterface();
    EXPECT_EQ(groupNames(leaf),
              (std::vector<std::string>{"Default", "ExtendedTargetFeatureRegisterGroup"}));
    // A second configure makes nothing twice.
    top->configure(tq::Params());
    EXPECT_EQ(b().debugInterface(), &leaf);
    EXPECT_EQ(groupNames(leaf).size(), 2u);

    // The debug-protocol port is joined: the interface reaches the component's properties and
    // its application list.
    std::string value;
    EXPECT_EQ(leaf.getSKIVPort().GetProperty("component_name", value), 0u);
    EXPECT_EQ(value, "LifeLeaf");
    b().LoadApplicationFile("x.axf");
    std::map<std::string, std::string> apps;
    leaf.getSKIVPort().GetApplicationsAndCommandLineParams(apps);
    EXPECT_EQ(apps.count("x.axf"), 1u);

    // The merge shows the leaf's groups in c's interface.
    const std::vector<std::string> middle = groupNames(*c().debugInterface());
    EXPECT_GT(middle.size(), 1u);
    EXPECT_NE(std::find(middle.begin(), middle.end(), "Default"), middle.end());
}

TEST_F(Configured, DebugMapUnderAPrefixFromTheCachedMap) {
    top->configure(tq::Params());
    tq::SKIVMap out;
    top->populateSKIVMap(out, "x.");
    std::vector<std::string> keys;
    for (const auto& [k, v] : out) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"x.t", "x.t.c", "x.t.c.b"}));
    EXPECT_EQ(out.at("x.t"), top->debugInterface());

    // A second call asks no child again: what c adds to its own map now stays out of t's.
    c().mergeChildSKIVMap("late.", {{"q", nullptr}});
    EXPECT_EQ(c().ownSKIVMap().count("late.q"), 1u);
    tq::SKIVMap again;
    top->populateSKIVMap(again, "y.");
    EXPECT_EQ(again.size(), 3u);
    EXPECT_EQ(again.count("y.t.c.late.q"), 0u);

    // An entry the caller holds is kept; a merge into the own map replaces.
    ksnapi::CAInterface* other = b().debugInterface();
    tq::SKIVMap seeded{{"z.t", other}};
    top->populateSKIVMap(seeded, "z.");
    EXPECT_EQ(seeded.at("z.t"), other);
    top->mergeChildSKIVMap("t.", {{"c", other}});
    EXPECT_EQ(top->ownSKIVMap().at("t.c"), other);

    // A leaf gives exactly its own entry.
    tq::SKIVMap leaf;
    b().populateSKIVMap(leaf, "p.");
    EXPECT_EQ(leaf.size(), 1u);
    EXPECT_EQ(leaf.count("p.b"), 1u);
}

TEST_F(Configured, ChildSKIVLookUp) {
    top->configure(tq::Params());
    tq::SKIVMap map = c().ownSKIVMap();
    EXPECT_NE(GeneratedComponent::findChildSKIV("c.b", map), nullptr);
    EXPECT_EQ(GeneratedComponent::findChildSKIV("c.B", map), nullptr);  // exact key
    EXPECT_EQ(GeneratedComponent::getChildSKIV("none", map), nullptr);
    map["empty"] = nullptr;
    EXPECT_EQ(GeneratedComponent::findChildSKIV("empty", map), nullptr);
}

TEST_F(Configured, OneProxyPerFilteredChildReleasedByTerminate) {
    top->configure(tq::Params());
    // t filters c, c filters b; the recording children have no filter.
    ASSERT_EQ(top->parameterProxies().size(), 1u);
    ASSERT_EQ(c().parameterProxies().size(), 1u);
    EXPECT_TRUE(b().parameterProxies().empty());
    auto* proxy = dynamic_cast<SKIVParameterProxy*>(c().parameterProxies()[0]);
    ASSERT_NE(proxy, nullptr);
    EXPECT_EQ(proxy->getTarget(), static_cast<ksnapi::SKIV*>(b().debugInterface()));

    // The proxy shows b's parameter through c's filter: default 2, range 2..3.
    ksnapi::SKIVParameterInfo_t info[4];
    uint32_t n = 0;
    ASSERT_EQ(proxy->SKIVGetParameters(0, 4, &n, info), ksnapi::SKIV_STATUS_OK);
    ASSERT_GE(n, 1u);
    EXPECT_STREQ(info[0].name, "depth");
    EXPECT_EQ(info[0].minValue, 2);
    EXPECT_EQ(info[0].maxValue, 3);

    // More map requests make no more proxies.
    tq::SKIVMap out;
    top->populateSKIVMap(out, "");
    EXPECT_EQ(top->parameterProxies().size(), 1u);

    // The merged view is built before the children's interfaces go.
    EXPECT_GT(groupNames(*top->debugInterface()).size(), 1u);
    top->terminate();
    EXPECT_EQ(top->parameterProxies()[0], nullptr);
    EXPECT_EQ(c().parameterProxies()[0], nullptr);
    EXPECT_EQ(top->debugInterface(), nullptr);
    EXPECT_EQ(b().debugInterface(), nullptr);
    // Nothing released is handed out afterwards, and a second terminate deletes nothing.
    tq::SKIVMap after;
    top->populateSKIVMap(after, "");
    for (const auto& [k, v] : after) EXPECT_EQ(v, nullptr) << k;
    top->terminate();
}

TEST_F(Configured, AChildlessComponentStillGetsItsInterface) {
    Component__LifeLeaf alone("solo", &context, tq::Params());
    alone.configure(tq::Params());
    ASSERT_NE(alone.debugInterface(), nullptr);
    EXPECT_EQ(alone.ownSKIVMap().size(), 1u);
    alone.interconnect();
    alone.disconnect();
    alone.loadApplicationFile("f");
    alone.step();
    alone.terminate();
    EXPECT_EQ(alone.debugInterface(), nullptr);
    EXPECT_EQ(lifebench::logFor("solo "), (std::vector<std::string>{"own terminate"}));
}

}  // namespace configure_tests
}  // namespace KDR_TQB2_QXEv8M_QKT_NMS

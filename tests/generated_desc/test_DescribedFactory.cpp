// What a description yields besides parameters and registers: the factory and its entry, the
// children, the property table and the debug class's identity.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "framework/pv/slave/BusSlave.h"
#include "tests/bus_bench/BusBench.h"
#include "tests/generated_desc/TestPeripheral.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {
namespace described_factory {

TEST(DescribedFactory, OwnEntryFirstAndAFreshFactoryPerCall) {
    tq::ComponentFactory* a = TestPeripheral_GetFactory();
    tq::ComponentFactory* b = TestPeripheral_GetFactory();
    EXPECT_NE(a, b);
    ASSERT_GE(a->getTargetInfoCount(), 1u);
    const tq::TargetInfoEntry* own = a->getTargetInfo(0);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->instanceName, "");
    EXPECT_EQ(a->findTargetInfo(""), own);
    EXPECT_EQ(a->getTargetInfo(0xFFFFFFFF), nullptr);
    ASSERT_NE(own->targetInfo, nullptr);
    EXPECT_STREQ(own->targetInfo->targetName, "TestPeripheral");
    EXPECT_STREQ(own->targetInfo->version, "11.8.59");
    EXPECT_STREQ(own->targetInfo->description, "Register test peripheral");
    EXPECT_EQ(own->targetInfo->numberOfParameters, 5u);
    ASSERT_EQ(own->parameterCount, 5u);
    EXPECT_EQ(own->parameters[5].id, 0u);  // the closing definition follows
    // Every factory shows the same records.
    EXPECT_EQ(b->findTargetInfo("")->parameters, own->parameters);
    a->release();
    b->release();
}

TEST(DescribedFactory, InstantiateBuildsChildrenWithTheirParameters) {
    busbench::NullContext context;
    tq::ComponentFactory* factory = TestPeripheral_GetFactory();
    tq::Params params;
    params["busslave.max_access_width"] = "4";
    params["busslave.size"] = "0x10";  // the parent forces its own
    params["divider"] = "3";
    std::unique_ptr<tq::ComponentBase> made(factory->instantiate("top.per", &context, params));
    factory->release();
    auto* d = dynamic_cast<Component__TestPeripheral*>(made.get());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->getHierarchicalName(), "top.per");
    EXPECT_EQ(d->divider, 3u);
    ASSERT_EQ(d->getChildren().size(), 1u);
    auto* slave = dynamic_cast<pv::BusSlave*>(d->getChildren()[0]);
    ASSERT_NE(slave, nullptr);
    EXPECT_EQ(slave->getParent(), d);
    EXPECT_EQ(slave->maxLog2Width(), 2);
    EXPECT_EQ(slave->size(), 0x1000u);
    EXPECT_EQ(d->childInstanceName("busslave"), "top.per:busslave");
}

TEST(DescribedFactory, AChildThatCannotBeMadeFailsTheConstruction) {
    busbench::NullContext context;
    tq::ComponentFactory* factory = TestPeripheral_GetFactory();
    tq::Params params;
    params["busslave.max_access_width"] = "3";  // not a width: the slave factory refuses
    testing::internal::CaptureStderr();
    EXPECT_THROW(factory->instantiate("top.per", &context, params), std::runtime_error);
    testing::internal::GetCapturedStderr();
    factory->release();
}

TEST(DescribedFactory, PropertyTable) {
    busbench::NullContext context;
    Component__TestPeripheral d("top.per", &context, {});
    const auto& p = d.getProperties();
    EXPECT_EQ(p.size(), 27u);
    EXPECT_EQ(p.at("component_name"), "TestPeripheral");
    EXPECT_EQ(p.at("component_type"), "Peripheral");
    EXPECT_EQ(p.at("description"), "Register test peripheral");
    EXPECT_EQ(p.at("version"), "11.8.59");
    EXPECT_EQ(p.at("documentation_file"), " ");
    EXPECT_EQ(p.at("default_view"), "auto");
    EXPECT_EQ(p.at("has_implicit_clk_in"), "0");  // the component's own value
    EXPECT_EQ(p.at("has_skiv"), "1");
    EXPECT_EQ(p.at("mtdomains"), "");
    Component__TestBare bare("top.bare", &context, {});
    EXPECT_EQ(bare.getProperties().at("has_implicit_clk_in"), "1");
    EXPECT_EQ(bare.getProperties().at("component_type"), "Signals");
}

// The instances of a description read one map of its properties, which outlives each of them;
// another description has its own.
TEST(DescribedFactory, InstancesShareTheirDescriptionsProperties) {
    busbench::NullContext context;
    auto first = std::make_unique<Component__TestPeripheral>("top.a", &context, tq::Params());
    Component__TestPeripheral second("top.b", &context, {});
    Component__TestBare bare("top.bare", &context, {});
    EXPECT_EQ(&first->getProperties(), &second.getProperties());
    EXPECT_NE(&bare.getProperties(), &second.getProperties());
    first.reset();
    EXPECT_EQ(second.getProperties().size(), 27u);
    EXPECT_EQ(second.getProperties().at("component_name"), "TestPeripheral");
    EXPECT_EQ(bare.getProperties().at("component_name"), "TestBare");
}

TEST(DescribedFactory, DebugClassIdentityFromTheDescription) {
    struct Case {
        const ComponentDescription* description;
        const char* name;
        const char* version;
        uint32_t etfr;
    };
    const Case cases[] = {
        {&Component__TestPeripheral::description, "TestPeripheral", "1.0", 4},
        {&Component__TestBare::description, "TestBare", "11.8.59", 0},
    };
    for (const Case& c : cases) {
        const GeneratedSKIVIdentity id = c.description->debugIdentity();
        EXPECT_STREQ(id.targetName, c.name);
        EXPECT_STREQ(id.targetVersion, c.version);
        EXPECT_EQ(id.etfrRegister, c.etfr);
    }
    Component__TestBare_SKIV skiv(nullptr, nullptr);
    EXPECT_STREQ(skiv.targetFeatures().targetName, "TestBare");
    char answer[32] = {};
    EXPECT_EQ(skiv.SKIVXfaceBypass(12, "GetFeatures", sizeof answer, answer),
              ksnapi::SKIV_STATUS_OK);
    EXPECT_STREQ(answer, "::GLENVOGEN:");
}

TEST(DescribedFactory, AFilteredChildListedAndMadeThroughItsFilter) {
    using namespace test_peripheral;
    tq::ComponentFactory* factory = TestHolder_GetFactory();
    ASSERT_EQ(factory->getTargetInfoCount(), 2u);
    EXPECT_EQ(factory->getTargetInfo(0)->instanceName, "");
    const tq::TargetInfoEntry* per = factory->findTargetInfo("per");
    ASSERT_NE(per, nullptr);
    // "enable" and "label" are the holder's now; "divider" is re-described.
    ASSERT_EQ(per->parameterCount, 3u);
    EXPECT_STREQ(per->parameters[0].name, "divider");
    EXPECT_EQ(per->parameters[0].minValue, 2);
    EXPECT_EQ(per->parameters[0].maxValue, 4);
    EXPECT_STREQ(per->parameters[1].name, "offset");
    EXPECT_STREQ(per->parameters[2].name, "size");

    struct Case {
        const char* what;
        std::vector<std::pair<const char*, const char*>> params;
        bool enable;
        uint32_t divider;
    };
    const Case cases[] = {
        {"defaults", {}, false, 3},
        {"the holder's own value handed on, the user's divider bounded",
         {{"enable", "true"}, {"per.divider", "100"}, {"per.label", "mine"}},
         true,
         4},
        {"a divider inside the range", {{"per.divider", "2"}, {"per.enable", "true"}}, false, 2},
    };
    busbench::NullContext context;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tq::Params params;
        for (const auto& [key, value] : c.params) params[key] = value;
        std::unique_ptr<tq::ComponentBase> made(
            factory->instantiate("top.holder", &context, params));
        auto* holder = dynamic_cast<Component__TestHolder*>(made.get());
        ASSERT_NE(holder, nullptr);
        ASSERT_EQ(holder->getChildren().size(), 1u);
        auto* p = dynamic_cast<Component__TestPeripheral*>(holder->getChildren()[0]);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->getHierarchicalName(), "top.holder.per");
        EXPECT_EQ(p->enable, c.enable);
        EXPECT_EQ(p->divider, c.divider);
        EXPECT_EQ(p->label, "fixed");
        EXPECT_NE(holder->childFilter(0), nullptr);
    }
    factory->release();
}

// A component takes its own parameter descriptions from its description: building it makes the
// factory of each child once, to make the child, not to list the components below.
TEST(DescribedFactory, BuildingMakesEachChildFactoryOnceAndTheOwnEntryIsTheFactorys) {
    using namespace test_peripheral;
    busbench::NullContext context;
    tq::ComponentFactory* factory = TestHolder_GetFactory();
    const int before = holderChildFactoriesMade;
    std::unique_ptr<tq::ComponentBase> made(factory->instantiate("top.holder", &context, {}));
    EXPECT_EQ(holderChildFactoriesMade - before, 1);
    auto* holder = dynamic_cast<Component__TestHolder*>(made.get());
    ASSERT_NE(holder, nullptr);
    ASSERT_EQ(holder->getChildren().size(), 1u);
    auto* per = dynamic_cast<Component__TestPeripheral*>(holder->getChildren()[0]);
    ASSERT_NE(per, nullptr);

    tq::ComponentFactory* perFactory = TestPeripheral_GetFactory();
    const struct {
        const GeneratedComponent* component;
        tq::ComponentFactory* factory;
    } cases[] = {{holder, factory}, {per, perFactory}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.component->getDescription().name);
        const tq::TargetInfoEntry* own = c.factory->findTargetInfo("");
        ASSERT_NE(own, nullptr);
        const std::vector<ksnapi::SKIVParameterInfo_t>& got =
            c.component->ownParameterDescriptions();
        ASSERT_EQ(got.size(), own->parameterCount);
        for (uint32_t i = 0; i < own->parameterCount; ++i) {
            EXPECT_EQ(got[i].id, own->parameters[i].id);
            EXPECT_STREQ(got[i].name, own->parameters[i].name);
            EXPECT_STREQ(got[i].description, own->parameters[i].description);
            EXPECT_STREQ(got[i].defaultString, own->parameters[i].defaultString);
            EXPECT_EQ(got[i].minValue, own->parameters[i].minValue);
            EXPECT_EQ(got[i].maxValue, own->parameters[i].maxValue);
            EXPECT_EQ(c.component->parameterNames().at(got[i].id), got[i].name);
        }
    }
    perFactory->release();
    factory->release();
}

TEST(DescribedFactory, OneListOfDebugClasses) {
    ASSERT_NE(findDescribedComponent("TestPeripheral"), nullptr);
    EXPECT_EQ(findDescribedComponent("TestPeripheral"), &Component__TestPeripheral::description);
    EXPECT_EQ(findDescribedComponent("TestBare"), &Component__TestBare::description);
    EXPECT_EQ(findDescribedComponent("Nothing"), nullptr);
    // A described component's entry lives in its description only; the RAM device keeps the
    // listed debug class whose "ram_contents" space it serves.
    for (const ComponentDescription* d : describedComponents()) {
        if (std::string(d->name) == "RAMDevice") continue;
        EXPECT_EQ(findGeneratedSKIVClass(d->name), nullptr) << d->name;
    }
}

// The mechanism's checks over every described component of the program (a duplicate register
// offset or id, a bus variant nothing serves, ...).
TEST(DescribedFactory, EveryDescribedComponentPassesTheChecks) {
    ASSERT_GE(describedComponents().size(), 20u);
    for (const ComponentDescription* d : describedComponents()) {
        const std::vector<std::string> problems = descriptionProblems(*d);
        EXPECT_TRUE(problems.empty()) << d->name << ": " << problems.front();
    }
}

}  // namespace described_factory
}  // namespace KDR_TQB2_QXEv8M_QKT_NMS

// The factories of described components: the list (own entry first, the children under their
// names, through their filters), fresh factories per call, the exported getters found by name in
// the running program, and the framework's state signal port.
#include <gtest/gtest.h>

#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "framework/tq/port/Signal.h"
#include "tests/generated_ports/PortFixtures.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {
namespace factories {

using namespace port_fixtures;

std::set<std::string> parameterNames(const tq::TargetInfoEntry& entry) {
    std::set<std::string> names;
    for (uint32_t i = 0; i < entry.parameterCount; ++i) names.insert(entry.parameters[i].name);
    return names;
}

TEST(Factories, ACompositeListsItselfFirstThenItsChildrenThroughTheirFilters) {
    tq::ComponentFactory* factory = TestGateBank_GetFactory();
    ASSERT_NE(factory, nullptr);
    std::vector<std::string> names;
    for (uint32_t i = 0; i < factory->getTargetInfoCount(); ++i)
        names.push_back(factory->getTargetInfo(i)->instanceName);
    EXPECT_EQ(names, (std::vector<std::string>{"", "left", "right", "spare"}));
    EXPECT_EQ(factory->getTargetInfo(0xFFFFFFFF), nullptr);
    EXPECT_EQ(factory->getTargetInfo(4), nullptr);
    EXPECT_STREQ(factory->getTargetInfo(0)->targetInfo->targetName, "TestGateBank");

    const tq::TargetInfoEntry* left = factory->findTargetInfo("left");
    const tq::TargetInfoEntry* right = factory->findTargetInfo("right");
    ASSERT_NE(left, nullptr);
    ASSERT_NE(right, nullptr);
    EXPECT_EQ(parameterNames(*left), (std::set<std::string>{"level", "fail"}));
    EXPECT_EQ(parameterNames(*right), (std::set<std::string>{"fail"}));  // "level" is fixed
    EXPECT_EQ(right->targetInfo->numberOfParameters, 1u);
    // The filtered copies belong to this factory (ASan's leak check sees them freed).
    EXPECT_NE(right->parameters, left->parameters);
    factory->release();
}

TEST(Factories, EveryGetterCallMakesANewFactory) {
    tq::ComponentFactory* a = TestGate_GetFactory();
    tq::ComponentFactory* b = TestGate_GetFactory();
    EXPECT_NE(a, b);
    EXPECT_EQ(a->getTargetInfoCount(), 1u);
    a->release();
    EXPECT_EQ(b->getTargetInfoCount(), 1u);
    b->release();
}

TEST(Factories, InstantiateLetsAConstructorFailureThroughAndFreesTheComponent) {
    NullContext context;
    tq::ComponentFactory* factory = TestGate_GetFactory();
    tq::Params params;
    params["fail"] = "1";
    EXPECT_THROW(factory->instantiate("top.gate", &context, params), std::runtime_error);
    factory->release();
}

TEST(Factories, EachDescribedComponentsGetterIsFoundByNameInTheProgram) {
    const std::vector<const ComponentDescription*>& all = describedComponents();
    ASSERT_GE(all.size(), 3u);
    for (const ComponentDescription* d : all) {
        SCOPED_TRACE(d->name);
        tq::ComponentFactory* found = findExportedFactory(d->name);
        ASSERT_NE(found, nullptr);
        EXPECT_STREQ(found->getTargetInfo(0)->targetInfo->targetName, d->name);
        found->release();
    }
    std::cout << all.size() << " described components export their factories\n";
    EXPECT_EQ(findExportedFactory("NoSuchComponent"), nullptr);
    EXPECT_EQ(findExportedFactory(""), nullptr);
}

// ---- tq::StateSignal ----

TEST(StateSignal, ReplacesTheProtocolIdAndAddsGetValueAfterSetValue) {
    tq::StateSignal line;
    EXPECT_EQ(line.getProtocolID(), "ZYL::tq.StateSignal");
    ASSERT_EQ(line.getBehaviours().size(), 2u);
    EXPECT_EQ(line.getBehaviours()[0].name, "setValue");
    EXPECT_EQ(line.getBehaviours()[0].connector, &line.setValue);
    EXPECT_EQ(line.getBehaviours()[1].name, "getValue");
    EXPECT_EQ(line.getBehaviours()[1].connector, &line.getValue);
    EXPECT_EQ(tq::Signal().getProtocolID(), "ZYL::tq.Signal");
}

TEST(StateSignal, SetValueIsSilentUnconnectedButGetValueHasNoDefault) {
    tq::StateSignal line;
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    line.setValue(tq::Signal::Clear);
    std::cout.flush();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    EXPECT_TRUE(line.getValue.isUnbound());
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    const tq::Signal::State answer = line.getValue();
    std::cout.flush();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "*** Call to undefined behaviour:\n");
    EXPECT_EQ(static_cast<int>(answer), 0);
}

struct LineState {
    tq::Signal::State level = tq::Signal::Clear;
    void set(tq::Signal::State s) { level = s; }
    tq::Signal::State get() { return level; }
};

TEST(StateSignal, JoinsTheGeneratedStateSignalAdaptorByBehaviourName) {
    LineState state;
    StateSignal_EA source;  // the generated adaptor of the same protocol
    source.setValue.bindMember<&LineState::set>(&state);
    source.getValue.bindMember<&LineState::get>(&state);
    tq::StateSignal line;
    ASSERT_TRUE(line.connectTo(&source));
    line.setValue(tq::Signal::Set);
    EXPECT_EQ(state.level, tq::Signal::Set);
    EXPECT_EQ(line.getValue(), tq::Signal::Set);
    EXPECT_EQ(std::string(StateSignal_EA::kProtocolId), line.getProtocolID());
}

}  // namespace factories
}  // namespace KDR_TQB2_QXEv8M_QKT_NMS

// A composite's connection list made in order by name, with its own ports (published or
// internal) used directly; the port holder over a component, wired against a component of the
// same description by name.
#include <gtest/gtest.h>

#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "tests/generated_ports/PortFixtures.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {
namespace wiring {

using namespace port_fixtures;
using State = tq::Signal::State;

class BankWiring : public testing::Test {
  protected:
    void SetUp() override {
        testing::internal::CaptureStdout();
        bank = std::make_unique<Component__TestGateBank>("top.bank", &context, tq::Params());
        reports = testing::internal::GetCapturedStdout();
        probe.setValue.bindMember<&LevelProbe::setValue>(&outSeen);
        ASSERT_TRUE(bank->findPort("out")->connectBehaviours(&probe, tq::InterceptorHandle()));
    }
    Component__TestGate& gate(size_t i) {
        return *dynamic_cast<Component__TestGate*>(bank->getChildren().at(i));
    }

    NullContext context;
    std::unique_ptr<Component__TestGateBank> bank;
    std::string reports;
    Signal_EA probe;
    LevelProbe outSeen;
};

TEST_F(BankWiring, ConnectionsRunFromOwnPortsThroughTheChildrenToTheOutput) {
    EXPECT_EQ(describedConnectionCount(Component__TestGateBank::description), 9u);
    // own in => left.input[0] => left.output => right.input[8] => right.output => own out,
    // and left.output also reaches the internal tap.
    bank->in.setValue(State::Clear);
    EXPECT_EQ(outSeen.seen, (std::vector<State>{State::Clear}));
    EXPECT_EQ(bank->tapped.seen, (std::vector<State>{State::Clear}));
    // own fan[k] => right.input[k], one connection per element.
    for (auto& line : bank->fan) line.setValue(State::Set);
    EXPECT_EQ(outSeen.seen.size(), 5u);
    EXPECT_EQ(bank->tapped.seen.size(), 1u);  // the fan does not pass through the left gate
}

TEST_F(BankWiring, AMissingChildPortIsReportedAndItsConnectionSkipped) {
    EXPECT_NE(reports.find("missing"), std::string::npos) << reports;
}

TEST_F(BankWiring, FilteredChildrenGetTheFixedValue) {
    EXPECT_EQ(gate(0).level, 1u);
    EXPECT_EQ(gate(1).level, 7u);
    EXPECT_EQ(gate(2).level, 7u);
}

// The holder and the component publish the same names: every name the component publishes is
// a port of the holder, and the holder's lookups reach the component's ports.
TEST(PortHolder, HoldsOnePortPerPublishedNameJoinedToItsTarget) {
    NullContext context;
    auto* target = new Component__TestGate("top.held", &context, tq::Params());
    MT::Component__TestGate holder(target);
    EXPECT_TRUE(holder.allConnected());
    EXPECT_EQ(holder.holderPortCount(), 17u);
    EXPECT_EQ(holder.getName(), target->getName());
    for (const auto& entry : target->publishedPorts().entries()) {
        if (entry.first == "$control") continue;
        SCOPED_TRACE(entry.first);
        ASSERT_NE(holder.holderPort(entry.first), nullptr);
        EXPECT_EQ(holder.holderPort(entry.first)->getName(), entry.first);
        EXPECT_EQ(holder.findPort(entry.first), entry.second);
    }
    EXPECT_EQ(holder.holderPort("input", 15), holder.holderPort("input[15]"));
    EXPECT_EQ(holder.holderPort("input"), nullptr);
}

TEST(PortHolder, WiredByNameAgainstAComponentOfTheSameDescription) {
    NullContext context;
    auto* target = new Component__TestGate("top.held", &context, tq::Params());
    MT::Component__TestGate holder(target);
    Component__TestGate other("top.other", &context, tq::Params());

    // other.output => holder input[1] => target; target output => holder output => probe.
    ASSERT_TRUE(other.findPort("output")->connectBehaviours(holder.holderPort("input[1]"),
                                                            tq::InterceptorHandle()));
    Signal_EA probe;
    LevelProbe seen;
    probe.setValue.bindMember<&LevelProbe::setValue>(&seen);
    ASSERT_TRUE(holder.holderPort("output")->connectBehaviours(&probe, tq::InterceptorHandle()));

    other.input[9].setValue(State::Clear);
    EXPECT_EQ(seen.seen, (std::vector<State>{State::Clear}));
}

// The platform's composites, checked as they land: the number of connections each makes, and
// the listing of the GPIO test composite (its filtered child parameter is not listed).
TEST(PlatformWiring, CompositesMakeTheirConnectionCounts) {
    struct Count {
        const char* component;
        size_t connections;
    };
    const Count kCounts[] = {{"GPIO_Connection_Test", 134},
                             {"QUBIS_PeripheralProtectionController", 48}};
    size_t built = 0;
    for (const Count& c : kCounts) {
        const ComponentDescription* d = findDescribedComponent(c.component);
        if (!d) continue;
        ++built;
        EXPECT_EQ(describedConnectionCount(*d), c.connections) << c.component;
    }
    if (const ComponentDescription* gpio = findDescribedComponent("GPIO_Connection_Test")) {
        tq::ComponentFactory* factory = gpio->getFactory();
        std::vector<std::string> names;
        for (uint32_t i = 0; i < factory->getTargetInfoCount(); ++i)
            names.push_back(factory->getTargetInfo(i)->instanceName);
        EXPECT_EQ(names, (std::vector<std::string>{"", "GPIO0_port_trans", "GPIO1_port_test"}));
        for (uint32_t i = 1; i < factory->getTargetInfoCount(); ++i) {
            const tq::TargetInfoEntry* e = factory->getTargetInfo(i);
            for (uint32_t k = 0; k < e->parameterCount; ++k)
                EXPECT_STRNE(e->parameters[k].name, "GPIO_test_enable") << e->instanceName;
        }
        factory->release();
    }
    std::cout << "composite wiring: " << built << " of " << std::size(kCounts)
              << " composites built and checked\n";
}

}  // namespace wiring
}  // namespace KDR_TQB2_QXEv8M_QKT_NMS

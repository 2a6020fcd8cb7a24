// A composite whose child factory yields no component fails its construction with the child's
// name, and the children made before it go with it.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "framework/scaffold/GeneratedComponent.h"
#include "models/timers/NUBRA_Timer.h"
#include "tests/clocks/ClockBench.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

QN_DECLARE_GENERATED_COMPONENT(HolderOfNothing)

class Component__HolderOfNothing : public GeneratedComponent {
  public:
    static const ComponentDescription description;
    Component__HolderOfNothing(const char* name, tq::SimulationContext* context,
                               const tq::Params& params)
        : GeneratedComponent(name, context, params, description) {
        construct();
    }
};

namespace {

class FactoryOfNothing : public tq::TVComponentFactory {
  public:
    tq::ComponentBase* instantiate(const std::string&, tq::SimulationContext*,
                                   const tq::Params&) override {
        return nullptr;
    }
};
tq::ComponentFactory* nothing() { return new FactoryOfNothing(); }

constexpr ChildSpec kChildren[] = {
    child("timer", &factoryOf<&NUBRA_Timer_GetFactory>),
    child("ghost", &nothing),
};

}  // namespace

const ComponentDescription Component__HolderOfNothing::description =
    QN_DESCRIPTION(HolderOfNothing)
        .record("1.0", "Holds a child that is never made", "Other")
        .children(kChildren);

QN_DEFINE_GENERATED_COMPONENT(HolderOfNothing)

namespace {

TEST(ChildFailure, AChildThatIsNotMadeFailsTheParent) {
    clocktest::Simulation context;
    tq::ComponentFactory* factory = HolderOfNothing_GetFactory();
    try {
        delete factory->instantiate("top:holder", &context, tq::Params());
        ADD_FAILURE() << "made without its child";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "HolderOfNothing: could not create child 'ghost'");
    }
    factory->release();
}

}  // namespace
}  // namespace KDR_TQB2_QXEv8M_QKT_NMS

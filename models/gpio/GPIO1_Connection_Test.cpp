#include "models/gpio/GPIO1_Connection_Test.h"

#include "framework/scaffold/ParameterIds.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

namespace {
using T = Component__GPIO1_Connection_Test;

constexpr ParameterSpec kParameters[] = {
    parameter<&T::testEnable>(parameter_ids::GPIO_test_enable, "GPIO_test_enable", "false",
                              "Enable GPIO connection test"),
};
constexpr PortSpec kPorts[] = {
    port<&T::GPIO0_Out>("GPIO0_Out", Slave),
    port<&T::GPIO1_Out>("GPIO1_Out", Slave),
    portArray<&T::GPIO1_ext_interrupt>("GPIO1_ext_interrupt", Master),
};
// Reset keeps the latched values, the selector and every line as they are.
constexpr LifeCycleAction kLifeCycle[] = {
    onInit<&T::clearLatches>(AfterChildren),
};
}  // namespace

const ComponentDescription Component__GPIO1_Connection_Test::description =
    QN_DESCRIPTION(GPIO1_Connection_Test)
        .record("1.0", "", "")
        .parameters(kParameters)
        .ports(kPorts)
        .lifeCycle(kLifeCycle);

Component__GPIO1_Connection_Test::Component__GPIO1_Connection_Test(const char* name,
                                                                   tq::SimulationContext* context,
                                                                   const tq::Params& params)
    : GeneratedComponent(name, context, params, description) {
    construct();
}

void Component__GPIO1_Connection_Test::bindBehaviours() {
    GPIO0_Out.setValue.bindMember<&T::gpio0Out>(this);
    GPIO1_Out.setValue.bindMember<&T::gpio1Out>(this);
}

// Only picks the line: the line chosen before keeps its state.
void Component__GPIO1_Connection_Test::gpio0Out(uint32_t value) {
    connectionTestGpio0OutSetValue(state, value);
}

// The selected line is given all sixteen bits in turn and ends in the state of bit 15.
void Component__GPIO1_Connection_Test::gpio1Out(uint32_t value) {
    state.testEnable = testEnable;
    connectionTestGpio1OutSetValue(state, value, GPIO1_ext_interrupt, kLineCount);
}

void Component__GPIO1_Connection_Test::clearLatches() {
    state.gpio0Out = state.gpio1Out = state.selector = 0;
}

QN_DEFINE_GENERATED_COMPONENT(GPIO1_Connection_Test)

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS

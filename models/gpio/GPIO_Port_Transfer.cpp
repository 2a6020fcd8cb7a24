#include "models/gpio/GPIO_Port_Transfer.h"

#include "framework/scaffold/ParameterIds.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

namespace {
using P = Component__GPIO_Port_Transfer;

constexpr ParameterSpec kParameters[] = {
    parameter<&P::testEnable>(parameter_ids::GPIO_test_enable, "GPIO_test_enable", "false",
                              "Enable GPIO connection test"),
};
constexpr PortSpec kPorts[] = {
    port<&P::GPIO_Out>("GPIO_Out", Slave),
    portArray<&P::GPIO_out_port>("GPIO_out_port", Master),
};
// Reset keeps the latched value and every output as they are.
constexpr LifeCycleAction kLifeCycle[] = {
    onInit<&P::clearLatch>(AfterChildren),
};
}  // namespace

const ComponentDescription Component__GPIO_Port_Transfer::description =
    QN_DESCRIPTION(GPIO_Port_Transfer)
        .record("1.0", "", "")
        .parameters(kParameters)
        .ports(kPorts)
        .lifeCycle(kLifeCycle);

Component__GPIO_Port_Transfer::Component__GPIO_Port_Transfer(const char* name,
                                                             tq::SimulationContext* context,
                                                             const tq::Params& params)
    : GeneratedComponent(name, context, params, description) {
    construct();
}

void Component__GPIO_Port_Transfer::bindBehaviours() {
    GPIO_Out.setValue.bindMember<&P::gpioOut>(this);
}

// Every connected pin is driven on every update, changed or not.
void Component__GPIO_Port_Transfer::gpioOut(uint32_t value) {
    state.testEnable = testEnable;
    portTransferGpioOutSetValue(state, value, GPIO_out_port);
}

QN_DEFINE_GENERATED_COMPONENT(GPIO_Port_Transfer)

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS

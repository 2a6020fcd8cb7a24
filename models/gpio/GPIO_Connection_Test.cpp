#include "models/gpio/GPIO_Connection_Test.h"

#include "framework/scaffold/ParameterFilters.h"
#include "framework/scaffold/ParameterIds.h"
#include "models/gpio/GPIO1_Connection_Test.h"
#include "models/gpio/GPIO_Port_Transfer.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

namespace {
using C = Component__GPIO_Connection_Test;

constexpr ParameterSpec kParameters[] = {
    parameter<&C::testEnable>(parameter_ids::GPIO_test_enable, "GPIO_test_enable", "false",
                              "Enable GPIO connection test"),
};
constexpr ChildSpec kChildren[] = {
    filteredChild<ParameterFilter_GPIO0_port_trans_of_GPIO_Port_Transfer_to_GPIO_Connection_Test>(
        "GPIO0_port_trans", &GPIO_Port_Transfer_GetFactory),
    filteredChild<ParameterFilter_GPIO1_port_test_of_GPIO1_Connection_Test_to_GPIO_Connection_Test>(
        "GPIO1_port_test", &GPIO1_Connection_Test_GetFactory),
};
constexpr PortSpec kPorts[] = {
    port<&C::GPIO0_Out>("GPIO0_Out", Slave),
    port<&C::GPIO1_Out>("GPIO1_Out", Slave),
    port<&C::GPIO2_Out>("GPIO2_Out", Slave),
    port<&C::GPIO3_Out>("GPIO3_Out", Slave),
    port<&C::warm_reset_test>("warm_reset_test", Master),
    port<&C::cpu_halt_test>("cpu_halt_test", Master),
    port<&C::ext_nmi_test>("ext_nmi_test", Master),
    portArray<&C::ext_irq_test>("ext_irq_test", Master),
};
constexpr ConnectionSpec kWiring[] = {
    connection(own<&C::GPIO0_Out>(), at("GPIO0_port_trans", "GPIO_Out")),
    connection(own<&C::GPIO0_Out>(), at("GPIO1_port_test", "GPIO0_Out")),
    connection(own<&C::GPIO1_Out>(), at("GPIO1_port_test", "GPIO1_Out")),
    connection(at("GPIO0_port_trans", "GPIO_out_port", 10), own<&C::warm_reset_test>()),
    connection(at("GPIO0_port_trans", "GPIO_out_port", 14), own<&C::cpu_halt_test>()),
    connection(at("GPIO0_port_trans", "GPIO_out_port", 15), own<&C::ext_nmi_test>()),
    connection(at("GPIO1_port_test", "GPIO1_ext_interrupt", 0), own<&C::ext_irq_test>(0))
        .times(C::kLineCount),
};
}  // namespace

const ComponentDescription Component__GPIO_Connection_Test::description =
    QN_DESCRIPTION(GPIO_Connection_Test)
        .record("1.0", "", "")
        .debugTargetVersion("11.8.59")
        .parameters(kParameters)
        .children(kChildren)
        .ports(kPorts)
        .connections(kWiring);

Component__GPIO_Connection_Test::Component__GPIO_Connection_Test(const char* name,
                                                                 tq::SimulationContext* context,
                                                                 const tq::Params& params)
    : GeneratedComponent(name, context, params, description) {
    construct();
}

QN_DEFINE_GENERATED_COMPONENT(GPIO_Connection_Test)

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS

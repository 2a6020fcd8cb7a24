#include "tests/test_platform/TestPlatformDevice.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

namespace {
using D = Component__TestPlatformDevice;
constexpr ParameterSpec kParameters[] = {
    parameter<&D::warnOnReset>(0x100000B0, "warn_on_reset", "false", "Warn at every reset"),
    parameter<&D::channels>(0x100000B1, "channels", "4", "Number of channels").range(1, 16),
};
constexpr RegisterSpec kRegisters[] = {
    reg<&D::ctrl>("CTRL", 0x0, 0x0, "Control"),
    reg<&D::status>("STATUS", 0x4, 0x11, "Status").readOnly(),
};
constexpr LifeCycleAction kLifeCycle[] = {onReset<&D::warnAtReset>(AfterChildren)};
}  // namespace

const ComponentDescription Component__TestPlatformDevice::description =
    QN_DESCRIPTION(TestPlatformDevice)
        .record("11.8.59", "Test platform device", "Peripheral")
        .parameters(kParameters)
        .registers(kRegisters)
        .lifeCycle(kLifeCycle);

Component__TestPlatformDevice::Component__TestPlatformDevice(const char* name,
                                                             tq::SimulationContext* context,
                                                             const tq::Params& params)
    : GeneratedComponent(name, context, params, description) {
    construct();
}

void Component__TestPlatformDevice::warnAtReset() {
    if (warnOnReset) message(kResetWarning, Warning);
}

QN_DEFINE_GENERATED_COMPONENT(TestPlatformDevice)

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS

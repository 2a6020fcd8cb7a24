// A generated component under the test platform's top (when the platform is made with it): two
// parameters, two registers behind its debug interface, and a warning at each reset when asked,
// sent after init so that it travels up to the engine.
#pragma once

#include <cstdint>

#include "framework/scaffold/GeneratedComponent.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

QN_DECLARE_GENERATED_COMPONENT(TestPlatformDevice)

class Component__TestPlatformDevice : public GeneratedComponent {
  public:
    static constexpr const char* kResetWarning = "test platform device: reset after init";
    static const ComponentDescription description;
    Component__TestPlatformDevice(const char* name, tq::SimulationContext* context,
                                  const tq::Params& params);
    bool warnOnReset = false;
    uint32_t channels = 0;
    uint32_t ctrl = 0;
    uint32_t status = 0;
    void warnAtReset();
};

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS

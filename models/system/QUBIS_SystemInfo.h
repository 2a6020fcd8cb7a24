// The system information block of the security subsystem: SYS_VERSION and SYS_CONFIG tell
// software which variant it runs on; both follow from the parameters alone.
#pragma once

#include <cstdint>

#include "framework/glue/PortAdaptors.h"
#include "framework/scaffold/GeneratedComponent.h"
#include "framework/scaffold/GeneratedPorts.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

QN_DECLARE_GENERATED_COMPONENT(QUBIS_SystemInfo)

class Component__QUBIS_SystemInfo : public GeneratedComponent {
  public:
    static const ComponentDescription description;
    Component__QUBIS_SystemInfo(const char* name, tq::SimulationContext* context,
                                const tq::Params& params);

    int32_t platform_type = 0;
    bool has_crypto = false;

    PVBus_EA pvbus_s;

    uint32_t readVersion();
    uint32_t readConfig();
    uint32_t readWindow(uint32_t offset);
    void ignoreWrite(uint32_t offset, uint32_t value);

  private:
    // The subsystem's own variants (2 and 3) report themselves; the others read as the base.
    bool isSubsystemVariant() const { return platform_type == 2 || platform_type == 3; }
};
QN_DECLARE_PORT_HOLDER(QUBIS_SystemInfo)

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS

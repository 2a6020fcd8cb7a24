// The CPU identity block of the security subsystem: CPU_IDENTITY reads as the low four bits of
// the reading master's id, so software learns which processor it runs on. Inert (every offset
// reads 0) on the platform types before the subsystem existed (0 and 1).
#pragma once

#include <cstdint>

#include "framework/glue/PortAdaptors.h"
#include "framework/scaffold/GeneratedComponent.h"
#include "framework/scaffold/GeneratedPorts.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

QN_DECLARE_GENERATED_COMPONENT(QUBIS_CPUIdentity)

class Component__QUBIS_CPUIdentity : public GeneratedComponent {
  public:
    static const ComponentDescription description;
    Component__QUBIS_CPUIdentity(const char* name, tq::SimulationContext* context,
                                 const tq::Params& params);

    int32_t platform_type = 0;
    uint32_t debugger_master_id = 0xFFFFFFFFu;

    PVBus_EA pvbus_s;

    uint32_t readIdentity(uint32_t masterId);
    uint32_t readWindow(uint32_t offset);
    void ignoreWrite(uint32_t offset, uint32_t value);

  protected:
    uint32_t debuggerMasterId() const override { return debugger_master_id; }
};
QN_DECLARE_PORT_HOLDER(QUBIS_CPUIdentity)

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS

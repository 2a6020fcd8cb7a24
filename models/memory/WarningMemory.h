// A device for the holes of an address map: it answers every access in its range with a fixed
// policy (read a fixed value or abort; ignore or abort writes) and reports each bus access as a
// warning. Debug accesses follow the same policy silently.
#pragma once

#include <cstdint>
#include <string>

#include "framework/glue/PortAdaptors.h"
#include "framework/scaffold/GeneratedComponent.h"
#include "framework/scaffold/GeneratedPorts.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

QN_DECLARE_GENERATED_COMPONENT(WarningMemory)

class Component__WarningMemory : public GeneratedComponent {
  public:
    static const ComponentDescription description;
    Component__WarningMemory(const char* name, tq::SimulationContext* context,
                             const tq::Params& params);

    // Parameters, read at every access.
    bool warn_on_reads = true;
    bool warn_on_writes = true;
    bool abort_on_reads = false;
    bool abort_on_writes = false;
    int64_t read_data = 0;
    std::string warning;

    PVBus_EA pvbus;
    PVDevice_EA device;  // internal: served for the "busslave" child

    pv::Tx_Result read(pv::ReadTransaction t);
    pv::Tx_Result write(pv::WriteTransaction t);
    pv::Tx_Result debugRead(pv::ReadTransaction t);
    pv::Tx_Result debugWrite(pv::WriteTransaction t);

  protected:
    void bindBehaviours() override;
};
QN_DECLARE_PORT_HOLDER(WarningMemory)

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS

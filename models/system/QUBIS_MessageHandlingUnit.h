// The doorbell between the subsystem's two processors: one 4-bit status per processor that
// either side sets and clears bit by bit; a status that is not zero holds that processor's
// interrupt line asserted. Inert on platform types 0 and 1.
#pragma once

#include <cstdint>

#include "framework/glue/PortAdaptors.h"
#include "framework/scaffold/GeneratedComponent.h"
#include "framework/scaffold/GeneratedPorts.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

QN_DECLARE_GENERATED_COMPONENT(QUBIS_MessageHandlingUnit)

class Component__QUBIS_MessageHandlingUnit : public GeneratedComponent {
  public:
    static const ComponentDescription description;
    Component__QUBIS_MessageHandlingUnit(const char* name, tq::SimulationContext* context,
                                         const tq::Params& params);

    int32_t platform_type = 0;
    // CPU0INTR_STAT and CPU1INTR_STAT; every reset clears them (the lines stay as driven).
    uint32_t cpu0_status = 0, cpu1_status = 0;
    uint32_t& intr_status(int n) { return n ? cpu1_status : cpu0_status; }

    PVBus_EA pvbus_s;
    Signal_EA intr_out[2];

    template <int N>
    uint32_t readStatus() {
        return active() ? intr_status(N) : 0;
    }
    template <int N, bool Set>
    void writeStatus(uint32_t value) {
        changeStatus(N, value, Set);
    }
    void ignoreStatusWrite(uint32_t value);
    uint32_t readWindow(uint32_t offset);
    void ignoreWrite(uint32_t offset, uint32_t value);

  private:
    bool active() const { return platform_type >= 2; }
    // SET or CLR of processor n's bits, then its line re-driven whether or not it changed.
    void changeStatus(int n, uint32_t value, bool set);
};
QN_DECLARE_PORT_HOLDER(QUBIS_MessageHandlingUnit)

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS

// The access control gate in front of a power domain: accesses pass while the master and the
// gated domain both report their on state (0x40 in the low byte of the power status) and the
// external gate is open; otherwise they are refused with ABORT, and a refusal by power state
// asks the domains to wake up on "wake_request" until both report on again.
#pragma once

#include <cstdint>

#include "framework/glue/PortAdaptors.h"
#include "framework/pv/mapper/RemapRequest.h"
#include "framework/scaffold/GeneratedPorts.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

QN_DECLARE_GENERATED_COMPONENT(QUBIS_AccessControlGate)
class Component__QUBIS_AccessControlGate : public GeneratedComponent {
  public:
    static const ComponentDescription description;
    static constexpr uint32_t kOnStatus = 0x40;

    Component__QUBIS_AccessControlGate(const char* name, tq::SimulationContext* context,
                                       const tq::Params& params);

    bool enabled = true;        // parameter
    bool externalGate = false;  // "ext_gate" is in state 0
    bool masterOn = true;
    bool slaveOn = true;

    PVBus_EA pvbus_m;
    Signal_EA wake_request;
    PVBus_EA pvbus_s;
    Value_EA master_ppuhwstat;
    Value_EA slave_ppuhwstat;
    Signal_EA ext_gate;
    PVBusMapperControl_EA mapperControl;  // internal: joined to the child's "control"

    uint32_t remap(pv::RemapRequest& request);
    void masterStatus(uint32_t status);
    void slaveStatus(uint32_t status);
    void extGate(tq::Signal::State state);
    void resetGate();

  protected:
    void bindBehaviours() override;

  private:
    void statusChanged(bool& domainOn, uint32_t status);
    void sendWakeRequest(tq::Signal::State state);
};
QN_DECLARE_PORT_HOLDER(QUBIS_AccessControlGate)

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS

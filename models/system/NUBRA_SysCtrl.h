// The simple system-control block: memory-remap, power-management and lockup-reset requests
// mirrored on output signals, an EMI control word, and the record of which reset requests have
// occurred.
#pragma once

#include <cstdint>

#include "framework/glue/PortAdaptors.h"
#include "framework/scaffold/GeneratedComponent.h"
#include "framework/scaffold/GeneratedPorts.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

QN_DECLARE_GENERATED_COMPONENT(NUBRA_SysCtrl)

class Component__NUBRA_SysCtrl : public GeneratedComponent {
  public:
    // RESET bits.
    static constexpr uint32_t kSysResetRequest = 1u << 0;
    static constexpr uint32_t kWatchdogResetRequest = 1u << 1;
    static constexpr uint32_t kLockup = 1u << 2;
    static constexpr uint32_t kResetBits = 0x7;

    static const ComponentDescription description;
    Component__NUBRA_SysCtrl(const char* name, tq::SimulationContext* context,
                             const tq::Params& params);

    // Registers.
    uint32_t memCtrl = 0;
    uint32_t pmuCtrl = 0;
    uint32_t sysCtrl = 0;
    uint32_t emiCtrl = 0;
    uint32_t resetInfo = 0;

    Signal_EA remap_out, pmue_out, lockupreset_out;
    ClockSignal_EA clk_in;
    PVBus_EA pvbus;
    Signal_EA sysreset, wdogreset, lockup;

    void writeMemCtrl(uint32_t value);
    void writePmuCtrl(uint32_t value);
    void writeSysCtrl(uint32_t value);
    void writeReset(uint32_t value);
    uint32_t readIdentification(uint32_t offset);
    void ignoreWrite(uint32_t offset, uint32_t value);

    // The reset-request inputs: an asserted value records the request.
    void sysResetRequest(tq::Signal::State state);
    void watchdogResetRequest(tq::Signal::State state);
    void lockupSeen(tq::Signal::State state);

    void initRegisters();

  protected:
    void bindBehaviours() override;
};
QN_DECLARE_PORT_HOLDER(NUBRA_SysCtrl)

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS

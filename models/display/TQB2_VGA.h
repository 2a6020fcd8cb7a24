// The VGA interface between the main bus and the visualisation panel: one bus window passed
// straight through to the panel's video memory ("VGA_memory"), and a small register block
// ("leds") with the user-LED word, the DIP-switch word and the identification registers. The
// LED and switch words live in the panel; the component keeps no register state.
#pragma once

#include <cstdint>

#include "framework/glue/PortAdaptors.h"
#include "framework/scaffold/GeneratedComponent.h"
#include "framework/scaffold/GeneratedPorts.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

QN_DECLARE_GENERATED_COMPONENT(TQB2_VGA)

class Component__TQB2_VGA : public GeneratedComponent {
  public:
    static constexpr uint32_t kLedsOffset = 0x004;
    static constexpr uint32_t kSwitchesOffset = 0x00C;
    static constexpr uint32_t kIdentityOffset = 0xFF8;
    static constexpr uint32_t kIdentityWord = 0x03200708;
    static constexpr uint32_t kSccIdOffset = 0xFFC;
    static constexpr uint32_t kSccIdBase = 0x41040000;

    static const ComponentDescription description;
    Component__TQB2_VGA(const char* name, tq::SimulationContext* context, const tq::Params& params);

    // Parameters; composed into the SCC_ID word at every read.
    uint32_t sccIdAN = 0;
    uint32_t sccIdVariant = 0;
    uint32_t sccIdRevision = 1;

    PVBus_EA pvbus;
    PVBus_EA leds;
    PVDevice_EA leds1;
    PVDevice_EA VGA_memory;
    ValueState_EA LEDS;
    ValueState_EA DIP_switches;

    // The register block by word offset: undefined offsets read 0 and ignore writes.
    uint32_t readLedsRegister(uint32_t offset);
    void writeLedsRegister(uint32_t offset, uint32_t value);
    uint32_t sccId() const;

    // "leds1": reads by the word of the address, writes only at exactly kLedsOffset; debug
    // accesses answer OK and do nothing.
    pv::Tx_Result read(pv::ReadTransaction t);
    pv::Tx_Result write(pv::WriteTransaction t);
    pv::Tx_Result debugRead(pv::ReadTransaction t);
    pv::Tx_Result debugWrite(pv::WriteTransaction t);

  protected:
    void bindBehaviours() override;
};
QN_DECLARE_PORT_HOLDER(TQB2_VGA)

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS

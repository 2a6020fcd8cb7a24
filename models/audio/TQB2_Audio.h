// The audio interface's place in the peripheral space: a 4096-byte window whose reads answer 0
// and whose writes are accepted and dropped, so that software probing or setting up the audio
// interface runs without bus errors. No sound, no interrupt, no registers.
#pragma once

#include <cstdint>

#include "framework/glue/PortAdaptors.h"
#include "framework/scaffold/GeneratedComponent.h"
#include "framework/scaffold/GeneratedPorts.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

QN_DECLARE_GENERATED_COMPONENT(TQB2_Audio)

class Component__TQB2_Audio : public GeneratedComponent {
  public:
    // The bus slave's window, whatever its "size" parameter says.
    static constexpr uint64_t kWindowSize = 4096;

    static const ComponentDescription description;
    Component__TQB2_Audio(const char* name, tq::SimulationContext* context,
                          const tq::Params& params);

    PVBus_EA pvbus;
    PVDevice_EA device;  // internal: served for the "busslave" child

    pv::Tx_Result read(pv::ReadTransaction t);
    pv::Tx_Result write(pv::WriteTransaction t);
    pv::Tx_Result debugRead(pv::ReadTransaction t);
    pv::Tx_Result debugWrite(pv::WriteTransaction t);

  protected:
    void bindBehaviours() override;
};
QN_DECLARE_PORT_HOLDER(TQB2_Audio)

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS

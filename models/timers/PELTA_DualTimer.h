// Four dual timers behind one register window. The block has no timer logic of its own: each
// access to its window is decoded into one of four 64-byte sub-windows and issued again, as a
// 32-bit access, through the bus master of the selected dual timer. Their eight interrupt lines
// are passed straight through.
#pragma once

#include <cstdint>

#include "framework/glue/PortAdaptors.h"
#include "framework/pv/master/TransactionGenerator.h"
#include "framework/scaffold/GeneratedComponent.h"
#include "framework/scaffold/GeneratedPorts.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

QN_DECLARE_GENERATED_COMPONENT(PELTA_DualTimer)

class Component__PELTA_DualTimer : public GeneratedComponent {
  public:
    static constexpr unsigned kTimers = 4;

    static const ComponentDescription description;
    Component__PELTA_DualTimer(const char* name, tq::SimulationContext* context,
                               const tq::Params& params);

    Signal_EA irq_out0, irq_out1, irq_out2, irq_out3, irq_out4, irq_out5, irq_out6, irq_out7;
    ClockSignal_EA clock;
    PVBus_EA pvbus;
    PVBus_EA timer0, timer1, timer2, timer3;

    // Internal: the accesses of "busslave", and one generator source per bus master.
    PVDevice_EA device;
    PVTransactionMaster_EA masters[kTimers];

    // Which dual timer an offset of the window reaches, and at which offset.
    struct Route {
        unsigned timer;
        uint32_t offset;
    };
    static Route route(uint32_t offset);

    // Between init and terminate; null outside.
    pv::TransactionGenerator* generator(unsigned n) const { return generators_[n]; }

    pv::Tx_Result read(pv::ReadTransaction t);
    pv::Tx_Result write(pv::WriteTransaction t);

    void createGenerators();
    void destroyGenerators();

  protected:
    void bindBehaviours() override;

  private:
    pv::TransactionGenerator* generators_[kTimers] = {};  // owned by the bus masters
    QN_GENERATED_MEMBERS_END
};
QN_DECLARE_PORT_HOLDER(PELTA_DualTimer)

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS

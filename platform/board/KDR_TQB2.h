// The board: everything of the platform but the processors, the debug access port, the
// attribution unit and the root clocks (which the top owns). Its children (memories, decoders,
// routers, exclusive monitors, protection controllers, peripherals, the host devices and the
// security subsystem) are made in the order of its child table, the one list of them; the values
// it forces on some of them go through their filters. Its 30 external ports, and five behaviours of
// its own: the power-on reset input, which resets every child, and the four routing answers its bus
// routers ask for.
//
// Threads: the simulation thread, as every component.
#pragma once

#include <cstdint>
#include <string>

#include "framework/glue/PortAdaptors.h"
#include "framework/scaffold/GeneratedComponent.h"
#include "framework/scaffold/GeneratedPorts.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

QN_DECLARE_GENERATED_COMPONENT(KDR_TQB2)

class Component__KDR_TQB2 : public GeneratedComponent {
  public:
    using State = tq::Signal::State;
    static constexpr uint32_t kNoRoute = 0xFFFFFFFFu;
    // The first address of the extra memory on the subsystem's side.
    static constexpr uint64_t kExtraPsramQubisBase = 0x81000000;

    static const ComponentDescription description;
    Component__KDR_TQB2(const char* name, tq::SimulationContext* context, const tq::Params& params);

    // Parameters, in their table's order.
    std::string cpu_name;
    uint32_t SCC_ID_AN = 0, SCC_ID_Variant = 0, SCC_ID_Revision = 1;
    bool cpu0wait = false, cpu1wait = true;
    uint32_t platform_type = 0;
    uint32_t extra_psram_size = 0x2000000;
    bool DISABLE_GATING = true, NSC_CFG_0 = false, NSC_CFG_1 = false;
    uint32_t APBPPCEXP_DIS0 = 0, APBPPCEXP_DIS1 = 0, APBPPCEXP_DIS2 = 0, APBPPCEXP_DIS3 = 0;
    uint32_t AHBPPCEXP_DIS0 = 0, AHBPPCEXP_DIS1 = 0, AHBPPCEXP_DIS2 = 0, AHBPPCEXP_DIS3 = 0;
    bool GPIO_test_enable = false;

    // External ports, in publication order.
    PVBus_EA pvbus;
    ClockSignal_EA master_clock;
    Signal_EA IRQ0[128];
    Signal_EA IRQ1[128];
    Signal_EA NMI;
    InstructionCount_EA ticks;
    Signal_EA dbgen_out, niden_out, spiden_out, spniden_out;
    Signal_EA cpuwait_out[2];
    Signal_EA wicenable_out[2];
    Signal_EA warm_reset_out;
    Signal_EA po_reset_out;
    Signal_EA warm_reset_pulsed;
    Signal_EA po_reset_pulsed[2];
    Value_EA initsvtor[2];
    Signal_EA lockup[2];
    Signal_EA sysresetreq[2];
    Signal_EA external_warm_reset_request;
    Signal_EA sleeping[2];
    Signal_EA po_reset;
    Signal_EA warm_reset;
    PVBus_EA idau;
    Value_64_EA idau_invalidate_region;
    Signal_EA cpu_halt_test;
    PVBusRouterControl_EA filter_platform_type;
    PVBusRouterControl_EA filter_extra_psram_tqb2;
    PVBusRouterControl_EA filter_extra_psram_qubis;
    PVBusRouterControl_EA filter_pelta_dualtimer;

    // Internal: the power-on reset goes on to the subsystem one way only, so a reset raised
    // inside the subsystem stays there.
    SignalRelay resetRelays[1];

    // The five own port behaviours.
    void poResetSetValue(State state);
    uint32_t filterPlatformType(const pv::TransactionAttributes*, uint64_t pageBase, bool isRead);
    uint32_t filterExtraPsramTqb2(const pv::TransactionAttributes*, uint64_t pageBase, bool isRead);
    uint32_t filterExtraPsramQubis(const pv::TransactionAttributes*, uint64_t pageBase,
                                   bool isRead);
    uint32_t filterPeltaDualtimer(const pv::TransactionAttributes*, uint64_t pageBase, bool isRead);

  protected:
    void bindBehaviours() override;
    void adjustChildParameters(size_t index, tq::Params& childParams) override;

  private:
    QN_GENERATED_MEMBERS_END
};
QN_DECLARE_PORT_HOLDER(KDR_TQB2)

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS

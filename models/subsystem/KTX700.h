// The dual-processor security subsystem: a composite of 62 children (timers, watchdogs, clock
// dividers, the secure control block, the memory and peripheral protection controllers, the
// power dependency matrix, the access-control gates, twelve power policy units, the register
// blocks, the IDAU labeller, the internal RAM banks with their routers, decoders and monitors,
// the warning memory for unmapped addresses, the NMI gate and the signal router). It has no
// registers of its own; its parameters reach the children that need them, and it answers
// three ports itself: the power-on and warm reset inputs, which reset every child and pass the
// level on, and the platform-type routing filter.
//
// Threads: the simulation thread, as every component.
#pragma once

#include <cstdint>

#include "framework/glue/PortAdaptors.h"
#include "framework/scaffold/GeneratedComponent.h"
#include "framework/scaffold/GeneratedPorts.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

QN_DECLARE_GENERATED_COMPONENT(KTX700)

class Component__KTX700 : public GeneratedComponent {
  public:
    using State = tq::Signal::State;
    static constexpr uint32_t kFullPlatformType = 2;
    static constexpr uint32_t kFilterPass = 0;
    static constexpr uint32_t kFilterNoOutput = 0xFFFFFFFFu;

    static const ComponentDescription description;
    Component__KTX700(const char* name, tq::SimulationContext* context, const tq::Params& params);

    // Parameters.
    bool cpu0wait = false;
    bool cpu1wait = false;
    bool NSC_CFG_0 = false;
    bool NSC_CFG_1 = false;
    bool DISABLE_GATING = true;
    bool has_crypto = false;
    int32_t platform_type = 0;
    uint32_t APBPPCEXP_DIS0 = 0, APBPPCEXP_DIS1 = 0, APBPPCEXP_DIS2 = 0, APBPPCEXP_DIS3 = 0;
    uint32_t AHBPPCEXP_DIS0 = 0, AHBPPCEXP_DIS1 = 0, AHBPPCEXP_DIS2 = 0, AHBPPCEXP_DIS3 = 0;

    // External ports, in publication order.
    Signal_EA po_reset;
    Signal_EA warm_reset;
    PVBusRouterControl_EA filter_platform_type_full_ktx700_only;
    PVBus_EA pvbus_s;
    PVBus_EA dma_pvbus_s;
    ClockSignal_EA master_clock;
    StateSignal_EA mpc_in[32];
    StateSignal_EA ppc_in[32];
    StateSignal_EA msc_in[32];
    Value_64_EA idau_invalidate_region;
    PVBus_EA idau;
    ValueState_EA ahbnsppcexp_value[4];
    ValueState_EA apbnsppcexp_value[4];
    ValueState_EA apbpppcexp_value[4];
    ValueState_EA ahbpppcexp_value[4];
    ValueState_EA security_resp;
    PVBus_EA customer_ext_pvbus_m;
    Signal_EA dma0_secure, dma1_secure, dma2_secure, dma3_secure;
    Signal_EA IRQ0[128];
    Signal_EA IRQ1[128];
    Signal_EA NMI;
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

    // The three own port behaviours.
    void powerOnReset(State state);
    void warmReset(State state);
    uint32_t filterPlatformType(const pv::TransactionAttributes* attributes, uint64_t pageBase,
                                bool isRead);

  protected:
    void bindBehaviours() override;
    void adjustChildParameters(size_t index, tq::Params& childParams) override;

  private:
    // A reset input: the children at `level` on a 0, the level passed on, a pulse on each
    // bound pulsed output after a 0.
    void resetInput(State state, int level, Signal_EA& out, Signal_EA* pulsed, size_t count);

    struct InputState {
        bool resetting = false;
        bool deferred = false;
        State deferredState = State::Clear;
    };
    InputState inputs_[2];  // po_reset, warm_reset

  public:
    // The gates' wake requests to their two domains, gate by gate (master, then slave).
    SignalRelay wakeRelays[12];

  private:
    QN_GENERATED_MEMBERS_END
};
QN_DECLARE_PORT_HOLDER(KTX700)

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS

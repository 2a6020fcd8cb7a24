// The peripheral protection controller: sixteen bus paths, one bus mapper each, in front of up
// to sixteen peripherals. Each new route through port n is decided from the access's security
// and privilege and the port's configuration ("cfg_nonsec", "cfg_ap" bit n); a refused access
// raises "ppc_irq" and is answered with a bus error or as read-as-zero / write-ignored, as
// "cfg_sec_resp" bit 0 selects. Kept routes are dropped only for the ports whose configuration
// bit changed.
#pragma once

#include <cstdint>

#include "framework/glue/PortAdaptors.h"
#include "framework/pv/mapper/RemapRequest.h"
#include "framework/scaffold/GeneratedPorts.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

QN_DECLARE_GENERATED_COMPONENT(QUBIS_PeripheralProtectionController)
class Component__QUBIS_PeripheralProtectionController : public GeneratedComponent {
  public:
    static const ComponentDescription description;
    static constexpr uint32_t kPorts = 16;

    Component__QUBIS_PeripheralProtectionController(const char* name,
                                                    tq::SimulationContext* context,
                                                    const tq::Params& params);

    // Parameters.
    uint32_t nonsecMask = 0;
    bool disableGating = false;
    uint32_t portEnable = 0xFFFF;

    uint32_t cfgNonsec = 0;
    uint32_t cfgAp = 0;
    uint32_t cfgSecResp = 0;

    PVBus_EA pvbus_s[kPorts];
    PVBus_EA pvbus_m[kPorts];
    Value_64_EA idau_invalidate_region;
    ValueState_EA cfg_nonsec;
    ValueState_EA cfg_ap;
    ValueState_EA cfg_sec_resp;
    StateSignal_EA ppc_irq;
    PVBusMapperControl_EA mapperControl[kPorts];  // internal: child n's "control"

    // The routing decision of a new route through port n.
    uint32_t remap(uint32_t port, pv::RemapRequest& request);
    void setNonsec(uint32_t value) { changeConfiguration(cfgNonsec, value); }
    uint32_t getNonsec() { return cfgNonsec; }
    void setAp(uint32_t value) { changeConfiguration(cfgAp, value); }
    uint32_t getAp() { return cfgAp; }
    void setSecResp(uint32_t value) { cfgSecResp = value; }
    uint32_t getSecResp() { return cfgSecResp; }
    void invalidateRegion(uint64_t value);

    void initConfiguration();

  protected:
    void bindBehaviours() override;
    void parameterWritten(uint32_t id) override;

  private:
    // The per-access decision of a route refused with read-as-zero: a refusal answered OK in
    // place of routing can outlive its revocation, so such a route carries this intermediary
    // and each of its accesses is decided (and signalled) again here.
    class Refuser : public pv::RemapTransactionIntermediary {
      public:
        explicit Refuser(Component__QUBIS_PeripheralProtectionController* owner) : owner_(owner) {}
        void read(pv::Tx_Result& out, uint64_t address, pv::TransactionRecord* transaction,
                  pv::RemapContextTransactionGenerator* next) override;
        void write(pv::Tx_Result& out, uint64_t address, pv::TransactionRecord* transaction,
                   pv::RemapContextTransactionGenerator* next) override;

      private:
        Component__QUBIS_PeripheralProtectionController* owner_;
    };
    bool isRefused(uint32_t port, const pv::TransactionAttributes& a) const;
    pv::Tx_Result decideAccess(uint64_t address, pv::TransactionRecord* transaction,
                               pv::RemapContextTransactionGenerator* next, bool isRead);
    void assertIrq();

    // Stores the value, telling the mappers of the ports whose bit changed.
    void changeConfiguration(uint32_t& stored, uint32_t value);
    void announceChanged(uint32_t ports);

    uint32_t lastNonsecMask_ = 0;
    uint32_t lastPortEnable_ = 0xFFFF;
    bool lastDisableGating_ = false;
    bool constructed_ = false;
    Refuser refuser_{this};
};
QN_DECLARE_PORT_HOLDER(QUBIS_PeripheralProtectionController)

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS

// The memory protection controller: a bus mapper in front of one memory that lets an access
// through only when its security matches the block it addresses. A table of one bit per block
// (1: non-secure), programmed by secure privileged software through a 4 KiB register window,
// feeds the controller's block gate; mismatches are refused (bus error or read-as-zero /
// write-ignored, as CTRL bit 4 selects) and, with the interrupt enabled, the first one after
// the interrupt was cleared is recorded and raises "mpc_irq". While software holds the
// programming lock (CTRL bit 6) data accesses wait on a scheduler thread event, or fail at once
// with GATE_RESP 1.
#pragma once

#include <cstdint>

#include "framework/glue/PortAdaptors.h"
#include "framework/pv/bus/Transactions.h"
#include "framework/pv/mapper/RemapRequest.h"
#include "framework/scaffold/GeneratedPorts.h"
#include "models/protection/MemGating.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

QN_DECLARE_GENERATED_COMPONENT(QUBIS_MemoryProtectionController)
class Component__QUBIS_MemoryProtectionController : public GeneratedComponent {
  public:
    static const ComponentDescription description;

    static constexpr uint32_t kCtrlErrorResponse = 1u << 4;
    static constexpr uint32_t kCtrlLock = 1u << 6;
    static constexpr uint32_t kCtrlLockAck = 1u << 7;
    static constexpr uint32_t kCtrlAutoIncrement = 1u << 8;
    static constexpr uint32_t kCtrlWritable = 0x150;

    // The decision of the controller: a table bit of 1 marks a non-secure block; every access
    // whose security differs from its block's is refused and, while enabled, recorded once.
    class QUBISMemGating : public MemGating {
      public:
        bool isViolation(bool nonSecure, bool, bool blockFlag) const override {
            return nonSecure != blockFlag;
        }
        bool isPermitted(bool nonSecure, bool, bool blockFlag) const override {
            return nonSecure == blockFlag;
        }
        void recordViolation(const pv::RemapRequest* request, const Access& access, bool nonSecure,
                             bool nsRegion, bool blockFlag) override;
        bool respondWithError(bool) const override { return errorResponse; }
        void clearRecord();

        uint32_t infoMasterId = 0;
        bool infoNonSecure = false;
        bool infoBlockNs = false;
        uint32_t infoAddress = 0;
        bool interruptEnabled = false;
        StateSignal_EA irq;  // joined to the controller's interrupt logic at init
    };

    Component__QUBIS_MemoryProtectionController(const char* name, tq::SimulationContext* context,
                                                const tq::Params& params);

    // Parameters.
    uint32_t blkCfg = 3;
    uint32_t blkMax = 0xFFFF;
    uint32_t gateResp = 0;
    bool disableGating = false;

    // Registers.
    uint32_t ctrl = 0x100;
    uint32_t blkIdx = 0;
    uint32_t intEn = 0;
    uint32_t pidr4 = 0, pidr5 = 0, pidr6 = 0, pidr7 = 0, pidr0 = 0, pidr1 = 0, pidr2 = 0;
    uint32_t cidr0 = 0, cidr1 = 0, cidr2 = 0, cidr3 = 0;

    bool interruptPending = false;
    uint32_t protectedSpan = 0;
    // The table's words: BLK_MAX + 1, or fewer where the span would not fit 32 bits.
    uint32_t tableWords = 0;
    QUBISMemGating gating;

    PVBus_EA pvbus_s;
    PVBus_EA pvbus_m;
    PVBus_EA config_pvbus_s;
    Value_64_EA idau_invalidate_region;
    StateSignal_EA mpc_irq;
    // Internal ports.
    PVBusMapperControl_EA mapperControl;
    PVDevice_EA device;
    SchedulerThreadEventControl_EA threadEvent;
    StateSignal_EA irqInput;

    // The mapper's routing decision for a new data route.
    uint32_t remap(pv::RemapRequest& request);
    void invalidateRegion(uint64_t) { mapperControl.allBusMapChanging(); }

    // The register window.
    pv::Tx_Result configRead(pv::ReadTransaction t);
    pv::Tx_Result configWrite(pv::WriteTransaction t);
    uint32_t readRegister(uint32_t offset) { return registerRead(offset); }
    void writeRegister(uint32_t offset, uint32_t value) { registerWrite(offset, value); }

    void writeCtrl(uint32_t value);
    uint32_t readBlkMax() { return blkMax; }
    uint32_t readBlkCfg() { return blkCfg; }
    void writeBlkIdx(uint32_t value);
    uint32_t readBlkLut();
    void writeBlkLut(uint32_t value);
    uint32_t readIntStat() { return interruptPending ? 1 : 0; }
    void writeIntClear(uint32_t value);
    void writeIntEn(uint32_t value);
    uint32_t readIntInfo1() { return gating.infoAddress; }
    uint32_t readIntInfo2();
    void writeIntSet(uint32_t value);
    void ignore(uint32_t) {}

    // Copies the configuration into the gate and drops every route decided before.
    void applyConfiguration();

    void initController();
    void resetController();

  protected:
    void bindBehaviours() override;
    void parameterWritten(uint32_t id) override;

  private:
    void computeSpan();
    uint32_t highestIndex() const { return tableWords ? tableWords - 1 : 0; }
    // A register's value without read side effects (for narrow writes).
    uint32_t peekRegister(uint32_t offset);
    void irqSetValue(tq::Signal::State state);
    tq::Signal::State irqGetValue() {
        return interruptPending ? tq::Signal::Set : tq::Signal::Clear;
    }
    bool canWaitForUnlock();

    bool initialised_ = false;
};
QN_DECLARE_PORT_HOLDER(QUBIS_MemoryProtectionController)

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS

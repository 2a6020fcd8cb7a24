// The secure control register block of the board and of the security subsystem: four register
// blocks behind bus slaves of their own (board secure and non-secure, subsystem secure and
// non-secure), the configuration signals those registers drive (debug enables, processor wait,
// DMA master security, peripheral protection settings, security response), the IDAU region
// updates of NSCCFG and four interrupt groups of 32 inputs combined into one output each.
//
// Between "mem_gating_filter_in" and "mem_gating_filter_out" sits the bus security filter: its
// mapper asks remap for every new route, which checks the access's security and privilege
// against the platform's fixed region map and the peripheral security registers, hands the
// gated flash and SRAM to the two gating objects and lets the open regions through. Every
// register change the decision reads drops the routes decided before it, SECRESPCFG included.
//
// Simulation thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "framework/glue/PortAdaptors.h"
#include "framework/pv/mapper/RemapRequest.h"
#include "framework/pv/master/TransactionGenerator.h"
#include "framework/scaffold/GeneratedComponent.h"
#include "framework/scaffold/GeneratedPorts.h"
#include "models/protection/MemGating.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

QN_DECLARE_GENERATED_COMPONENT(TQB2_SecureCtrl)

class Component__TQB2_SecureCtrl : public GeneratedComponent {
  public:
    static const ComponentDescription description;

    // Debug id bases of the four blocks.
    static constexpr uint32_t kBoardSecureBase = 0x0000000;
    static constexpr uint32_t kBoardNonSecureBase = 0x0010000;
    static constexpr uint32_t kSubsystemSecureBase = 0x1000000;
    static constexpr uint32_t kSubsystemNonSecureBase = 0x1001000;
    static constexpr uint32_t kWindow = 0x6000;  // every block's bus slave window
    // Block configurations past this one give an empty table; they act as this one.
    static constexpr uint32_t kLargestBlockCfg = 12;
    static constexpr uint32_t kGatedSpan = 0x400000;

    enum Block : uint32_t { BoardSecure, BoardNonSecure, SubsystemSecure, SubsystemNonSecure };

    Component__TQB2_SecureCtrl(const char* name, tq::SimulationContext* context,
                               const tq::Params& params);

    // The gate of the board's flash or SRAM. A table bit of 1 marks a non-secure block: the
    // non-secure alias reaches only those, from either side; the secure alias serves only
    // secure accesses to secure blocks. A recorded refusal sets the gate's SecErrState bit and
    // pulses "SecureErrorIRQ".
    class TQB2MemGating : public MemGating {
      public:
        bool isViolation(bool nonSecure, bool nsRegion, bool blockFlag) const override {
            return nonSecure ? !(nsRegion && blockFlag) : (nsRegion && !blockFlag);
        }
        bool isPermitted(bool nonSecure, bool nsRegion, bool blockFlag) const override {
            return nonSecure ? (nsRegion && blockFlag) : (nsRegion == blockFlag);
        }
        void recordViolation(const pv::RemapRequest* request, const Access& access, bool nonSecure,
                             bool nsRegion, bool blockFlag) override;
        bool respondWithError(bool nonSecure) const override { return errorResponse || !nonSecure; }

        uint32_t* statusWord = nullptr;
        uint32_t statusBit = 0;
        Component__TQB2_SecureCtrl* owner = nullptr;  // whose "SecureErrorIRQ" it pulses
    };

    // One record of the filter's region maps.
    struct SecurityRegion {
        uint64_t first, last;  // inclusive
        uint8_t nsRegion;      // 1: the non-secure alias of a range
        uint32_t kind;
    };
    // Region kinds the filter tells apart.
    enum RegionKind : uint32_t {
        kFlash = 0,
        kSram = 1,
        kApbSlots = 5,
        kAhbSlots = 6,
        kAhbSelected = 7,
        kAhbBit16 = 8,
        kReserved = 13,
    };
    // The override record of the map in use when it holds the address, else the map's record
    // that does; past 0xFFFFFFFF a reserved record of the secure alias.
    const SecurityRegion& findSecurityRegion(uint64_t address) const;
    // Whether a refused access of that kind gets a bus error (else read-as-zero/write-ignored).
    bool useErrorResponse(uint32_t kind, bool nonSecure) const;
    // 0 then 1 on "SecureErrorIRQ" when it is connected.
    void pulseSecureError();

    // Constructed before every port: flash, then SRAM.
    TQB2MemGating flashGating, sramGating;

    // ---- Parameters ----
    bool nscCfg0 = false;
    bool nscCfg1 = false;
    bool disableGating = false;
    uint32_t flashBlockCfg = 3;
    uint32_t sramBlockCfg = 3;
    bool flashWatermarkSupported = true;
    bool sramWatermarkSupported = true;
    uint32_t platformType = 0;
    uint32_t apbPpcExpDis0 = 0, apbPpcExpDis1 = 0, apbPpcExpDis2 = 0, apbPpcExpDis3 = 0;
    uint32_t ahbPpcExpDis0 = 0, ahbPpcExpDis1 = 0, ahbPpcExpDis2 = 0, ahbPpcExpDis3 = 0;

    // ---- Board registers ----
    uint32_t ctrl = 0x0001000F;
    uint32_t secErrState = 0;
    uint32_t cpuWait = 2;
    uint32_t ahbSelCtrl0 = 0, apbSelCtrl0 = 0, ahbSapCtrl0 = 0, apbSapCtrl0 = 0;
    uint32_t ahbNsApCtrl0 = 0, apbNsApCtrl0 = 0;

    // The settings one memory's gate works with, as the board's gating registers give them.
    struct Gate {
        uint32_t control = 0;  // FLASH_CTRL / SRAM_CTRL bits 5:4 and 1:0
        uint32_t rbar = 0;
        uint32_t rlar = 0x1E;
        uint32_t blkMax = 0;
        uint32_t blkIdx = 0;
        // Derived by applyGatingConfiguration.
        bool errorResponse = false;
        bool lutEnabled = false;
        bool rangeEnabled = false;
        uint32_t rangeLow = 0, rangeHigh = 0;
        uint32_t blockSize = 0, lutWordSpan = 0, addressSpan = 0;
        std::vector<uint32_t> lut;  // not cleared by reset
        uint32_t statusBit = 0;     // its SecErrState bit
    };
    Gate flash, sram;

    // ---- Subsystem registers, by offset / 4 ----
    uint32_t subsystemSecure[0x1000 / 4] = {};
    uint32_t subsystemNonSecure[0x1000 / 4] = {};

    // Recorded-assertion flags of the input groups.
    bool mpcAsserted[32] = {}, ppcAsserted[32] = {}, mscAsserted[32] = {}, brgAsserted[32] = {};

    pv::TransactionGenerator* idauUpdateGenerator = nullptr;

    // ---- Ports ----
    Signal_EA dbgen_out, niden_out, spiden_out, spniden_out, nsdefslv_out;
    Signal_EA cpuwait_out[2];
    Signal_EA dma0_secure, dma1_secure, dma2_secure, dma3_secure;
    Signal_EA SecureErrorIRQ;
    ValueState_EA apbnsppc0, apbnsppc1;
    ValueState_EA ahbnsppcexp[4], apbnsppcexp[4];
    ValueState_EA apbpppc0, apbpppc1;
    ValueState_EA ahbpppcexp[4], apbpppcexp[4];
    ValueState_EA security_resp;
    PVBus_EA pvbus_secure_tqb2, pvbus_secure_qubis, pvbus_nonsecure_tqb2, pvbus_nonsecure_qubis;
    PVBus_EA mem_gating_filter_in, mem_gating_filter_out;
    PVBus_EA idau;
    StateSignal_EA mpc_in[32];
    Signal_EA mpc_out;
    StateSignal_EA ppc_in[32];
    Signal_EA ppc_out;
    StateSignal_EA msc_in[32];
    Signal_EA msc_out;
    StateSignal_EA brg_in[32];
    Signal_EA brg_out;
    PVBusRouterControl_EA filter_platform_type;
    // Internal.
    PVBusMapperControl_EA bus_mapper_control;
    PVDevice_EA device[4];  // by Block
    PVTransactionMaster_EA idau_master_control;

    // ---- Register behaviours (the mechanism decodes by blockKey) ----
    // A block's offset as the key of the register table: its base plus the offset; false past
    // what the block decodes.
    static bool blockKey(uint32_t block, uint32_t offset, uint32_t& key);
    uint32_t blockRegisterRead(uint32_t block, uint32_t offset);
    void blockRegisterWrite(uint32_t block, uint32_t offset, uint32_t value);
    uint32_t readUnlisted(uint32_t key);
    void ignoreUnlisted(uint32_t, uint32_t) {}
    uint32_t readZero() { return 0; }
    void ignore(uint32_t) {}

    // Board secure block.
    void writeCtrlRegister(uint32_t value) { writeCtrl(value, false); }
    void clearSecErrState(uint32_t value);
    void writeCpuWaitRegister(uint32_t value) { writeCpuWait(value, false); }
    void writeAhbSelCtrl0Register(uint32_t value) { writeAhbSelCtrl0(value, false); }
    // A gating register: a change has every route decided again.
    template <uint32_t Component__TQB2_SecureCtrl::*R>
    void storeGating(uint32_t value) {
        if (value == this->*R) return;
        this->*R = value;
        applyGatingConfiguration();
    }
    // The flash (Sram false) or SRAM gate's registers.
    template <bool Sram>
    Gate& gate() {
        return Sram ? sram : flash;
    }
    template <bool Sram>
    uint32_t readGateCtrl() {
        return gate<Sram>().control |
               ((Sram ? sramWatermarkSupported : flashWatermarkSupported) ? 4u : 0u);
    }
    template <bool Sram>
    void writeGateCtrl(uint32_t value) {
        storeGate(gate<Sram>().control, value);
    }
    template <bool Sram>
    uint32_t readGateRbar() {
        return gate<Sram>().rbar;
    }
    template <bool Sram>
    void writeGateRbar(uint32_t value) {
        storeGate(gate<Sram>().rbar, value);
    }
    template <bool Sram>
    uint32_t readGateRlar() {
        return gate<Sram>().rlar;
    }
    template <bool Sram>
    void writeGateRlar(uint32_t value) {
        storeGate(gate<Sram>().rlar, value | 0x1Fu);
    }
    template <bool Sram>
    uint32_t readGateBlkMax() {
        return gate<Sram>().blkMax;
    }
    template <bool Sram>
    uint32_t readGateBlkCfg() {
        return Sram ? sramBlockCfg : flashBlockCfg;
    }
    template <bool Sram>
    uint32_t readGateBlkIdx() {
        return gate<Sram>().blkIdx;
    }
    template <bool Sram>
    void writeGateBlkIdx(uint32_t value) {
        if (value <= gate<Sram>().blkMax) gate<Sram>().blkIdx = value;
    }
    template <bool Sram>
    uint32_t readGateBlkLut() {
        const Gate& g = gate<Sram>();
        return g.blkIdx < g.lut.size() ? g.lut[g.blkIdx] : 0;
    }
    template <bool Sram>
    void writeGateBlkLut(uint32_t value) {
        Gate& g = gate<Sram>();
        if (g.blkIdx < g.lut.size()) storeGate(g.lut[g.blkIdx], value);
    }

    // Subsystem secure block (its stored words by offset / 4).
    template <uint32_t Offset>
    uint32_t readSecure() {
        return subsystemSecure[Offset / 4];
    }
    uint32_t readMpcStatus() { return groupStatus(mpc_in); }
    uint32_t readPpcStatus() { return groupStatus(ppc_in); }
    uint32_t readMscStatus() { return groupStatus(msc_in); }
    uint32_t readBrgStatus() { return groupStatus(brg_in); }
    void writeSecRespCfg(uint32_t value);
    void writeNscCfg(uint32_t value);
    void clearPpc(uint32_t value);
    void writePpcEnable(uint32_t value);
    void clearMsc(uint32_t value);
    void writeMscEnable(uint32_t value);
    void clearBrg(uint32_t value);
    void writeBrgEnable(uint32_t value);
    template <uint32_t Offset>
    void writeSecureZero(uint32_t) {
        subsystemSecure[Offset / 4] = 0;
        applyGatingConfiguration();
    }
    void writeApbNsPpc0(uint32_t value);
    void writeApbNsPpc1(uint32_t value);
    void writeApbSpPpc0(uint32_t value);
    void writeApbSpPpc1(uint32_t value);
    void writeNsMscExp(uint32_t value);
    // The expansion groups: the bits their DIS parameters disable are cut off.
    template <uint32_t N>
    void writeAhbNsPpcExp(uint32_t value) {
        uint32_t& r = subsystemSecure[(0x060 + 4 * N) / 4];
        r = value & ~ppcExpDisable(true, N);
        sendValue(ahbnsppcexp[N], r);
        applyGatingConfiguration();
    }
    template <uint32_t N>
    void writeApbNsPpcExp(uint32_t value) {
        uint32_t& r = subsystemSecure[(0x080 + 4 * N) / 4];
        r = value & ~ppcExpDisable(false, N);
        sendValue(apbnsppcexp[N], r);
        applyGatingConfiguration();
    }
    template <uint32_t N>
    void writeAhbSpPpcExp(uint32_t value) {
        uint32_t& r = subsystemSecure[(0x0A0 + 4 * N) / 4];
        r = value & ~ppcExpDisable(true, N);
        sendValue(ahbpppcexp[N], r & ~subsystemSecure[(0x060 + 4 * N) / 4]);
        applyGatingConfiguration();
    }
    template <uint32_t N>
    void writeApbSpPpcExp(uint32_t value) {
        uint32_t& r = subsystemSecure[(0x0C0 + 4 * N) / 4];
        r = value & ~ppcExpDisable(false, N);
        sendValue(apbpppcexp[N], r & ~subsystemSecure[(0x080 + 4 * N) / 4]);
        applyGatingConfiguration();
    }

    // Subsystem non-secure block.
    template <uint32_t Offset>
    uint32_t readNonSecure() {
        return subsystemNonSecure[Offset / 4];
    }
    template <uint32_t Offset>
    void writeNonSecureZero(uint32_t) {
        subsystemNonSecure[Offset / 4] = 0;
        applyGatingConfiguration();
    }
    void writeApbNsPpPc0(uint32_t value);
    void writeApbNsPpPc1(uint32_t value);
    template <uint32_t N>
    void writeAhbNsPpPcExp(uint32_t value) {
        uint32_t& r = subsystemNonSecure[(0x0A0 + 4 * N) / 4];
        r = value & ~ppcExpDisable(true, N);
        sendValue(ahbpppcexp[N], r & subsystemSecure[(0x060 + 4 * N) / 4]);
        applyGatingConfiguration();
    }
    template <uint32_t N>
    void writeApbNsPpPcExp(uint32_t value) {
        uint32_t& r = subsystemNonSecure[(0x0C0 + 4 * N) / 4];
        r = value & ~ppcExpDisable(false, N);
        sendValue(apbpppcexp[N], r & subsystemSecure[(0x080 + 4 * N) / 4]);
        applyGatingConfiguration();
    }

    // Re-derives both gates from the board secure block and has every route decided again.
    void applyGatingConfiguration();
    // Has the mapper decide every route again.
    void revokeRoutes();

    // ---- Port behaviours ----
    pv::Tx_Result busRead(uint32_t block, pv::ReadTransaction t);
    pv::Tx_Result busWrite(uint32_t block, pv::WriteTransaction t);
    pv::Tx_Result busDebugRead(uint32_t block, pv::ReadTransaction t);
    pv::Tx_Result busDebugWrite(uint32_t block, pv::WriteTransaction t);
    void mpcSet(uint32_t n, tq::Signal::State s);
    tq::Signal::State mpcGet(uint32_t n);
    void ppcSet(uint32_t n, tq::Signal::State s);
    tq::Signal::State ppcGet(uint32_t n);
    void mscSet(uint32_t n, tq::Signal::State s);
    tq::Signal::State mscGet(uint32_t n);
    void brgSet(uint32_t n, tq::Signal::State s);
    tq::Signal::State brgGet(uint32_t n);
    uint32_t filter(const pv::TransactionAttributes* attributes, uint64_t pageBase, bool isRead);
    uint32_t remap(pv::RemapRequest& request);

    // ---- Life cycle ----
    void initBlock();
    void resetBlock();
    void clearFlags();

  protected:
    void bindBehaviours() override;

  private:
    pv::Tx_Result access(uint32_t block, pv::ReadTransaction t, bool debug);
    pv::Tx_Result access(uint32_t block, pv::WriteTransaction t, bool debug);
    void resetRegisterState();
    void computeBlockMax();
    void writeCtrl(uint32_t value, bool everyBit);
    void writeCpuWait(uint32_t value, bool everyBit);
    void writeAhbSelCtrl0(uint32_t value, bool everyBit);
    // A gate setting: a change re-derives the gates.
    void storeGate(uint32_t& setting, uint32_t value) {
        if (value == setting) return;
        setting = value;
        applyGatingConfiguration();
    }
    static void sendValue(ValueState_EA& out, uint32_t v) {
        if (!out.setValue.isUnbound()) out.setValue(v);
    }
    void configureGate(Gate& g, TQB2MemGating& gating, bool watermarks, uint32_t blockCfg);
    uint32_t refuse(pv::RemapRequest& request, uint32_t kind, bool nonSecure, int errorBit);
    uint32_t slotRule(pv::RemapRequest& request, uint32_t kind, const pv::TransactionAttributes& a,
                      bool nsRegion, uint32_t sel, uint32_t sap, uint32_t nsap, int errorBit,
                      uint32_t mask);
    void sendRegionUpdate(uint64_t first, uint64_t last, uint64_t attribute);
    // The combining step of a group: the first port whose query answers asserted decides.
    void driveCombined(StateSignal_EA (&inputs)[32], Signal_EA& output);
    uint32_t groupStatus(StateSignal_EA (&inputs)[32]);
    void clearGroup(StateSignal_EA (&inputs)[32], bool (&flags)[32], uint32_t bits);
    uint32_t ppcExpDisable(bool ahb, uint32_t n) const;

  public:
    QN_GENERATED_MEMBERS_END
};
QN_DECLARE_PORT_HOLDER(TQB2_SecureCtrl)

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS

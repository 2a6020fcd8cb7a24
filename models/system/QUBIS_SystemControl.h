// The system control block of the security subsystem: secure debug enables (inputs combined
// with software overrides), the reset requests of the watchdogs, processors and software,
// filtered by a mask, recorded in a syndrome and turned into a power-on and a warm reset line,
// the processors' boot controls (vector table addresses, hold-in-reset, wake-up enables), a
// general register that only a power-on reset clears, and a window onto the power dependency
// control matrix reached through a bus master of its own.
//
// Re-entrancy: the subsystem resets this block from inside its own po_reset and warm_reset
// calls, so a level is always stored before its line is driven.
#pragma once

#include <cstdint>

#include "framework/glue/PortAdaptors.h"
#include "framework/pv/master/RandomContextGenerator.h"
#include "framework/scaffold/GeneratedComponent.h"
#include "framework/scaffold/GeneratedPorts.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

QN_DECLARE_GENERATED_COMPONENT(QUBIS_SystemControl)

class Component__QUBIS_SystemControl : public GeneratedComponent {
  public:
    using State = tq::Signal::State;
    // The reset requests by syndrome bit; 0 is never a request, 9 is SWRESET's.
    enum Request : int {
        NonsecureWatchdog = 1,
        SecureWatchdog,
        SlowClockWatchdog,
        SystemResetCpu0,
        SystemResetCpu1,
        LockupCpu0,
        LockupCpu1,
        ExternalWarm,
        Software,
        kRequestCount
    };
    static constexpr uint32_t kMaskable = 0xF2;
    static constexpr uint32_t kPowerOnRequests = 0xCE;  // 1, 2, 3, 6, 7; the rest ask for warm
    static constexpr uint32_t kSyndromeBits = 0x3FF;
    static constexpr uint32_t kInitialVectorTable = 0x10000000;
    static constexpr uint32_t kPdcmMasterId = 0xFFFFFFFF;

    static const ComponentDescription description;
    Component__QUBIS_SystemControl(const char* name, tq::SimulationContext* context,
                                   const tq::Params& params);
    ~Component__QUBIS_SystemControl() override;

    int32_t platform_type = 0;
    bool cpu0wait = false;
    bool cpu1wait = true;

    // Registers kept in members (the others are computed).
    uint32_t reset_syndrome = 0x1;
    uint32_t reset_mask = 0;
    uint32_t gretreg = 0;
    uint32_t initsvrtor0 = kInitialVectorTable;
    uint32_t initsvrtor1 = kInitialVectorTable;
    uint32_t cpuwait = 0;

    bool secdbg_select[4] = {};
    bool secdbg_value[4] = {};
    State secdbg_input[4] = {State::Clear, State::Clear, State::Clear, State::Clear};
    State reset_request[kRequestCount] = {};
    bool wic_enable[2] = {};
    bool po_reset_level = false;
    bool warm_reset_level = false;

    PVBus_EA pvbus_s;
    PVBus_EA pdcm_pvbus_m;
    Signal_EA dbgen_out, niden_out, spiden_out, spniden_out;
    Value_EA initsvtor[2];
    Signal_EA cpuwait_out[2];
    Signal_EA wicenable_out[2];
    Signal_EA dbgen_in, niden_in, spiden_in, spniden_in;
    Signal_EA nonsecure_watchdog_reset_request, secure_watchdog_reset_request,
        slow_clock_watchdog_reset_request, system_reset_cpu0_reset_request,
        system_reset_cpu1_reset_request, lockup_cpu0_reset_request, lockup_cpu1_reset_request,
        external_warm_reset_request;
    Signal_EA po_reset, warm_reset;
    // Joined inside to the "control" port of busmaster; the generator of the window comes
    // through it.
    PVTransactionMaster_EA busmaster_control;

    // Register behaviour.
    uint32_t readSecDbgStat();
    void writeSecDbgSet(uint32_t value) { writeSecDbg(value, true); }
    void writeSecDbgClr(uint32_t value) { writeSecDbg(value, false); }
    void writeSwReset(uint32_t value);
    void writeInitSvtor0(uint32_t value) { writeInitSvtor(0, value); }
    void writeCpuWait(uint32_t value);
    uint32_t readWicCtrl();
    void writeWicCtrl(uint32_t value);
    void ignoreWrite(uint32_t value);
    // INITSVRTOR1, the power-matrix window and the identification words: bus only.
    uint32_t readWindow(uint32_t offset);
    void writeWindow(uint32_t offset, uint32_t value);

    void writeSecDbg(uint32_t value, bool set);
    void writeInitSvtor(int n, uint32_t value);
    void updateDebugEnables();
    void evaluateResetRequests();

    template <int K>
    void debugEnableInput(State state) {
        secdbg_input[K] = state;
        updateDebugEnables();
    }
    template <int I>
    void resetRequestInput(State state) {
        reset_request[I] = state;
        evaluateResetRequests();
    }

    void initControl();
    void resetControl(int level);
    void terminateControl();

    pv::RandomContextTransactionGenerator* pdcmGenerator() const { return pdcm_generator; }

  protected:
    void bindBehaviours() override;

  private:
    static bool isPdcmOffset(uint32_t offset);
    static void drive(Signal_EA& line, bool asserted);
    void driveCpuWait(int n, bool asserted);

    pv::RandomContextTransactionGenerator* pdcm_generator = nullptr;
};
QN_DECLARE_PORT_HOLDER(QUBIS_SystemControl)

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS

// The processor component "ZYLQXEv8MJX": the Thumb core on the platform. Memory through the
// bus master child "pvbus_m" (and "ahbp_m" for the private peripheral bus), time from a
// scheduler thread that runs one instruction per cycle of "clk_in" ahead of SystemC time up
// to the next sync point, the reset, interrupt and sleep lines on signal ports, and the debug
// interface (target "ZYLQXEv8MJX", type "Core"). A line that another processor's thread moves
// while this processor is held or asleep ends that thread's quantum, and this processor goes
// on from that thread's local time.
//
// Threads: every port call, the scheduler thread and the core run on the simulation thread.
// Debugger calls come on other threads; the debug interface hands the ones that touch the
// core over to the simulation thread (CoreDebug.cpp).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "coremodel/BusMemoryPort.h"
#include "coremodel/CoreAnalysis.h"
#include "coremodel/ThumbCore.h"
#include "framework/checkpoint/CheckpointBase.h"
#include "framework/glue/PortAdaptors.h"
#include "framework/pv/master/BusMaster.h"
#include "framework/skiv/SKIVBase.h"
#include "framework/tq/clock/ClockSignal.h"
#include "framework/tq/component/Component.h"
#include "framework/tq/param/Params.h"
#include "framework/tq/port/Signal.h"
#include "framework/tq/port/ValuePort64.h"
#include "framework/tq/scheduler/SchedulerInterface.h"

namespace coremodel {

class ZYLQXEv8MJX;

// The processor's parameters, in the order of its parameter records (the records carry the
// published ids, 0x10000002 to 0x10000005, 0x10000100 for DSP, 0x10000101 for FPU and 0x10000102
// for MPU_REGIONS).
enum ProcessorParameter : uint32_t {
    kParamInitVtorNs = 0,
    kParamInitVtorS = 1,
    kParamNumIrq = 2,
    kParamMasterId = 3,
    kParamDsp = 4,
    kParamFpu = 5,
    kParamMpuRegions = 6,
    kProcessorParameterCount = 7
};
const ksnapi::SKIVParameterInfo_t* processorParameterInfos();
// The target record of the processor ("ZYLQXEv8MJX", type "Core", executing software).
const ksnapi::SKIVTargetInfo_t& processorTargetInfo();

// Register numbers of the debug interface.
enum ProcessorRegister : uint32_t {
    kRegR0 = 0,  // R0-R12: 0-12
    kRegSP = 13,
    kRegLR = 14,
    kRegPC = 15,
    kRegXPSR = 16,
    kRegMSP = 17,
    kRegPSP = 18,
    kRegMSPLIM = 19,
    kRegPSPLIM = 20,
    kRegCONTROL = 21,
    kRegPRIMASK = 22,
    kRegBASEPRI = 23,
    kRegFAULTMASK = 24,
    // The banked registers of each state, in BankedRegister order: MSP_S ... FAULTMASK_S,
    // then MSP_NS ... FAULTMASK_NS.
    kRegBankedS = 25,
    kRegBankedNS = 33,
    kRegBankedEnd = 41,
    // The floating-point extension: S0-S31, FPSCR, then its system registers as the current
    // state sees them.
    kRegS0 = 41,
    kRegFPSCR = 73,
    kRegFPCCR = 74,
    kRegFPCAR = 75,
    kRegFPDSCR = 76,
    kRegCPACR = 77,
    kProcessorRegisterCount = 78
};

// Memory spaces of the debug interface: the current state's view, and each state's.
enum ProcessorMemorySpace : uint32_t { kSpaceCurrent = 0, kSpaceSecure = 1, kSpaceNonSecure = 2 };

class ProcessorSkiv : public tq::SKIVBase {
  public:
    ProcessorSkiv(ZYLQXEv8MJX& cpu, const std::string& instanceName, tq::ComponentBase* engine);

    tq::SKIVReturn_t handleLoadApplication(const char* filename, bool loadData, bool verbose,
                                           const char* parameters) override;
    tq::SKIVReturn_t SKIVRegRead(uint32_t regCount, ksnapi::SKIVReg_t* reg, uint32_t* numRegsRead,
                                 bool doSideEffects) override;
    tq::SKIVReturn_t SKIVRegWrite(uint32_t regCount, ksnapi::SKIVReg_t* reg,
                                  uint32_t* numOfRegsWritten, bool doSideEffects) override;
    uint64_t SKIVGetPC() override;
    uint64_t SKIVGetPC(bool* isVirtual) override;
    // What changes the breakpoint lists: the processor hands the core its breakpoints again.
    tq::SKIVReturn_t SKIVBptSet(ksnapi::SKIVBptRequest_t* request, uint32_t* breakpoint) override;
    tq::SKIVReturn_t SKIVBptClear(uint32_t breakpointId) override;
    tq::SKIVReturn_t SKIVBptConfigure(uint32_t breakpointId,
                                      ksnapi::SKIVBptConfigure_t configuration) override;
    tq::SKIVReturn_t SKIVExecReset(uint32_t resetLevel) override;

    // Runs `f` on the simulation thread when the engine wants calls handed over, else here.
    template <class F>
    void onSimulationThread(F&& f);

  private:
    ZYLQXEv8MJX& m_cpu;
};

// The processor's checkpoint, answered by its debug interface under "CheckpointInterface0":
// the stream "core" holds the core's state (object "core") and whether a reset is due.
class ProcessorCheckpoint : public cp::BaseCheckpoint {
  public:
    static constexpr const char* kStream = "core";
    ProcessorCheckpoint(ZYLQXEv8MJX& cpu, ksnapi::CAInterface* owner)
        : cp::BaseCheckpoint(owner), m_cpu(cpu) {}

  protected:
    void serializeStreams(cp::StreamInterface* streams, bool restoring) override;

  private:
    ZYLQXEv8MJX& m_cpu;
};

class ZYLQXEv8MJX : public tq::Component {
  public:
    static constexpr unsigned kLines = 128;
    static constexpr uint64_t kDefaultClockHz = 25000000;

    // `name` in component form ("top:cpu0"); `params` are the processor's own; `engine`
    // publishes "skivExec" and "simExec" (may be null).
    ZYLQXEv8MJX(const std::string& name, tq::SimulationContext* context, const tq::Params& params,
                tq::ComponentBase* engine);
    ~ZYLQXEv8MJX() override;

    ThumbCore& core() { return *core_; }
    // The analysis plug-ins' side of this processor.
    const CoreAnalysis& analysis() const { return *analysis_; }
    ProcessorSkiv& skiv() { return skiv_; }
    pv::BusMaster& busMaster() { return *bus_; }
    BusMemoryPort& memory() { return *memory_; }
    uint32_t masterId() const { return masterId_; }
    unsigned numIrq() const { return numIrq_; }

    // Loads an ELF image through debug writes: PC = entry, MSP from the image when it
    // covers the vector table. False with the reason.
    bool loadApplication(const std::string& file, std::string& error);

    // Debug-interface services, simulation thread.
    uint64_t readRegister(uint32_t id);
    bool writeRegister(uint32_t id, uint64_t value);
    bool debugRead(uint64_t address, uint8_t* data, size_t length, uint32_t space = kSpaceCurrent);
    bool debugWrite(uint64_t address, const uint8_t* data, size_t length,
                    uint32_t space = kSpaceCurrent);
    // From any thread: adds `count` instructions (or cycles) to the step under way, or starts
    // one; the processor takes the request at its next instruction boundary.
    void requestStep(uint64_t count, bool cycles);
    // Published at instruction boundaries; read from any thread.
    uint64_t instructionCount() const { return publishedInstructions_.load(); }
    uint64_t cycleCount() const { return publishedCycles_.load(); }

    // The scheduler thread's body.
    class Runnable : public tq::v1_scheduler::SchedulerRunnable {
      public:
        explicit Runnable(ZYLQXEv8MJX& cpu) : cpu_(cpu) {}
        const char* getName() const override { return cpu_.threadName_.c_str(); }
        void threadProc() override { cpu_.threadProc(); }
        void breakQuantum(uint64_t cycles) override { cpu_.breakQuantum(cycles); }
        bool stopRequest() override { return cpu_.stopRequest(); }
        void clearStopRequest() override { cpu_.stopRequested_ = false; }
        bool setThreadProperty(uint32_t id, uint64_t value) override;
        bool getThreadProperty(uint32_t id, uint64_t* value) override;

      private:
        ZYLQXEv8MJX& cpu_;
    };

    // Ports.
    tq::ClockSignal clk_in;
    tq::ClockSignal stclk;
    KDR_TQB2_QXEv8M_QKT_NMS::InstructionCount_EA ticks;
    KDR_TQB2_QXEv8M_QKT_NMS::Value_EA io_port_out;
    KDR_TQB2_QXEv8M_QKT_NMS::Value_EA io_port_in;
    tq::Signal poreset, sysreset, cpuwait, intnmi;
    KDR_TQB2_QXEv8M_QKT_NMS::Value_EA initvtor_s;
    tq::Signal intisr[kLines];
    tq::Signal lockup, sleeping, sysresetreq;
    tq::Signal dbgen, niden, spiden, spniden;
    tq::ValuePort64 idau_invalidate_region;

  private:
    friend class ProcessorSkiv;
    friend class ProcessorCheckpoint;

    void readParameters(const tq::Params& params);
    // The checkpoint's work, simulation thread, between runs of the core.
    void serializeState(cp::SerializationInterface& visitor);
    void connectAttribution();
    void buildDebugInterface();
    void startThread();
    // `driveOutputs` false: the lines show the state only at the next update (a loader
    // that resets and then sets the PC shows no lockup of the empty vector table between).
    void resetCore(bool driveOutputs = true);
    void updateOutputs();
    void reportLockup();
    // The thread, before the core runs and after: says the lockup the line shows, once.
    void sayLockup();
    bool held() const { return poresetLevel_ || sysresetLevel_ || cpuwaitLevel_; }
    void wake();
    void idle();
    uint64_t ticksPerCycle();
    void sync();
    bool hitBreakpoint();
    void syncBreakpoints();
    void publish();
    void takeStepRequests();
    void threadProc();
    void breakQuantum(uint64_t cycles);
    void endQuantumAt(uint64_t ticks);
    bool stopRequest();

    // Port behaviours.
    void onPoReset(tq::Signal::State state);
    void onSysReset(tq::Signal::State state);
    void onCpuWait(tq::Signal::State state);
    void onNmi(tq::Signal::State state);
    void onIrq(uint32_t line, tq::Signal::State state);
    void onInitVtor(uint32_t value);
    void onDebugAuthentication(uint32_t which, tq::Signal::State state);
    void onIdauInvalidate(uint64_t value);
    uint64_t getTicks();
    uint32_t getRunState();

    // $control.
    void onReset(int level);
    void onTerminate();

    uint32_t masterId_ = 0;
    unsigned numIrq_ = 16;
    bool dsp_ = true;          // the DSP extension
    bool fpu_ = true;          // the floating-point extension
    unsigned mpuRegions_ = 8;  // of each MPU
    uint32_t initVtorS_ = 0x10000000u, initVtorNs_ = 0;
    bool startFromResetTable_ = false;  // an image holding the reset's vector table was loaded
    std::string threadName_;
    Runnable runnable_{*this};

    pv::BusMaster* bus_ = nullptr;   // a child
    pv::BusMaster* ahbp_ = nullptr;  // a child
    pv::BusMaster* idau_ = nullptr;  // a child: the attribution unit's reader
    std::unique_ptr<BusAttributionPort> attribution_;
    bool debugAuth_[4] = {true, true, true, true};  // dbgen, niden, spiden, spniden
    std::unique_ptr<GeneratorDataPath> data_, ahbpData_;
    std::unique_ptr<BusMemoryPort> memory_, ahbpMemory_;
    std::unique_ptr<ThumbCore> core_;
    std::unique_ptr<CoreAnalysis> analysis_;  // goes before the core
    ProcessorSkiv skiv_;
    std::unique_ptr<ProcessorCheckpoint> checkpoint_;

    tq::v1_scheduler::SchedulerInterfaceForComponents* scheduler_ = nullptr;
    tq::v1_scheduler::SchedulerThread* thread_ = nullptr;
    tq::v1_scheduler::ThreadSignal* wakeSignal_ = nullptr;
    bool waiting_ = false;  // the thread waits on wakeSignal_
    bool woken_ = false;    // a line moved since the thread last looked
    // While waiting: how far ahead of SystemC time the earliest thread that moved a line
    // was when it did (none: no thread ahead did).
    std::optional<uint64_t> wakeAhead_;
    bool started_ = false;

    // Line levels (asserted = true).
    bool poresetLevel_ = false, sysresetLevel_ = false, cpuwaitLevel_ = false;
    bool resetPending_ = true;  // the core boots from the vector table before it next runs
    bool lockupOut_ = false, sleepingOut_ = false, sysResetReqOut_ = false;
    std::string lastLockupReport_;  // the last lockup said on standard error
    // The lockup line rose: it is said when the thread next runs, if the core is locked up
    // still (a reset before the image is loaded locks up on the empty table until the loader
    // sets the PC; that is no lockup of the processor's).
    bool lockupToSay_ = false;

    // Time: cycles run since the last sync with SystemC time, and the budget to the next one.
    uint64_t localCycles_ = 0;
    uint64_t budgetCycles_ = 0;
    uint64_t ticksPerCycle_ = 0;
    uint64_t runStartCycles_ = 0;  // the core's cycle count when its run under way started
    bool stopRequested_ = false;
    bool terminated_ = false;
    uint64_t stepsLeft_ = 0;  // instructions (or cycles) of the step under way; 0: none
    bool stepCycles_ = false;
    uint32_t skipBreakpointAt_ = ~0u;  // resumed at a breakpoint: not hit again at once
    uint32_t bkptSaidAt_ = ~0u;  // a BKPT a debugger stopped at, said; no instruction ran since
    std::atomic<bool> breakpointsChanged_{true};  // the lists changed since the core was told
    std::atomic<uint64_t> requestedSteps_{0};
    std::atomic<bool> requestedCycles_{false};
    std::atomic<uint64_t> publishedInstructions_{0}, publishedCycles_{0};
    std::atomic<uint32_t> publishedPc_{0};
};

// The factory of the processor: one target record, the processor's parameters.
class ZYLQXEv8MJXFactory : public tq::BasicComponentFactory {
  public:
    ZYLQXEv8MJXFactory();
    tq::ComponentBase* instantiate(const std::string& instanceName, tq::SimulationContext* context,
                                   const tq::Params& params) override;
};

template <class F>
void ProcessorSkiv::onSimulationThread(F&& f) {
    struct Call : tq::Runnable {
        explicit Call(F& f) : f(f) {}
        void run() override { f(); }
        F& f;
    } call(f);
    if (proxyingWanted())
        runOnSimulationThread(call, ksnapi::SKIV_STATUS_OK);
    else
        call.run();
}

}  // namespace coremodel

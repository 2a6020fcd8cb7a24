// The processor component "ZYLQXEv8MJX": the Thumb core on the platform. Memory through the
// bus master child "pvbus_m" (and "ahbp_m" for the private peripheral bus), time from a
// scheduler thread that runs one instruction per cycle of "clk_in" ahead of SystemC time up
// to the next sync point, the reset, interrupt and sleep lines on signal ports, and the debug
// interface (target "ZYLQXEv8MJX", type "Core").
//
// Threads: every port call, the scheduler thread and the core run on the simulation thread.
// Debugger calls come on other threads; the debug interface hands the ones that touch the
// core over to the simulation thread (CoreDebug.cpp).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "coremodel/BusMemoryPort.h"
#include "coremodel/ThumbCore.h"
#include "framework/pv/BusMaster.h"
#include "framework/skiv/SKIVBase.h"
#include "framework/tq/ClockSignal.h"
#include "framework/tq/Component.h"
#include "framework/tq/Params.h"
#include "framework/tq/SchedulerInterface.h"
#include "framework/tq/Signal.h"
#include "platform/glue/PortAdaptors.h"

namespace coremodel {

class ZYLQXEv8MJX;

// Parameter ids of the processor.
enum ProcessorParameter : uint32_t {
    kParamInitVtorNs = 0,
    kParamInitVtorS = 1,
    kParamNumIrq = 2,
    kParamMasterId = 3,
    kProcessorParameterCount = 4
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
    kProcessorRegisterCount = 25
};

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

    // Runs `f` on the simulation thread when the engine wants calls handed over, else here.
    template <class F>
    void onSimulationThread(F&& f);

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
    bool debugRead(uint64_t address, uint8_t* data, size_t length);
    bool debugWrite(uint64_t address, const uint8_t* data, size_t length);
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

  private:
    friend class ProcessorSkiv;

    void readParameters(const tq::Params& params);
    void buildDebugInterface();
    void startThread();
    void resetCore();
    void updateOutputs();
    bool held() const { return poresetLevel_ || sysresetLevel_ || cpuwaitLevel_; }
    void wake();
    void idle();
    uint64_t ticksPerCycle();
    void sync();
    bool hitBreakpoint();
    void publish();
    void takeStepRequests();
    void threadProc();
    void breakQuantum(uint64_t cycles);
    bool stopRequest();

    // Port behaviours.
    void onPoReset(tq::Signal::State state);
    void onSysReset(tq::Signal::State state);
    void onCpuWait(tq::Signal::State state);
    void onNmi(tq::Signal::State state);
    void onIrq(uint32_t line, tq::Signal::State state);
    void onInitVtor(uint32_t value);
    uint64_t getTicks();
    uint32_t getRunState();

    // $control.
    void onReset(int level);
    void onTerminate();

    uint32_t masterId_ = 0;
    unsigned numIrq_ = 16;
    uint32_t initVtorS_ = 0x10000000u, initVtorNs_ = 0;
    std::string threadName_;
    Runnable runnable_{*this};

    pv::BusMaster* bus_ = nullptr;   // a child
    pv::BusMaster* ahbp_ = nullptr;  // a child
    std::unique_ptr<GeneratorDataPath> data_, ahbpData_;
    std::unique_ptr<BusMemoryPort> memory_, ahbpMemory_;
    std::unique_ptr<ThumbCore> core_;
    ProcessorSkiv skiv_;

    tq::v1_scheduler::SchedulerInterfaceForComponents* scheduler_ = nullptr;
    tq::v1_scheduler::SchedulerThread* thread_ = nullptr;
    tq::v1_scheduler::ThreadSignal* wakeSignal_ = nullptr;
    bool waiting_ = false;  // the thread waits on wakeSignal_
    bool woken_ = false;    // a line moved since the thread last looked
    bool started_ = false;

    // Line levels (asserted = true).
    bool poresetLevel_ = false, sysresetLevel_ = false, cpuwaitLevel_ = false;
    bool resetPending_ = true;  // the core boots from the vector table before it next runs
    bool lockupOut_ = false, sleepingOut_ = false, sysResetReqOut_ = false;

    // Time: cycles run since the last sync with SystemC time, and the budget to the next one.
    uint64_t localCycles_ = 0;
    uint64_t budgetCycles_ = 0;
    uint64_t ticksPerCycle_ = 0;
    bool stopRequested_ = false;
    bool terminated_ = false;
    uint64_t stepsLeft_ = 0;  // instructions (or cycles) of the step under way; 0: none
    bool stepCycles_ = false;
    uint32_t skipBreakpointAt_ = ~0u;  // resumed at a breakpoint: not hit again at once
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

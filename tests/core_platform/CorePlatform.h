// The processor's test platform: two processors (cpu1 waits unless "cpu1_enable" is set) on
// a bus decoder with the exclusive monitor in front of 1 MiB of RAM at 0, aliased at
// 0x10000000 as on the board; a test output device at 0x40000000; an aborting slave on each
// processor's "ahbp_m"; clocks of 25 MHz and 25 kHz; a part that turns each processor's
// "sysresetreq" into a "sysreset" pulse.
//
// The test output device (word offsets):
//   +0x00  write: a byte to standard output
//   +0x04  write: prints "exit <value>" and ends the run
//   +0x08  write: line change (bit 31 asserts, bit 8 NMI, bits 6:0 the line of cpu0),
//                 after the delay last written at +0x0C
//   +0x0C  write: the delay of line changes in cycles of 40 ns (0: at once)
//   +0x10  read:  prints "attributes <the access's attributes>" and answers 0
//   +0x14  write: the top writes an attribution descriptor making the 4 KiB page of the
//                 written address Secure (region 9)
//
// The attribution unit "idau" holds the board's regions 0 to 4 (0x00000000-0x0FFFFFFF
// Non-secure, 0x10000000-0x1FFFFFFF non-secure callable, 0x20000000-0x2FFFFFFF Secure,
// 0x30000000-0x3FFFFFFF non-secure callable, 0x40000000-0x4FFFFFFF Non-secure); both
// processors read it through their "idau" ports.
//
// The top writes its parameter "scenario" at 0x80000 before the processors reset, and
// reports the lines it watches: "<cpu>: lockup asserted|clear" once the processor has run an
// instruction (the reset before an image is loaded finds no vector table and raises the line
// until the image's start clears it: no lockup of the processor's), and at the end of the run
// "<cpu>: slept N times, N instructions, PC=0x...". Each "<cpu>_reset" part prints
// "<cpu>_reset: sysresetreq asserted" when it pulses. With "cpu1_release_ns" the second
// processor's cpuwait is released after that long ("cpu1: released after N instructions").
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "coremodel/ZYLQXEv8MJX.h"
#include "framework/pv/exclusive/PVBusExclusiveMonitor.h"
#include "framework/pv/mapper/BusDecoder.h"
#include "framework/pv/mapper/IDAU.h"
#include "framework/pv/master/BusMaster.h"
#include "framework/pv/slave/BusSlave.h"
#include "framework/pv/slave/PVBusSlaveMemoryCP.h"
#include "framework/skiv/SKIVBase.h"
#include "framework/tq/clock/ClockDivider.h"
#include "framework/tq/clock/MasterClock.h"
#include "framework/tq/component/Component.h"
#include "framework/tq/component/ComponentFactory.h"
#include "framework/tq/port/Signal.h"
#include "framework/tq/scheduler/SchedulerInterface.h"

namespace sc_core {
class sc_module;
}

namespace coreplatform {

constexpr uint64_t kRamSize = 0x100000;
constexpr uint64_t kRamAlias = 0x10000000;
constexpr uint64_t kDeviceBase = 0x40000000;
constexpr uint64_t kScenarioAddress = 0x80000;

class TestOutputDevice : public tq::Component {
  public:
    static constexpr uint64_t kSize = 0x1000;
    static constexpr uint64_t kCycleTicksNs = 40;

    TestOutputDevice(const std::string& name, tq::SimulationContext* context);
    ~TestOutputDevice() override;

    pv::BusSlave& slave() { return *slave_; }
    // Called after "exit" was printed.
    std::function<void()> onExit;
    // Called for a write at +0x14.
    std::function<void(uint32_t)> onAttributionWrite;

    tq::Signal irq[coremodel::ZYLQXEv8MJX::kLines];
    tq::Signal nmi;

  private:
    struct Delayed : tq::v1_scheduler::TimerCallback {
        explicit Delayed(TestOutputDevice& d) : device(d) {}
        const char* getName() const override { return "test output device lines"; }
        uint64_t timerCallback() override { return device.deliver(); }
        TestOutputDevice& device;
    };
    uint64_t deliver();
    pv::Tx_Result read(pv::ReadTransaction t);
    pv::Tx_Result write(pv::WriteTransaction t);
    void applyLines(uint32_t value);

    pv::BusSlave* slave_ = nullptr;  // a child
    pv::Device device_;
    tq::v1_scheduler::SchedulerInterfaceForComponents* scheduler_ = nullptr;
    Delayed delayed_{*this};
    tq::v1_scheduler::Timer* timer_ = nullptr;
    uint32_t delay_ = 0;
    struct Change {
        uint64_t due;  // scheduler ticks
        uint32_t value;
    };
    std::vector<Change> changes_;
    std::string line_;
};

// Turns an asserted request into a pulse on its reset output.
class ResetPulser : public tq::Component {
  public:
    ResetPulser(const std::string& name, tq::SimulationContext* context);
    tq::Signal request, reset;
    unsigned pulses = 0;

  private:
    void onRequest(tq::Signal::State state);
};

class CorePlatformTop : public tq::Component {
  public:
    CorePlatformTop(const std::string& name, tq::SimulationContext* context,
                    const tq::Params& params, tq::ComponentBase* engine,
                    const std::string& targetName);
    ~CorePlatformTop() override;

    coremodel::ZYLQXEv8MJX& cpu(unsigned i) { return *cpus_[i]; }
    pv::IDAU<256>& idau() { return *idau_; }
    // Writes a descriptor into the attribution unit as a bus master would.
    bool writeAttribution(uint64_t base, uint64_t limit, uint64_t info);

  private:
    void onReset(int level);
    void onTerminate();
    void onLockup(uint32_t cpu, tq::Signal::State state);
    void onSleeping(uint32_t cpu, tq::Signal::State state);
    void connect(tq::Port* from, tq::Port* to, const char* what);
    static tq::AccessFuncResult getIntParam(void* self, uint32_t id, int64_t* value);

    struct Release : tq::v1_scheduler::TimerCallback {
        explicit Release(CorePlatformTop& t) : top(t) {}
        const char* getName() const override { return "cpu1 release"; }
        uint64_t timerCallback() override;
        CorePlatformTop& top;
    };

    int64_t scenario_ = 0;
    bool cpu1Enable_ = false;
    uint64_t cpu1ReleaseNs_ = 0;
    Release release_{*this};
    tq::v1_scheduler::Timer* releaseTimer_ = nullptr;
    tq::SKIVBase skiv_;
    coremodel::ZYLQXEv8MJX* cpus_[2] = {};
    std::unique_ptr<tq::MasterClock> masterClock_;
    std::unique_ptr<tq::ClockDivider> clk25MHz_, clk25kHz_;
    pv::BusDecoder* decoder_ = nullptr;
    pv::PVBusExclusiveMonitor* monitor_ = nullptr;
    pv::BusSlave* ram_ = nullptr;
    // The RAM's contents are the top's checkpoint (its streams "root" and "data").
    pv::BusSlaveControl ramControl_;
    std::unique_ptr<pv::PVBusSlaveMemoryCP> ramCheckpoint_;
    pv::BusSlave* ahbp_ = nullptr;
    pv::IDAU<256>* idau_ = nullptr;
    pv::BusMaster* idauWriter_ = nullptr;
    pv::TransactionGenerator* idauWriterGenerator_ = nullptr;  // owned by the writer
    TestOutputDevice* device_ = nullptr;
    ResetPulser* pulsers_[2] = {};
    tq::Signal cpu1Wait_;
    tq::Signal lockupIn_[2], sleepingIn_[2];
    unsigned sleeps_[2] = {};
    bool lockupShown_[2] = {};  // the lockup line's level as last reported
};

class CorePlatformFactory : public tq::BasicComponentFactory {
  public:
    explicit CorePlatformFactory(const std::string& topTargetName);
    tq::ComponentBase* instantiate(const std::string& instanceName, tq::SimulationContext* context,
                                   const tq::Params& params) override;
    // The last top made (not owned).
    CorePlatformTop* lastTop() const { return lastTop_; }

  private:
    ksnapi::SKIVTargetInfo_t topRecord_;
    CorePlatformTop* lastTop_ = nullptr;
};

sc_core::sc_module* createCorePlatformModule(const char* moduleName);

}  // namespace coreplatform

// A small platform built the way the real one is: a top component with two processor-like
// targets, cpu0 and cpu1, made by a component factory that describes every target and its
// parameters before anything exists. The cores execute for real on the SystemC kernel: one
// "instruction" per period (PC += pc_step, instruction count + 1), and their debug interfaces
// offer a PC register, memory with real storage, "LoadApp:", single step, program breakpoints,
// run-time parameters and a checkpoint.
//
// Application image format ("LoadApp:<file>"), a text file of lines:
//   # comment                      (blank lines and comments are skipped)
//   entry 0x100                    (optional: the entry point; else the first address given)
//   0x100: 01 02 0a ff             (an address, a colon, bytes in hex)
// The bytes go to program memory (space "program"); the PC is set to the entry point.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "framework/checkpoint/CheckpointBase.h"
#include "framework/skiv/SKIVBase.h"
#include "framework/tq/component/Component.h"
#include "framework/tq/component/ComponentFactory.h"
#include "framework/tq/param/Params.h"
#include "host/SKIVRecords.h"

namespace sc_core {
class sc_module;
}

namespace testplatform {

// Instance paths of the cores below the top component.
constexpr const char* kCpu0 = "cpu0";
constexpr const char* kCpu1 = "cpu1";

// Memory spaces of a core, in the order its debug interface lists them. The third one's name
// reads as a number, so that the "name or id" rule of memory-space texts can be exercised.
constexpr uint64_t kProgramMemorySize = 0x10000;  // "program", id 0
constexpr uint64_t kDataMemorySize = 0x1000;      // "data", id 1
constexpr uint64_t kSmallMemorySize = 0x100;      // "1", id 2
constexpr uint32_t kSpaceCount = 3;

// Register numbers of a core.
constexpr uint32_t kPcRegister = 0;
constexpr uint32_t kCountRegister = 1;

// Parameter ids of a core (init-time: period_ns, start_halted, tag; run-time: pc_step,
// halted, label). A label starting with '!' is refused by the core.
enum CoreParameter : uint32_t {
    kPeriodNs = 0,
    kStartHalted = 1,
    kTag = 2,
    kPcStep = 3,
    kHalted = 4,
    kLabel = 5,
    kCoreParameterCount = 6
};
// Parameter ids of the top component (init-time board_id, run-time verbose).
enum TopParameter : uint32_t { kBoardId = 0, kVerbose = 1, kTopParameterCount = 2 };

const ksnapi::SKIVParameterInfo_t* coreParameterInfos();
const ksnapi::SKIVParameterInfo_t* topParameterInfos();

// Every control call of every component, as "<hierarchical name> <behaviour>[ <argument>]"
// in call order (the process's components share it; tests clear it).
std::vector<std::string>& controlLog();

class TestCore;

// The core's debug interface: the base's tables plus application loading and a checkpoint.
class TestCoreSkiv : public tq::SKIVBase {
  public:
    TestCoreSkiv(TestCore& core, const std::string& instanceName, tq::ComponentBase* engine);
    tq::SKIVReturn_t handleLoadApplication(const char* filename, bool loadData, bool verbose,
                                           const char* parameters) override;
    // Logs each memory write call as {space, address, units} before the base does it.
    tq::SKIVReturn_t handleMemWrite(tq::SKIVAddrComplete_t startAddress, uint32_t unitsToWrite,
                                    uint32_t unitSizeInBytes, const uint8_t* data,
                                    uint32_t* actualNumOfUnitsWritten,
                                    uint8_t doSideEffects) override;
    struct MemWrite {
        uint32_t space;
        uint64_t address;
        uint32_t units;
    };
    std::vector<MemWrite> memoryWrites() const;
    // Steps by cycles (one instruction a cycle) run on the simulation thread and stop the
    // simulation when the last cycle has run; the other steps are the base's.
    tq::SKIVReturn_t SKIVExecSingleStep(uint32_t count, bool stepCycle, bool stepOver) override;

  private:
    TestCore& m_core;
    mutable std::mutex m_writesLock;
    std::vector<MemWrite> m_writes;
};

class TestCoreCheckpoint : public cp::BaseCheckpoint {
  public:
    TestCoreCheckpoint(TestCore& core, ksnapi::CAInterface* owner)
        : cp::BaseCheckpoint(owner), m_core(core) {}

  protected:
    void serializeStreams(cp::StreamInterface* streams, bool restoring) override;

  private:
    TestCore& m_core;
};

class TestCore : public tq::Component {
  public:
    // `name` in component form ("top:cpu0"); `params` are the core's own (no prefix);
    // `engine` publishes "skivExec" and "simExec" (may be null).
    TestCore(const std::string& name, tq::SimulationContext* context, const tq::Params& params,
             tq::ComponentBase* engine);
    ~TestCore() override;

    TestCoreSkiv& skiv() { return m_skiv; }

    // State, under the core's lock (debuggers read it from other threads).
    uint64_t pc() const;
    void setPc(uint64_t pc);
    uint64_t instructionCount() const;
    uint64_t periodNs() const;
    bool halted() const;
    int64_t pcStep() const;
    std::string label() const;
    std::string tag() const;
    std::vector<uint8_t> memory(uint32_t space) const;
    unsigned idleCalls() const;
    unsigned resets() const;
    bool terminated() const;

    // Loads an application image (format above); false with the reason on failure.
    bool loadApplication(const std::string& file, std::string& error);

  private:
    friend class TestCoreSkiv;
    friend class TestCoreCheckpoint;
    struct Life;  // shared with the execution thread, which outlives nothing it must not

    void applyInitParameters(const tq::Params& params);
    void buildDebugInterface();
    void startThread();
    void executeOne();

    // $control behaviours.
    void onConfigure(const tq::Params& params);
    void onInit();
    void onInterconnect();
    void onReset(int level);
    void onInterrupt();
    void onDisconnect();
    void onTerminate();
    void onIdle();
    void log(const std::string& what);

    // Debug-interface bindings.
    static tq::AccessFuncResult readReg(void* self, uint32_t id, uint64_t* words, bool);
    static tq::AccessFuncResult writeReg(void* self, uint32_t id, uint64_t* words, bool);
    static tq::SKIVReturn_t readMem(void* self, uint64_t tag, uint32_t offset, uint64_t,
                                    uint8_t* data, uint32_t unitSize, bool);
    static tq::SKIVReturn_t writeMem(void* self, uint64_t tag, uint32_t offset, uint64_t,
                                     const uint8_t* data, uint32_t unitSize, bool);
    static tq::AccessFuncResult getIntParam(void* self, uint32_t id, int64_t* value);
    static tq::AccessFuncResult setIntParam(void* self, uint32_t id, int64_t* value);
    static tq::AccessFuncResult getStringParam(void* self, uint32_t id, std::string& value);
    static tq::AccessFuncResult setStringParam(void* self, uint32_t id, std::string& value);
    static tq::SKIVReturn_t getInstructionCount(void* self, uint64_t& count);

    mutable std::recursive_mutex m_lock;
    uint64_t m_pc = 0;
    uint64_t m_count = 0;
    uint64_t m_periodNs = 10;
    bool m_startHalted = false;
    std::string m_tag = "core";
    int64_t m_pcStep = 4;
    bool m_halted = false;
    std::string m_label = "idle";
    std::vector<uint8_t> m_memory[kSpaceCount];
    unsigned m_idleCalls = 0;
    unsigned m_resets = 0;
    // Cycles left of a step by cycles (0: none under way).
    uint64_t m_cyclesToStep = 0;
    bool m_terminated = false;
    std::shared_ptr<Life> m_life;
    TestCoreSkiv m_skiv;
    TestCoreCheckpoint m_checkpoint;
};

// The top component: its own debug target (the platform's parameters) and the two cores.
class TestPlatformTop : public tq::Component {
  public:
    // `targetName` is the top target's name in its debug interface.
    // With `withDevice` a generated component "device" follows the cores.
    TestPlatformTop(const std::string& name, tq::SimulationContext* context,
                    const tq::Params& params, tq::ComponentBase* engine,
                    const std::string& targetName, bool withDevice = false);
    ~TestPlatformTop() override;

    TestCore& cpu0() { return *m_cpu0; }
    TestCore& cpu1() { return *m_cpu1; }
    tq::SKIVBase& skiv() { return m_skiv; }
    int64_t boardId() const { return m_boardId; }
    bool verbose() const { return m_verbose; }

    // Calls towards the parent, as a platform's models make them. The unchecked forms call
    // the behaviour whether or not it is bound.
    void sendMessage(const std::string& text, int level) { message(text, level); }
    std::string callSimEngine(const std::string& query) {
        return getControlPort().callSimEngine(query);
    }
    void quit() { getControlPort().quit(); }
    void idleTowardsParent() { getControlPort().idle(); }

  private:
    void onConfigure(const tq::Params& params);
    void onInit();
    void onInterconnect();
    void onReset(int level);
    void onInterrupt();
    void onDisconnect();
    void onTerminate();
    void log(const std::string& what);
    static tq::AccessFuncResult getIntParam(void* self, uint32_t id, int64_t* value);
    static tq::AccessFuncResult setIntParam(void* self, uint32_t id, int64_t* value);

    int64_t m_boardId = 7;
    bool m_verbose = true;
    tq::SKIVBase m_skiv;
    TestCore* m_cpu0;
    TestCore* m_cpu1;
};

// The factory of the top component: target descriptions of the top (own parameters, not
// executing software) and of cpu0 and cpu1 (executing software), then any extra entries a
// test adds.
//
// The top's target name is the name of the platform it is made in, as on the board: the
// components' trace paths begin with that name, so a debugger that names each component by
// the top's target name and its path finds one component under one name.
class TestPlatformFactory : public tq::BasicComponentFactory {
  public:
    static constexpr const char* kDefaultTopTargetName = "TestPlatform";
    // With `withDevice` the top also holds the generated component "device", listed last.
    static constexpr const char* kDevice = "device";
    explicit TestPlatformFactory(const std::string& topTargetName = kDefaultTopTargetName,
                                 bool withDevice = false);
    ~TestPlatformFactory() override;

    // Appends a description that no component answers (for tests of unusual descriptions);
    // the record and parameter array are copied and kept by the factory.
    void addExtraEntry(const std::string& instanceName, const ksnapi::SKIVTargetInfo_t* record,
                       const std::vector<ksnapi::SKIVParameterInfo_t>& parameters);
    // Replaces the target record of an entry (copied and kept by the factory).
    void replaceRecord(const std::string& instanceName, const ksnapi::SKIVTargetInfo_t& record);
    // Tests: make instantiate answer null.
    void setFailInstantiate(bool fail) { m_failInstantiate = fail; }

    tq::ComponentBase* instantiate(const std::string& instanceName, tq::SimulationContext* context,
                                   const tq::Params& params) override;

    // The last top component made (not owned).
    TestPlatformTop* lastTop() const { return m_lastTop; }
    unsigned instantiations() const { return m_instantiations; }
    // Live factories (release deletes them).
    static int liveCount();

  private:
    struct Extra {
        std::unique_ptr<ksnapi::SKIVTargetInfo_t> record;
        std::vector<ksnapi::SKIVParameterInfo_t> parameters;
    };
    std::vector<std::unique_ptr<Extra>> m_extras;
    ksnapi::SKIVTargetInfo_t m_topRecord;
    bool m_failInstantiate = false;
    TestPlatformTop* m_lastTop = nullptr;
    unsigned m_instantiations = 0;
    tq::ComponentFactory* m_deviceFactory = nullptr;  // owns the device's listed entries
};

// The engine component of a context (publishes "skivExec" and "simExec"), or null when the
// context is not the engine's.
tq::ComponentBase* engineComponentOf(tq::SimulationContext* context);

// The platform wrapper of the test_platform program: a vov::PlatformModule around a new
// TestPlatformFactory whose top target is named `moduleName`; with the generated device when
// the environment variable QN_TEST_PLATFORM_DEVICE is set and not empty.
sc_core::sc_module* createTestPlatformModule(const char* moduleName);

}  // namespace testplatform

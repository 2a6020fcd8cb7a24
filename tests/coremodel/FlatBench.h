// Test bench of the core: 1 MiB of RAM at 0 (aliased at 0x10000000, as on the board), a
// test output device at 0x40000000 and the cross toolchain that builds test code.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "coremodel/MemoryPort.h"
#include "coremodel/ThumbCore.h"
#include "framework/tq/plugin/AnalysisPluginInterfaces.h"

namespace coremodeltest {

class FlatMemory : public coremodel::MemoryPort {
  public:
    static constexpr uint32_t kRamSize = 1u << 20;
    static constexpr uint32_t kAlias = 0x10000000u;
    static constexpr uint32_t kDevice = 0x40000000u;  // +0: output byte, +4: exit status
    // +8: interrupt lines (bit 31 asserts, bit 8 selects NMI, bits 6:0 the line), taking
    // effect after the delay in cycles last written at +12 (0: at once).
    static constexpr uint32_t kLines = kDevice + 8;
    static constexpr uint32_t kLineDelay = kDevice + 12;

    FlatMemory() : ram(kRamSize, 0) {}

    coremodel::AccessStatus fetch16(uint32_t address, uint16_t& value,
                                    uint32_t attributes) override;
    coremodel::AccessStatus read(uint32_t address, unsigned size, uint32_t& value,
                                 uint32_t attributes) override;
    coremodel::AccessStatus write(uint32_t address, unsigned size, uint32_t value,
                                  uint32_t attributes) override;
    uint8_t* hostPage(uint32_t pageAddress, bool forWrite, uint32_t attributes) override;

    uint32_t word(uint32_t address) const;
    void setWord(uint32_t address, uint32_t value);

    struct Access {
        bool write;
        uint32_t address;
        unsigned size;
        uint32_t value;
        uint32_t attributes;
    };

    std::vector<uint8_t> ram;
    bool hostPages = true;               // false: every access through read/write
    bool echo = false;                   // device output also to standard output
    bool refuseExclusiveStores = false;  // exclusive stores answer ExclusiveAbort
    std::string output;                  // what the device printed
    std::optional<int32_t> exitStatus;
    std::function<void()> onExit;  // called after the exit word (stops the core)
    std::vector<Access> accesses;  // accesses that went through read/write
    unsigned fetches = 0;          // fetch16 calls
    struct HostPageRequest {
        uint32_t pageAddress;
        uint32_t attributes;
    };
    std::vector<HostPageRequest> hostPageRequests;

    // The core whose input lines the device drives (none: line writes are ignored).
    coremodel::ThumbCore* core = nullptr;
    struct LineChange {
        uint64_t due;  // core cycle
        uint32_t value;
    };
    std::vector<LineChange> lineChanges;  // delayed changes, in the order written
    uint32_t lineDelay = 0;
    void applyLines(uint32_t value);
    // Applies the delayed changes due by the core's cycle count; the next due cycle or ~0.
    uint64_t deliverDueLines();

  private:
    uint8_t* ramAt(uint32_t address, unsigned size);
};

struct FirmwareResult {
    coremodel::RunStatus status = coremodel::RunStatus::LimitReached;
    std::string output;
    std::optional<int32_t> exitStatus;
    uint64_t instructions = 0;
    std::string error;  // load error or fault text
};

// A memory port that answers every access with a bus error (an aborting slave).
class AbortPort : public coremodel::MemoryPort {
  public:
    coremodel::AccessStatus fetch16(uint32_t, uint16_t&, uint32_t) override {
        return coremodel::AccessStatus::Error;
    }
    coremodel::AccessStatus read(uint32_t, unsigned, uint32_t&, uint32_t) override {
        return coremodel::AccessStatus::Error;
    }
    coremodel::AccessStatus write(uint32_t, unsigned, uint32_t, uint32_t) override {
        return coremodel::AccessStatus::Error;
    }
};

// A CPI handler charging every instruction one cycle: while it is attached the core runs each
// instruction by its full handler (the fast forms run only without one), and the counts stay
// those of a run without it.
struct OneCycleEach : tq::CpiPluginHandlerInterface {
    uint64_t asked = 0;
    double ComputeCpi(uint32_t, int32_t) override {
        ++asked;
        return 1;
    }
};

// The firmware programs of the test build.
bool haveToolchain();
std::string firmwarePath(const std::string& name);  // "hello" -> .../hello.elf

// A core on flat memory that runs a firmware image of the test build until it exits.
struct ImageBench {
    FlatMemory memory;
    coremodel::ThumbCore core{memory};
    coremodel::RunStatus status = coremodel::RunStatus::LimitReached;  // of the last run
    OneCycleEach fullHandlers;

    // `byFullHandlers`: each instruction run by its full handler, none by its fast form.
    explicit ImageBench(bool byFullHandlers);
    // Loads firmware `name`, the PC at its entry; false after a test failure.
    bool load(const std::string& name);
    // Runs until the image exits, stops or faults, or has run 50 million instructions.
    coremodel::RunStatus run() { return status = core.run(50000000); }
};

// Skips the test when the build has no cross toolchain (no firmware, no assembler).
#define REQUIRE_TOOLCHAIN() \
    if (!coremodeltest::haveToolchain()) GTEST_SKIP() << "no arm-none-eabi toolchain"
// Loads firmware `name`, sets the PC to its entry and runs it until it exits, faults or
// has run `maxInstructions`.
FirmwareResult runFirmware(const std::string& name, uint64_t maxInstructions = 500000000);

struct SystemRun {
    coremodel::CoreSystemConfig config{16, 0x10000000u, 100000000, 25000};
    uint32_t scenario = 0;           // written at 0x80000 before the first reset
    uint64_t maxCycles = 400000000;  // local time the run may take
    uint64_t maxInstructions = 50000000;
    bool abortingPrivatePort = true;  // 0xE0040000-: a slave answering bus errors
    bool resetOnRequest = true;       // SYSRESETREQ becomes a reset of the core
};

struct SystemResult {
    coremodel::RunStatus status = coremodel::RunStatus::LimitReached;  // how the run ended
    std::string output;
    std::optional<int32_t> exitStatus;
    uint64_t instructions = 0, cycles = 0;
    unsigned resets = 0;  // resets after SYSRESETREQ
    unsigned sleeps = 0;  // times the core reported Sleeping
    bool lockup = false;
    uint32_t pc = 0;
    std::string error;
};

// Loads firmware `name` (with a vector table), resets the core into the exception model and
// runs it as the platform would: sleeping lets time pass to the next line change or SysTick
// wrap, a reset request resets the core.
SystemResult runSystemFirmware(const std::string& name, const SystemRun& run);

// Assembles Thumb code (DSP extension included) with the cross assembler; the bytes of .text, or
// empty with `error`.
std::vector<uint8_t> assemble(const std::string& source, std::string& error);

// Assembles `source` as Thumb code in unified syntax; its bytes, or empty after a test failure
// that shows the assembler's message.
std::vector<uint8_t> assembleThumb(const std::string& source);

// Assembles `source` into the RAM of `memory` at `at`; the number of bytes placed, 0 after a
// test failure.
size_t placeCode(FlatMemory& memory, const std::string& source, uint32_t at);

// A system register of `core` through the debug view (a test failure when it is refused).
uint32_t debugSys(coremodel::ThumbCore& core, uint32_t address,
                  coremodel::SystemView view = coremodel::SystemView::Current);
void debugSetSys(coremodel::ThumbCore& core, uint32_t address, uint32_t value,
                 coremodel::SystemView view = coremodel::SystemView::Current);

// A core on flat memory that drives its input lines, with code assembled at fixed addresses
// and its private port (0xE0040000-) a slave answering bus errors.
struct CodeBench {
    FlatMemory memory;
    coremodel::ThumbCore core{memory};
    AbortPort abort;
    uint32_t vtor = 0x8000;  // the vector table handler() writes to
    coremodel::SystemView view = coremodel::SystemView::Current;  // of sys() and setSys()
    bool invalidatesCode = false;  // code() drops the decoded instructions it writes over

    CodeBench();
    bool code(const std::string& source, uint32_t at);
    // A handler for exception `exc` (its entry in the table at `vtor`), placed at `at`.
    bool handler(unsigned exc, const std::string& source, uint32_t at);
    // A system register through the debug view, in `view` or the one given.
    uint32_t sys(uint32_t address) { return debugSys(core, address, view); }
    uint32_t sys(uint32_t address, coremodel::SystemView in) { return debugSys(core, address, in); }
    void setSys(uint32_t address, uint32_t v) { debugSetSys(core, address, v, view); }
    void setSys(uint32_t address, uint32_t v, coremodel::SystemView in) {
        debugSetSys(core, address, v, in);
    }
    // Runs to the next BKPT; the PC is left after it.
    coremodel::RunStatus toBreakpoint(uint64_t limit = 10000);
};

// Slice `n` of a lockstep run: `fast` (its fast forms on) and `full` (every instruction by its
// full handler) each run `n` instructions; they must end alike, with the same count, xPSR and
// registers. `status` is how the slice ended.
::testing::AssertionResult runsAlike(coremodel::ThumbCore& fast, coremodel::ThumbCore& full,
                                     uint64_t n, coremodel::RunStatus& status);

// The slice lengths the lockstep runs take by turns: 1 to 7 instructions, and every eighth 40 (an
// IT block runs on the fast path only when the slice holds all of it).
inline uint64_t lockstepSlice(unsigned slice) { return slice % 8 == 7 ? 40 : slice % 8 + 1; }

// A run that never ends (a core that goes round without retiring anything) fails the test
// that holds this instead of hanging it.
struct Deadline {
    explicit Deadline(unsigned seconds) {
        std::signal(SIGALRM, [](int) {
            const char text[] = "a run did not end within the test's deadline\n";
            (void)!write(2, text, sizeof text - 1);
            _exit(1);
        });
        alarm(seconds);
    }
    ~Deadline() { alarm(0); }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;
};

}  // namespace coremodeltest

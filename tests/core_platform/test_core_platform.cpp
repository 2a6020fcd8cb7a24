// The processor on its test platform, run by the real engine program with the engine's command
// line: firmware of the cross toolchain, the run limits and statistics, breakpoints and start
// addresses, bus attributes, two processors on the exclusive monitor, and the exception model
// through the platform's real lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/coremodel/firmware/scenarios.h"
#include "tests/support/RunProgram.h"

namespace test_core_platform {

const std::string kSub = "KDR_TQB2_QXEv8M_QKT";

bool haveFirmware() { return std::string(QN_CORE_PLATFORM_FIRMWARE_DIR).size() > 0; }

#define REQUIRE_FIRMWARE() \
    if (!haveFirmware()) GTEST_SKIP() << "no arm-none-eabi toolchain"

std::string firmware(const std::string& name) {
    return std::string(QN_CORE_PLATFORM_FIRMWARE_DIR) + "/" + name + ".elf";
}

struct Outcome {
    int status = -1;
    std::string out, err;
    bool has(const std::string& text) const { return out.find(text) != std::string::npos; }
    // What the top printed for a processor at the end: "<cpu>: slept S times, N instructions,
    // PC=0x...".
    struct End {
        bool found = false;
        uint64_t sleeps = 0, instructions = 0, pc = 0, cycles = 0;
    };
    End end(const std::string& cpu) const {
        End e;
        std::smatch m;
        const std::regex re(cpu +
                            ": slept ([0-9]+) times, ([0-9]+) instructions, PC=0x([0-9a-f]+), "
                            "([0-9]+) cycles");
        if (std::regex_search(out, m, re)) {
            e.found = true;
            e.sleeps = std::stoull(m[1]);
            e.instructions = std::stoull(m[2]);
            e.pc = std::stoull(m[3], nullptr, 16);
            e.cycles = std::stoull(m[4]);
        }
        return e;
    }
};

std::ostream& operator<<(std::ostream& os, const Outcome& r) {
    return os << "status " << r.status << "\n--- out:\n" << r.out << "\n--- err:\n" << r.err;
}

Outcome run(std::vector<std::string> args) {
    // Every run carries a limit of simulated time, so that nothing waits forever.
    if (std::find(args.begin(), args.end(), "--simlimit") == args.end())
        args.insert(args.end(), {"--simlimit", "3"});
    qntest::ProgramResult p = qntest::runProgram(qntest::buildDir() + "/core_platform", args,
                                                 {{"QN_VOV_DISABLE_BANNER", "1"}}, {}, 120);
    return Outcome{p.exitStatus, p.out, p.err};
}

// The address of a symbol of a firmware image (its symbol table, read here).
uint32_t symbol(const std::string& elf, const std::string& name) {
    std::ifstream in(elf, std::ios::binary);
    std::vector<uint8_t> f((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto u16 = [&](size_t o) { return uint32_t(f.at(o) | f.at(o + 1) << 8); };
    auto u32 = [&](size_t o) { return u16(o) | u16(o + 2) << 16; };
    const uint32_t shoff = u32(32), shentsize = u16(46), shnum = u16(48);
    for (uint32_t i = 0; i < shnum; ++i) {
        const size_t sh = shoff + size_t(i) * shentsize;
        if (u32(sh + 4) != 2) continue;  // SHT_SYMTAB
        const size_t strtab = shoff + size_t(u32(sh + 24)) * shentsize;
        const uint32_t strOffset = u32(strtab + 16);
        for (uint32_t s = u32(sh + 16); s + 16 <= u32(sh + 16) + u32(sh + 20); s += 16) {
            const char* text = reinterpret_cast<const char*>(&f.at(strOffset + u32(s)));
            if (name == text) return u32(s + 4) & ~1u;
        }
    }
    ADD_FAILURE() << "no symbol " << name << " in " << elf;
    return 0;
}

std::string hex(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%x", v);
    return b;
}

std::string hex64(uint64_t v) {
    char b[24];
    std::snprintf(b, sizeof b, "%016llx", static_cast<unsigned long long>(v));
    return b;
}

TEST(CorePlatformFirmware, PrintsItsKnownAnswers) {
    REQUIRE_FIRMWARE();
    // The operands of div64.c.
    const int64_t c = -0x0FEDCBA987654321ll, d = 1000003;
    const uint64_t a = 0x123456789ABCDEF0ull, b = 12345;
    struct Case {
        const char* name;
        std::vector<std::string> lines;
    } cases[] = {
        {"hello", {"Hello, world\nexit 0\n"}},
        {"crc32", {"crc32 cbf43926 cbf43926\nexit 0\n"}},
        {"sha256", {"sha256 ba7816bf", "\nexit 0\n"}},
        {"div64",
         {"udiv " + hex64(a / b) + "\numod " + hex64(a % b) + "\nsdiv " + hex64(uint64_t(c / d)) +
          "\nsmod " + hex64(uint64_t(c % d)) + "\nexit 0\n"}},
        {"qsort", {"qsort sorted -", " kept\nexit 0\n"}},
        {"longjmp", {"longjmp 42 depth 5 kept 7\nexit 3\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome r = run({"-a", "cpu0=" + firmware(c.name)});
        EXPECT_EQ(r.status, 0) << r;
        for (const std::string& line : c.lines) EXPECT_TRUE(r.has(line)) << r;
        EXPECT_FALSE(r.has("Simulated time has been exceeded")) << r;
    }
}

TEST(CorePlatformLimits, ACycleLimitStopsAfterExactlyThatManyInstructions) {
    REQUIRE_FIRMWARE();
    for (const char* limit : {"1000", "2501"}) {
        const Outcome r =
            run({"-a", "cpu0=" + firmware("crcbench"), "--cyclelimit", limit, "--stat"});
        ASSERT_EQ(r.status, 0) << r;
        EXPECT_EQ(r.end("cpu0").instructions, std::stoull(limit)) << r;
    }
}

TEST(CorePlatformLimits, StatisticsCountTheInstructionsAndTimeFollowsThem) {
    REQUIRE_FIRMWARE();
    // The cycle limit steps the first processor by that many instructions, each a cycle of the
    // 25 MHz clock; simulated time is behind the processor by at most one quantum.
    // The engine asks for the step before the run starts, so the count is exact.
    const Outcome r =
        run({"-a", "cpu0=" + firmware("crcbench"), "--cyclelimit", "1000000", "--stat"});
    ASSERT_EQ(r.status, 0) << r;
    const uint64_t n = r.end("cpu0").instructions;
    EXPECT_EQ(n, 1000000u) << r;
    EXPECT_TRUE(std::regex_search(
        r.out, std::regex("cpu0 +: +[0-9.]+ MIPS \\( +" + std::to_string(n) + " Inst\\)")))
        << r;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.out, m, std::regex("Simulated time +: ([0-9.]+)s"))) << r;
    const double seconds = std::stod(m[1]);
    EXPECT_LE(seconds, double(n) * 40e-9 + 1e-9) << r;
    EXPECT_GE(seconds, double(n) * 40e-9 - 100e-6) << r;
}

TEST(CorePlatformDebug, BreakpointsAndStartAddressesSetWhereTheProcessorStops) {
    REQUIRE_FIRMWARE();
    const std::string hello = firmware("hello");
    const uint32_t main = symbol(hello, "main"), entry = symbol(hello, "_start");
    ASSERT_NE(main, entry);

    const Outcome b = run({"-a", "cpu0=" + hello, "-b", kSub + ".cpu0=" + hex(main)});
    ASSERT_EQ(b.status, 0) << b;
    const Outcome::End atMain = b.end("cpu0");
    EXPECT_EQ(atMain.pc, main) << b;
    EXPECT_GT(atMain.instructions, 0u) << b;
    EXPECT_FALSE(b.has("Hello, world")) << b;

    // Started at main, the processor is there before its first instruction.
    const Outcome s = run({"-a", "cpu0=" + hello, "--start", kSub + ".cpu0=" + hex(main), "-b",
                           kSub + ".cpu0=" + hex(main)});
    ASSERT_EQ(s.status, 0) << s;
    EXPECT_EQ(s.end("cpu0").pc, main) << s;
    EXPECT_EQ(s.end("cpu0").instructions, 0u) << s;
}

// Code pages laid out by hand, on the platform: IT blocks running from one page into the next
// and back, and calls in and out of a page split by MPU and SAU regions on 32-byte boundaries,
// with SysTick interrupts arriving meanwhile; again with a breakpoint on every page that
// nothing hits.
TEST(CorePlatformCode, CodeThatLeavesAPageAndComesBackRunsItsOwnPage) {
    REQUIRE_FIRMWARE();
    for (bool breakpoints : {false, true}) {
        SCOPED_TRACE(breakpoints ? "breakpoints on the pages" : "no breakpoint");
        std::vector<std::string> options;
        for (uint32_t page = 0x81000; breakpoints && page < 0xE9000; page += 0x1000)
            options.insert(options.end(), {"-b", kSub + ".cpu0=" + hex(page + 0xF02)});
        std::vector<std::string> it = {"-a", "cpu0=" + firmware("itpages_O2")};
        it.insert(it.end(), options.begin(), options.end());
        const Outcome r = run(it);
        EXPECT_EQ(r.status, 0) << r;
        EXPECT_TRUE(r.has("itpages ok\nexit 0\n")) << r;
        std::vector<std::string> split = {"-a", "cpu0=" + firmware("splitpages_Os"), "-C",
                                          "scenario=3"};
        split.insert(split.end(), options.begin(), options.end());
        const Outcome s = run(split);
        EXPECT_EQ(s.status, 0) << s;
        EXPECT_TRUE(s.has("splitpages ok\nexit 0\n")) << s;
    }
}

TEST(CorePlatformBus, APrivilegedLoadCarriesTheMastersAttributes) {
    REQUIRE_FIRMWARE();
    // cpu1 is master 1.
    const Outcome r = run({"-a", "cpu1=" + firmware("attrs"), "-C", "cpu1_enable=1"});
    ASSERT_EQ(r.status, 0) << r;
    EXPECT_TRUE(r.has("attributes PSD-u0x0-m0x1-")) << r;
    EXPECT_TRUE(r.has("exit 0")) << r;
}

TEST(CorePlatformBus, TwoProcessorsCountTogetherThroughTheExclusiveMonitor) {
    REQUIRE_FIRMWARE();
    const std::string counter = firmware("counter");
    const Outcome r =
        run({"-a", "cpu0=" + counter, "-a", "cpu1=" + counter, "-C", "cpu1_enable=1"});
    ASSERT_EQ(r.status, 0) << r;
    EXPECT_TRUE(r.has("count 200000\nexit 0\n")) << r;
    // Both really ran: each retired its 100000 increments.
    EXPECT_GT(r.end("cpu0").instructions, 500000u) << r;
    EXPECT_GT(r.end("cpu1").instructions, 500000u) << r;
}

TEST(CorePlatformExceptions, FirmwareSeesItsExceptionsThroughThePlatformsLines) {
    REQUIRE_FIRMWARE();
    struct Case {
        const char* name;
        unsigned scenario;
        std::vector<std::string> extra;  // more command-line arguments
        std::string output;              // printed in this order
    } cases[] = {
        {"SysTick at 1 kHz of the 25 kHz clock",
         kSysTick,
         {},
         "tenms 249\ntick 1\ntick 2\ntick 3\nthread ipsr 0\nexit 0\n"},
        {"the device asserts line 5", kIrq5, {}, "irq 5\nback ipsr 0\nexit 0\n"},
        {"lines 7 and 5 pended together",
         kTailChain,
         {},
         "pending 000000a0\nirq 7\nirq 5\norder 7 5 same sp 1\nexit 0\n"},
        {"a line held asserted", kHeldLine, {}, "irq 3 entries 3\nexit 0\n"},
        {"intnmi", kNmi, {}, "nmi\nafter nmi\nexit 0\n"},
        {"SDIV by 0 under DIV_0_TRP", kDivZero, {}, "usagefault cfsr 02000000\nexit 6\n"},
        {"an undefined instruction", kUndefined, {}, "usagefault cfsr 00010000\nexit 6\n"},
        {"a load from the slave on ahbp_m",
         kBusFault,
         {},
         "busfault cfsr 00008200 bfar e0040000\nexit 5\n"},
        {"that load with BusFault disabled",
         kBusFaultDisabled,
         {},
         "hardfault hfsr 40000000 cfsr 00008200\nexit 3\n"},
        {"AIRCR 0x05FA0004",
         kSysReset,
         {},
         "boot 1\ncpu0_reset: sysresetreq asserted\nboot 2\nexit 0\n"},
        {"NUM_IRQ 64",
         kNumIrq64,
         {"-C", "cpu0.NUM_IRQ=64"},
         "iser3 0 ictr 1\nispr3 0\nirq 40\nexit 0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"-a", "cpu0=" + firmware("exceptions"), "-C",
                                         "scenario=" + std::to_string(c.scenario)};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const Outcome r = run(args);
        EXPECT_EQ(r.status, 0) << r;
        EXPECT_TRUE(r.has(c.output)) << r;
    }
}

TEST(CorePlatformExceptions, AFaultInHardFaultLocksUp) {
    REQUIRE_FIRMWARE();
    const Outcome r = run({"-a", "cpu0=" + firmware("exceptions"), "-C",
                           "scenario=" + std::to_string(kLockup), "--simlimit", "0.01"});
    ASSERT_EQ(r.status, 0) << r;
    const size_t fault = r.out.find("in hardfault\n");
    ASSERT_NE(fault, std::string::npos) << r;
    EXPECT_NE(r.out.find("cpu0: lockup asserted\n", fault), std::string::npos) << r;
    EXPECT_EQ(r.end("cpu0").pc, 0xEFFFFFFEu) << r;
    EXPECT_FALSE(r.has("exit")) << r;
}

// The line on standard error is for a processor that does lock up: not for one that an image
// starts after a reset that found no table (the reset comes before the image is loaded).
TEST(CorePlatformExceptions, ALockupIsSaidOnlyForAProcessorThatLocksUp) {
    REQUIRE_FIRMWARE();
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* said;  // the lockup line's text after "cpu0: lockup at PC "; null: none
    };
    const std::string hello = firmware("hello");
    const Case cases[] = {
        {"hello", {"-a", "cpu0=" + hello}, nullptr},
        {"hello, the reset's table unmapped",
         {"-C", "cpu0.INITVTOR_S=0x70000000", "-a", "cpu0=" + hello},
         nullptr},
        {"no image, the reset's table unmapped",
         {"-C", "cpu0.INITVTOR_S=0x70000000", "--simlimit", "0.01"},
         "0x70000000: at reset the vector table at 0x70000000 cannot be read"},
        {"a fault in HardFault",
         {"-a", "cpu0=" + firmware("exceptions"), "-C", "scenario=" + std::to_string(kLockup),
          "--simlimit", "0.01"},
         "0x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome r = run(c.args);
        EXPECT_EQ(r.status, 0) << r;
        const std::string line = kSub + ".cpu0: lockup at PC ";
        if (!c.said) {
            EXPECT_EQ(r.err.find("lockup"), std::string::npos) << r;
            // Nor does the top report a lockup line of either processor.
            EXPECT_EQ(r.out.find("lockup"), std::string::npos) << r;
            EXPECT_TRUE(r.has("Hello, world\nexit 0\n")) << r;
            continue;
        }
        const size_t at = r.err.find(line + c.said);
        EXPECT_NE(at, std::string::npos) << r;
        EXPECT_EQ(r.err.find("lockup at PC", r.err.find("lockup at PC") + 1), std::string::npos)
            << "said once\n"
            << r;
    }
}

// The cycle limit counts a locked-up core's clock: the run ends there (it waited for ever).
TEST(CorePlatformLimits, ACycleLimitEndsARunWhoseCoreLockedUp) {
    REQUIRE_FIRMWARE();
    const Outcome r =
        run({"-a", "cpu0=" + firmware("exceptions"), "-C", "scenario=" + std::to_string(kLockup),
             "--cyclelimit", "200000", "--stat"});
    ASSERT_EQ(r.status, 0) << r;
    EXPECT_TRUE(r.has("cpu0: lockup asserted\n")) << r;
    EXPECT_FALSE(r.has("Simulated time has been exceeded")) << r;
    EXPECT_TRUE(r.has("Simulation is stopping. Reason: Cycle limit has been reached.")) << r;
    EXPECT_EQ(r.end("cpu0").cycles, 200000u) << r;
}

TEST(CorePlatformSleep, ASecondAsleepRetiresOnlyTheHandlersInstructions) {
    REQUIRE_FIRMWARE();
    const Outcome r = run({"-a", "cpu0=" + firmware("exceptions"), "-C",
                           "scenario=" + std::to_string(kSleep), "--stat"});
    ASSERT_EQ(r.status, 0) << r;
    EXPECT_TRUE(r.has("slept 1000 ticks\nexit 0\n")) << r;
    const Outcome::End e = r.end("cpu0");
    // "sleeping" was asserted at each WFI; a tick's handler and the loop are a few dozen
    // instructions, where a second awake would be 25 million.
    EXPECT_EQ(e.sleeps, 1000u) << r;
    EXPECT_LT(e.instructions, 60000u) << r;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.out, m, std::regex("Simulated time +: ([0-9.]+)s"))) << r;
    EXPECT_GE(std::stod(m[1]), 0.99) << r;
}

TEST(CorePlatformReset, CpuwaitHoldsTheProcessorUntilItsRelease) {
    REQUIRE_FIRMWARE();
    const std::string hello = firmware("hello");
    const Outcome held = run({"-a", "cpu1=" + hello, "--simlimit", "0.001"});
    ASSERT_EQ(held.status, 0) << held;
    EXPECT_EQ(held.end("cpu1").instructions, 0u) << held;
    EXPECT_FALSE(held.has("Hello, world")) << held;

    const Outcome released = run({"-a", "cpu1=" + hello, "-C", "cpu1_release_ns=100000"});
    ASSERT_EQ(released.status, 0) << released;
    EXPECT_TRUE(released.has("cpu1: released after 0 instructions\nHello, world\nexit 0\n"))
        << released;
}

}  // namespace test_core_platform

namespace test_core_platform {

// Two images on one processor: the Secure one (its entry is the PC, the last image given) sets
// up the SAU, VTOR_NS and MSP_NS and enters the Non-secure one with BLXNS; that one calls
// back through an SG veneer and then branches into Secure code outside the veneers. Between,
// the attribution unit is given a region by a bus master, and the processor's next lookup
// there follows it.
TEST(CorePlatformSecurity, SecureAndNonSecureImagesCallEachOtherAndFaultAcrossTheStates) {
    REQUIRE_FIRMWARE();
    // The Secure image holds the reset's vector table: it starts the core whichever image is
    // loaded last.
    for (bool secureLast : {true, false}) {
        SCOPED_TRACE(secureLast ? "Secure image loaded last" : "Secure image loaded first");
        const std::string s = "cpu0=" + firmware("s"), ns = "cpu0=" + firmware("ns");
        const Outcome r = secureLast ? run({"-a", ns, "-a", s}) : run({"-a", s, "-a", ns});
        EXPECT_EQ(r.status, 0) << r;
        // TT of 0x20000000: Non-secure (SAU region 3, attribution region 2), then Secure
        // (attribution region 9, the one just written).
        EXPECT_TRUE(r.has("s: tt 0x02be0300 then 0x09ce0300\n")) << r;
        EXPECT_TRUE(r.has("ns: hello\ns: called\nns: done\n")) << r;
        // INVEP, taken at the Secure address the Non-secure code branched to.
        EXPECT_TRUE(r.has("s: SecureFault SFSR 0x00000001 SFAR 0x00000000 at 0x10000100\nexit 0\n"))
            << r;
        EXPECT_FALSE(r.has("ns: still here")) << r;
    }
}

// The pair with floating point: a Secure function called from Non-secure code keeps Secure
// values in S16-S31 while it calls back into Non-secure code (its library protects them with
// VLSTM and VLLDM, lazily or at once): the callback sees none of them, nor does the caller
// after the return, the Secure function gets them back, the caller keeps its own.
TEST(CorePlatformSecurity, SecureFloatingPointValuesNeverReachNonSecureCode) {
    REQUIRE_FIRMWARE();
    for (const char* secure : {"s_fp", "s_fp_eager"}) {
        SCOPED_TRACE(secure);
        const Outcome r =
            run({"-a", "cpu0=" + firmware("ns_fp"), "-a", "cpu0=" + firmware(secure)});
        EXPECT_EQ(r.status, 0) << r;
        EXPECT_TRUE(
            r.has("ns: hello\ns: fp secrets kept\n"
                  "ns: fp secrets seen in the callback 0, after the return 0, own kept\n"
                  "s: called\nns: done\n"))
            << r;
        EXPECT_TRUE(r.has("exit 0\n")) << r;
    }
}

}  // namespace test_core_platform

namespace test_core_platform {

// What the toolchain emits meets the architecture on the real bus: unaligned accesses whose
// bytes straddle two pages (the RAM's pages refuse one transaction over both), the stack
// limits of every instruction that writes SP, and branches to an even address.
TEST(CorePlatformFaults, FirmwareGetsTheArchitecturesAnswers) {
    REQUIRE_FIRMWARE();
    struct Case {
        unsigned scenario;
        std::string output;
    } cases[] = {
        {kUnalignedAcrossPages, "unaligned ok\nexit 0\n"},
        {kStackLimits, "stack limits ok\nexit 0\n"},
        {kEvenBranches,
         "bx: faults 1 cfsr 00020000 pc target t 0\n"
         "blx: faults 1 cfsr 00020000 pc target t 0\n"
         "pop pc: faults 1 cfsr 00020000 pc target t 0\n"
         "ldr pc: faults 1 cfsr 00020000 pc target t 0\n"
         "exception return: faults 1 cfsr 00020000 pc after svc t 0\n"
         "even branches ok\nexit 0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        const Outcome r = run(
            {"-a", "cpu0=" + firmware("faults"), "-C", "scenario=" + std::to_string(c.scenario)});
        EXPECT_EQ(r.status, 0) << r;
        EXPECT_TRUE(r.has(c.output)) << r;
        EXPECT_FALSE(r.has("FAIL")) << r;
    }
}

// cpu1 rewrites an instruction that cpu0 runs in a loop: cpu0 runs the new one on a later pass.
TEST(CorePlatformCode, AnInstructionPatchedByTheOtherProcessorRunsOnTheNextPass) {
    REQUIRE_FIRMWARE();
    const std::string patch = firmware("patch");
    const Outcome r = run({"-a", "cpu0=" + patch, "-a", "cpu1=" + patch, "-C", "cpu1_enable=1"});
    EXPECT_EQ(r.status, 0) << r;
    EXPECT_TRUE(r.has("patch seen\nexit 0\n")) << r;
}

}  // namespace test_core_platform

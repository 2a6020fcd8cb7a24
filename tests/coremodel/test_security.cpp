// The security extension at instruction level: banked registers and their aliases, the
// instructions that cross between the states, the checks that raise SecureFault, exceptions
// taken and returned across the states (the callee frame and its signature), attribution by
// the SAU and an attribution port (read once per region, asked again after an invalidation),
// TT, and the two views of the system control space.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/coremodel/FlatBench.h"

namespace test_security {

using coremodel::AttributionRegion;
using coremodel::RunStatus;
using coremodel::SystemView;
using coremodel::ThumbCore;
using coremodeltest::FlatMemory;

// The bench's map: Secure code at 0x1000, handlers from 0x2000, a veneer block (non-secure
// callable) at 0x3000, the Secure vector table at 0x8000 and stack below 0x18000; Non-secure
// code, vector table and stack in 0x20000-0x2FFFF.
constexpr uint32_t kSecureCode = 0x1000, kSecureFn = 0x1100, kVeneer = 0x3000;
constexpr uint32_t kVtorS = 0x8000, kStackS = 0x18000;
constexpr uint32_t kNsCode = 0x20000, kNsHandler = 0x20400, kVtorNs = 0x28000, kStackNs = 0x2F000;
constexpr uint32_t kSfsr = 0xE000EDE4u, kSfar = 0xE000EDE8u, kShcsr = 0xE000ED24u,
                   kHfsr = 0xE000ED2Cu;
constexpr uint32_t kSecureFaultEnable = 1u << 19;

// An attribution port of fixed regions that counts its reads.
struct FixedAttribution : coremodel::AttributionPort {
    std::vector<AttributionRegion> regions;
    unsigned reads = 0;
    bool readRegion(uint32_t address, AttributionRegion& out) override {
        ++reads;
        for (const AttributionRegion& r : regions)
            if (r.base <= address && address <= r.limit) {
                out = r;
                return true;
            }
        out = {0, 0xFFFFFFFFu, 0};  // a gap: Secure, not valid
        return true;
    }
};

struct SecBench : coremodeltest::CodeBench {
    SecBench() {
        view = SystemView::Secure;
        invalidatesCode = true;
    }
    void vector(bool ns, unsigned exc, uint32_t handler) {
        memory.setWord((ns ? kVtorNs : kVtorS) + 4 * exc, handler | 1);
    }
    void sau(uint32_t region, uint32_t first, uint32_t last, bool nsc) {
        setSys(0xE000EDD8u, region);
        setSys(0xE000EDDCu, first);
        setSys(0xE000EDE0u, (last & ~31u) | (nsc ? 2u : 0u) | 1u);
    }
    // Reset into Secure state with the Non-secure half of the map set up as above.
    void start() {
        memory.setWord(kVtorS, kStackS);
        memory.setWord(kVtorS + 4, kSecureCode | 1);
        coremodel::CoreSystemConfig config{16, kVtorS, 100000000, 25000};
        config.initVtorNs = kVtorNs;
        core.configure(config);
        core.reset();
        sau(0, kNsCode, 0x2FFFF, false);
        sau(1, kVeneer, kVeneer + 31, true);
        setSys(0xE000EDD0u, 1);
        core.setBanked(coremodel::kBankedMSP, true, kStackNs);
    }
    // Runs to the next BKPT and steps over it; its immediate, or -1 for another stop.
    int toBreakpoint(uint64_t limit = 10000) {
        RunStatus s = core.run(limit);
        if (s != RunStatus::Fault || core.faultKind() != coremodel::FaultKind::Breakpoint)
            return -1;
        uint16_t hw = 0;
        std::memcpy(&hw, memory.ram.data() + core.reg(15), 2);
        core.setReg(15, core.reg(15) + 2);
        return hw & 0xFF;
    }
};

// movw/movt of an address into a register.
std::string load(const char* reg, uint32_t value) {
    char text[96];
    std::snprintf(text, sizeof text, "movw %s, #0x%x\nmovt %s, #0x%x\n", reg, value & 0xFFFF, reg,
                  value >> 16);
    return text;
}

TEST(CoreSecurity, BankedRegistersAreReachedThroughTheirNonSecureAliases) {
    REQUIRE_TOOLCHAIN();
    SecBench b;
    ASSERT_TRUE(b.code(load("r0", 0x2E000) + "msr msp_ns, r0\n" + load("r1", 0x2D000) +
                           "msr psp_ns, r1\nmovs r2, #1\nmsr primask_ns, r2\nmovs r2, #0x40\n"
                           "msr basepri_ns, r2\nmovs r2, #3\nmsr control_ns, r2\n" +
                           load("r2", 0x2C000) +
                           "msr msplim_ns, r2\nmrs r3, msp_ns\nmrs r4, control_ns\n"
                           "mrs r5, primask\nmrs r6, sp_ns\nbkpt #1",
                       kSecureCode));
    b.start();
    ASSERT_EQ(b.toBreakpoint(), 1);
    ThumbCore& c = b.core;
    EXPECT_FALSE(c.nonSecure());
    EXPECT_EQ(c.banked(coremodel::kBankedMSP, true), 0x2E000u);
    EXPECT_EQ(c.banked(coremodel::kBankedPSP, true), 0x2D000u);
    EXPECT_EQ(c.banked(coremodel::kBankedMSPLIM, true), 0x2C000u);
    EXPECT_EQ(c.banked(coremodel::kBankedPRIMASK, true), 1u);
    EXPECT_EQ(c.banked(coremodel::kBankedBASEPRI, true), 0x40u);
    EXPECT_EQ(c.banked(coremodel::kBankedCONTROL, true), 3u);
    EXPECT_EQ(c.reg(3), 0x2E000u);
    EXPECT_EQ(c.reg(4), 3u);
    EXPECT_EQ(c.reg(5), 0u) << "the Secure PRIMASK is its own";
    EXPECT_EQ(c.reg(6), 0x2D000u) << "SP_NS: Thread mode with CONTROL_NS.SPSEL is PSP_NS";
    EXPECT_EQ(c.msp(), kStackS);
    // In Non-secure state the same registers are the current ones, and the aliases read 0.
    c.setNonSecure(true);
    EXPECT_EQ(c.reg(13), 0x2D000u);
    EXPECT_EQ(c.primask(), 1u);
    EXPECT_EQ(c.banked(coremodel::kBankedMSP, false), kStackS);
    c.setNonSecure(false);
    EXPECT_EQ(c.reg(13), kStackS);
}

TEST(CoreSecurity, CallsCrossThroughSgBxnsBlxnsAndFncReturn) {
    REQUIRE_TOOLCHAIN();
    SecBench b;
    // Secure: BLXNS into the Non-secure code, which calls the veneer (SG), whose Secure
    // function returns with BXNS; the Non-secure code returns through FNC_RETURN.
    ASSERT_TRUE(b.code(load("r0", kNsCode) + "blxns r0\nmrs r7, control\nbkpt #1", kSecureCode));
    ASSERT_TRUE(b.code("movs r5, #42\nmov r8, lr\nbxns lr", kSecureFn));
    ASSERT_TRUE(b.code("sg\n" + load("r12", kSecureFn | 1) + "bx r12", kVeneer));
    ASSERT_TRUE(
        b.code("push {lr}\n" + load("r1", kVeneer | 1) + "blx r1\nmovs r6, #7\npop {pc}", kNsCode));
    b.start();
    ASSERT_EQ(b.toBreakpoint(), 1) << b.core.faultText();
    EXPECT_FALSE(b.core.nonSecure());
    EXPECT_EQ(b.core.reg(5), 42u);
    EXPECT_EQ(b.core.reg(6), 7u);
    EXPECT_EQ(b.core.reg(8) & 1, 0u) << "SG clears LR bit 0: the return goes Non-secure";
    EXPECT_EQ(b.core.reg(13), kStackS) << "FNC_RETURN takes the return frame off";
    EXPECT_EQ(b.core.banked(coremodel::kBankedMSP, true), kStackNs);
    // BLXNS left the return address and the exception number on the Secure stack.
    EXPECT_EQ(b.memory.word(kStackS - 8), (kSecureCode + 10) | 1u);
    EXPECT_EQ(b.memory.word(kStackS - 4), 0u);
}

TEST(CoreSecurity, SecurityViolationsRaiseSecureFault) {
    REQUIRE_TOOLCHAIN();
    struct Case {
        const char* name;
        std::string nsCode;      // run in Non-secure state; empty: the Secure code below
        std::string secureCode;  // run in Secure state instead
        bool enabled;            // SHCSR.SECUREFAULTENA
        uint32_t sfsr, sfar;
        unsigned handler;  // the exception taken
    } cases[] = {
        {"branch into Secure code", load("r1", kSecureFn | 1) + "blx r1", "", true, 0x1, 0, 7},
        {"branch into a veneer block at no SG", load("r1", kVeneer + 0x11) + "blx r1", "", true,
         0x1, 0, 7},
        {"data access to Secure memory", load("r1", 0x1200) + "ldr r2, [r1]", "", true, 0x48,
         0x1200, 7},
        {"Secure branch into Non-secure memory", "", load("r1", kNsCode | 1) + "bx r1", true, 0x10,
         0, 7},
        {"disabled: escalated to HardFault", load("r1", kSecureFn | 1) + "blx r1", "", false, 0x1,
         0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SecBench b;
        if (c.secureCode.empty()) {
            ASSERT_TRUE(b.code(load("r0", kNsCode) + "blxns r0", kSecureCode));
            ASSERT_TRUE(b.code(c.nsCode + "\nbkpt #9", kNsCode));
        } else {
            ASSERT_TRUE(b.code(c.secureCode + "\nbkpt #9", kSecureCode));
        }
        ASSERT_TRUE(b.code("nop\nnop", kVeneer + 0x10));
        ASSERT_TRUE(b.code("mrs r0, ipsr\nbkpt #7", 0x2000));
        b.vector(false, 7, 0x2000);
        b.vector(false, 3, 0x2000);
        b.start();
        if (c.enabled) b.setSys(kShcsr, kSecureFaultEnable);
        ASSERT_EQ(b.toBreakpoint(), 7) << b.core.faultText();
        EXPECT_FALSE(b.core.nonSecure());
        EXPECT_EQ(b.core.reg(0), c.handler);
        EXPECT_EQ(b.sys(kSfsr), c.sfsr);
        if (c.sfsr & 0x40) {
            EXPECT_EQ(b.sys(kSfar), c.sfar);
        }
        if (c.handler == 3) {
            EXPECT_EQ(b.sys(kHfsr), 1u << 30);
        }
        // Non-secure state sees no SFSR.
        EXPECT_EQ(b.sys(kSfsr, SystemView::NonSecure), 0u);
    }
}

// Secure code reads and writes a word of Secure memory (its page then served from host memory
// in Secure state) and calls Non-secure code, which reads or writes the same word: SecureFault,
// as ever; nothing the Secure state was served from serves the Non-secure state.
TEST(CoreSecurity, SecureDataServedBeforeACallIsNoNonSecureAccessAfterIt) {
    REQUIRE_TOOLCHAIN();
    for (const char* access : {"ldr r2, [r1]", "str r2, [r1]"}) {
        SCOPED_TRACE(access);
        SecBench b;
        ASSERT_TRUE(b.code(load("r1", 0x1200) + "ldr r3, [r1]\nadds r3, #1\nstr r3, [r1]\n" +
                               load("r0", kNsCode) + "blxns r0",
                           kSecureCode));
        ASSERT_TRUE(b.code(load("r1", 0x1200) + "movs r2, #5\n" + access + "\nbkpt #9", kNsCode));
        ASSERT_TRUE(b.code("mrs r0, ipsr\nbkpt #7", 0x2000));
        b.vector(false, 7, 0x2000);
        b.memory.setWord(0x1200, 41);
        b.start();
        b.setSys(kShcsr, kSecureFaultEnable);
        ASSERT_EQ(b.toBreakpoint(), 7) << b.core.faultText();
        EXPECT_EQ(b.core.reg(0), 7u);
        EXPECT_EQ(b.sys(kSfsr), 0x48u);
        EXPECT_EQ(b.sys(kSfar), 0x1200u);
        EXPECT_EQ(b.memory.word(0x1200), 42u);
    }
}

TEST(CoreSecurity, ExceptionsFromSecureToNonSecureStackTheCalleeRegistersUnderTheSignature) {
    REQUIRE_TOOLCHAIN();
    for (bool corrupt : {false, true}) {
        SCOPED_TRACE(corrupt ? "signature overwritten" : "intact frame");
        SecBench b;
        std::string secure;
        for (unsigned r = 4; r <= 11; ++r)
            secure +=
                "movs r0, #" + std::to_string(0x40 + r) + "\nmov r" + std::to_string(r) + ", r0\n";
        // Interrupt 0 targets Non-secure state; the thread pends it.
        secure += load("r1", 0xE000E200u) + "movs r0, #1\nstr r0, [r1]\nnop\nbkpt #3";
        ASSERT_TRUE(b.code(secure, kSecureCode));
        ASSERT_TRUE(b.code("mov r0, lr\nbkpt #2\nbx lr", kNsHandler));
        ASSERT_TRUE(b.code("mrs r0, ipsr\nbkpt #7", 0x2000));
        b.vector(true, 16, kNsHandler);
        b.vector(false, 7, 0x2000);
        b.start();
        b.setSys(kShcsr, kSecureFaultEnable);
        b.setSys(0xE000E380u, 1);  // NVIC_ITNS
        b.setSys(0xE000E100u, 1);  // ISER
        b.setSys(0xE000E400u, 0x80);
        ASSERT_EQ(b.toBreakpoint(), 2) << b.core.faultText();
        ThumbCore& c = b.core;
        EXPECT_TRUE(c.nonSecure());
        EXPECT_EQ(c.reg(0), 0xFFFFFFD8u) << "EXC_RETURN: Secure frame, callee registers stacked";
        for (unsigned r = 4; r <= 11; ++r) EXPECT_EQ(c.reg(r), 0u) << "r" << r;
        const uint32_t frame = c.banked(coremodel::kBankedMSP, false);
        EXPECT_EQ(frame, kStackS - 72);
        EXPECT_EQ(b.memory.word(frame), coremodel::kIntegritySignature);
        EXPECT_EQ(b.memory.word(frame + 8), 0x44u);
        EXPECT_EQ(b.memory.word(frame + 36), 0x4Bu);
        if (corrupt) b.memory.setWord(frame, 0);
        int stop = b.toBreakpoint();
        if (corrupt) {
            ASSERT_EQ(stop, 7);
            EXPECT_EQ(b.sys(kSfsr), 0x2u) << "INVIS";
            continue;
        }
        ASSERT_EQ(stop, 3) << c.faultText();
        EXPECT_FALSE(c.nonSecure());
        for (unsigned r = 4; r <= 11; ++r) EXPECT_EQ(c.reg(r), 0x40u + r) << "r" << r;
        EXPECT_EQ(c.reg(13), kStackS);
    }
}

TEST(CoreSecurity, TailChainingIntoANonSecureHandlerStacksTheCalleeRegistersThen) {
    REQUIRE_TOOLCHAIN();
    SecBench b;
    // A Secure handler pends a Non-secure interrupt and returns: the Non-secure handler is
    // tail-chained on the Secure thread's frame, which gets the callee registers only now.
    std::string secure;
    for (unsigned r = 4; r <= 11; ++r)
        secure +=
            "movs r0, #" + std::to_string(0x50 + r) + "\nmov r" + std::to_string(r) + ", r0\n";
    secure += load("r1", 0xE000E200u) + "movs r0, #2\nstr r0, [r1]\nnop\nbkpt #3";
    ASSERT_TRUE(b.code(secure, kSecureCode));
    ASSERT_TRUE(
        b.code(load("r1", 0xE000E200u) + "movs r0, #1\nstr r0, [r1]\nmovs r4, #1\nbx lr", 0x2100));
    ASSERT_TRUE(b.code("mov r0, lr\nmov r1, r4\nbkpt #2\nbx lr", kNsHandler));
    b.vector(false, 17, 0x2100);
    b.vector(true, 16, kNsHandler);
    b.start();
    b.setSys(0xE000E380u, 1);  // interrupt 0 Non-secure, interrupt 1 Secure
    b.setSys(0xE000E100u, 3);
    b.setSys(0xE000E400u, 0x80);  // the Non-secure one below the Secure one
    ASSERT_EQ(b.toBreakpoint(), 2) << b.core.faultText();
    EXPECT_TRUE(b.core.nonSecure());
    EXPECT_EQ(b.core.reg(0), 0xFFFFFFD8u) << "Non-secure exception, callee registers stacked";
    EXPECT_EQ(b.core.reg(1), 0u) << "the Secure handler's r4 is not shown";
    const uint32_t frame = b.core.banked(coremodel::kBankedMSP, false);
    EXPECT_EQ(frame, kStackS - 72);
    EXPECT_EQ(b.memory.word(frame), coremodel::kIntegritySignature);
    ASSERT_EQ(b.toBreakpoint(), 3) << b.core.faultText();
    EXPECT_FALSE(b.core.nonSecure());
    EXPECT_EQ(b.core.reg(4), 1u) << "the callee registers as the Secure handler left them";
    for (unsigned r = 5; r <= 11; ++r) EXPECT_EQ(b.core.reg(r), 0x50u + r) << "r" << r;
    EXPECT_EQ(b.core.reg(13), kStackS);
}

TEST(CoreSecurity, ExceptionsFromNonSecureToSecureUseTheNonSecureStack) {
    REQUIRE_TOOLCHAIN();
    SecBench b;
    ASSERT_TRUE(b.code(load("r0", kNsCode) + "blxns r0", kSecureCode));
    ASSERT_TRUE(b.code("movs r4, #9\nbkpt #1\nnop\nbkpt #5", kNsCode));
    ASSERT_TRUE(b.code("mov r0, lr\nmov r1, sp\nbkpt #4\nbx lr", 0x2100));
    b.vector(false, 17, 0x2100);
    b.start();
    b.setSys(0xE000E100u, 2);  // interrupt 1, Secure
    ASSERT_EQ(b.toBreakpoint(), 1);
    ASSERT_TRUE(b.core.nonSecure());
    b.core.setIrqLine(1, true);
    ASSERT_EQ(b.toBreakpoint(), 4) << b.core.faultText();
    EXPECT_FALSE(b.core.nonSecure());
    EXPECT_EQ(b.core.reg(0), 0xFFFFFFB9u) << "EXC_RETURN: Non-secure frame, Secure exception";
    EXPECT_EQ(b.core.reg(1), kStackS - 8) << "on MSP_S, below the frame of the BLXNS";
    EXPECT_EQ(b.core.banked(coremodel::kBankedMSP, true), kStackNs - 32);
    EXPECT_EQ(b.core.reg(4), 9u) << "no callee registers are cleared for a Secure handler";
    b.core.setIrqLine(1, false);
    ASSERT_EQ(b.toBreakpoint(), 5) << b.core.faultText();
    EXPECT_TRUE(b.core.nonSecure());
    EXPECT_EQ(b.core.reg(13), kStackNs);
}

TEST(CoreSecurity, NonSecureCodeCannotReturnFromASecureException) {
    REQUIRE_TOOLCHAIN();
    SecBench b;
    ASSERT_TRUE(b.code(load("r0", kNsCode) + "blxns r0", kSecureCode));
    ASSERT_TRUE(b.code("bkpt #1\n1: b 1b", kNsCode));
    // The Non-secure handler returns with EXC_RETURN.ES set: INVER.
    ASSERT_TRUE(b.code(load("lr", 0xFFFFFFF9u) + "bx lr", kNsHandler));
    ASSERT_TRUE(b.code("mrs r0, ipsr\nbkpt #7", 0x2000));
    b.vector(true, 16, kNsHandler);
    b.vector(false, 7, 0x2000);
    b.start();
    b.setSys(kShcsr, kSecureFaultEnable);
    b.setSys(0xE000E380u, 1);
    b.setSys(0xE000E100u, 1);
    b.setSys(0xE000E400u, 0x80);
    ASSERT_EQ(b.toBreakpoint(), 1);
    b.core.setIrqLine(0, true);
    ASSERT_EQ(b.toBreakpoint(), 7) << b.core.faultText();
    EXPECT_EQ(b.core.reg(0), 7u);
    EXPECT_EQ(b.sys(kSfsr), 0x4u);
}

// Exception frames are checked like the data accesses of the state whose stack they are on:
// Non-secure code cannot have the core stack into (or unstack from) Secure memory for it.
TEST(CoreSecurity, NonSecureFramesInSecureMemoryRaiseSecureFault) {
    REQUIRE_TOOLCHAIN();
    constexpr uint32_t kSecureData = 0x14000;  // Secure RAM the Non-secure stack points at
    constexpr uint32_t kHfsrForced = 1u << 30;
    struct Case {
        const char* name;
        bool unstacking, secureFaultEnabled;
        uint32_t hfsr;
        int handler;  // the exception the Secure handler reports
    } cases[] = {
        {"stacking", false, true, 0, 7},
        {"stacking, SecureFault disabled: escalated", false, false, kHfsrForced, 3},
        {"unstacking", true, true, 0, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SecBench b;
        ASSERT_TRUE(b.code(load("r0", kNsCode) + "blxns r0", kSecureCode));
        // The Non-secure thread runs on PSP_NS: in Secure RAM, or (for the return) in its
        // own memory until the handler moves it there.
        const uint32_t psp = c.unstacking ? kStackNs - 0x800 : kSecureData;
        ASSERT_TRUE(b.code(load("r0", psp) + "msr psp, r0\nmovs r0, #2\nmsr control, r0\nisb\n" +
                               load("r0", 0x11111111) + "bkpt #1\nbkpt #8",
                           kNsCode));
        ASSERT_TRUE(b.code(c.unstacking ? load("r0", kSecureData) + "msr psp, r0\nbx lr"
                                        : std::string("bkpt #2\nbx lr"),
                           kNsHandler));
        ASSERT_TRUE(b.code("bkpt #9", kNsCode + 0x100));
        ASSERT_TRUE(b.code("mrs r0, ipsr\nbkpt #7", 0x2000));
        b.vector(true, 16, kNsHandler);
        b.vector(false, 7, 0x2000);
        b.vector(false, 3, 0x2000);
        // A frame in the Secure RAM that would return to Non-secure code at BKPT #9.
        for (uint32_t k = 0; k < 0x100; k += 4)
            b.memory.setWord(kSecureData - 0x80 + k, 0xA5A5A5A5u);
        const uint32_t frame[8] = {0, 0, 0, 0, 0, 0, kNsCode + 0x100, 1u << 24};
        for (unsigned k = 0; k < 8; ++k) b.memory.setWord(kSecureData + 4 * k, frame[k]);
        const std::vector<uint8_t> before(b.memory.ram.begin() + kSecureData - 0x80,
                                          b.memory.ram.begin() + kSecureData + 0x80);
        b.start();
        if (c.secureFaultEnabled) b.setSys(kShcsr, kSecureFaultEnable);
        b.setSys(0xE000E380u, 1);  // interrupt 0 Non-secure
        b.setSys(0xE000E100u, 1);
        b.setSys(0xE000E400u, 0x80);  // below SecureFault, which may preempt its handler
        ASSERT_EQ(b.toBreakpoint(), 1) << b.core.faultText();
        ASSERT_TRUE(b.core.nonSecure());
        b.setSys(0xE000E200u, 1);  // pended once: the return is not tail-chained into it again
        ASSERT_EQ(b.toBreakpoint(), 7) << b.core.faultText();
        ThumbCore& core = b.core;
        EXPECT_FALSE(core.nonSecure()) << "taken in Secure state";
        EXPECT_EQ(core.reg(0), uint32_t(c.handler));
        EXPECT_EQ(b.sys(kSfsr), 0x8u) << "AUVIOL, SFAR not valid";
        EXPECT_EQ(b.sys(kHfsr), c.hfsr);
        const std::vector<uint8_t> after(b.memory.ram.begin() + kSecureData - 0x80,
                                         b.memory.ram.begin() + kSecureData + 0x80);
        EXPECT_TRUE(before == after) << "the Secure RAM is unchanged";
    }
}

// The floating-point space of a Non-secure frame that reaches past Non-secure memory: filled
// at entry it is checked with the frame (AUVIOL), left to lazy preservation it is checked when
// the handler's first floating-point instruction fills it (LSPERR).
TEST(CoreSecurity, NonSecureFloatingPointSpaceInSecureMemoryRaisesSecureFault) {
    REQUIRE_TOOLCHAIN();
    // The basic frame at 0x2FFD8 ends in Non-secure memory; its FP space runs into 0x30000.
    constexpr uint32_t kPsp = 0x30040, kSecureData = 0x30000;
    struct Case {
        const char* name;
        uint32_t fpccr, sfsr;
    } cases[] = {
        {"stacked at entry", 0x80000000u, 0x8u},
        {"lazy preservation", 0xC0000000u, 0x20u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SecBench b;
        ASSERT_TRUE(b.code(load("r0", kNsCode) + "blxns r0", kSecureCode));
        ASSERT_TRUE(b.code(load("r0", kPsp) + "msr psp, r0\nmovs r0, #2\nmsr control, r0\nisb\n" +
                               "vmov s0, r0\nbkpt #1\nbkpt #8",
                           kNsCode));
        ASSERT_TRUE(b.code("vmov s1, r0\nbkpt #2\nbx lr", kNsHandler));
        ASSERT_TRUE(b.code("mrs r0, ipsr\nbkpt #7", 0x2000));
        b.vector(true, 16, kNsHandler);
        b.vector(false, 7, 0x2000);
        b.vector(false, 3, 0x2000);
        for (uint32_t k = 0; k < 0x80; k += 4) b.memory.setWord(kSecureData + k, 0xA5A5A5A5u);
        b.start();
        b.setSys(kShcsr, kSecureFaultEnable);
        b.setSys(0xE000ED8Cu, 0xC00u);                            // NSACR: CP10, CP11
        b.setSys(0xE000ED88u, 0xF00000u, SystemView::NonSecure);  // CPACR_NS
        b.setSys(0xE000EF34u, c.fpccr);
        b.setSys(0xE000E380u, 1);
        b.setSys(0xE000E100u, 1);
        b.setSys(0xE000E400u, 0x80);
        ASSERT_EQ(b.toBreakpoint(), 1) << b.core.faultText();
        b.setSys(0xE000E200u, 1);
        ASSERT_EQ(b.toBreakpoint(), 7) << b.core.faultText();
        EXPECT_EQ(b.core.reg(0), 7u) << "SecureFault";
        EXPECT_FALSE(b.core.nonSecure());
        EXPECT_EQ(b.sys(kSfsr), c.sfsr);
        for (uint32_t k = 0; k < 0x80; k += 4)
            EXPECT_EQ(b.memory.word(kSecureData + k), 0xA5A5A5A5u) << "at 0x" << std::hex << k;
    }
}

// A Secure context's frame in Non-secure memory is written and read there with Non-secure
// accesses.
TEST(CoreSecurity, SecureFramesInNonSecureMemoryAreNonSecureAccesses) {
    REQUIRE_TOOLCHAIN();
    constexpr uint32_t kPsp = 0x2E800;
    SecBench b;
    b.memory.hostPages = false;
    ASSERT_TRUE(b.code(load("r0", kPsp) + "msr psp, r0\nmovs r0, #2\nmsr control, r0\nisb\n" +
                           load("r0", 0x12345678) + load("r1", 0xE000E200u) +
                           "movs r2, #2\nstr r2, [r1]\nnop\nmov r1, sp\nbkpt #3",
                       kSecureCode));
    ASSERT_TRUE(b.code("movs r5, #0x55\nbx lr", 0x2100));
    b.vector(false, 17, 0x2100);
    b.start();
    b.setSys(kShcsr, kSecureFaultEnable);
    b.setSys(0xE000E100u, 2);  // interrupt 1, Secure
    b.memory.accesses.clear();
    ASSERT_EQ(b.toBreakpoint(), 3) << b.core.faultText();
    EXPECT_FALSE(b.core.nonSecure());
    EXPECT_EQ(b.core.reg(5), 0x55u) << "the handler ran";
    EXPECT_EQ(b.core.reg(0), 0x12345678u) << "the frame came back";
    EXPECT_EQ(b.core.reg(1), kPsp);
    EXPECT_EQ(b.sys(kSfsr), 0u);
    EXPECT_EQ(b.memory.word(kPsp - 32), 0x12345678u);
    unsigned frameAccesses = 0;
    for (const auto& a : b.memory.accesses)
        if (a.address >= kPsp - 32 && a.address < kPsp) {
            ++frameAccesses;
            EXPECT_TRUE(a.attributes & coremodel::kAttrNonSecure)
                << (a.write ? "write" : "read") << " at 0x" << std::hex << a.address;
        }
    EXPECT_EQ(frameAccesses, 16u) << "eight words stacked and unstacked";
}

TEST(CoreSecurity, AttributionPortIsReadOncePerRegionUntilInvalidated) {
    REQUIRE_TOOLCHAIN();
    SecBench b;
    FixedAttribution idau;
    idau.regions = {{0x00000, 0x1FFFF, 0x100 | 3}, {0x20000, 0x2FFFF, 0x300 | 5}};
    b.core.setAttributionPort(&idau);
    ASSERT_TRUE(b.code(load("r0", kNsCode) + "blxns r0", kSecureCode));
    // A loop of reads of the Non-secure data page, then one more after the test's change.
    ASSERT_TRUE(b.code(load("r1", 0x24000) + "movw r3, #2000\n1: ldr r2, [r1]\nsubs r3, #1\n"
                                             "bne 1b\nbkpt #1\nldr r2, [r1]\nbkpt #2",
                       kNsCode));
    ASSERT_TRUE(b.code("bkpt #7", 0x2000));
    b.vector(false, 7, 0x2000);
    b.start();
    b.setSys(kShcsr, kSecureFaultEnable);
    ASSERT_EQ(b.toBreakpoint(100000), 1) << b.core.faultText();
    const unsigned reads = idau.reads;
    EXPECT_LE(reads, 3u) << "one read per region, not per access";
    EXPECT_EQ(b.core.attributionReads(), reads);
    // The unit now says the data page is Secure (its answers never overlap, as a real unit's
    // do not); the core asks again only once told.
    idau.regions = {{0x00000, 0x1FFFF, 0x100 | 3},
                    {0x20000, 0x23FFF, 0x300 | 5},
                    {0x24000, 0x24FFF, 0x100 | 9},
                    {0x25000, 0x2FFFF, 0x300 | 5}};
    b.core.invalidateAttribution(0x24000, 0x24FFF);
    EXPECT_EQ(b.toBreakpoint(), 7);
    EXPECT_EQ(b.sys(kSfsr), 0x48u);
    EXPECT_EQ(b.sys(kSfar), 0x24000u);
    EXPECT_GT(idau.reads, reads);
}

// A code page whose attribution is not uniform (a Non-secure callable stretch at its end) runs
// instruction by instruction, each fetch checked: a branch from the Non-secure stretch into
// the callable one without an SG there faults, and a change of the SAU is seen at the next
// fetch.
TEST(CoreSecurity, FetchesOnAPageOfMixedAttributionAreEachChecked) {
    REQUIRE_TOOLCHAIN();
    struct Case {
        const char* what;
        const char* loop;  // Non-secure, at kNsCode
        bool sauChanged;   // after 2000 instructions the loop's stretch is made Secure
    };
    const Case cases[] = {
        {"a branch into the callable stretch without an SG",
         "1: adds r4, #1\ncmp r4, #200\nbne 1b\nb.w 2f\n.org 0xF00\n2: nop\nbkpt #5\n", false},
        {"the loop's stretch made Secure", "1: adds r4, #1\nb 1b\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SecBench b;
        ASSERT_TRUE(b.code(load("r0", kNsCode) + "blxns r0", kSecureCode));
        ASSERT_TRUE(b.code(c.loop, kNsCode));
        ASSERT_TRUE(b.code("bkpt #7", 0x2000));
        b.vector(false, 7, 0x2000);
        b.start();
        b.sau(0, kNsCode, kNsCode + 0xEFF, false);
        b.sau(2, kNsCode + 0xF00, kNsCode + 0xF1F, true);
        b.sau(3, kNsCode + 0x1000, 0x2FFFF, false);
        b.setSys(kShcsr, kSecureFaultEnable);
        if (c.sauChanged) {
            ASSERT_EQ(b.core.run(2000), RunStatus::LimitReached) << b.core.faultText();
            ASSERT_GT(b.core.reg(4), 500u);
            b.setSys(0xE000EDD8u, 0);
            b.setSys(0xE000EDE0u, 0);
        }
        EXPECT_EQ(b.toBreakpoint(), 7);
        EXPECT_EQ(b.sys(kSfsr) & 1u, 1u) << "INVEP";
    }
}

TEST(CoreSecurity, AccessesCarryTheNonSecureAttributeOfTheMemory) {
    REQUIRE_TOOLCHAIN();
    SecBench b;
    b.memory.hostPages = false;
    ASSERT_TRUE(
        b.code(load("r1", 0x24000) + load("r2", 0x1200) + "ldr r0, [r1]\nldr r0, [r2]\nbkpt #1",
               kSecureCode));
    b.start();
    b.memory.accesses.clear();
    ASSERT_EQ(b.toBreakpoint(), 1);
    std::vector<uint32_t> seen;
    for (const auto& a : b.memory.accesses)
        if (!(a.attributes & coremodel::kAttrInstruction) && !a.write)
            seen.push_back(a.attributes & coremodel::kAttrNonSecure);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], coremodel::kAttrNonSecure) << "Secure code reading Non-secure memory";
    EXPECT_EQ(seen[1], 0u);
}

// A host page stands for the accesses that would have gone through the port: it is asked for
// with their attributes (the memory behind the port may answer accesses of another security
// or privilege otherwise).
TEST(CoreSecurity, HostPagesAreAskedForWithTheAttributesOfTheAccesses) {
    REQUIRE_TOOLCHAIN();
    SecBench b;
    // The same page once more after the thread drops its privilege.
    ASSERT_TRUE(b.code(load("r1", 0x24000) + load("r2", 0x1200) +
                           "ldr r0, [r1]\nldr r0, [r2]\nmovs r3, #1\nmsr control, r3\nisb\n"
                           "ldr r0, [r1]\nbkpt #1",
                       kSecureCode));
    b.start();
    b.memory.hostPageRequests.clear();
    ASSERT_EQ(b.toBreakpoint(), 1);
    auto requestsFor = [&](uint32_t page) {
        std::vector<uint32_t> attributes;
        for (const auto& r : b.memory.hostPageRequests)
            if (r.pageAddress == page) attributes.push_back(r.attributes);
        return attributes;
    };
    using coremodel::kAttrNonSecure, coremodel::kAttrPrivileged;
    EXPECT_EQ(requestsFor(0x24000),
              (std::vector<uint32_t>{kAttrNonSecure | kAttrPrivileged, kAttrNonSecure}))
        << "Secure code reading Non-secure memory, privileged and then not";
    EXPECT_EQ(requestsFor(0x1000), std::vector<uint32_t>{kAttrPrivileged});
}

TEST(CoreSecurity, TestTargetReportsTheAttribution) {
    REQUIRE_TOOLCHAIN();
    SecBench b;
    FixedAttribution idau;
    idau.regions = {{0x00000, 0xFFFFF, 0x300 | 4}};
    b.core.setAttributionPort(&idau);
    ASSERT_TRUE(b.code("tt r0, r1\ntta r2, r1\nbkpt #1", kSecureCode));
    ASSERT_TRUE(b.code("tt r0, r1\nbkpt #2", kNsCode));
    b.start();
    // S 22, NSRW 21, NSR 20, RW 19, R 18, SRVALID 17, IRVALID 23, IREGION 31:24, SREGION 15:8.
    struct Case {
        uint32_t address, expected;
    } cases[] = {
        {0x1200, 0x04000000u | 1u << 23 | 1u << 22 | 3u << 18},
        {0x24000, 0x04000000u | 1u << 23 | 1u << 17 | 0xFu << 18},
        {kVeneer, 0x04000000u | 1u << 23 | 1u << 22 | 1u << 17 | 1u << 8 | 3u << 18},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        b.core.restartAt(kSecureCode);
        b.core.setReg(1, c.address);
        ASSERT_EQ(b.toBreakpoint(), 1) << b.core.faultText();
        EXPECT_EQ(b.core.reg(0), c.expected);
        EXPECT_EQ(b.core.reg(2), c.expected);
    }
    // From Non-secure state only the permissions show.
    b.core.setNonSecure(true);
    b.core.restartAt(kNsCode);
    b.core.setReg(1, 0x1200);
    ASSERT_EQ(b.toBreakpoint(), 2) << b.core.faultText();
    EXPECT_EQ(b.core.reg(0), 3u << 18);
}

TEST(CoreSecurity, SystemControlSpaceHasAViewPerState) {
    SecBench b;
    b.start();
    // VTOR, SCR and the priorities of the banked exceptions are one per state; the Secure
    // view reaches the Non-secure one through the alias.
    EXPECT_EQ(b.sys(0xE000ED08u), kVtorS);
    EXPECT_EQ(b.sys(0xE000ED08u, SystemView::NonSecure), kVtorNs);
    EXPECT_EQ(b.sys(0xE002ED08u), kVtorNs);
    EXPECT_EQ(b.sys(0xE002ED08u, SystemView::NonSecure), 0u) << "no alias from Non-secure";
    b.setSys(0xE000ED20u, 0x00E00000u, SystemView::NonSecure);  // SHPR3: PendSV
    EXPECT_EQ(b.sys(0xE000ED20u), 0u);
    EXPECT_EQ(b.sys(0xE002ED20u), 0x00E00000u);
    // The SAU and NVIC_ITNS are Secure only; interrupts show to Non-secure once they target it.
    EXPECT_EQ(b.sys(0xE000EDD4u), 8u);
    EXPECT_EQ(b.sys(0xE000EDD4u, SystemView::NonSecure), 0u);
    b.setSys(0xE000E100u, 3);
    EXPECT_EQ(b.sys(0xE000E100u, SystemView::NonSecure), 0u);
    b.setSys(0xE000E380u, 2);
    b.setSys(0xE000E380u, 0xF, SystemView::NonSecure);
    EXPECT_EQ(b.sys(0xE000E380u), 2u);
    EXPECT_EQ(b.sys(0xE000E100u, SystemView::NonSecure), 2u);
    // AIRCR: BFHFNMINS and PRIS are set from Secure state; SYSRESETREQS keeps the reset request
    // from Non-secure state.
    b.setSys(0xE000ED0Cu, 0x05FA6008u);
    EXPECT_EQ(b.sys(0xE000ED0Cu) & 0x6008u, 0x6008u);
    EXPECT_EQ(b.sys(0xE000ED0Cu, SystemView::NonSecure) & 0x6008u, 0x2000u);
    b.setSys(0xE000ED0Cu, 0x05FA0004u, SystemView::NonSecure);
    EXPECT_FALSE(b.core.sysResetRequested());
    b.setSys(0xE000ED0Cu, 0x05FA0000u);
    b.setSys(0xE000ED0Cu, 0x05FA0004u, SystemView::NonSecure);
    EXPECT_TRUE(b.core.sysResetRequested());
}

TEST(CoreSecurity, DebugAuthenticationShowsInDauthstatus) {
    SecBench b;
    b.start();
    struct Case {
        bool dbgen, niden, spiden, spniden;
        uint32_t status;
    } cases[] = {
        {true, true, true, true, 0xFF},    {false, false, false, false, 0xAA},
        {true, false, false, false, 0xAF}, {false, true, false, true, 0xEE},
        {true, false, true, false, 0xFF},  {false, true, true, false, 0xEE},
    };
    for (const Case& c : cases) {
        b.core.setDebugAuthentication(c.dbgen, c.niden, c.spiden, c.spniden);
        EXPECT_EQ(b.sys(0xE000EFB8u), c.status) << c.dbgen << c.niden << c.spiden << c.spniden;
    }
}

TEST(CoreSecurity, EachStateHasItsSysTick) {
    REQUIRE_TOOLCHAIN();
    SecBench b;
    ASSERT_TRUE(b.code(load("r0", kNsCode) + "blxns r0", kSecureCode));
    ASSERT_TRUE(b.code("1: b 1b", kNsCode));
    ASSERT_TRUE(b.code("mrs r0, ipsr\nbkpt #6", kNsHandler));
    b.vector(true, 15, kNsHandler);
    b.start();
    // The Non-secure SysTick on the core clock, every 100 cycles; the Secure one stays off.
    b.setSys(0xE000E014u, 99, SystemView::NonSecure);
    b.setSys(0xE000E010u, 7, SystemView::NonSecure);
    EXPECT_EQ(b.sys(0xE000E010u), 0u);
    EXPECT_EQ(b.sys(0xE002E010u) & 7, 7u);
    ASSERT_EQ(b.toBreakpoint(1000), 6) << b.core.faultText();
    EXPECT_TRUE(b.core.nonSecure());
    EXPECT_EQ(b.core.reg(0), 15u);
}

// A SysTick wrap while a handler of its state runs preempts it only when that state's SysTick
// priority is above the handler's; below it the tick waits for the return. In either state,
// the other state's SysTick at the opposite priority. The thread calls SVC (priority 0x80),
// whose handler spins over some wraps and notes how many ticks it saw taken (r7); the ticks
// count in r5.
TEST(CoreSecurity, SysTickPreemptsAHandlerOfItsStateOnlyAboveItsPriority) {
    REQUIRE_TOOLCHAIN();
    const struct Case {
        bool ns;
        uint32_t tick;
        bool preempts;
    } cases[] = {
        {false, 0xC0, false}, {false, 0x40, true}, {true, 0xC0, false}, {true, 0x40, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.ns ? "Non-secure" : "Secure") + " SysTick at " +
                     std::to_string(c.tick));
        SecBench b;
        const std::string thread = "movs r5, #0\nsvc #0\nbkpt #1";
        const uint32_t handlers = c.ns ? kNsHandler : 0x2000;
        if (c.ns) {
            ASSERT_TRUE(b.code(load("r0", kNsCode) + "blxns r0", kSecureCode));
            ASSERT_TRUE(b.code(thread, kNsCode));
        } else {
            ASSERT_TRUE(b.code(thread, kSecureCode));
        }
        ASSERT_TRUE(b.code("movs r6, #0\n1: adds r6, #1\ncmp r6, #200\nblt 1b\nmov r7, r5\nbx lr",
                           handlers));
        ASSERT_TRUE(b.code("adds r5, #1\nbx lr", handlers + 0x100));
        b.vector(c.ns, 11, handlers);
        b.vector(c.ns, 15, handlers + 0x100);
        b.start();
        const SystemView own = c.ns ? SystemView::NonSecure : SystemView::Secure;
        const SystemView other = c.ns ? SystemView::Secure : SystemView::NonSecure;
        b.setSys(0xE000ED1Cu, 0x80u << 24, own);  // SVCall
        b.setSys(0xE000ED20u, c.tick << 24, own);
        b.setSys(0xE000ED20u, (c.tick ^ 0x80) << 24, other);
        b.setSys(0xE000E014u, 99, own);  // a wrap every 100 cycles
        b.setSys(0xE000E018u, 0, own);
        b.setSys(0xE000E010u, 7, own);
        ASSERT_EQ(b.toBreakpoint(), 1) << b.core.faultText();
        EXPECT_EQ(b.core.nonSecure(), c.ns);
        if (c.preempts)
            EXPECT_GE(b.core.reg(7), 3u);
        else
            EXPECT_EQ(b.core.reg(7), 0u);
        EXPECT_GE(b.core.reg(5), 1u);
    }
}

}  // namespace test_security

namespace test_security {

// Non-secure state's own limits hold for its own stacks: `sub sp` just above and at MSPLIM_NS
// or PSPLIM_NS moves SP, below it faults (STKOF, to Non-secure UsageFault) with SP as it was.
TEST(CoreSecurity, NonSecureStackLimitsStopSubSpBelowThem) {
    REQUIRE_TOOLCHAIN();
    constexpr uint32_t kCfsr = 0xE000ED28u, kStkOf = 1u << 20, kPspNs = 0x2E000;
    for (const bool psp : {false, true}) {
        for (const int32_t above : {8, 0, -8}) {
            SCOPED_TRACE(std::string(psp ? "PSP_NS" : "MSP_NS") + " new sp limit" +
                         std::to_string(above));
            SecBench b;
            ASSERT_TRUE(b.code(load("r0", kNsCode) + "blxns r0", kSecureCode));
            ASSERT_TRUE(b.code("sub sp, sp, #64\nbkpt #1", kNsCode));
            ASSERT_TRUE(b.code("bkpt #6", kNsHandler));
            b.vector(true, 6, kNsHandler);
            b.start();
            const uint32_t sp = psp ? kPspNs : kStackNs;
            const uint32_t limit = uint32_t(int32_t(sp) - 64 - above);
            if (psp) {
                b.core.setBanked(coremodel::kBankedPSP, true, kPspNs);
                b.core.setBanked(coremodel::kBankedCONTROL, true, 2);
                b.core.setBanked(coremodel::kBankedPSPLIM, true, limit);
            } else {
                b.core.setBanked(coremodel::kBankedMSPLIM, true, limit);
            }
            b.setSys(kShcsr, 1u << 18, SystemView::NonSecure);  // UsageFault enabled
            const int stop = b.toBreakpoint();
            EXPECT_TRUE(b.core.nonSecure());
            if (above >= 0) {
                ASSERT_EQ(stop, 1) << b.core.faultText();
                EXPECT_EQ(b.core.reg(13), sp - 64);
                continue;
            }
            ASSERT_EQ(stop, 6) << b.core.faultText();
            EXPECT_EQ(b.sys(kCfsr, SystemView::NonSecure), kStkOf);
            EXPECT_EQ(b.sys(kCfsr, SystemView::Secure) & kStkOf, 0u);
            // The frame went on the stack the thread ran on, from SP as it was.
            const uint32_t frame = psp ? b.core.banked(coremodel::kBankedPSP, true) : b.core.msp();
            EXPECT_EQ(frame, sp - 32);
            EXPECT_EQ(b.memory.word(frame + 24), kNsCode);
        }
    }
}

}  // namespace test_security

namespace test_security {

// Each state's accesses are checked by its own MPU, and a refusal is a MemManage fault of
// that state with that state's CFSR and MMFAR; the other state's MPU would have said the
// opposite in every case.
TEST(CoreSecurity, EachStateHasAMemoryProtectionUnitOfItsOwn) {
    REQUIRE_TOOLCHAIN();
    constexpr uint32_t kShared = 0x30000;  // Non-secure memory both states may reach
    constexpr uint32_t kCfsr = 0xE000ED28u, kMmfar = 0xE000ED34u;
    struct Region {
        uint32_t first, last;
    };
    struct Case {
        const char* name;
        bool fromNs;               // the read is made by Non-secure code
        Region secure, nonSecure;  // each MPU's one region
        int breakpoint;            // 9: no fault, 7: Secure handler, 4: Non-secure handler
        uint32_t cfsrS, mmfarS, cfsrNs, mmfarNs;
    } cases[] = {
        {"Secure read, refused by the Secure MPU",
         false,
         {0, 0x1FFFF},
         {0x20000, 0x3FFFF},
         7,
         0x82,
         kShared,
         0,
         0},
        {"Secure read, allowed by the Secure MPU",
         false,
         {0, 0x3FFFF},
         {0x20000, 0x2FFFF},
         9,
         0,
         0,
         0,
         0},
        {"Non-secure read, allowed by the Non-secure MPU",
         true,
         {0, 0x1FFFF},
         {0x20000, 0x3FFFF},
         9,
         0,
         0,
         0,
         0},
        {"Non-secure read, refused by the Non-secure MPU",
         true,
         {0, 0x3FFFF},
         {0x20000, 0x2FFFF},
         4,
         0,
         0,
         0x82,
         kShared},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SecBench b;
        const std::string read = load("r1", kShared) + "ldr r2, [r1]\nbkpt #9";
        if (c.fromNs) {
            ASSERT_TRUE(b.code(load("r0", kNsCode) + "blxns r0", kSecureCode));
            ASSERT_TRUE(b.code(read, kNsCode));
        } else {
            ASSERT_TRUE(b.code(read, kSecureCode));
        }
        ASSERT_TRUE(b.code("mrs r0, ipsr\nbkpt #7", 0x2000));
        ASSERT_TRUE(b.code("mrs r0, ipsr\nbkpt #4", kNsHandler));
        b.vector(false, 4, 0x2000);
        b.vector(false, 3, 0x2000);
        b.vector(true, 4, kNsHandler);
        b.vector(true, 3, kNsHandler);
        b.memory.setWord(kShared, 0x5A5A);
        b.start();
        b.sau(2, kShared, kShared + 0xFFFF, false);
        for (SystemView view : {SystemView::Secure, SystemView::NonSecure}) {
            const Region& r = view == SystemView::Secure ? c.secure : c.nonSecure;
            b.setSys(kShcsr, 1u << 16, view);   // MEMFAULTENA
            b.setSys(0xE000EDC0u, 0xFF, view);  // MAIR0: Normal memory
            b.setSys(0xE000ED98u, 0, view);
            b.setSys(0xE000ED9Cu, r.first | 2, view);  // read-write, any privilege
            b.setSys(0xE000EDA0u, (r.last & ~31u) | 1, view);
            b.setSys(0xE000ED94u, 1, view);
        }
        ASSERT_EQ(b.toBreakpoint(), c.breakpoint) << b.core.faultText();
        if (c.breakpoint == 9) {
            EXPECT_EQ(b.core.reg(2), 0x5A5Au);
        } else {
            EXPECT_EQ(b.core.reg(0), 4u) << "MemManage, not escalated";
            EXPECT_EQ(b.core.nonSecure(), c.breakpoint == 4);
        }
        EXPECT_EQ(b.sys(kCfsr, SystemView::Secure), c.cfsrS);
        EXPECT_EQ(b.sys(kCfsr, SystemView::NonSecure), c.cfsrNs);
        if (c.cfsrS) {
            EXPECT_EQ(b.sys(kMmfar, SystemView::Secure), c.mmfarS);
        }
        if (c.cfsrNs) {
            EXPECT_EQ(b.sys(kMmfar, SystemView::NonSecure), c.mmfarNs);
        }
    }
}

}  // namespace test_security

namespace test_security {

// Faults the MPU raises outside an instruction: the frame an exception return reads
// (MUNSTKERR) and the space lazy floating-point preservation writes (MLSPERR), both with no
// address in MMFAR. An unprivileged thread on PSP takes an SVC, whose handler (below the
// MemManage priority) either makes the thread's stack privileged-only before returning, or runs
// a floating-point instruction while the thread's context waits in a read-only stretch.
// (Both threads hold a floating-point context, so their frames are extended.)
TEST(CoreSecurity, TheMpuRefusesUnstackingAndLazyPreservation) {
    REQUIRE_TOOLCHAIN();
    constexpr uint32_t kCfsr = 0xE000ED28u, kMmfar = 0xE000ED34u;
    // The thread's frame at 0x16F80: 32 bytes of integer registers, then 72 of its FP space.
    constexpr uint32_t kPsp = 0x16FE8, kFrame = 0x16F80;
    struct Case {
        const char* name;
        std::string thread, handler;
        uint32_t cfsr;
    } cases[] = {
        {"unstacking", "vmov s0, r0\n",
         // Region 1 (the thread's stack) privileged-only.
         load("r1", 0xE000ED98u) + "movs r0, #1\nstr r0, [r1]\n" + load("r1", 0xE000ED9Cu) +
             load("r0", 0x10000) + "str r0, [r1]\nbx lr",
         1u << 3},
        {"lazy preservation", "vmov s0, r0\n", "vmov s1, r0\nbx lr", 1u << 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SecBench b;
        ASSERT_TRUE(b.code(load("r0", kPsp) + "msr psp, r0\nmovs r0, #3\nmsr control, r0\nisb\n" +
                               c.thread + "svc #0\nbkpt #1",
                           kSecureCode));
        ASSERT_TRUE(b.code(c.handler, 0x2000));
        ASSERT_TRUE(b.code("mrs r0, ipsr\nbkpt #4", 0x2100));
        b.vector(false, 11, 0x2000);
        b.vector(false, 4, 0x2100);
        b.vector(false, 3, 0x2100);
        b.start();
        b.setSys(0xE000ED88u, 0xF00000u);    // CPACR: CP10 and CP11
        b.setSys(0xE000ED1Cu, 0x80u << 24);  // SVCall below MemManage
        b.setSys(kShcsr, 1u << 16);          // MEMFAULTENA
        b.setSys(0xE000EDC0u, 0xFF);         // MAIR0: Normal memory
        const uint32_t regions[4][3] = {
            {0x0, 0xFFFF, 2},           // code, handlers, vector table
            {0x10000, kFrame + 31, 3},  // the process stack up to its integer frame
            {kFrame + 32, 0x16FFF, 7},  // then read-only
            {0x17000, 0x1FFFF, 3},      // the main stack
        };
        for (uint32_t r = 0; r < 4; ++r) {
            b.setSys(0xE000ED98u, r);
            b.setSys(0xE000ED9Cu, regions[r][0] | regions[r][2]);
            b.setSys(0xE000EDA0u, (regions[r][1] & ~31u) | 1);
        }
        b.setSys(0xE000ED94u, 1);
        ASSERT_EQ(b.toBreakpoint(), 4) << b.core.faultText();
        EXPECT_EQ(b.core.reg(0), 4u) << "MemManage, not escalated";
        EXPECT_EQ(b.sys(kCfsr), c.cfsr);
        EXPECT_EQ(b.sys(kMmfar), 0u);
    }
}

}  // namespace test_security

namespace test_security {

// Where each instruction that writes the PC takes EXC_RETURN and FNC_RETURN: BX, BXNS and the
// loads of the PC (POP, LDR) return from the exception in Handler mode and from the
// Non-secure call in either state; BLX and BLXNS only branch (the fetch there faults), as do
// all of them with EXC_RETURN in Thread mode. Each row is one context, each column one
// instruction, each letter where the value led: E the exception returned (the thread goes
// on at BKPT #1), R the function returned (the Secure caller goes on at BKPT #2), F a fault
// (BXNS and BLXNS are undefined in Non-secure state).
TEST(CoreSecurity, ReturnValuesReachingEachBranchInEachContext) {
    REQUIRE_TOOLCHAIN();
    const char* const kInsns[] = {"bx r0",
                                  "bxns r0",
                                  "blx r0",
                                  "blxns r0",
                                  "push {r0}\npop {pc}",
                                  "str r0, [sp, #-4]!\nldr pc, [sp], #4"};
    enum Context {
        inSecureThread,       // EXC_RETURN in Secure Thread mode
        inSecureHandler,      // a Secure SVC's own EXC_RETURN
        inNsHandler,          // a Non-secure SVC's own EXC_RETURN
        inSecureInNsHandler,  // Secure code a Non-secure SVC handler jumped to (a tail call)
        inNsCalledThread,     // FNC_RETURN in Non-secure code that Secure Thread mode called
        inNsCalledHandler,    // FNC_RETURN in Non-secure code that a Secure handler called
        inSecureCalledBack,   // FNC_RETURN in Secure code the Non-secure callee jumped to
    };
    struct Row {
        const char* name;
        Context context;
        const char* outcomes;  // one letter per instruction, in the order of kInsns
        bool nsAfterE;         // the state of the thread that E returns to
    } rows[] = {
        {"Secure Thread mode, EXC_RETURN", inSecureThread, "FFFFFF", false},
        {"Secure handler, EXC_RETURN", inSecureHandler, "EEFFEE", false},
        {"Non-secure handler, EXC_RETURN", inNsHandler, "EFFFEE", true},
        {"Secure code in a Non-secure handler, EXC_RETURN", inSecureInNsHandler, "EEFFEE", true},
        {"Non-secure callee in Thread mode, FNC_RETURN", inNsCalledThread, "RFFFRR", false},
        {"Non-secure callee in Handler mode, FNC_RETURN", inNsCalledHandler, "RFFFRR", false},
        {"Secure code the callee jumped to, FNC_RETURN", inSecureCalledBack, "RRFFRR", false},
    };
    constexpr uint32_t kSecureSvc = 0x2000, kSecureFaultHandler = 0x2100, kCfsr = 0xE000ED28u;
    constexpr uint32_t kNsFaultHandler = 0x20800;
    for (const Row& row : rows) {
        for (unsigned k = 0; k < 6; ++k) {
            const std::string insn = kInsns[k];
            SCOPED_TRACE(std::string(row.name) + ": " + insn);
            SecBench b;
            const std::string use = "mov r0, lr\n" + insn + "\nbkpt #9";
            const std::string toNs = load("r2", kNsCode) + "blxns r2\nbkpt #2";
            const std::string toVeneer = load("r1", kVeneer | 1) + "bx r1";
            switch (row.context) {
                case inSecureThread:
                    ASSERT_TRUE(b.code(load("r0", 0xFFFFFFF9u) + insn + "\nbkpt #9", kSecureCode));
                    break;
                case inSecureHandler:
                    ASSERT_TRUE(b.code("svc #0\nbkpt #1", kSecureCode));
                    ASSERT_TRUE(b.code(use, kSecureSvc));
                    break;
                case inNsHandler:
                    ASSERT_TRUE(b.code(toNs, kSecureCode));
                    ASSERT_TRUE(b.code("svc #0\nbkpt #1", kNsCode));
                    ASSERT_TRUE(b.code(use, kNsHandler));
                    break;
                case inSecureInNsHandler:
                    ASSERT_TRUE(b.code(toNs, kSecureCode));
                    ASSERT_TRUE(b.code("svc #0\nbkpt #1", kNsCode));
                    ASSERT_TRUE(b.code(toVeneer, kNsHandler));
                    ASSERT_TRUE(b.code(use, kSecureFn));
                    break;
                case inNsCalledThread:
                    ASSERT_TRUE(b.code(toNs, kSecureCode));
                    ASSERT_TRUE(b.code(use, kNsCode));
                    break;
                case inNsCalledHandler:
                    ASSERT_TRUE(b.code("svc #0\nbkpt #8", kSecureCode));
                    ASSERT_TRUE(b.code(toNs, kSecureSvc));
                    ASSERT_TRUE(b.code(use, kNsCode));
                    break;
                case inSecureCalledBack:
                    ASSERT_TRUE(b.code(toNs, kSecureCode));
                    ASSERT_TRUE(b.code(toVeneer, kNsCode));
                    ASSERT_TRUE(b.code(use, kSecureFn));
                    break;
            }
            ASSERT_TRUE(b.code("sg\n" + load("r12", kSecureFn | 1) + "bx r12", kVeneer));
            ASSERT_TRUE(b.code("bkpt #3", kSecureFaultHandler));
            ASSERT_TRUE(b.code("bkpt #3", kNsFaultHandler));
            b.vector(false, 11, kSecureSvc);
            b.vector(true, 11, kNsHandler);
            for (unsigned exc = 3; exc <= 7; ++exc) {
                b.vector(false, exc, kSecureFaultHandler);
                b.vector(true, exc, kNsFaultHandler);
            }
            b.start();
            const int stop = b.toBreakpoint();
            const char outcome = row.outcomes[k];
            const int expected = outcome == 'E' ? 1 : outcome == 'R' ? 2 : 3;
            ASSERT_EQ(stop, expected)
                << b.core.faultText() << std::hex << " SFSR " << b.sys(kSfsr) << " CFSR "
                << b.sys(kCfsr) << "/" << b.sys(kCfsr, SystemView::NonSecure) << " HFSR "
                << b.sys(kHfsr);
            if (outcome == 'E') {
                EXPECT_EQ(b.core.nonSecure(), row.nsAfterE);
                EXPECT_EQ(b.core.ipsr(), 0u) << "back in Thread mode";
                EXPECT_EQ(b.core.reg(13), row.nsAfterE ? kStackNs : kStackS);
            } else if (outcome == 'R') {
                const bool handler = row.context == inNsCalledHandler;
                EXPECT_FALSE(b.core.nonSecure());
                EXPECT_EQ(b.core.ipsr(), handler ? 11u : 0u);
                EXPECT_EQ(b.core.reg(13), kStackS - (handler ? 32 : 0))
                    << "the call's frame is off the Secure stack";
            }
        }
    }
}

}  // namespace test_security

namespace test_security {

// An interrupt of either state over each background (Secure or Non-secure, Thread or Handler
// mode), with the process stacks of both states chosen or not: the frame goes on the
// background's stack, EXC_RETURN.SPSEL keeps CONTROL.SPSEL of the handler's state (which the
// handler runs without), and the return brings back both CONTROLs and the background's stack.
TEST(CoreSecurity, ExceptionsKeepTheStackSelectionOfBothStates) {
    REQUIRE_TOOLCHAIN();
    constexpr uint32_t kPspS = 0x17000, kPspNs = 0x2E000, kSecureSvc = 0x2000;
    constexpr uint32_t kSecureIrq = 0x2100, kNsSvc = kNsHandler, kNsIrq = kNsHandler + 0x100;
    const std::string irq = "mov r0, lr\nmrs r1, control\nbkpt #4\nbx lr";
    for (unsigned background = 0; background < 4; ++background) {
        const bool bgNs = background & 1, bgHandler = background & 2;
        for (bool handlerNs : {false, true}) {
            for (unsigned spsel = 0; spsel < 4; ++spsel) {
                const bool spselS = spsel & 1, spselNs = spsel & 2;
                SCOPED_TRACE(std::string(bgNs ? "Non-secure " : "Secure ") +
                             (bgHandler ? "handler" : "thread") + " under a " +
                             (handlerNs ? "Non-secure" : "Secure") + " interrupt, SPSEL_S " +
                             std::to_string(spselS) + " SPSEL_NS " + std::to_string(spselNs));
                SecBench b;
                std::string secure = load("r0", kPspS) + "msr psp, r0\n" + load("r0", kPspNs) +
                                     "msr psp_ns, r0\nmovs r0, #" + std::to_string(spselS * 2) +
                                     "\nmsr control, r0\nmovs r0, #" + std::to_string(spselNs * 2) +
                                     "\nmsr control_ns, r0\n";
                const std::string body = bgHandler ? "svc #0\nbkpt #1" : "bkpt #5\nbkpt #1";
                if (bgNs) {
                    secure += load("r0", kNsCode) + "blxns r0";
                    ASSERT_TRUE(b.code(body, kNsCode));
                } else {
                    secure += body;
                }
                ASSERT_TRUE(b.code(secure, kSecureCode));
                ASSERT_TRUE(b.code("bkpt #5\nbkpt #6\nbx lr", bgNs ? kNsSvc : kSecureSvc));
                ASSERT_TRUE(b.code(irq, kSecureIrq));
                ASSERT_TRUE(b.code(irq, kNsIrq));
                b.vector(false, 11, kSecureSvc);
                b.vector(true, 11, kNsSvc);
                b.vector(false, 16, kSecureIrq);
                b.vector(true, 16, kNsIrq);
                b.start();
                b.setSys(0xE000E380u, handlerNs ? 1 : 0);  // NVIC_ITNS
                b.setSys(0xE000E100u, 1);                  // ISER
                b.setSys(0xE000E400u, 0);                  // the interrupt preempts SVCall
                b.setSys(0xE000ED1Cu, 0x80000000u);
                b.setSys(0xE000ED1Cu, 0x80000000u, SystemView::NonSecure);
                ASSERT_EQ(b.toBreakpoint(), 5) << b.core.faultText();
                ThumbCore& c = b.core;
                ASSERT_EQ(c.nonSecure(), bgNs);
                const uint32_t sp = c.reg(13), ipsr = c.ipsr();
                const uint32_t controlS = c.banked(coremodel::kBankedCONTROL, false) & 2;
                const uint32_t controlNs = c.banked(coremodel::kBankedCONTROL, true) & 2;
                const bool bgPsp = !bgHandler && ((bgNs ? controlNs : controlS) != 0);
                c.setIrqLine(0, true);
                ASSERT_EQ(b.toBreakpoint(), 4) << c.faultText();
                c.setIrqLine(0, false);
                EXPECT_EQ(c.nonSecure(), handlerNs);
                const bool callee = !bgNs && handlerNs;
                const uint32_t excReturn = 0xFFFFFF90u | (bgNs ? 0u : 0x40u) |
                                           (callee ? 0u : 0x20u) | (bgHandler ? 0u : 8u) |
                                           ((handlerNs ? controlNs : controlS) ? 4u : 0u) |
                                           (handlerNs ? 0u : 1u);
                EXPECT_EQ(c.reg(0), excReturn);
                EXPECT_EQ(c.reg(1) & 2, 0u) << "the handler's state runs its handler on MSP";
                const unsigned which = bgPsp ? coremodel::kBankedPSP : coremodel::kBankedMSP;
                EXPECT_EQ(c.banked(which, bgNs), sp - (callee ? 72 : 32))
                    << "the frame is on the background's stack";
                EXPECT_EQ(c.banked(coremodel::kBankedCONTROL, !handlerNs) & 2,
                          handlerNs ? controlS : controlNs)
                    << "the other state's CONTROL is untouched";
                ASSERT_EQ(b.toBreakpoint(), bgHandler ? 6 : 1) << c.faultText();
                EXPECT_EQ(c.nonSecure(), bgNs);
                EXPECT_EQ(c.ipsr(), ipsr);
                EXPECT_EQ(c.reg(13), sp);
                EXPECT_EQ(c.banked(coremodel::kBankedCONTROL, false) & 2, controlS);
                EXPECT_EQ(c.banked(coremodel::kBankedCONTROL, true) & 2, controlNs);
                if (!bgHandler) continue;
                // And the handler's own return to the thread below it.
                ASSERT_EQ(b.toBreakpoint(), 1) << c.faultText();
                EXPECT_EQ(c.ipsr(), 0u);
                EXPECT_EQ(c.banked(coremodel::kBankedCONTROL, false) & 2, spselS ? 2u : 0u);
                EXPECT_EQ(c.banked(coremodel::kBankedCONTROL, true) & 2, spselNs ? 2u : 0u);
                const bool threadPsp = bgNs ? spselNs : spselS;
                EXPECT_EQ(c.reg(13),
                          threadPsp ? (bgNs ? kPspNs : kPspS) : (bgNs ? kStackNs : kStackS));
            }
        }
    }
}

}  // namespace test_security

namespace test_security {

// MSR CONTROL writes SPSEL in Handler mode as well: it reads back, the handler goes on on MSP,
// an exception taken then keeps it in its EXC_RETURN, and Thread mode of that state uses it.
// A Secure function that a Non-secure handler called selects PSP_S for the Secure side of
// the thread it returns to; a Non-secure handler's selection shows in a nested EXC_RETURN.
TEST(CoreSecurity, MsrControlSelectsTheStackInHandlerModeForThreadMode) {
    REQUIRE_TOOLCHAIN();
    constexpr uint32_t kPspS = 0x17000, kSecondFn = kSecureFn + 0x80, kSecondVeneer = kVeneer + 16;
    constexpr uint32_t kNsIrq = kNsHandler + 0x100;
    {
        SCOPED_TRACE("Secure, from a Non-secure handler");
        SecBench b;
        ASSERT_TRUE(b.code(load("r0", kNsCode) + "blxns r0", kSecureCode));
        ASSERT_TRUE(
            b.code("svc #0\n" + load("r1", kSecondVeneer | 1) + "blx r1\nbkpt #1", kNsCode));
        ASSERT_TRUE(b.code(load("r1", kVeneer | 1) + "bx r1", kNsHandler));
        ASSERT_TRUE(b.code("sg\n" + load("r12", kSecureFn | 1) + "bx r12", kVeneer));
        ASSERT_TRUE(b.code("sg\n" + load("r12", kSecondFn | 1) + "bx r12", kSecondVeneer));
        ASSERT_TRUE(b.code(load("r0", kPspS) + "msr psp, r0\nmovs r0, #2\nmsr control, r0\n"
                                               "mrs r1, control\nmov r2, sp\nbkpt #4\nbxns lr",
                           kSecureFn));
        ASSERT_TRUE(b.code("mov r3, sp\nmrs r4, control\nbkpt #7\nbxns lr", kSecondFn));
        b.vector(true, 11, kNsHandler);
        b.start();
        b.sau(1, kVeneer, kVeneer + 63, true);
        ASSERT_EQ(b.toBreakpoint(), 4) << b.core.faultText();
        EXPECT_FALSE(b.core.nonSecure());
        EXPECT_EQ(b.core.ipsr(), 11u);
        EXPECT_EQ(b.core.reg(1) & 2, 2u) << "SPSEL reads back";
        EXPECT_EQ(b.core.reg(2), kStackS - 8) << "Handler mode stays on MSP_S (below the BLXNS)";
        ASSERT_EQ(b.toBreakpoint(), 7) << b.core.faultText();
        EXPECT_EQ(b.core.ipsr(), 0u);
        EXPECT_EQ(b.core.reg(3), kPspS) << "Secure Thread mode runs on PSP_S";
        EXPECT_EQ(b.core.reg(4) & 2, 2u);
        ASSERT_EQ(b.toBreakpoint(), 1) << b.core.faultText();
        EXPECT_TRUE(b.core.nonSecure());
        EXPECT_EQ(b.core.reg(13), kStackNs);
    }
    {
        SCOPED_TRACE("Non-secure, under a nested exception");
        SecBench b;
        ASSERT_TRUE(b.code(load("r0", kNsCode) + "blxns r0", kSecureCode));
        ASSERT_TRUE(b.code("svc #0\nmrs r4, control\nbkpt #1", kNsCode));
        ASSERT_TRUE(b.code("movs r0, #2\nmsr control, r0\nmrs r1, control\nmov r2, sp\n" +
                               load("r3", 0xE000E200u) +
                               "movs r0, #1\nstr r0, [r3]\ndsb\nisb\nmrs r5, control\n"
                               "mov r6, sp\nbkpt #6\nbx lr",
                           kNsHandler));
        ASSERT_TRUE(b.code("mov r7, lr\nbkpt #5\nbx lr", kNsIrq));
        b.vector(true, 11, kNsHandler);
        b.vector(true, 16, kNsIrq);
        b.start();
        b.setSys(0xE000E380u, 1);
        b.setSys(0xE000E100u, 1);
        b.setSys(0xE000ED1Cu, 0x80000000u, SystemView::NonSecure);
        ASSERT_EQ(b.toBreakpoint(), 5) << b.core.faultText();
        EXPECT_EQ(b.core.reg(1) & 2, 2u) << "SPSEL reads back";
        EXPECT_EQ(b.core.reg(2), kStackNs - 32) << "Handler mode stays on MSP_NS";
        EXPECT_EQ(b.core.reg(7), 0xFFFFFFB4u) << "EXC_RETURN keeps the SPSEL written";
        ASSERT_EQ(b.toBreakpoint(), 6) << b.core.faultText();
        EXPECT_EQ(b.core.reg(5) & 2, 2u) << "and its return restores it";
        EXPECT_EQ(b.core.reg(6), kStackNs - 32);
        ASSERT_EQ(b.toBreakpoint(), 1) << b.core.faultText();
        EXPECT_EQ(b.core.reg(4) & 2, 0u) << "the return to Thread mode follows its EXC_RETURN";
        EXPECT_EQ(b.core.reg(13), kStackNs);
    }
}

}  // namespace test_security

namespace test_security {

// An exception whose frame would cross the stack limit is not taken: the UsageFault (STKOF)
// entered in its place on the same frame carries the thread's stack selection, and returns
// to the thread on that stack.
TEST(CoreSecurity, AnExceptionNotTakenForItsFrameKeepsTheThreadsStackSelection) {
    REQUIRE_TOOLCHAIN();
    constexpr uint32_t kPsp = 0x17000;
    for (bool ns : {false, true}) {
        SCOPED_TRACE(ns ? "Non-secure" : "Secure");
        SecBench b;
        const std::string thread = load("r0", kPsp) + "msr psp, r0\n" + load("r0", kPsp - 16) +
                                   "msr psplim, r0\nmovs r0, #2\nmsr control, r0\nisb\n"
                                   "svc #0\nbkpt #1";
        // The UsageFault handler moves PSP above the limit's reach and lifts the limit.
        const std::string usage = "mov r0, lr\nmrs r1, control\nmovs r2, #0\nmsr psplim, r2\n" +
                                  load("r2", kPsp - 32) + "msr psp, r2\nbkpt #4\nbx lr";
        const uint32_t svc = ns ? kNsHandler : 0x2000, fault = ns ? kNsHandler + 0x100 : 0x2100;
        if (ns) {
            ASSERT_TRUE(b.code(load("r0", kNsCode) + "blxns r0", kSecureCode));
            ASSERT_TRUE(b.code(thread, kNsCode));
        } else {
            ASSERT_TRUE(b.code(thread, kSecureCode));
        }
        ASSERT_TRUE(b.code("bkpt #9", svc));
        ASSERT_TRUE(b.code(usage, fault));
        b.vector(ns, 11, svc);
        b.vector(ns, 6, fault);
        b.start();
        b.setSys(kShcsr, 1u << 18, ns ? SystemView::NonSecure : SystemView::Secure);
        ASSERT_EQ(b.toBreakpoint(), 4) << b.core.faultText();
        EXPECT_EQ(b.core.ipsr(), 6u);
        EXPECT_EQ(b.core.reg(0), ns ? 0xFFFFFFBCu : 0xFFFFFFFDu) << "EXC_RETURN: Thread on PSP";
        EXPECT_EQ(b.core.reg(1) & 2, 0u);
        ASSERT_EQ(b.toBreakpoint(), 9) << b.core.faultText();  // SVCall, pending, now taken
        EXPECT_EQ(b.core.reg(14), ns ? 0xFFFFFFBCu : 0xFFFFFFFDu);
    }
}

}  // namespace test_security

namespace test_security {

// Non-secure code uses a page and calls a Secure function through its veneer, six times; on
// the third call the Secure side changes what the Non-secure state may do there (or hands it
// the address of a page of its own). The Non-secure access after that return is decided as
// the full rules decide it, whatever either state was served from before; with nothing
// changed no page is filled and no instruction read again after the first calls.
TEST(CoreSecurity, CallsBetweenTheStatesKeepNothingTheOtherStateChanged) {
    REQUIRE_TOOLCHAIN();
    constexpr uint32_t kShared = 0x30000, kSecureData = 0x4000, kCalls = 0x5000;
    constexpr uint32_t kCfsr = 0xE000ED28u, kMmfar = 0xE000ED34u;
    constexpr uint32_t kRw = 0x2, kRwPrivileged = 0x0;
    struct Case {
        const char* what;
        uint32_t sharedAp;   // the Non-secure MPU's region over kShared
        std::string change;  // Secure code, on the third call
        int breakpoint;      // 9: the loop ended, 4: Non-secure MemManage, 7: SecureFault
        uint32_t address;    // the address refused
    };
    const Case cases[] = {
        {"nothing", kRw, "", 9, 0},
        {"the Non-secure MPU's region made read-only", kRw,
         load("r0", 0xE002ED98u) + "movs r1, #1\nstr r1, [r0]\n" + load("r1", kShared | 0x6) +
             "str r1, [r0, #4]\n",
         4, kShared},
        {"the Non-secure MPU's region moved away", kRw,
         load("r0", 0xE002ED98u) + "movs r1, #1\nstr r1, [r0]\n" + load("r1", 0x40000 | kRw) +
             "str r1, [r0, #4]\n" + load("r1", 0x40FE1) + "str r1, [r0, #8]\n",
         4, kShared},
        {"the Non-secure MPU off, its region moved away, on again", kRw,
         load("r0", 0xE002ED94u) + "movs r1, #0\nstr r1, [r0]\nmovs r1, #1\nstr r1, [r0, #4]\n" +
             load("r1", 0x40000 | kRw) + "str r1, [r0, #8]\n" + load("r1", 0x40FE1) +
             "str r1, [r0, #12]\nmovs r1, #1\nstr r1, [r0]\n",
         4, kShared},
        {"the Non-secure thread made unprivileged", kRwPrivileged,
         "movs r1, #1\nmsr control_ns, r1\n", 4, kShared},
        {"the page made Secure by the SAU", kRw,
         load("r0", 0xE000EDD8u) + "movs r1, #2\nstr r1, [r0]\nmovs r1, #0\nstr r1, [r0, #8]\n", 7,
         kShared},
        {"a Secure page the Secure function used", kRw,
         load("r4", kSecureData) + "ldr r1, [r4]\nadds r1, #1\nstr r1, [r4]\n", 7, kSecureData},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SecBench b;
        ASSERT_TRUE(b.code(load("r0", kNsCode) + "blxns r0", kSecureCode));
        ASSERT_TRUE(b.code(load("r0", kCalls) + "ldr r1, [r0]\nadds r1, #1\nstr r1, [r0]\n" +
                               "cmp r1, #3\nbne 2f\n" + c.change + "2: bxns lr\n.ltorg",
                           kSecureFn));
        ASSERT_TRUE(b.code("sg\n" + load("r12", kSecureFn | 1) + "bx r12", kVeneer));
        ASSERT_TRUE(b.code(
            load("r4", kShared) + "movs r7, #0\n1: ldr r3, [r4]\nadds r3, #1\nstr r3, [r4]\n" +
                load("r1", kVeneer | 1) + "blx r1\nadds r7, #1\ncmp r7, #6\nbne 1b\nbkpt #9",
            kNsCode));
        ASSERT_TRUE(b.code("mrs r0, ipsr\nbkpt #7", 0x2000));
        ASSERT_TRUE(b.code("mrs r0, ipsr\nbkpt #4", kNsHandler));
        for (unsigned exc : {3u, 7u}) b.vector(false, exc, 0x2000);
        for (unsigned exc : {3u, 4u}) b.vector(true, exc, kNsHandler);
        b.start();
        b.sau(2, kShared, kShared + 0xFFFF, false);
        b.setSys(kShcsr, kSecureFaultEnable);
        b.setSys(kShcsr, 1u << 16, SystemView::NonSecure);   // MEMFAULTENA
        b.setSys(0xE000EDC0u, 0xFF, SystemView::NonSecure);  // MAIR0: Normal memory
        // Its code, vectors and stack; the page; the veneers it runs.
        const uint32_t regions[3][2] = {{kNsCode | kRw, 0x2FFE1},
                                        {kShared | c.sharedAp, (kShared + 0xFE0) | 1},
                                        {kVeneer | kRw, kVeneer | 1}};
        for (unsigned r = 0; r < 3; ++r) {
            b.setSys(0xE000ED98u, r, SystemView::NonSecure);
            b.setSys(0xE000ED9Cu, regions[r][0], SystemView::NonSecure);
            b.setSys(0xE000EDA0u, regions[r][1], SystemView::NonSecure);
        }
        b.setSys(0xE000ED94u, 1, SystemView::NonSecure);  // on, no background map
        while (b.memory.word(kCalls) < 2 && b.core.run(1) == RunStatus::LimitReached) {
        }
        ASSERT_EQ(b.memory.word(kCalls), 2u) << b.core.faultText();
        const uint64_t filled = b.core.hostPageFills();
        const unsigned fetched = b.memory.fetches;
        const int stop = b.toBreakpoint();
        EXPECT_EQ(stop, c.breakpoint) << b.core.faultText();
        if (stop != c.breakpoint) continue;
        if (c.breakpoint == 9) {
            EXPECT_EQ(b.memory.word(kShared), 6u);
            EXPECT_EQ(b.core.hostPageFills(), filled)
                << "pages were filled again after calls that changed nothing";
            // (The BKPT at the end is read: decoded when first reached.)
            EXPECT_EQ(b.memory.fetches, fetched + 1) << "instructions were read again";
            continue;
        }
        EXPECT_EQ(b.core.reg(0), uint32_t(c.breakpoint)) << "the fault was escalated";
        EXPECT_EQ(b.memory.word(kShared), 3u) << "an access after the change got through";
        EXPECT_EQ(b.memory.word(kCalls), 3u);
        if (c.breakpoint == 4) {
            EXPECT_NE(b.sys(kCfsr, SystemView::NonSecure) & 0x2, 0u) << "no DACCVIOL";
            EXPECT_EQ(b.sys(kMmfar, SystemView::NonSecure), c.address);
        } else {
            EXPECT_EQ(b.sys(kSfsr), 0x48u);
            EXPECT_EQ(b.sys(kSfar), c.address);
        }
    }
}

}  // namespace test_security

namespace test_security {

// Runs both benches in lockstep (lockstepSlice's lengths) to a breakpoint.
void toBreakpointInLockstep(SecBench& fast, SecBench& full) {
    for (unsigned slice = 0; slice < 20000; ++slice) {
        RunStatus status;
        ASSERT_TRUE(coremodeltest::runsAlike(fast.core, full.core,
                                             coremodeltest::lockstepSlice(slice), status))
            << "slice " << slice;
        if (status == RunStatus::Fault) {
            EXPECT_EQ(fast.core.faultKind(), coremodel::FaultKind::Breakpoint)
                << fast.core.faultText();
            return;
        }
    }
    FAIL() << "no breakpoint";
}

// MRS of every special register, and of the Non-secure ones by their aliases, in Secure and
// in Non-secure state: in Thread mode privileged and unprivileged, on either stack, with
// PRIMASK set and clear, in the SVC handler (which reads the caller's stack pointer in an IT
// block, as kernels do, clears CONTROL.nPRIV and reads them again with SPSEL and FPCA
// written), inside IT blocks whose records run and
// whose records are skipped, with the flags, Q, GE and CONTROL's floating-point bits set and
// clear: by the fast forms as by the full handlers, in slices of every length. Each read is
// folded into r8.
TEST(CoreSecurity, SpecialRegisterReadsRunAsByTheFullHandlersInEitherState) {
    REQUIRE_TOOLCHAIN();
    const std::string reads =
        "5: mrs r2, apsr\neor r8, r2, r8, ror #3\nmrs r2, iapsr\neor r8, r2, r8, ror #3\n"
        "mrs r2, eapsr\neor r8, r2, r8, ror #3\nmrs r2, xpsr\neor r8, r2, r8, ror #3\n"
        "mrs r2, ipsr\neor r8, r2, r8, ror #3\nmrs r2, epsr\neor r8, r2, r8, ror #3\n"
        "mrs r2, iepsr\neor r8, r2, r8, ror #3\nmrs r2, msp\neor r8, r2, r8, ror #3\n"
        "mrs r2, psp\neor r8, r2, r8, ror #3\nmrs r2, msplim\neor r8, r2, r8, ror #3\n"
        "mrs r2, psplim\neor r8, r2, r8, ror #3\nmrs r2, primask\neor r8, r2, r8, ror #3\n"
        "mrs r2, basepri\neor r8, r2, r8, ror #3\nmrs r2, basepri_max\neor r8, r2, r8, ror #3\n"
        "mrs r2, faultmask\neor r8, r2, r8, ror #3\nmrs r2, control\neor r8, r2, r8, ror #3\n"
        "mrs r2, msp_ns\neor r8, r2, r8, ror #3\nmrs r2, psp_ns\neor r8, r2, r8, ror #3\n"
        "mrs r2, primask_ns\neor r8, r2, r8, ror #3\nmrs r2, basepri_ns\neor r8, r2, r8, ror #3\n"
        "mrs r2, control_ns\neor r8, r2, r8, ror #3\nmrs r2, sp_ns\neor r8, r2, r8, ror #3\n"
        "cmp r7, #1\nite eq\nmrseq r2, msp\nmrsne r2, psp\neor r8, r2, r8, ror #3\n"
        "itt ne\nmrsne r4, control\nmrsne r5, basepri\neor r8, r4, r8, ror #3\n"
        "eor r8, r5, r8, ror #3\nitete hi\nmrshi r4, primask\nmrsls r5, ipsr\n"
        "mrshi r6, xpsr\nmrsls r4, apsr\neor r8, r4, r8, ror #3\neor r8, r5, r8, ror #3\n"
        "eor r8, r6, r8, ror #3\nit eq\nmrseq r6, control_ns\neor r8, r6, r8, ror #3\nbx lr\n";
    // Passes 0 to 3 (r7): privileged on MSP, on PSP, unprivileged on MSP, on PSP (the SVC
    // returns privileged); the last two with a floating-point context.
    auto thread = [&](uint32_t psp) {
        return load("r1", psp) +
               "msr psp, r1\nmovs r1, #0x40\nmsr basepri, r1\nmovs r7, #0\n"
               "1: cmp r7, #2\nblt 4f\nvmov s0, r7\n4: lsls r1, r7, #26\norr r1, r1, r7, lsl "
               "#16\nmsr APSR_nzcvqg, r1\n"
               "subs r1, r7, #2\nbl 5f\ncpsid i\nbl 5f\ncpsie i\nsvc #0\nbl 5f\n"
               "adds r7, #1\ncmp r7, #4\nbge 3f\n"
               "and r1, r7, #1\nlsls r1, r1, #1\nubfx r2, r7, #1, #1\norrs r1, r2\n"
               "msr control, r1\nisb\nb 1b\n3: bkpt #1\n" +
               reads;
    };
    const std::string svc =
        "push {r4, lr}\ntst lr, #4\nite eq\nmrseq r0, msp\nmrsne r0, psp\n"
        "eor r8, r0, r8, ror #3\nbl 5f\nmrs r0, control\nbic r0, r0, #1\n"
        "msr control, r0\nisb\neor r0, r0, #6\nmsr control, r0\nbl 5f\n"
        "eor r0, r0, #6\nmsr control, r0\npop {r4, pc}\n" +
        reads;
    for (bool ns : {false, true}) {
        SCOPED_TRACE(ns ? "Non-secure" : "Secure");
        SecBench fast, full;
        coremodeltest::OneCycleEach oneCycle;
        full.core.setCpiHandler(&oneCycle);
        for (SecBench* b : {&fast, &full}) {
            const uint32_t handler = ns ? kNsHandler : 0x2000;
            if (ns) {
                ASSERT_TRUE(b->code(load("r0", kNsCode) + "blxns r0", kSecureCode));
                ASSERT_TRUE(b->code(thread(kStackNs - 0x800), kNsCode));
            } else {
                ASSERT_TRUE(b->code(thread(kStackS - 0x800), kSecureCode));
            }
            ASSERT_TRUE(b->code(svc, handler));
            b->vector(ns, 11, handler);
            b->start();
            b->setSys(0xE000ED8Cu, 3u << 10, SystemView::Secure);  // NSACR: CP10, CP11
            b->setSys(0xE000ED88u, 0xFu << 20, SystemView::Secure);
            b->setSys(0xE000ED88u, 0xFu << 20, SystemView::NonSecure);
        }
        ASSERT_NO_FATAL_FAILURE(toBreakpointInLockstep(fast, full));
        EXPECT_EQ(fast.core.reg(7), 4u);
        EXPECT_EQ(fast.core.nonSecure(), ns);
        EXPECT_EQ(fast.core.control() & 5, 4u) << "privileged, a floating-point context";
    }
}

}  // namespace test_security

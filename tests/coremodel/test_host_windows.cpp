// Host pages split by protection boundaries: MPU regions and SAU regions that begin and end
// at random 32-byte boundaries inside data pages, and a memory that refuses some of those
// pages to Non-secure or to unprivileged accesses. A core that serves the stretches of a page
// from host memory must decide every access as one that asks the MPU, the SAU and the memory
// each time does: the same faults (MMFAR, BFAR, SFAR), the same values, the same memory,
// wherever a run ends, by its fast forms and by its full handlers. Loads and stores of every
// width, unaligned ones, LDRD/STRD, LDM/STM, PUSH/POP and exclusives, from a privileged and from
// an unprivileged thread, in Secure and in Non-secure state; and changes of protection drop the
// windows they change.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "tests/coremodel/FlatBench.h"

namespace test_host_windows {

using coremodel::AccessStatus;
using coremodel::RunStatus;
using coremodel::ThumbCore;

constexpr uint32_t kData = 0x20000, kDataEnd = 0x24000;  // four data pages
constexpr uint32_t kNoNonSecure = 0x21000;               // refuses Non-secure accesses
constexpr uint32_t kNoUnprivileged = 0x22000;            // refuses unprivileged accesses
constexpr uint32_t kLog = 0x3F000;                       // the fault handler's log
constexpr uint32_t kCfsr = 0xE000ED28u, kMmfar = 0xE000ED34u, kBfar = 0xE000ED38u;

// The flat memory with two pages that a protection controller on the way guards: each refuses
// accesses without the attribute it asks for, and gives no host pointer for them.
struct GuardedMemory : coremodeltest::FlatMemory {
    static bool refused(uint32_t address, uint32_t attributes) {
        const uint32_t page = address & ~coremodel::kPageMask;
        return (page == kNoNonSecure && (attributes & coremodel::kAttrNonSecure)) ||
               (page == kNoUnprivileged && !(attributes & coremodel::kAttrPrivileged));
    }
    AccessStatus read(uint32_t address, unsigned size, uint32_t& value,
                      uint32_t attributes) override {
        if (refused(address, attributes)) return AccessStatus::Error;
        return FlatMemory::read(address, size, value, attributes);
    }
    AccessStatus write(uint32_t address, unsigned size, uint32_t value,
                       uint32_t attributes) override {
        if (refused(address, attributes)) return AccessStatus::Error;
        return FlatMemory::write(address, size, value, attributes);
    }
    uint8_t* hostPage(uint32_t pageAddress, bool forWrite, uint32_t attributes) override {
        if (refused(pageAddress, attributes)) return nullptr;
        return FlatMemory::hostPage(pageAddress, forWrite, attributes);
    }
};

// The program, at 0: the fault handler at 0x800 logs CFSR, MMFAR and BFAR (a count at kLog,
// then 16 bytes per fault) and skips the faulting instruction; when a frame could not be
// stacked or unstacked it returns to `resume` on a frame of its own. The one at 0x1800 does
// the same in Secure state for a Non-secure thread on MSP_NS (at kLog + 0x800, SFSR in CFSR's
// top byte and SFAR for MMFAR; a frame in Secure memory was refused). The thread at 0x1000 picks
// a random word of the data pages per round (r6 the generator's state) and accesses around it.
const char* const kProgram = R"(
    @ Logs CFSR (r2), MMFAR (r1) and BFAR (r0) in the log at \log, \slots entries round, and
    @ goes to \restart when a frame could not be stacked or unstacked.
    .macro log_fault log, slots, restart
    ldr r3, =\log
    ldr r12, [r3]
    add r12, r12, #1
    str r12, [r3]
    and r12, r12, #(\slots - 1)
    add r12, r3, r12, lsl #4
    str r2, [r12, #16]
    str r1, [r12, #20]
    str r0, [r12, #24]
    movw r0, #0x1818
    tst r2, r0
    bne \restart
    .endm
    @ Returns past the faulting instruction of the frame at r0 (its 16 or 32 bits).
    .macro skip_faulting
    ldr r1, [r0, #24]
    ldrh r2, [r1]
    cmp r2, #0xE800
    ite hs
    addhs r1, r1, #4
    addlo r1, r1, #2
    str r1, [r0, #24]
    bx lr
    .endm
    @ Returns to resume on a frame of its own, on the stack pointer \sp.
    .macro return_to_resume sp
    ldr r0, =0x37F00
    adr r1, resume
    str r1, [r0, #24]
    mov r1, #0x01000000
    str r1, [r0, #28]
    msr \sp, r0
    bx lr
    .endm

    .org 0x800
fault:
    ldr r3, =0xE000ED28
    ldr r2, [r3]
    ldr r1, [r3, #12]
    ldr r0, [r3, #16]
    str r2, [r3]
    log_fault 0x3F000, 256, restart
    mrs r0, msp
    skip_faulting
restart:
    return_to_resume msp
    .ltorg

    .org 0x1000
start:
    movw r7, #0
    movt r7, #2
    mov r8, sp
loop:
    ldr r0, =1664525
    mul r6, r6, r0
    ldr r0, =1013904223
    add r6, r6, r0
    ubfx r4, r6, #10, #14
    bic r4, r4, #3
    add r4, r4, r7
    mov r5, r6
    ldr r0, [r4]
    str r5, [r4, #4]
    ldrh r1, [r4, #2]
    strh r5, [r4, #6]
    ldrb r2, [r4, #3]
    strb r5, [r4, #9]
    ldrsb r3, [r4, #11]
    ldrsh.w r3, [r4, #-2]
    ldrd r0, r1, [r4, #8]
    strd r5, r6, [r4, #16]
    ldm r4, {r0-r3}
    stmdb r4, {r0-r3}
    ldr r2, [r4, #-3]
    str r5, [r4, #29]
    ldrh r3, [r4, #-1]
    strh r5, [r4, #31]
    ldrex r0, [r4]
    strex r1, r5, [r4]
    add r9, r4, #24
    lsr r3, r9, #12
    cmp r3, #0x21
    it eq
    addeq r9, r9, #0x2000
    mov sp, r9
    push {r0, r1, r5}
    pop {r2, r3, r5}
    push {r5, lr}
    ldr r0, [sp], #4
    ldr r1, [sp], #4
    mov sp, r8
    add r10, r10, r0
    eor r11, r11, r2
    add r11, r11, r3
    b loop
resume:
    mov sp, r8
    b loop
    .ltorg

    .org 0x1800
sfault:
    ldr r3, =0xE000ED28
    ldr r2, [r3]
    ldr r0, [r3, #16]
    str r2, [r3]
    ldr r3, =0xE000EDE4
    ldr r1, [r3]
    str r1, [r3]
    orr r2, r2, r1, lsl #24
    ldr r1, [r3, #4]
    log_fault 0x3F800, 128, srestart
    mrs r0, msp_ns
    tt r1, r0
    tst r1, #0x400000
    bne srestart
    add r1, r0, #28
    tt r1, r1
    tst r1, #0x400000
    bne srestart
    skip_faulting
srestart:
    return_to_resume msp_ns
    .ltorg
)";

// A core on the exception model with the program loaded, its faults enabled, the thread
// privileged or not; `hostPages`: whether its memory gives host pointers.
struct WindowBench {
    GuardedMemory memory;
    ThumbCore core{memory};

    bool start(const std::vector<uint8_t>& program, bool hostPages, uint32_t seed) {
        memory.hostPages = hostPages;
        std::memcpy(memory.ram.data(), program.data(), program.size());
        for (uint32_t a = kData - 0x100; a < kDataEnd + 0x100; ++a)
            memory.ram[a] = uint8_t(a * 7 + (a >> 8));
        memory.setWord(0, 0x38000);
        memory.setWord(4, 0x1000 | 1);
        for (unsigned exc = 3; exc <= 7; ++exc) memory.setWord(4 * exc, 0x800 | 1);
        core.configure({16, 0, 100000000, 0});
        core.reset();
        set(0xE000ED24u, 0xF0000u);  // MemManage, BusFault, UsageFault and SecureFault enabled
        core.setReg(6, seed);
        return true;
    }
    void set(uint32_t address, uint32_t value) { coremodeltest::debugSetSys(core, address, value); }
    uint32_t get(uint32_t address) { return coremodeltest::debugSys(core, address); }
};

// Runs the benches in slices of 1 to 7 instructions and of 40, so that runs end everywhere,
// each one's status, count, state and registers compared with the first's after each slice.
void runInLockstep(std::initializer_list<WindowBench*> benches) {
    WindowBench& first = **benches.begin();
    for (unsigned slice = 0; slice < 6000; ++slice) {
        const uint64_t n = slice % 8 == 7 ? 40 : slice % 8 + 1;
        const RunStatus status = first.core.run(n);
        for (WindowBench* b : benches) {
            if (b == &first) continue;
            ThumbCore& c = b->core;
            ASSERT_EQ(c.run(n), status) << "slice " << slice;
            ASSERT_EQ(c.instructionCount(), first.core.instructionCount()) << "slice " << slice;
            ASSERT_EQ(c.nonSecure(), first.core.nonSecure()) << "slice " << slice;
            ASSERT_EQ(c.xpsr(), first.core.xpsr()) << "slice " << slice;
            for (unsigned r = 0; r < 16; ++r)
                ASSERT_EQ(c.reg(r), first.core.reg(r)) << "r" << r << ", slice " << slice;
        }
        if (status != RunStatus::LimitReached) break;
    }
}

struct Region {
    uint32_t first, last, ap;  // ap: RBAR.AP (0 privileged RW, 1 RW, 2 privileged RO, 3 RO)
};

uint32_t next(uint32_t& seed) {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
}

// The MPU: the program and the vector table (0-0xFFFF) and the stack with the log
// (0x30000-0x3FFFF) open to both privileges; the data pages in pieces at random 32-byte
// boundaries, each a region of random permissions or none, one of them overlapping the next
// (where two overlap every access faults).
std::vector<Region> mpuRegions(uint32_t& seed) {
    std::vector<uint32_t> cuts = {kData};
    for (unsigned k = 0; k < 8; ++k) cuts.push_back(kData + 32 * (next(seed) % 512));
    cuts.push_back(kDataEnd);
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    std::vector<Region> regions = {{0, 0xFFFF, 1}, {0x30000, 0x3FFFF, 1}};
    const unsigned overlap = next(seed) % 6;
    for (size_t k = 0; k + 1 < cuts.size() && regions.size() < 8; ++k) {
        if (next(seed) % 4 == 0) continue;  // a gap: the background map
        uint32_t last = cuts[k + 1] - 1;
        if (regions.size() == 2 + overlap && last + 64 < kDataEnd) last += 64;
        regions.push_back({cuts[k], last, next(seed) % 4});
    }
    return regions;
}

void program(WindowBench& b, const std::vector<Region>& regions, bool privdefena) {
    b.set(0xE000EDC0u, 0xFF);  // MAIR0 attribute 0: Normal memory
    for (unsigned n = 0; n < regions.size(); ++n) {
        b.set(0xE000ED98u, n);
        b.set(0xE000ED9Cu, regions[n].first | regions[n].ap << 1);
        b.set(0xE000EDA0u, (regions[n].last & ~31u) | 1);
    }
    b.set(0xE000ED94u, privdefena ? 5 : 1);
}

// SAU regions over the data pages at random 32-byte boundaries, Non-secure or Non-secure
// callable; the core stays Secure (its accesses there carry the Non-secure attribute).
void sauRegions(WindowBench& b, uint32_t& seed) {
    for (unsigned n = 0; n < 6; ++n) {
        const uint32_t first = kData + 32 * (next(seed) % 512);
        const uint32_t last = std::min(kDataEnd, first + 32 * (1 + next(seed) % 96)) - 1;
        b.set(0xE000EDD8u, n);
        b.set(0xE000EDDCu, first);
        b.set(0xE000EDE0u, (last & ~31u) | (next(seed) % 3 == 0 ? 3u : 1u));
    }
    b.set(0xE000EDD0u, 1);
}

TEST(CoreHostWindows, AccessesOnPagesSplitByProtectionAreDecidedAsIfEachWereChecked) {
    REQUIRE_TOOLCHAIN();
    const std::vector<uint8_t> code = coremodeltest::assembleThumb(kProgram);
    ASSERT_FALSE(code.empty());
    uint32_t seed = 20261228;
    unsigned faults = 0, rounds = 0;
    for (unsigned round = 0; round < 24; ++round) {
        const unsigned kind = round % 3;  // MPU, SAU, both
        const bool unprivileged = round / 3 % 2 == 1, privdefena = round / 6 % 2 == 0;
        SCOPED_TRACE("round " + std::to_string(round) +
                     (kind == 0   ? ", MPU"
                      : kind == 1 ? ", SAU"
                                  : ", both") +
                     (unprivileged ? ", unprivileged" : ", privileged") +
                     (privdefena ? ", background map" : ""));
        const uint32_t programSeed = next(seed);
        const std::vector<Region> regions = mpuRegions(seed);
        const uint32_t sauSeed = next(seed);
        // Fast forms on host pages, full handlers (a CPI handler attached) on host pages, and
        // every access through the memory.
        WindowBench fast, full, checked;
        coremodeltest::OneCycleEach oneCycle;
        full.core.setCpiHandler(&oneCycle);
        for (WindowBench* b : {&fast, &full, &checked}) {
            ASSERT_TRUE(b->start(code, b != &checked, programSeed));
            if (kind != 1) program(*b, regions, privdefena);
            uint32_t s = sauSeed;
            if (kind != 0) sauRegions(*b, s);
            if (unprivileged) b->core.setSystemRegister(coremodel::kBankedCONTROL, 1);
        }
        ASSERT_NO_FATAL_FAILURE(runInLockstep({&fast, &full, &checked}));
        for (uint32_t a : {kCfsr, kMmfar, kBfar}) {
            EXPECT_EQ(fast.get(a), checked.get(a)) << std::hex << a;
            EXPECT_EQ(full.get(a), checked.get(a)) << std::hex << a;
        }
        ASSERT_EQ(fast.memory.ram, checked.memory.ram);
        ASSERT_EQ(full.memory.ram, checked.memory.ram);
        faults += fast.memory.word(kLog);
        // The checked core went through the memory for every access, the other mostly not.
        EXPECT_LT(fast.memory.accesses.size() * 2, checked.memory.accesses.size());
        ++rounds;
    }
    // Every round met faults (a few hundred boundaries crossed).
    EXPECT_GT(faults, rounds * 50);
}

// An RTOS's context switches under a thread of random accesses, made by its SVC every few
// passes as MPU ports make them: MPU_CTRL read and written with ENABLE clear, a word read while
// it is off (privileged, on the whole of its page then), MAIR0 written, RNR = 4 and four
// regions stored through the alias registers, MPU_CTRL written with ENABLE set again: mostly
// with the value it had, now and then with the background map switched. Each switch takes one
// of a few tables of random data regions, so that regions change, come back and stay. The
// thread (at 0x4000) reads and writes around a random word of the data pages each pass; its
// faults go to the program's handler. Decided as on a core that asks the MPU at each access.
const char* const kSwitchThread = R"(
    movw r7, #0
    movt r7, #2
    movs r9, #3
1:  ldr r0, =1664525
    mul r6, r6, r0
    ldr r0, =1013904223
    add r6, r6, r0
    ubfx r4, r6, #10, #14
    bic r4, r4, #3
    add r4, r4, r7
    mov r5, r6
    ldr r0, [r4]
    str r5, [r4, #4]
    ldrh r1, [r4, #2]
    strb r5, [r4, #9]
    ldrd r0, r1, [r4, #8]
    strd r5, r6, [r4, #16]
    ldm r4, {r0-r3}
    stmdb r4, {r0-r3}
    add r10, r10, r0
    eor r11, r11, r2
    subs r9, #1
    bne 1b
    movs r9, #3
    svc #0
    b 1b
    .ltorg
)";

const char* const kSwitch = R"(
    ldr r2, =0x3C000
    ldr r3, [r2]
    adds r3, #1
    str r3, [r2]
    ldr r12, [r2, #4]
    and r3, r3, r12
    add r2, r2, #0x100
    add r2, r2, r3, lsl #6
    dmb
    ldr r1, =0xE000ED94
    ldr r0, [r1]
    bic r0, r0, #1
    str r0, [r1]
    ldr r3, [r2, #36]
    cbz r3, 1f
    ldr r3, [r3]
1:  ldr r3, [r2]
    str r3, [r1, #0x2C]
    ldr r3, [r2, #40]
    str r3, [r1, #4]
    adds r1, #8
    ldrd r3, r12, [r2, #4]
    stmia r1, {r3, r12}
    ldrd r3, r12, [r2, #12]
    strd r3, r12, [r1, #8]
    ldrd r3, r12, [r2, #20]
    strd r3, r12, [r1, #16]
    ldrd r3, r12, [r2, #28]
    strd r3, r12, [r1, #24]
    subs r1, #8
    ldr r3, [r2, #44]
    str r3, [r1]
    dsb
    isb
    bx lr
    .ltorg
)";

TEST(CoreHostWindows, ContextSwitchesWithTheMpuOffAreDecidedAsIfEachAccessWereChecked) {
    REQUIRE_TOOLCHAIN();
    const std::vector<uint8_t> code = coremodeltest::assembleThumb(kProgram);
    const std::vector<uint8_t> handler = coremodeltest::assembleThumb(kSwitch);
    const std::vector<uint8_t> thread = coremodeltest::assembleThumb(kSwitchThread);
    ASSERT_FALSE(code.empty());
    ASSERT_FALSE(handler.empty());
    ASSERT_FALSE(thread.empty());
    constexpr uint32_t kState = 0x3C000, kHandler = 0x2000, kThread = 0x4000;
    constexpr unsigned kTables = 4;
    uint32_t seed = 20261230;
    unsigned faults = 0, switches = 0;
    for (unsigned round = 0; round < 8; ++round) {
        const bool unprivileged = round % 2 == 1, privdefena = round / 2 % 2 == 0;
        SCOPED_TRACE("round " + std::to_string(round) +
                     (unprivileged ? ", unprivileged" : ", privileged") +
                     (privdefena ? ", background map" : ""));
        const uint32_t programSeed = next(seed);
        const std::vector<Region> regions = mpuRegions(seed);
        // The tables: MAIR0, regions 4 to 7, the word read while off, RNR and the control
        // value to go on with. The last is the first again.
        std::vector<uint32_t> tables(kTables * 16, 0);
        for (unsigned t = 0; t + 1 < kTables; ++t) {
            uint32_t* w = &tables[16 * t];
            const uint32_t mairs[3] = {0xFF, 0x4400FF, 0xFF00FF};
            w[0] = mairs[next(seed) % 3];
            for (unsigned n = 0; n < 4; ++n) {
                if (next(seed) % 4 == 0) continue;  // off
                const uint32_t first = kData + 32 * (next(seed) % 512);
                const uint32_t last = std::min(kDataEnd, first + 32 * (1 + next(seed) % 160)) - 1;
                w[1 + 2 * n] = first | (next(seed) % 4) << 1;
                w[2 + 2 * n] = (last & ~31u) | 1;
            }
            w[9] = next(seed) % 2 ? kData + 4 * (next(seed) % 0x1000) : 0;
            w[10] = 4;
            const uint32_t ctrl = privdefena ? 5 : 1;
            w[11] = next(seed) % 8 == 0 ? ctrl ^ 4 : ctrl;
        }
        std::copy(tables.begin(), tables.begin() + 16, tables.end() - 16);
        WindowBench fast, full, checked;
        coremodeltest::OneCycleEach oneCycle;
        full.core.setCpiHandler(&oneCycle);
        for (WindowBench* b : {&fast, &full, &checked}) {
            ASSERT_TRUE(b->start(code, b != &checked, programSeed));
            std::memcpy(b->memory.ram.data() + kHandler, handler.data(), handler.size());
            std::memcpy(b->memory.ram.data() + kThread, thread.data(), thread.size());
            b->memory.setWord(4 * 11, kHandler | 1);
            b->memory.setWord(kState, 0);
            b->memory.setWord(kState + 4, kTables - 1);
            for (unsigned k = 0; k < tables.size(); ++k)
                b->memory.setWord(kState + 0x100 + 4 * k, tables[k]);
            program(*b, regions, privdefena);
            if (unprivileged) b->core.setSystemRegister(coremodel::kBankedCONTROL, 1);
            b->core.restartAt(kThread);
        }
        ASSERT_NO_FATAL_FAILURE(runInLockstep({&fast, &full, &checked}));
        EXPECT_FALSE(fast.core.lockedUp()) << fast.core.lockupText();
        for (uint32_t a : {kCfsr, kMmfar, kBfar, 0xE000ED94u}) {
            EXPECT_EQ(fast.get(a), checked.get(a)) << std::hex << a;
            EXPECT_EQ(full.get(a), checked.get(a)) << std::hex << a;
        }
        ASSERT_EQ(fast.memory.ram, checked.memory.ram);
        ASSERT_EQ(full.memory.ram, checked.memory.ram);
        faults += fast.memory.word(kLog);
        switches += fast.memory.word(kState);
    }
    // Every round switched often and met faults.
    EXPECT_GT(switches, 8u * 50);
    EXPECT_GT(faults, 8u * 50);
}

// The same from Non-secure state: the program and its stack Non-secure, the data pages Secure
// but for Non-secure and Non-secure callable SAU stretches at random 32-byte boundaries (a
// Non-secure access outside them takes the SecureFault, SFAR its address), with or without the
// Non-secure MPU's random regions, from a privileged and from an unprivileged thread. BusFaults
// and SecureFaults go to the Secure handler, the rest to the Non-secure one.
// The bytes and halfwords of the data pages that went through the memory (the thread's own
// accesses: frames and exclusives are words).
size_t narrowDataAccesses(const GuardedMemory& memory) {
    return size_t(std::count_if(memory.accesses.begin(), memory.accesses.end(), [](const auto& a) {
        return a.address >= kData && a.address < kDataEnd && a.size < 4;
    }));
}

TEST(CoreHostWindows, NonSecureAccessesOnPagesSplitByTheSauAreDecidedAsIfEachWereChecked) {
    REQUIRE_TOOLCHAIN();
    const std::vector<uint8_t> code = coremodeltest::assembleThumb(kProgram);
    ASSERT_FALSE(code.empty());
    using coremodel::SystemView;
    constexpr uint32_t kSecureVectors = 0x1C00, kSecureStack = 0x6000;
    uint32_t seed = 20261229;
    unsigned faults = 0, secureFaults = 0, rounds = 0, ranThrough = 0;
    size_t fastNarrow = 0, checkedNarrow = 0;
    for (unsigned round = 0; round < 12; ++round) {
        const bool withMpu = round % 2 == 1, unprivileged = round / 2 % 2 == 1;
        SCOPED_TRACE("round " + std::to_string(round) + (withMpu ? ", SAU and MPU" : ", SAU") +
                     (unprivileged ? ", unprivileged" : ", privileged"));
        const uint32_t programSeed = next(seed);
        const std::vector<Region> regions = mpuRegions(seed);
        const uint32_t sauSeed = next(seed);
        WindowBench fast, full, checked;
        coremodeltest::OneCycleEach oneCycle;
        full.core.setCpiHandler(&oneCycle);
        for (WindowBench* b : {&fast, &full, &checked}) {
            ThumbCore& c = b->core;
            b->memory.hostPages = b != &checked;
            std::memcpy(b->memory.ram.data(), code.data(), code.size());
            for (uint32_t a = kData - 0x100; a < kDataEnd + 0x100; ++a)
                b->memory.ram[a] = uint8_t(a * 7 + (a >> 8));
            b->memory.setWord(kSecureVectors, kSecureStack);
            for (unsigned exc : {3u, 5u, 7u})
                b->memory.setWord(kSecureVectors + 4 * exc, 0x1800 | 1);
            b->memory.setWord(0, 0x38000);
            for (unsigned exc : {4u, 6u}) b->memory.setWord(4 * exc, 0x800 | 1);
            c.configure({16, kSecureVectors, 100000000, 0, 0});
            c.reset();
            EXPECT_TRUE(c.debugWriteSystem(0xE000ED24u, 0xA0000u, SystemView::Secure));
            EXPECT_TRUE(c.debugWriteSystem(0xE000ED24u, 0x50000u, SystemView::NonSecure));
            // The code and the stacks with the logs Non-secure, then the data stretches.
            const uint32_t sau[2][2] = {{0, 0x17FF}, {0x30000, 0x3FFFF}};
            uint32_t s = sauSeed;
            for (unsigned n = 0; n < 8; ++n) {
                uint32_t first, last, nsc = 0;
                if (n < 2) {
                    first = sau[n][0], last = sau[n][1];
                } else {
                    first = kData + 32 * (next(s) % 512);
                    last = std::min(kDataEnd, first + 32 * (1 + next(s) % 96)) - 1;
                    nsc = next(s) % 3 == 0 ? 2 : 0;
                }
                c.debugWriteSystem(0xE000EDD8u, n, SystemView::Secure);
                c.debugWriteSystem(0xE000EDDCu, first, SystemView::Secure);
                c.debugWriteSystem(0xE000EDE0u, (last & ~31u) | nsc | 1, SystemView::Secure);
            }
            c.debugWriteSystem(0xE000EDD0u, 1, SystemView::Secure);
            if (withMpu) {
                c.debugWriteSystem(0xE000EDC0u, 0xFF, SystemView::NonSecure);
                for (unsigned n = 0; n < regions.size(); ++n) {
                    c.debugWriteSystem(0xE000ED98u, n, SystemView::NonSecure);
                    c.debugWriteSystem(0xE000ED9Cu, regions[n].first | regions[n].ap << 1,
                                       SystemView::NonSecure);
                    c.debugWriteSystem(0xE000EDA0u, (regions[n].last & ~31u) | 1,
                                       SystemView::NonSecure);
                }
                c.debugWriteSystem(0xE000ED94u, 5, SystemView::NonSecure);
            }
            c.setNonSecure(true);
            c.setSystemRegister(coremodel::kBankedMSP, 0x38000);
            if (unprivileged) c.setSystemRegister(coremodel::kBankedCONTROL, 1);
            c.setReg(6, programSeed);
            c.restartAt(0x1000);
        }
        ASSERT_NO_FATAL_FAILURE(runInLockstep({&fast, &full, &checked}));
        ASSERT_EQ(fast.memory.ram, checked.memory.ram);
        ASSERT_EQ(full.memory.ram, checked.memory.ram);
        // (A round may end locked up, the frames of its faults lost: the same on both.)
        if (fast.core.run(0) == RunStatus::LimitReached) ++ranThrough;
        faults += fast.memory.word(kLog) + fast.memory.word(kLog + 0x800);
        secureFaults += fast.memory.word(kLog + 0x800);
        fastNarrow += narrowDataAccesses(fast.memory);
        checkedNarrow += narrowDataAccesses(checked.memory);
        ++rounds;
    }
    EXPECT_GE(ranThrough, rounds - 2);
    EXPECT_GT(faults, rounds * 50);
    EXPECT_GT(secureFaults, rounds * 50);
    // The thread's accesses to the data pages went through the memory on the checked core,
    // mostly not on the other. (The frames of the faults the Secure handler takes go through
    // the memory on both.)
    EXPECT_LT(fastNarrow * 2, checkedNarrow);
}

// A window of a page, used once, then changed under it by the SVC handler: the MPU's registers
// rewritten (the region ends before the address, starts after it, is switched off, is another
// thread's after a context switch, through the alias registers), the thread's privilege dropped,
// or the SAU making the address Non-secure (which the memory refuses). The same load again
// takes the fault, its address in MMFAR or BFAR, as if nothing had been cached.
TEST(CoreHostWindows, ChangesOfProtectionDropTheWindowsTheyChange) {
    REQUIRE_TOOLCHAIN();
    // The SVC handler makes the writes listed at kWrites (address, value; 0 ends), then writes
    // the word after the list, when not 0, to CONTROL.
    constexpr uint32_t kWrites = 0x3E000, kAddress = 0x21300;
    const char* const source = R"(
        .org 0x1000
        ldr r0, [r4]
        svc #0
        ldr r0, [r4]
        bkpt #1
        .org 0x1800
        ldr r1, =0x3E000
    1:  ldr r2, [r1], #4
        cbz r2, 2f
        ldr r3, [r1], #4
        str r3, [r2]
        b 1b
    2:  ldr r2, [r1]
        cbz r2, 3f
        msr control, r2
    3:  bx lr
        .ltorg
        .org 0x1900
        bkpt #3
        bkpt #4
        bkpt #5
    )";
    const std::vector<uint8_t> code = coremodeltest::assembleThumb(source);
    ASSERT_FALSE(code.empty());
    constexpr uint32_t kRnr = 0xE000ED98u, kRbar = 0xE000ED9Cu, kRlar = 0xE000EDA0u,
                       kCtrl = 0xE000ED94u;
    constexpr uint32_t kRegion = 0x21100, kLast = 0x214FF, kOther = 0x21800;
    struct Way {
        const char* name;
        bool mpu, privileged;
        uint32_t ap;  // region 1's
        std::vector<std::pair<uint32_t, uint32_t>> writes;
        uint32_t control;
        unsigned handler;  // the exception whose BKPT the run stops at
    };
    const Way ways[] = {
        {"RLAR ends the region before it",
         true,
         false,
         1,
         {{kRnr, 1}, {kRlar, (kAddress - 0x100) | 1}},
         0,
         4},
        {"RBAR starts the region after it",
         true,
         false,
         1,
         {{kRnr, 1}, {kRbar, (kAddress + 0x20) | 1 << 1}},
         0,
         4},
        {"the region switched off", true, false, 1, {{kRnr, 1}, {kRlar, kLast & ~31u}}, 0, 4},
        {"another thread's region after a switch",
         true,
         false,
         1,
         {{kCtrl, 0},
          {kRnr, 1},
          {kRbar, kOther | 1 << 1},
          {kRlar, (kOther + 0x3E0) | 1},
          {kCtrl, 1}},
         0,
         4},
        {"RLAR_A1 ends the region before it",
         true,
         false,
         1,
         {{kRnr, 0}, {kRlar + 8, (kAddress - 0x100) | 1}},
         0,
         4},
        {"the thread's privilege dropped", true, true, 0, {}, 1, 4},
        {"the SAU makes it Non-secure",
         false,
         true,
         1,
         {{0xE000EDD8u, 0},
          {0xE000EDDCu, kAddress & ~31u},
          {0xE000EDE0u, kAddress | 1},
          {0xE000EDD0u, 1}},
         0,
         5},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        WindowBench b;
        ASSERT_TRUE(b.start(code, true, 0));
        for (unsigned exc : {3u, 4u, 5u}) b.memory.setWord(4 * exc, (0x1900 + 2 * (exc - 3)) | 1);
        b.memory.setWord(4 * 11, 0x1800 | 1);
        uint32_t at = kWrites;
        for (const auto& [address, value] : way.writes) {
            b.memory.setWord(at, address);
            b.memory.setWord(at + 4, value);
            at += 8;
        }
        b.memory.setWord(at, 0);
        b.memory.setWord(at + 4, way.control);
        if (way.mpu) {
            const std::vector<Region> regions = {
                {0, 0xFFFF, 1}, {kRegion, kLast, way.ap}, {0x30000, 0x3FFFF, 1}};
            program(b, regions, false);
        }
        if (!way.privileged) b.core.setSystemRegister(coremodel::kBankedCONTROL, 1);
        b.core.setReg(4, kAddress);
        ASSERT_EQ(b.core.run(1000), RunStatus::Fault);
        ASSERT_EQ(b.core.faultKind(), coremodel::FaultKind::Breakpoint);
        EXPECT_EQ(b.core.reg(15), 0x1900 + 2 * (way.handler - 3)) << b.core.faultText();
        if (way.handler == 4) {
            EXPECT_EQ(b.get(kCfsr) & 0xFFu, 0x82u);  // DACCVIOL, MMARVALID
            EXPECT_EQ(b.get(kMmfar), kAddress);
        } else {
            EXPECT_EQ(b.get(kCfsr) & 0xFF00u, 0x8200u);  // PRECISERR, BFARVALID
            EXPECT_EQ(b.get(kBfar), kAddress);
        }
        // The first load was served from the host page.
        for (const auto& a : b.memory.accesses) EXPECT_NE(a.address, kAddress);
    }
}

}  // namespace test_host_windows

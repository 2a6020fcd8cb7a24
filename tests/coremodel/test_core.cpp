// The core's run loop: limits, stops, faults, decoded-code invalidation, exclusives and
// access attributes through the memory port.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/coremodel/FlatBench.h"

namespace test_core {

using coremodel::FaultKind;
using coremodel::RunStatus;
using coremodel::ThumbCore;
using coremodeltest::FlatMemory;
using coremodeltest::lockstepSlice;
using coremodeltest::runsAlike;

constexpr uint32_t kBase = 0x1000;

// A core on flat memory with code assembled at `at`.
struct CoreBench {
    FlatMemory memory;
    ThumbCore core{memory};

    bool load(const std::string& code, uint32_t at = kBase) {
        if (!coremodeltest::placeCode(memory, code, at)) return false;
        core.setReg(13, 0x30000);
        core.setReg(15, at);
        return true;
    }
    void poke16(uint32_t address, uint16_t v) { std::memcpy(memory.ram.data() + address, &v, 2); }
};

TEST(CoreRun, RunsExactlyTheRequestedNumberOfInstructions) {
    REQUIRE_TOOLCHAIN();
    CoreBench b;
    ASSERT_TRUE(b.load("1: adds r0, #1\nb 1b"));
    EXPECT_EQ(b.core.run(1000), RunStatus::LimitReached);
    EXPECT_EQ(b.core.instructionCount(), 1000u);
    EXPECT_EQ(b.core.reg(0), 500u);
    EXPECT_EQ(b.core.reg(15), kBase);
    EXPECT_EQ(b.core.run(1), RunStatus::LimitReached);
    EXPECT_EQ(b.core.instructionCount(), 1001u);
    EXPECT_EQ(b.core.reg(15), kBase + 2);
    EXPECT_EQ(b.core.run(0), RunStatus::LimitReached);
    EXPECT_EQ(b.core.instructionCount(), 1001u);
}

// A compare and the branch after it are two records of one run: the run still ends between
// them when its count says so.
TEST(CoreRun, ARunEndsBetweenACompareAndItsBranch) {
    REQUIRE_TOOLCHAIN();
    CoreBench b;
    ASSERT_TRUE(b.load("1: adds r0, #1\ncmp r0, #100\nbne 1b\nbkpt #0"));
    uint64_t count = 0;
    for (uint64_t n : {2u, 1u, 1u, 3u, 5u, 4u, 7u}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(b.core.run(n), RunStatus::LimitReached);
        count += n;
        EXPECT_EQ(b.core.instructionCount(), count);
        EXPECT_EQ(b.core.reg(0), uint32_t((count + 2) / 3));
        EXPECT_EQ(b.core.reg(15), kBase + 2 * uint32_t(count % 3));
    }
    EXPECT_EQ(b.core.run(1000), RunStatus::Fault);
    EXPECT_EQ(b.core.instructionCount(), 300u);
    EXPECT_EQ(b.core.reg(0), 100u);
}

void runInLockstep(CoreBench& fast, CoreBench& full);
// Runs both benches in runs of `lengths` in turn up to the program's end (a status other than
// LimitReached), in at most `most` runs: the status, the count (the whole run where it reached
// its limit), xPSR and every register compared after each run.
void runInLockstep(CoreBench& fast, CoreBench& full, const std::vector<uint64_t>& lengths,
                   unsigned most);

// One program on two benches: `fast` runs it by the fast forms, `full` by the full handlers (a
// CPI handler attached).
struct Lockstep {
    CoreBench fast, full;
    coremodeltest::OneCycleEach oneCycle;
    // Loads `code` at `at` on both and runs them in lockstep (runInLockstep) to its breakpoint.
    void toBreakpoint(const std::string& code, uint32_t at = kBase) {
        full.core.setCpiHandler(&oneCycle);
        ASSERT_TRUE(fast.load(code, at));
        ASSERT_TRUE(full.load(code, at));
        ASSERT_NO_FATAL_FAILURE(runInLockstep(fast, full));
        EXPECT_EQ(fast.core.faultKind(), FaultKind::Breakpoint);
    }
};

// The program's own store turns the branch after a compare from BLT into BGT once the compare
// and the branch have run 39 times: from then on the new branch runs, by the fast forms as by
// the full handlers (in slices of every length). After a 32-bit compare the store leaves the
// compare's record as it was: only the branch's goes.
TEST(CoreRun, ABranchRewrittenAfterItsCompareRunsAsRewritten) {
    REQUIRE_TOOLCHAIN();
    struct Case {
        const char* compare;
        const char* branch;
        unsigned flip;  // what turns the branch's first halfword from LT to GT
    };
    const Case cases[] = {
        {"cmp.w r0, #80", "blt 1b", 0x100},
        {"cmp.w r0, r7", "blt 1b", 0x100},
        {"cmp r0, #80", "blt.w 1b", 0x40},
        {"cmp r0, r7", "blt.w 1b", 0x40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.compare) + "; " + c.branch);
        const std::string program =
            std::string("movs r0, #0\nmovs r2, #0\nmovs r7, #80\nadr.w r6, 7f\nldrh r5, [r6]\n") +
            "add r5, r5, #" + std::to_string(c.flip) + "\n" +
            "1: adds r0, #1\ncmp r0, #40\nbne 2f\nstrh r5, [r6]\n2: adds r2, r2, r0\n" + c.compare +
            "\n7: " + c.branch + "\nbkpt #0";
        Lockstep b;
        ASSERT_NO_FATAL_FAILURE(b.toBreakpoint(program));
        EXPECT_EQ(b.fast.core.reg(0), 40u);
        EXPECT_EQ(b.fast.core.reg(2), 820u);

        // In one run, each pair run together from the start.
        CoreBench whole;
        ASSERT_TRUE(whole.load(program));
        EXPECT_EQ(whole.core.run(100000), RunStatus::Fault);
        EXPECT_EQ(whole.core.instructionCount(), b.fast.core.instructionCount());
        EXPECT_EQ(whole.core.reg(0), 40u);
    }
}

// Reads of the special registers (the flags as each kind of instruction leaves them, the
// exception number, CONTROL, both stack pointers, the masks, inside an IT block and out),
// privileged and then unprivileged (which reads some as zero), and writes of CONTROL (the
// stack pointer chosen and left again, the privilege dropped), the masks and MSP (ignored
// unprivileged): by the fast forms as by the full handlers, in slices of every length.
TEST(CoreRun, SpecialRegistersRunAsByTheFullHandlers) {
    REQUIRE_TOOLCHAIN();
    const std::string program =
        "movs r0, #0\nldr r1, =0x7F00\nmsr psp, r1\n"
        "1: subs r1, r0, #3\nmrs r2, apsr\nmrs r3, ipsr\nmrs r4, control\nmrs r5, msp\n"
        "mrs r6, psp\nmrs r7, primask\nmrs r8, basepri\nmrs r9, faultmask\n"
        "lsls r1, r0, #30\nmrs r10, xpsr\ncmp r0, #2\nite eq\nmrseq r11, control\n"
        "mrsne r11, apsr\nmrs r12, msplim\nadds r0, #1\ncmp r0, #3\nbge 3f\n"
        "lsls r1, r0, #5\nmsr basepri, r1\nand r1, r0, #1\nmsr primask, r1\n"
        "lsl.w r1, r0, #6\nmsr basepri_max, r1\nmrs r1, msp\nsub r1, #8\nmsr msp, r1\n"
        "lsls r1, r0, #1\nand r1, r1, #2\nmsr control, r1\n"
        "3: bne 2f\nmovs r1, #1\nmsr control, r1\nisb\n"
        "2: cmp r0, #6\nblt 1b\nbkpt #0\n.ltorg\n";
    Lockstep b;
    ASSERT_NO_FATAL_FAILURE(b.toBreakpoint(program));
    EXPECT_EQ(b.fast.core.reg(0), 6u);
    EXPECT_EQ(b.fast.core.reg(4), 1u) << "CONTROL.nPRIV not read back";
}

// Straight code of the pairs the fast path runs as one (hashing, cipher and CRC work:
// rotates, logic, adds, bit fields and tests, in their 16- and 32-bit encodings, and such a
// record with a word load after it: from a table across a page boundary, at random, and from
// a device, which the fast path declines), with the program rewriting the second record of a
// pair on every pass (ADD into ORRS and back): in slices of every length, ending between the
// two records of each pair, and in one run, the fast forms stay in step with the full
// handlers.
TEST(CoreRun, RegisterPairsRunAsTheirRecordsSayWhereverARunEnds) {
    REQUIRE_TOOLCHAIN();
    const std::string program =
        "movs r0, #0\nldr r1, =0x9e3779b9\nldr r2, =0x7f4a7c15\nmovs r3, #3\nmovs r4, #4\n"
        "movs r5, #5\nmovs r6, #6\nmovs r7, #7\nmov.w r8, #0x700\nadr.w r9, 2f\n"
        "ldr r11, =0x1ff80\nmov.w r12, #0x40000000\nmovs r2, #64\n"
        "0: ror.w r1, r1, #3\nstr.w r1, [r11, r2, lsl #2]\nsubs r2, #1\nbpl 0b\n"
        "1: ldrh r10, [r9]\neor r10, r10, r8\nstrh r10, [r9]\n"
        "eor.w r3, r3, r1, ror #7\n2: add r3, r2\nror.w r4, r3, #11\n"
        "eor.w r5, r5, r4, ror #13\neor.w r6, r6, r5, lsr #3\nadd r6, r4\nand.w r7, r6, r3\n"
        "eor.w r1, r1, r7\neor.w r2, r2, r1\nadd r2, r5\nbic.w r4, r2, r6\n"
        "and.w r5, r4, r1\neor.w r3, r3, r5, ror #17\nror.w r6, r3, #5\nadd r6, r2\n"
        "tst.w r6, #0x100\neor.w r7, r7, r6, lsr #9\nand r1, r7, #0xff\nlsrs r2, r7, #4\n"
        "eors r2, r1\nadd.w r2, r2, #0x40\neor.w r4, r4, r2\nlsr.w r5, r4, #3\n"
        "lsrs r5, r5, #1\nadd.w r5, r5, #77\nadd.w r6, r6, #5\neors r6, r5\n"
        "add.w r7, r7, #9\nadd.w r7, r7, #3\neor.w r1, r1, r7\nubfx r2, r1, #3, #8\n"
        "eors r3, r2\nubfx r4, r3, #5, #7\n"
        "mov r7, r11\nadd r3, r2\nldr r5, [r7, #8]\nadd r3, r5\nldr.w r4, [r7, #12]\n"
        "eor.w r4, r4, r3\nldr r6, [r7, #4]\nubfx r2, r4, #0, #6\nldr.w r5, [r7, r2, lsl #2]\n"
        "eor.w r6, r6, r5\nldr.w r5, [r7, r2, lsl #2]\nubfx r3, r3, #0, #5\nadd.w r3, r3, #1\n"
        "ldr.w r5, [r7, r3, lsl #2]\nadd r3, r2\nldr.w r5, [r12]\nubfx r3, r3, #0, #5\n"
        "eors r3, r1\ncmp r0, r2\nuxtb r3, r3\nldr.w r3, [r7, r3, lsl #2]\n"
        "adds r0, #1\ncmp r0, #60\nblt 1b\nbkpt #0\n.ltorg\n";
    Lockstep b;
    ASSERT_NO_FATAL_FAILURE(b.toBreakpoint(program));
    EXPECT_EQ(b.fast.core.reg(0), 60u);

    CoreBench whole;
    ASSERT_TRUE(whole.load(program));
    EXPECT_EQ(whole.core.run(100000), RunStatus::Fault);
    EXPECT_EQ(whole.core.instructionCount(), b.fast.core.instructionCount());
    for (unsigned r = 0; r < 8; ++r) EXPECT_EQ(whole.core.reg(r), b.fast.core.reg(r)) << "r" << r;
}

// Loads and stores of many registers, as kernels and compiled functions make them (PUSH and
// POP of runs and of scattered registers, a function's POP into the PC, STM and LDM with and
// without writeback, up and down, the base among the registers stored), each pass with values
// of its own: by the fast forms as by the full handlers, in slices of every length.
TEST(CoreRun, MultipleLoadsAndStoresRunAsByTheFullHandlers) {
    REQUIRE_TOOLCHAIN();
    const std::string program =
        "movs r0, #0\nldr r1, =0x20000\n"
        "1: adds r2, r0, #2\nlsls r3, r0, #3\nadds r4, r3, r2\neors r5, r4, r0\n"
        "adds r6, r5, #6\nadds r7, r6, r2\nadd.w r8, r7, #8\nadd.w r9, r8, r3\n"
        "eor.w r10, r9, r0\nadd.w r11, r10, #11\nadd.w r12, r11, r2\n"
        "push {r0-r7, lr}\npush.w {r8-r12}\nbl 7f\npop.w {r8-r12}\npop {r0-r7}\n"
        "pop {r2}\n"
        "stmia r1!, {r2, r4, r5, r6, r9, r11}\nldmdb r1!, {r3, r5, r7, r8, r10, r12}\n"
        "stmdb r1, {r0, r2-r5}\nldmdb r1, {r6-r10}\nstm r1, {r0-r12}\nldm r1, {r0, r2-r12}\n"
        "push {r1, r3, r5, r7}\npop {r2, r4, r6}\npop {r8}\n"
        "adds r0, #1\ncmp r0, #40\nblt 1b\nbkpt #0\n"
        "7: push {r4-r11, lr}\neor.w r4, r4, r11\nadd r5, r4\nbl 8f\npop {r4-r11, pc}\n"
        "8: push {r4, lr}\nadds r4, #1\nadd r6, r4\npop {r4, pc}\n.ltorg\n";
    Lockstep b;
    ASSERT_NO_FATAL_FAILURE(b.toBreakpoint(program));
    EXPECT_EQ(b.fast.core.reg(0), 40u);
}

// Runs both benches in slices of 1 to 7 instructions, and every eighth of 40 (an IT block runs
// on the fast path only when the slice holds all of it), up to a fault, the status, the count,
// xPSR and every register compared after each slice.
void runInLockstep(CoreBench& fast, CoreBench& full) {
    for (unsigned slice = 0; slice < 10000; ++slice) {
        RunStatus status;
        ASSERT_TRUE(runsAlike(fast.core, full.core, lockstepSlice(slice), status))
            << "slice " << slice;
        if (status == RunStatus::Fault) break;
    }
}

void runInLockstep(CoreBench& fast, CoreBench& full, const std::vector<uint64_t>& lengths,
                   unsigned most) {
    for (unsigned k = 0;; ++k) {
        const uint64_t n = lengths[k % lengths.size()];
        const uint64_t before = fast.core.instructionCount();
        RunStatus status;
        ASSERT_TRUE(runsAlike(fast.core, full.core, n, status)) << "run " << k;
        if (status == RunStatus::LimitReached) {
            ASSERT_EQ(fast.core.instructionCount(), before + n) << "run " << k;
        }
        if (status != RunStatus::LimitReached) return;
        ASSERT_LT(k, most) << std::hex << "pc " << fast.core.reg(15);
    }
}

// Where the last halfword `value` falls in `source` assembled; 0 when there is none (or, after a
// test failure, when it does not assemble).
size_t lastHalfword(const std::string& source, uint16_t value) {
    const auto bytes = coremodeltest::assembleThumb(source);
    size_t at = 0;
    for (size_t k = 0; k + 2 <= bytes.size(); k += 2)
        if ((bytes[k] | bytes[k + 1] << 8) == value) at = k;
    return at;
}

// The loop of the lockstep runs: it counts r0 to 100, mixing in r4 the 16- and 32-bit
// encodings of the same handlers, flags set by arithmetic and logic for branches on most
// conditions and an IT block; `shift` follows the block (flags set by a shift), `more` the
// subtraction from r0 (more conditional flow), `after` the loop's closing BKPT.
std::string mixedLoop(const std::string& shift, const std::string& more, const std::string& after) {
    return "movs r0, #0\nmovs r1, #0\nmovs r4, #0\nmov.w r7, #0x20000\n"
           "1: adds r0, #1\n"
           "adds.w r1, r1, #0x40000000\n"
           "bvs 2f\n"
           "adds r4, #1\n"
           "2: cmp.w r1, #0x80000000\n"
           "bhi 3f\n"
           "eors r4, r0\n"
           "3: cmp r0, #3\n"
           "itet ge\n"
           "addge r4, r4, r0\n"
           "sublt.w r4, r4, #1\n"
           "eorge r4, r4, #5\n" +
           shift +
           "4: str r4, [r7, r0, lsl #2]\n"
           "ldr r6, [r7, r0, lsl #2]\n"
           "tst.w r6, #1\n"
           "beq.w 5f\n"
           "adds r4, r4, r6\n"
           "5: subs.w r3, r0, #50\n"
           "ble 6f\n"
           "rsbs r3, r3, #0\n" +
           more +
           "6: cmp r0, #100\n"
           "blt 1b\n"
           "bkpt #0" +
           after;
}

// The fast forms against the full handlers (a CPI handler attached), run in slices of every
// length from 1 to 7 so that slices end inside every pair the fast path runs together and
// inside IT blocks: after each slice both cores hold the same registers, flags and counts.
// The loop mixes the 16- and 32-bit encodings of the same handlers, sets the flags by
// arithmetic, logic and shifts for branches on most conditions, and its closing compare is
// the last instruction of a page, its branch the first of the next.
TEST(CoreRun, FastFormsMatchTheFullHandlersWhereverARunEnds) {
    REQUIRE_TOOLCHAIN();
    const std::string loop = mixedLoop("lsls r5, r0, #30\nbcs 4f\nbmi 4f\nsubs r4, #1\n",
                                       "bge 6f\ncmn r3, r0\nbcc 6f\nadcs r4, r4, r3\n", "");
    // Where the closing compare (cmp r0, #100: 0x2864) falls in the assembled code, so that
    // it can be put at the page's last halfword.
    const size_t compare = lastHalfword(loop, 0x2864);
    ASSERT_NE(compare, 0u);
    const uint32_t at = 0x2FFE - uint32_t(compare);

    Lockstep b;
    ASSERT_NO_FATAL_FAILURE(b.toBreakpoint(loop, at));
    EXPECT_EQ(b.fast.core.reg(0), 100u);
    EXPECT_GT(b.fast.core.instructionCount(), 2000u);
    EXPECT_EQ(b.oneCycle.asked, b.full.core.instructionCount());
}

// Every instruction that sets the flags and that the fast path runs with a conditional branch
// after it (compares, tests, additions and subtractions, logic, shifts; 16- and 32-bit, by an
// immediate and by a register), before branches of both lengths on every condition, and such
// an instruction as the second of a register pair; then CBZ, CBNZ and B forwards and back and
// an IT block of AL: on operands that change on every pass, in slices of every length (ending
// between each and its branch), against the full handlers.
TEST(CoreRun, FlagSettersBeforeABranchMatchTheFullHandlers) {
    REQUIRE_TOOLCHAIN();
    const char* const setters[] = {
        "cmp r1, #0x40",
        "cmp.w r1, #0x1000",
        "cmp r1, r2",
        "cmp.w r1, r2",
        "cmn.w r1, #0x50",
        "subs r5, r1, #3",
        "subs r5, #200",
        "subs.w r5, r1, #0x1000",
        "subs r5, r1, r2",
        "subs.w r5, r1, r2",
        "adds r5, r1, #3",
        "adds r5, #200",
        "adds.w r5, r1, #0x40000000",
        "tst.w r1, #0x80",
        "tst r1, r2",
        "tst.w r1, r2",
        "ands.w r5, r1, #0xf0",
        "ands r5, r2",
        "ands.w r5, r1, r2",
        "eors r5, r2",
        "eors.w r5, r1, r2",
        "lsls r5, r1, #1",
        "lsls.w r5, r1, #3",
        "lsrs r5, r1, #1",
        "lsrs.w r5, r1, #5",
        "and.w r5, r1, #0xff\nlsrs r5, r1, #4",
        "eors r5, r2\ncmp r5, r1",
    };
    const char* const conditions[] = {"eq", "ne", "cs", "cc", "mi", "pl", "vs",
                                      "vc", "hi", "ls", "ge", "lt", "gt", "le"};
    std::string program =
        "movs r0, #0\nldr r1, =0x12345678\nldr r2, =0x9abcdef1\nmovs r4, #0\nmovs r5, #0\n"
        "ldr r7, =0x41c64e6d\n"
        "1: mul r1, r1, r7\nadd.w r1, r1, r0, lsl #9\neor.w r2, r2, r1, ror #5\n"
        "add r2, r0\n";
    unsigned k = 0;
    for (const char* setter : setters)
        for (unsigned j = 0; j < 4; ++j, ++k) {
            // Each block's path leaves its mark in r4.
            program += std::string(setter) + "\nb" + conditions[k % 14] + (j % 2 ? ".w" : "") +
                       " 2f\nadd.w r4, r4, #" + std::to_string(k + 1) + "\n2: ror.w r4, r4, #3\n";
            if (j == 1) program += "mov r1, r2\nmov r2, r5\n";
        }
    // The branches on the page by a register's value and the unconditional ones, both ways.
    program +=
        "cbz r5, 3f\nadd.w r4, r4, #7\n3: cbnz r1, 4f\nadd.w r4, r4, #9\n4: b 6f\n"
        "5: add.w r4, r4, #1\nb.w 7f\n6: ror.w r4, r4, #1\nb 5b\n7:\n";
    // A block whose condition always holds: ITT AL, ADD r4, #3 and EOR r4, r0 inside it, as
    // encoded (the assembler takes no AL block).
    program += ".hword 0xbfe4\n.hword 0x3403\n.hword 0x4044\n";
    program += "adds r0, #1\ncmp r0, #120\nblt 1b\nbkpt #0\n.ltorg\n";
    Lockstep b;
    ASSERT_NO_FATAL_FAILURE(b.toBreakpoint(program));
    EXPECT_EQ(b.fast.core.reg(0), 120u);

    CoreBench whole;
    ASSERT_TRUE(whole.load(program));
    EXPECT_EQ(whole.core.run(1000000), RunStatus::Fault);
    EXPECT_EQ(whole.core.instructionCount(), b.fast.core.instructionCount());
    for (unsigned r = 0; r < 8; ++r) EXPECT_EQ(whole.core.reg(r), b.fast.core.reg(r)) << "r" << r;
}

// IT blocks of one and two register records that set no flags (shifts and the shifted
// polynomial of a bit-serial CRC, bit fields and extends, selects of constants and registers,
// in their 16- and 32-bit encodings), each on every condition, then and else, and on always,
// after flags set by compares, tests, additions and shifts that change on every pass; one
// block's second record rewritten by the program on every pass (a MOV into an ADD, which no
// block of the kind holds, and back). In runs of many lengths (ending before, inside and after
// the blocks) against the full handlers: the count, the registers and the flags after each
// run; and in one run.
TEST(CoreRun, ItBlocksOfRegisterRecordsMatchTheFullHandlers) {
    REQUIRE_TOOLCHAIN();
    // {c}: the block's condition, {e}: that of its second record (the same or the inverse).
    const char* const blocks[] = {
        "lsr{c} r3, r3, #1\neor{e}.w r3, r2, r3, lsr #1",
        "eor{c}.w r3, r2, r3, lsr #1\nlsr{e} r3, r3, #1",
        "ubfx{c} r11, r3, #1, #16\nuxth{e}.w r11, r8",
        "ubfx{c} r1, r3, #1, #16\nuxth{e} r1, r2",
        "mov{c} r1, #5\nmov{e} r1, #9",
        "mov{c}.w r1, #0x1200\nmov{e}.w r1, #0x340",
        "mov{c} r1, r2\nmov{e} r1, r3",
        "add{c} r1, #7\nmov{e} r1, #3",
        "mov{c} r1, #5",
        "mov{c}.w r1, #0x1200",
        "mov{c} r1, r2",
        "add{c} r1, #7",
        "eor{c}.w r1, r1, #0x55",
        "lsr{c} r3, r3, #1",
    };
    const char* const setters[] = {"cmp r5, r6",       "tst.w r5, #0x30", "adds.w r12, r5, r6",
                                   "lsls r12, r6, #1", "cmp r3, r2",      "subs.w r12, r6, r5"};
    const char* const conditions[] = {"eq", "ne", "cs", "cc", "mi", "pl", "vs",
                                      "vc", "hi", "ls", "ge", "lt", "gt", "le"};
    auto replaced = [](std::string text, const std::string& what, const std::string& by) {
        for (size_t at; (at = text.find(what)) != std::string::npos;) text.replace(at, 3, by);
        return text;
    };
    std::string program =
        "movs r0, #0\nldr r5, =0x12345678\nldr r6, =0x9abcdef1\nldr r7, =0x41c64e6d\n"
        "movs r4, #0\nmovs r1, #0\nmovs r3, #0\nmov.w r11, #0\nadr.w r9, 9f\nmovw lr, #0x014e\n"
        "1: ldrh r10, [r9]\neor.w r10, r10, lr\nstrh r10, [r9]\n"
        "mul r5, r5, r7\nadd.w r5, r5, r0, lsl #9\neor.w r6, r6, r5, ror #5\nmov r2, r5\n"
        "mov r8, r6\n";
    const size_t count = sizeof blocks / sizeof blocks[0];
    for (unsigned k = 0; k < 2 * 14; ++k) {
        const std::string c = conditions[(5 * k) % 14];
        const std::string inverse = conditions[((5 * k) % 14) ^ 1];
        const std::string block = blocks[k % count];
        const bool two = block.find('\n') != std::string::npos;
        const bool otherwise = two && k / count % 2 == 0;
        program += std::string(setters[k % 6]) + "\nit" + (two ? (otherwise ? "e" : "t") : "") +
                   " " + c + "\n" +
                   replaced(replaced(block, "{c}", c), "{e}", otherwise ? inverse : c) + "\n" +
                   "eor.w r4, r4, r4, ror #5\nadd r4, r1\nadd r4, r3\nadd r4, r11\n";
    }
    // On always (IT AL and ITT AL, as encoded: the assembler takes no AL block): MOV r1, #5;
    // then ADD r1, #7 and MOV r1, #3.
    program += ".hword 0xbfe8\n.hword 0x2105\nadd r4, r1\n";
    program += ".hword 0xbfe4\n.hword 0x3107\n.hword 0x2103\nadd r4, r1\n";
    // The rewritten block: its second record a MOV (a block of the kind) and an ADD by turns
    // (only its own records go as it is written: the IT's and the first's stay).
    program += "cmp r5, r6\nite lt\nmovlt.w r1, #0x1200\n9: movge.w r1, #0x340\nadd r4, r1\n";
    program += "adds r0, #1\ncmp r0, #60\nblt 1b\nbkpt #0\n.ltorg\n";

    CoreBench fast, full;
    coremodeltest::OneCycleEach oneCycle;
    full.core.setCpiHandler(&oneCycle);
    ASSERT_TRUE(fast.load(program));
    ASSERT_TRUE(full.load(program));
    const std::vector<uint64_t> lengths = {1, 2, 3, 5, 8, 13, 40, 97, 1000, 4, 7, 250};
    ASSERT_NO_FATAL_FAILURE(runInLockstep(fast, full, lengths, 100000));
    EXPECT_EQ(fast.core.faultKind(), FaultKind::Breakpoint);
    EXPECT_EQ(fast.core.reg(0), 60u);

    CoreBench whole;
    ASSERT_TRUE(whole.load(program));
    EXPECT_EQ(whole.core.run(10000000), RunStatus::Fault);
    EXPECT_EQ(whole.core.instructionCount(), fast.core.instructionCount());
    for (unsigned r = 0; r < 16; ++r) EXPECT_EQ(whole.core.reg(r), fast.core.reg(r)) << "r" << r;
    EXPECT_EQ(whole.core.xpsr(), fast.core.xpsr());
}

// A long straight stretch left in its middle: by a load the fast path declines (from the
// device), by a store over an instruction further on in the same stretch (the same halfword
// stored again: its record goes, and the loop stops there before running it), and by both. In
// runs of many lengths, short and long against the stretch, against the full handlers: the
// count, the registers and the flags after each run, and the loop's result at the end.
TEST(CoreRun, ARunLeftInTheMiddleOfAStraightStretchCountsWhatRan) {
    REQUIRE_TOOLCHAIN();
    struct Case {
        const char* what;
        std::string middle;
    } cases[] = {
        {"a declined load", "ldr r2, [r3]\n"},
        {"a store ahead", "strh r5, [r6]\n"},
        {"both", "strh r5, [r6]\nadds r0, #1\nldr r2, [r3]\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string loop =
            "movs r0, #0\nmov.w r3, #0x40000000\nadr r6, 2f\nldrh r5, [r6]\n"
            "1: adds r0, #1\nadds r0, #1\nadd.w r0, r0, #1\nadds r0, #1\n" +
            c.middle +
            "adds r0, #1\nadds r0, #1\n.balign 4\nadd.w r0, r0, #1\n"
            "2: adds r0, #1\nadds r0, #1\nadds r0, #1\n"
            "cmp r0, #250\nblt 1b\nbkpt #0\n";
        CoreBench fast, full;
        coremodeltest::OneCycleEach oneCycle;
        full.core.setCpiHandler(&oneCycle);
        ASSERT_TRUE(fast.load(loop));
        ASSERT_TRUE(full.load(loop));
        const std::vector<uint64_t> lengths = {1, 3, 7, 12, 13, 20, 33, 64, 101, 1000};
        ASSERT_NO_FATAL_FAILURE(runInLockstep(fast, full, lengths, 10000));
        EXPECT_EQ(fast.core.faultKind(), FaultKind::Breakpoint);
        EXPECT_GE(fast.core.reg(0), 250u);
    }
}

// Straight stretches longer than the fast loop's pieces (1200 records of 16- and 32-bit
// instructions with no branch between), entered at their start and in their middle, in runs
// of lengths that end everywhere in them, short and longer than a piece: each run ends exactly
// at its count, in step with the full handlers. The same with the program rewriting one of the
// stretch's 32-bit instructions into two 16-bit ones and back as it goes (the records there
// change their lengths), and with a branch into the second halfword of a 32-bit instruction
// (two records overlapping, each run in its turn).
TEST(CoreRun, RunsEndExactlyInsideStraightStretchesLongerThanAPiece) {
    REQUIRE_TOOLCHAIN();
    std::string stretch;
    for (unsigned k = 0; k < 600; ++k) {
        stretch += k % 3 == 0   ? "add.w r1, r1, #3\n"
                   : k % 3 == 1 ? "eor.w r2, r2, r1, ror #7\n"
                                : "adds r3, r3, r2\n";
        stretch += k % 2 ? "adds r0, #1\n" : "lsls r5, r3, #1\n";
        if (k == 350) stretch += "middle:\n";
        if (k == 500) stretch += ".balign 4\nchanging: add.w r1, r1, #3\n";
    }
    struct Case {
        const char* what;
        std::string before;  // each pass of the loop, before the stretch
    } cases[] = {
        {"entered at the start and in the middle", "tst r4, #1\nbne middle\n"},
        {"rewritten as it runs",
         "tst r4, #1\nbne middle\nadr.w r7, changing\nldr r6, [r7]\n"
         "eor r6, r6, r8\nstr r6, [r7]\n"},
        {"entered inside a 32-bit instruction",
         "tst r4, #3\nbne middle\ntst r4, #4\nbeq 2f\nadr.w r7, changing\nadds r7, #3\nbx "
         "r7\n2:\n"},
    };
    // add.w r1, r1, #3 and adds r1, #1; adds r1, #2 (the word's halfwords swapped, as stored).
    const uint32_t flip = 0x0103F101u ^ 0x31023101u;
    const std::vector<uint64_t> lengths = {1,    1023, 1024, 1025, 700, 1500,
                                           2047, 2800, 4099, 333,  7,   2049};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string loop =
            "movs r0, #0\nmovs r1, #0\nmovs r2, #1\nmovs r3, #0\nmovs r4, #0\n"
            "ldr r8, =" +
            std::to_string(flip) +
            "\n"
            "1: adds r4, #1\n" +
            c.before + stretch + "cmp r4, #40\nblt 1b\nbkpt #0\n.ltorg\n";
        CoreBench fast, full;
        coremodeltest::OneCycleEach oneCycle;
        full.core.setCpiHandler(&oneCycle);
        ASSERT_TRUE(fast.load(loop));
        ASSERT_TRUE(full.load(loop));
        ASSERT_NO_FATAL_FAILURE(runInLockstep(fast, full, lengths, 10000));
        EXPECT_EQ(fast.core.faultKind(), FaultKind::Breakpoint);
        EXPECT_EQ(fast.core.reg(4), 40u);
    }
}

// Runs of thousands of instructions on one page, as a processor's quanta make them: the fast
// loop takes them in pieces without leaving, and a run still ends exactly at its count, in
// step with the full handlers (the mixed loop counting to 1536, some 50000 instructions, an IT
// block with a load and a read of the PC among them, in runs of lengths around and between the
// pieces' ends; then as one run). Through the port every access is declined, inside the IT
// block too; the read of the PC runs only on the full path.
TEST(CoreRun, LongRunsOnOnePageEndExactlyWhereTheFullHandlersDo) {
    REQUIRE_TOOLCHAIN();
    std::string loop =
        mixedLoop("lsls r5, r0, #30\nbcs 4f\nbmi 4f\nsubs r4, #1\n",
                  "cmp r3, #-7\nitte lt\nldrlt r6, [r7]\nmovlt r5, pc\naddge r6, r6, #1\n"
                  "bge 6f\ncmn r3, r0\nbcc 6f\nadcs r4, r4, r3\n",
                  "");
    const std::string close = "cmp r0, #100\n";
    ASSERT_NE(loop.find(close), std::string::npos);
    loop.replace(loop.find(close), close.size(), "cmp.w r0, #1536\n");
    const std::vector<uint64_t> lengths = {1024, 1023, 1025, 2047, 2048, 2049, 3000, 1, 5000, 4097};
    for (bool hostPages : {true, false}) {
        SCOPED_TRACE(hostPages ? "host pages" : "through the port");
        CoreBench fast, full;
        fast.memory.hostPages = hostPages;
        coremodeltest::OneCycleEach oneCycle;
        full.core.setCpiHandler(&oneCycle);
        ASSERT_TRUE(fast.load(loop));
        ASSERT_TRUE(full.load(loop));
        ASSERT_NO_FATAL_FAILURE(runInLockstep(fast, full, lengths, 100000));
        EXPECT_EQ(fast.core.faultKind(), FaultKind::Breakpoint);
        EXPECT_EQ(fast.core.reg(0), 1536u);
        const uint64_t total = fast.core.instructionCount();
        EXPECT_GT(total, 40000u);

        // As one run: it ends at the same instruction with the same registers.
        CoreBench whole;
        whole.memory.hostPages = hostPages;
        ASSERT_TRUE(whole.load(loop));
        EXPECT_EQ(whole.core.run(total * 2), RunStatus::Fault);
        EXPECT_EQ(whole.core.instructionCount(), total);
        for (unsigned r = 0; r < 16; ++r)
            EXPECT_EQ(whole.core.reg(r), fast.core.reg(r)) << "r" << r;
    }
}

// The lockstep runs above with the code pages split by protection boundaries, placed at random
// (seeded): the mixed loop across the end of page 0x2000 and the start of 0x3000, on the
// exception model, with MPU regions tiling the RAM cut at 32-byte boundaries inside either
// page or both, or Non-secure callable SAU stretches inside them, or both kinds. A split page
// runs each instruction checked while the other runs fast, and the flow goes back and forth
// between them: both cores must end as the loop does on pages without a boundary.
TEST(CoreRun, FastFormsMatchTheFullHandlersOnPagesSplitByProtection) {
    REQUIRE_TOOLCHAIN();
    const std::string loop =
        mixedLoop("bl 7f\n", "",
                  "\n7: push {r4, lr}\nlsls r5, r0, #30\nit cs\naddcs r5, r5, #1\npop {r4, pc}");
    // The core on the exception model, the loop at `at`: a vector table at 0 whose reset entry
    // is the loop.
    auto system = [&](CoreBench& b, uint32_t at) {
        if (!b.load(loop, at)) return false;
        b.memory.setWord(0, 0x30000);
        b.memory.setWord(4, at | 1);
        b.core.configure({16, 0, 100000000, 0});
        b.core.reset();
        return true;
    };
    uint32_t seed = 20240611;
    auto random = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (unsigned round = 0; round < 18; ++round) {
        const unsigned kind = round % 3;       // MPU, SAU, both
        const unsigned split = round / 3 % 3;  // page 0x2000, 0x3000, both
        const uint32_t at = 0x3000 - 2 * (2 + random() % 44);
        SCOPED_TRACE("round " + std::to_string(round) + ", loop at " + std::to_string(at));
        CoreBench plain;
        ASSERT_TRUE(system(plain, at));
        ASSERT_EQ(plain.core.run(1000000), RunStatus::Fault);
        ASSERT_EQ(plain.core.faultKind(), FaultKind::Breakpoint);

        CoreBench fast, full;
        coremodeltest::OneCycleEach oneCycle;
        full.core.setCpiHandler(&oneCycle);
        ASSERT_TRUE(system(fast, at));
        ASSERT_TRUE(system(full, at));
        // 32-byte boundaries inside the split pages (when both are, the first in 0x2000 and the
        // second in 0x3000).
        std::vector<uint32_t> cuts;
        for (unsigned k = 0, n = 1 + random() % 6; k < n || k < 2 * (split == 2); ++k) {
            const uint32_t page = split == 2
                                      ? 0x2000 + 0x1000 * ((k & 1) ^ (k > 1 ? random() & 1 : 0))
                                      : 0x2000 + 0x1000 * split;
            cuts.push_back(page + 32 * (1 + random() % 126));
        }
        for (CoreBench* b : {&fast, &full}) {
            ThumbCore& c = b->core;
            if (kind != 1) {
                std::vector<uint32_t> bounds = {0};
                bounds.insert(bounds.end(), cuts.begin(), cuts.end());
                std::sort(bounds.begin(), bounds.end());
                bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
                bounds.push_back(FlatMemory::kRamSize);
                c.debugWriteSystem(0xE000EDC0u, 0xFF);  // MAIR0: Normal memory
                for (unsigned n = 0; n + 1 < bounds.size(); ++n) {
                    c.debugWriteSystem(0xE000ED98u, n);
                    c.debugWriteSystem(0xE000ED9Cu, bounds[n] | 2);  // read-write, executable
                    c.debugWriteSystem(0xE000EDA0u, ((bounds[n + 1] - 1) & ~31u) | 1);
                }
                c.debugWriteSystem(0xE000ED94u, 5);  // on, the background map for the rest
            }
            if (kind != 0) {
                // A stretch at the first cut, and at the second in the other page.
                for (unsigned n = 0; n < (split == 2 ? 2u : 1u); ++n) {
                    const uint32_t base = cuts[n];
                    c.debugWriteSystem(0xE000EDD8u, n);
                    c.debugWriteSystem(0xE000EDDCu, base);
                    c.debugWriteSystem(0xE000EDE0u, ((base + 32 * n) & ~31u) | 3);
                }
                c.debugWriteSystem(0xE000EDD0u, 1);
            }
        }
        ASSERT_NO_FATAL_FAILURE(runInLockstep(fast, full));
        EXPECT_EQ(fast.core.faultKind(), FaultKind::Breakpoint);
        EXPECT_EQ(fast.core.instructionCount(), plain.core.instructionCount());
        for (unsigned r = 0; r < 16; ++r) EXPECT_EQ(fast.core.reg(r), plain.core.reg(r)) << r;
        EXPECT_EQ(fast.memory.ram, plain.memory.ram);
    }
}

// Whatever ends a run of a page's records by the fast lookup, the next lookup finds the page
// that holds the PC. Two pages of the same layout, A at 0x4000 and B at 0x5000: A's loop calls
// a function through r3 and adds 10 and the result, B holds at the same offsets the same code
// adding 11 (run once first, so that B's records there are decoded), so that A's loop run from
// B's records adds the wrong number. Each way calls out of A and comes back to it: into a page
// split by an MPU region or an SAU stretch, into a page holding a breakpoint, by an IT block at
// A's end running into B and returning from there, and (none of those) with SysTick preempting
// the function on B.
TEST(CoreRun, AfterAFastRunEndsTheNextLookupFindsOnlyThePagesOfThePC) {
    REQUIRE_TOOLCHAIN();
    const std::string code =
        ".org 0x100\n"
        "loop: blx r3\n"
        "movs r1, #10\n"
        "add r5, r1\n"
        "add r5, r0\n"
        "subs r6, #1\n"
        "bne loop\n"
        "bkpt #0\n"
        ".org 0xFF6\n"
        "push {r4, lr}\n"  // 0x4FF6: the function whose IT block runs into B
        "movs r0, #3\n"
        "cmp r6, #0\n"
        "itt ne\n"
        "addne r0, #1\n"
        "popne {r4, pc}\n"  // 0x5000
        "pop {r4, pc}\n"
        ".org 0x1100\n"
        "nop\n"  // B's twin of the loop, where the run starts
        "movs r1, #11\n"
        "add r5, r1\n"
        "add r5, r0\n"
        "movs r5, #0\n"
        "b.w loop\n"
        ".org 0x1800\n"
        "movs r0, #3\n"  // 0x5800: the function on B
        "bx lr\n"
        ".org 0x3000\n"
        "bx lr";  // 0x7000: SysTick's handler
    constexpr uint32_t kA = 0x4000, kB = 0x5000;
    const struct Way {
        const char* name;
        uint32_t function;
        std::function<void(ThumbCore&)> set;
    } ways[] = {
        {"an MPU region boundary inside B", kB + 0x800,
         [](ThumbCore& c) {
             c.debugWriteSystem(0xE000EDC0u, 0xFF);
             const uint32_t bounds[] = {0, kB + 0x800, FlatMemory::kRamSize};
             for (unsigned n = 0; n < 2; ++n) {
                 c.debugWriteSystem(0xE000ED98u, n);
                 c.debugWriteSystem(0xE000ED9Cu, bounds[n] | 2);
                 c.debugWriteSystem(0xE000EDA0u, ((bounds[n + 1] - 1) & ~31u) | 1);
             }
             c.debugWriteSystem(0xE000ED94u, 5);
         }},
        {"an SAU stretch inside B", kB + 0x800,
         [](ThumbCore& c) {
             c.debugWriteSystem(0xE000EDD8u, 0);
             c.debugWriteSystem(0xE000EDDCu, kB + 0x820);
             c.debugWriteSystem(0xE000EDE0u, (kB + 0x820) | 3);
             c.debugWriteSystem(0xE000EDD0u, 1);
         }},
        {"a breakpoint on B", kB + 0x800, [](ThumbCore& c) { c.setBreakpoints({kB + 0xF00}); }},
        {"an IT block from A's end into B", kA + 0xFF6, [](ThumbCore&) {}},
        {"SysTick preempting B", kB + 0x800,
         [](ThumbCore& c) {
             c.debugWriteSystem(0xE000E014u, 6);
             c.debugWriteSystem(0xE000E010u, 7);
         }},
    };
    for (const Way& way : ways)
        for (uint64_t slice : {uint64_t(1000000), uint64_t(3), uint64_t(7)}) {
            SCOPED_TRACE(std::string(way.name) + ", slices of " + std::to_string(slice));
            CoreBench b;
            ASSERT_TRUE(b.load(code, kA));
            b.memory.setWord(0, 0x30000);
            b.memory.setWord(4, (kB + 0x100) | 1);
            b.memory.setWord(15 * 4, (kA + 0x3000) | 1);
            b.core.configure({16, 0, 100000000, 0});
            b.core.reset();
            b.core.setReg(3, way.function | 1);
            b.core.setReg(6, 8);
            way.set(b.core);
            RunStatus s;
            while ((s = b.core.run(slice)) == RunStatus::LimitReached &&
                   b.core.instructionCount() < 100000) {
            }
            EXPECT_EQ(s, RunStatus::Fault);
            EXPECT_EQ(b.core.faultKind(), FaultKind::Breakpoint);
            EXPECT_EQ(b.core.reg(15), kA + 0x10C);
            const uint32_t result = way.function == kA + 0xFF6 ? 4 : 3;
            EXPECT_EQ(b.core.reg(5), 8 * (10 + result));
        }
}

// Calls and returns between three pages as a kernel's code makes them (BL, BLX through a
// register, BX LR, POP {PC}, B.W and a conditional branch to another page, BX inside an IT
// block), then a BLX to an even address (INVSTATE at the target): the fast forms, going on
// from page to page, against the full handlers in slices of every length.
TEST(CoreRun, CallsAndReturnsBetweenPagesRunAsTheFullHandlersRunThem) {
    REQUIRE_TOOLCHAIN();
    const std::string program =
        "movs r0, #0\nmovs r5, #0\nadr.w r3, 8f\nadds r3, #1\n"
        "1: bl 2f\n"
        "blx r3\n"
        "adds r0, #1\n"
        "cmp r0, #30\n"
        "blt 1b\n"
        "adr.w r3, 7f\n"
        "blx r3\n"
        "bkpt #0\n"
        ".balign 4\n"
        "8: b.w 5f\n"
        "7: nop\n"
        ".balign 4096\n"
        "2: push {r4, lr}\n"  // on the second page
        "adds r5, r5, r0\n"
        "bl 4f\n"
        "tst r0, #1\n"
        "bne.w 3f\n"
        "pop {r4, pc}\n"
        "3: adds r5, #3\n"
        "pop {r4, pc}\n"
        "5: adds r5, #7\n"
        "cmp r0, #10\n"
        "it lt\n"
        "bxlt lr\n"
        "b.w 6f\n"
        ".balign 4096\n"
        "4: eor r5, r5, r0, lsl #2\n"  // on the third page
        "bx lr\n"
        "6: subs r5, #1\n"
        "bx lr\n";
    Lockstep b;
    b.full.core.setCpiHandler(&b.oneCycle);
    ASSERT_TRUE(b.fast.load(program));
    ASSERT_TRUE(b.full.load(program));
    ASSERT_NO_FATAL_FAILURE(runInLockstep(b.fast, b.full));
    EXPECT_EQ(b.fast.core.faultKind(), FaultKind::InvalidState);
    EXPECT_EQ(b.fast.core.reg(0), 30u);
    EXPECT_GT(b.fast.core.instructionCount(), 400u);
}

// Inside an IT block a record may set the flags (a compare, a 32-bit form with S): the records
// after it test their conditions on the flags it left, not on those at the IT. The fast forms
// against the full handlers as above, with blocks whose later records pass or fail by what an
// earlier one set.
TEST(CoreRun, FlagsSetInsideAnItBlockDecideItsLaterRecords) {
    REQUIRE_TOOLCHAIN();
    const std::string loop =
        "movs r0, #0\nmovs r4, #0\nmovs r5, #0\n"
        "1: adds r0, #1\n"
        "and r2, r0, #7\n"
        "cmp r2, #3\n"
        "itete hs\n"
        "cmphs r2, #5\n"  // C now: r2 >= 5
        "addlo r4, r4, #1\n"
        "addhs r4, r4, #16\n"
        "eorlo r4, r4, r0\n"
        "cmp r2, #2\n"
        "ittee ge\n"
        "subsge.w r3, r2, #5\n"  // N, V now: r2 < 5
        "addge r5, r5, #1\n"
        "addlt.w r5, r5, #64\n"
        "eorlt.w r5, r5, r0\n"
        "cmp r0, #200\n"
        "blt 1b\n"
        "bkpt #0";
    Lockstep b;
    ASSERT_NO_FATAL_FAILURE(b.toBreakpoint(loop));
    EXPECT_EQ(b.fast.core.reg(0), 200u);
    // What the blocks leave, worked out here: the records after the flag-setting ones follow
    // their flags.
    uint32_t r4 = 0, r5 = 0;
    for (uint32_t r0 = 1; r0 <= 200; ++r0) {
        const uint32_t r2 = r0 & 7;
        if (r2 >= 5)
            r4 += 16;
        else
            r4 = (r4 + 1) ^ r0;
        if (r2 >= 2) {
            if (r2 >= 5) r5 += 1;
            if (r2 < 5) r5 = (r5 + 64) ^ r0;
        } else {
            r5 = (r5 + 64) ^ r0;
        }
    }
    EXPECT_EQ(b.fast.core.reg(4), r4);
    EXPECT_EQ(b.fast.core.reg(5), r5);
}

// The ways out of an IT block part way on the fast path, at each slice length: the
// block crossing into the next page (the page ending after the IT, after each record and inside
// its 32-bit ones), a load from a device (declined), an instruction without a fast form, a
// store over a later record of the same block (dropped, and decoded again), a branch as the
// block's last record. The conditional path goes on from there with the block's state.
TEST(CoreRun, ItBlocksLeftPartWayOnTheFastPathGoOnWithTheirState) {
    REQUIRE_TOOLCHAIN();
    const std::string loop =
        "movs r0, #0\nmovs r4, #0\nmovs r5, #0\nmov.w r7, #0x40000000\n"
        "1: adds r0, #1\n"
        "and r2, r0, #3\n"
        "cmp r2, #2\n"
        "itete ge\n"
        "addge r4, r4, r0\n"
        "addlt.w r4, r4, #3\n"
        "eorge r4, r4, #1\n"
        "sublt r4, r4, #1\n"
        "cmp r2, #1\n"
        "ittt ne\n"
        "ldrne r3, [r7]\n"  // the device: not a host page
        "addne r5, r5, r3\n"
        "addne r5, #1\n"
        "cmp r2, #0\n"
        "itte ne\n"
        "addne r5, #2\n"
        "mrsne r3, apsr\n"
        "addeq r5, r5, r0\n"
        "adr.w r8, 8f\n"
        "ldrh r9, [r8]\n"
        "cmp r2, #3\n"
        "ittt ne\n"
        "strhne r9, [r8]\n"  // the same halfword over the block's last record
        "addne r5, #3\n"
        "8: addne r5, r5, r4\n"
        "cmp r0, #200\n"
        "ite lt\n"
        "addlt r4, #7\n"
        "bge 9f\n"
        "b 1b\n"
        "9: bkpt #0";
    // Where the first block's IT (itete ge: 0xBFAB) falls in the assembled code.
    const size_t it = lastHalfword(loop, 0xBFAB);
    ASSERT_NE(it, 0u);
    // The block's records take 2, 4, 4 and 2 bytes after its IT's 2: the page ends that many
    // bytes from the IT's address (512: the block away from the page's end).
    for (uint32_t toPageEnd : {2u, 4u, 6u, 8u, 10u, 12u, 14u, 512u}) {
        SCOPED_TRACE(toPageEnd);
        const uint32_t at = 0x3000 - toPageEnd - uint32_t(it);
        Lockstep b;
        ASSERT_NO_FATAL_FAILURE(b.toBreakpoint(loop, at));
        EXPECT_EQ(b.fast.core.reg(0), 200u);
        EXPECT_EQ(b.fast.memory.ram, b.full.memory.ram);
    }
}

// A BX that would leave Thumb state (LR even), the only record of an IT block whose condition
// fails, on the first halfword of a page with its IT the last of the page before: the run loop
// meets it as the new page's first record, inside the block, and skips it as the full
// handlers do, each time round the loop and at every slice length. (Called once first, it
// returns: its record is decoded as a plain BX.)
TEST(CoreRun, ABranchOutOfThumbStateFirstOnItsPageWaitsForItsItCondition) {
    REQUIRE_TOOLCHAIN();
    const std::string loop =
        "movs r0, #0\nmovs r5, #0\n"
        "bl 2f\n"
        "mov.w lr, #0x2000\n"
        "1: adds r0, #1\n"
        "cmp r0, #0\n"
        "it eq\n"
        "2: bxeq lr\n"
        "adds r5, r5, r0\n"
        "cmp r0, #50\n"
        "blt 1b\n"
        "bkpt #0";
    const size_t it = lastHalfword(loop, 0xBF08);  // it eq
    ASSERT_NE(it, 0u);
    Lockstep b;
    ASSERT_NO_FATAL_FAILURE(b.toBreakpoint(loop, 0x3000 - 2 - uint32_t(it)));
    EXPECT_EQ(b.fast.core.reg(0), 50u);
    EXPECT_EQ(b.fast.core.reg(5), 1275u);
}

TEST(CoreRun, StopRequestedByAnAccessEndsTheRunAfterThatInstruction) {
    REQUIRE_TOOLCHAIN();
    CoreBench b;
    b.memory.onExit = [&] { b.core.requestStop(); };
    ASSERT_TRUE(b.load("movs r0, #5\nstr r0, [r1]\nadds r2, #1\n1: b 1b"));
    b.core.setReg(1, FlatMemory::kDevice + 4);
    EXPECT_EQ(b.core.run(100), RunStatus::Stopped);
    EXPECT_EQ(b.core.instructionCount(), 2u);
    EXPECT_EQ(b.core.reg(2), 0u);
    EXPECT_EQ(b.core.reg(15), kBase + 4);
    EXPECT_EQ(b.memory.output, "exit 5\n");
    // Asked between runs: the next run stops before any instruction.
    b.core.requestStop();
    EXPECT_EQ(b.core.run(100), RunStatus::Stopped);
    EXPECT_EQ(b.core.instructionCount(), 2u);
    EXPECT_EQ(b.core.run(1), RunStatus::LimitReached);
    EXPECT_EQ(b.core.reg(2), 1u);
}

TEST(CoreRun, AFaultStopsTheRunNamingItAndThePC) {
    REQUIRE_TOOLCHAIN();
    CoreBench b;
    ASSERT_TRUE(b.load("movs r0, #1\nudf #0"));
    EXPECT_EQ(b.core.run(100), RunStatus::Fault);
    EXPECT_EQ(b.core.faultKind(), FaultKind::UndefinedInstruction);
    EXPECT_EQ(b.core.faultPC(), kBase + 2);
    EXPECT_EQ(b.core.reg(15), kBase + 2);
    EXPECT_EQ(b.core.instructionCount(), 1u);  // the faulting one did not retire
    EXPECT_EQ(b.core.faultText(), "UsageFault (undefined instruction) at PC 0x00001002");
    EXPECT_EQ(b.core.run(100), RunStatus::Fault);
    EXPECT_EQ(b.core.instructionCount(), 1u);

    CoreBench f;
    f.core.setReg(15, 0x50000000);
    EXPECT_EQ(f.core.run(10), RunStatus::Fault);
    EXPECT_EQ(f.core.faultKind(), FaultKind::FetchBusError);
    EXPECT_EQ(f.core.faultText(), "bus error on instruction fetch at PC 0x50000000");
    EXPECT_EQ(f.core.instructionCount(), 0u);
}

// Code that rewrites an instruction it has already run: the second pass runs the new one.
TEST(CoreRun, StoresOverDecodedCodeRunTheNewInstructions) {
    REQUIRE_TOOLCHAIN();
    for (bool hostPages : {true, false}) {
        SCOPED_TRACE(hostPages ? "host pages" : "through the port");
        CoreBench b;
        b.memory.hostPages = hostPages;
        ASSERT_TRUE(
            b.load("adr r1, 2f\nmovs r3, #0\nmovw r4, #0x3002\nb 1f\n"
                   ".balign 4\n1:\n2: adds r0, #1\nadds r3, #1\ncmp r3, #2\nbeq 3f\n"
                   "strh r4, [r1]\nb 1b\n3: bkpt #0"));
        EXPECT_EQ(b.core.run(100), RunStatus::Fault);
        EXPECT_EQ(b.core.faultKind(), FaultKind::Breakpoint);
        EXPECT_EQ(b.core.reg(0), 3u);  // 1, then 2 added by the rewritten instruction
    }
}

// A store over an instruction a little ahead, decoded on an earlier pass: the new one runs.
TEST(CoreRun, AStoreOverTheNextInstructionRunsTheNewOne) {
    REQUIRE_TOOLCHAIN();
    for (bool hostPages : {true, false}) {
        SCOPED_TRACE(hostPages ? "host pages" : "through the port");
        CoreBench b;
        b.memory.hostPages = hostPages;
        // The first pass writes back the instruction as it is, the second `adds r0, #5`.
        ASSERT_TRUE(
            b.load("adr r1, 2f\nmovs r3, #0\nmovw r4, #0x3001\nb 1f\n.balign 4\n"
                   "1: strh r4, [r1]\nnop\n2: adds r0, #1\nadds r3, #1\nmovw r4, #0x3005\n"
                   "cmp r3, #2\nbne 1b\nbkpt #0"));
        EXPECT_EQ(b.core.run(100), RunStatus::Fault);
        EXPECT_EQ(b.core.faultKind(), FaultKind::Breakpoint);
        EXPECT_EQ(b.core.reg(0), 6u);
        EXPECT_EQ(b.core.instructionCount(), 4u + 2 * 7);
    }
}

TEST(CoreRun, WritesOfOtherMastersTakeEffectThroughTheInvalidateHook) {
    REQUIRE_TOOLCHAIN();
    CoreBench b;
    ASSERT_TRUE(b.load("1: adds r0, #1\nb 1b"));
    b.core.run(2);
    EXPECT_EQ(b.core.reg(0), 1u);
    b.poke16(kBase, 0x3005);  // adds r0, #5, written behind the core's back
    b.core.run(2);
    EXPECT_EQ(b.core.reg(0), 2u);  // the decoded record is still used
    b.core.invalidateDecoded(kBase, 2);
    b.core.run(2);
    EXPECT_EQ(b.core.reg(0), 7u);
}

// A 32-bit instruction across a page boundary is dropped when either page is written.
TEST(CoreRun, InstructionsAcrossAPageBoundaryFollowWritesToTheSecondPage) {
    REQUIRE_TOOLCHAIN();
    CoreBench b;
    ASSERT_TRUE(b.load("movw r0, #0x1234\nbkpt #0", 0x1FFE));
    ASSERT_TRUE(b.load("strh r2, [r1]\nbkpt #0", 0x3000));
    auto runAt = [&](uint32_t pc) {
        b.core.setReg(15, pc);
        EXPECT_EQ(b.core.run(10), RunStatus::Fault);
        EXPECT_EQ(b.core.faultKind(), FaultKind::Breakpoint);
    };
    runAt(0x1FFE);
    EXPECT_EQ(b.core.reg(0), 0x1234u);
    // The second halfword holds imm8 (0x34); the core's own store changes it to 0x56.
    uint16_t hw2;
    std::memcpy(&hw2, b.memory.ram.data() + 0x2000, 2);
    b.core.setReg(1, 0x2000);
    b.core.setReg(2, (hw2 & 0xFF00) | 0x56);
    runAt(0x3000);
    runAt(0x1FFE);
    EXPECT_EQ(b.core.reg(0), 0x1256u);
    // And the hook of the bus for a write of someone else.
    b.poke16(0x2000, (hw2 & 0xFF00) | 0x78);
    b.core.invalidateDecoded(0x2000, 2);
    runAt(0x1FFE);
    EXPECT_EQ(b.core.reg(0), 0x1278u);
}

TEST(CoreRun, ExclusivesGoThroughThePortWithTheirAttribute) {
    REQUIRE_TOOLCHAIN();
    for (bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "global monitor refuses" : "global monitor agrees");
        CoreBench b;
        b.memory.refuseExclusiveStores = refused;
        ASSERT_TRUE(
            b.load("ldrex r2, [r1]\nadds r2, #1\nstrex r3, r2, [r1]\nldr r4, [r1]\nbkpt #0"));
        b.core.setReg(1, 0x20000);
        b.memory.setWord(0x20000, 41);
        b.core.run(100);
        EXPECT_EQ(b.core.faultKind(), FaultKind::Breakpoint);
        EXPECT_EQ(b.core.reg(3), refused ? 1u : 0u);
        EXPECT_EQ(b.core.reg(4), refused ? 41u : 42u);
        // RAM has host pages, so the plain load is not seen; both exclusives are.
        const uint32_t attr = coremodel::kAttrExclusive | coremodel::kAttrPrivileged;
        ASSERT_EQ(b.memory.accesses.size(), 2u);
        EXPECT_FALSE(b.memory.accesses[0].write);
        EXPECT_EQ(b.memory.accesses[0].attributes, attr);
        EXPECT_EQ(b.memory.accesses[0].address, 0x20000u);
        EXPECT_TRUE(b.memory.accesses[1].write);
        EXPECT_EQ(b.memory.accesses[1].attributes, attr);
        EXPECT_EQ(b.memory.accesses[1].value, 42u);
    }
}

TEST(CoreRun, DataAccessesCarryThePrivilegeOfTheCode) {
    REQUIRE_TOOLCHAIN();
    CoreBench b;
    b.memory.hostPages = false;
    ASSERT_TRUE(
        b.load("ldr r2, [r1]\nldrt r3, [r1]\nmovs r0, #1\nmsr control, r0\nldr r4, [r1]\n"
               "movs r0, #0\nmsr control, r0\nldr r5, [r1]\nbkpt #0"));
    b.core.setReg(1, 0x20000);
    b.core.run(100);
    EXPECT_EQ(b.core.faultKind(), FaultKind::Breakpoint);
    // Unprivileged code cannot make itself privileged again.
    EXPECT_EQ(b.core.control(), 1u);
    std::vector<uint32_t> attrs;
    for (const auto& a : b.memory.accesses) attrs.push_back(a.attributes);
    const uint32_t p = coremodel::kAttrPrivileged;
    EXPECT_EQ(attrs, (std::vector<uint32_t>{p, 0, 0, 0}));
}

TEST(CoreRun, AnITBlockCarriesOverRunBoundaries) {
    REQUIRE_TOOLCHAIN();
    CoreBench b;
    ASSERT_TRUE(b.load("cmp r0, #0\nitte eq\nmoveq r1, #1\nmoveq r2, #2\nmovne r3, #3\nbkpt #0"));
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(b.core.run(1), RunStatus::LimitReached);
        uint32_t it = (b.core.xpsr() >> 25 & 3) | (b.core.xpsr() >> 10 & 0x3F) << 2;
        EXPECT_EQ(it != 0, i >= 1 && i <= 3) << "after instruction " << i;
    }
    EXPECT_EQ(b.core.instructionCount(), 5u);
    EXPECT_EQ(b.core.reg(1), 1u);
    EXPECT_EQ(b.core.reg(2), 2u);
    EXPECT_EQ(b.core.reg(3), 0u);
    EXPECT_EQ(b.core.run(1), RunStatus::Fault);
    EXPECT_EQ(b.core.faultKind(), FaultKind::Breakpoint);
}

TEST(CoreRun, AFaultInsideAnITBlockKeepsTheBlockAndTheCount) {
    REQUIRE_TOOLCHAIN();
    CoreBench b;
    ASSERT_TRUE(b.load("cmp r0, #0\nitt eq\nldreq r1, [r2]\nmoveq r3, #3\nbkpt #0"));
    b.core.setReg(2, 0x50000000);
    EXPECT_EQ(b.core.run(100), RunStatus::Fault);
    EXPECT_EQ(b.core.faultKind(), FaultKind::DataBusError);
    EXPECT_EQ(b.core.faultPC(), kBase + 4);
    EXPECT_EQ(b.core.instructionCount(), 2u);
    // With the address mended the block goes on from the faulting instruction.
    b.core.setReg(2, 0x20000);
    b.memory.setWord(0x20000, 17);
    EXPECT_EQ(b.core.run(100), RunStatus::Fault);
    EXPECT_EQ(b.core.faultKind(), FaultKind::Breakpoint);
    EXPECT_EQ(b.core.reg(1), 17u);
    EXPECT_EQ(b.core.reg(3), 3u);
    EXPECT_EQ(b.core.instructionCount(), 4u);
}

// Inside an IT block, loads and stores the core has no host page cached for yet take the full
// path (the first pass) and the rest of the block keeps its conditions; the second pass runs
// from the cached page.
TEST(CoreRun, ITBlocksKeepTheirConditionsAcrossAccessesTheFastPathLeaves) {
    REQUIRE_TOOLCHAIN();
    CoreBench b;
    // The block's accesses are skipped on the first pass and made on the second.
    ASSERT_TRUE(
        b.load("movs r2, #1\nlsls r2, #17\nadds r6, r2, #0x800\nmovs r3, #0\n"
               "1: cmp r3, #1\nittte eq\nldreq r0, [r2]\nstreq r3, [r6]\naddeq r1, #1\n"
               "addne r1, #10\nadds r3, #1\ncmp r3, #2\nbne 1b\nbkpt #0"));
    b.memory.setWord(0x20000, 17);
    EXPECT_EQ(b.core.run(100), RunStatus::Fault);
    EXPECT_EQ(b.core.faultKind(), FaultKind::Breakpoint);
    EXPECT_EQ(b.core.reg(0), 17u);
    EXPECT_EQ(b.core.reg(1), 11u);
    EXPECT_EQ(b.memory.word(0x20800), 1u);
    EXPECT_EQ(b.core.instructionCount(), 4u + 2 * 9);
}

TEST(CoreRun, InstructionsInsideITBlocksAreDroppedWithTheirPage) {
    REQUIRE_TOOLCHAIN();
    CoreBench b;
    ASSERT_TRUE(b.load("1: cmp r0, r0\nit eq\naddeq r1, #1\nb 1b"));
    b.core.run(8);
    EXPECT_EQ(b.core.reg(1), 2u);
    b.poke16(kBase + 4, 0x3105);  // adds r1, #5 (no flags inside the block)
    b.core.invalidateDecoded(kBase + 4, 2);
    b.core.run(8);
    EXPECT_EQ(b.core.reg(1), 12u);
}

TEST(CoreRun, RevokedHostPagesAreNoLongerUsed) {
    REQUIRE_TOOLCHAIN();
    CoreBench b;
    ASSERT_TRUE(b.load("1: ldr r2, [r1]\nb 1b"));
    b.core.setReg(1, 0x20000);
    b.core.run(2);
    EXPECT_TRUE(b.memory.accesses.empty());
    b.memory.hostPages = false;
    b.core.run(2);
    EXPECT_TRUE(b.memory.accesses.empty());  // still cached
    b.core.revokeHostPages();
    b.core.run(2);
    EXPECT_EQ(b.memory.accesses.size(), 1u);
}

// A load and a store whose address moves between pages, a page's slots apart and on one page,
// each run many times: every access is served from the page it is to (the record's last page
// is looked at first), and once the host pages are revoked each goes to the memory.
TEST(CoreRun, LoadsAndStoresFollowTheirAddressFromPageToPage) {
    REQUIRE_TOOLCHAIN();
    CoreBench b;
    // r1 walks the load's four places, r5 the store's; r3 sums what the load read.
    ASSERT_TRUE(
        b.load("1: ldr r2, [r1]\nadd r3, r2\nstr r0, [r5]\nldr r1, [r1, #4]\n"
               "ldr r5, [r5, #4]\nsubs r0, #1\nbne 1b\nbkpt #0"));
    // Each place holds its value and the address of the next (a ring of four): two pages
    // far apart, a page next to one of them, and another word of the first page.
    const uint32_t from[4] = {0x20000, 0x29000, 0x21000, 0x20100};
    const uint32_t to[4] = {0x22000, 0x2A000, 0x22800, 0x23000};
    for (unsigned k = 0; k < 4; ++k) {
        b.memory.setWord(from[k], 1u << (8 * k));
        b.memory.setWord(from[k] + 4, from[(k + 1) % 4]);
        b.memory.setWord(to[k] + 4, to[(k + 1) % 4]);
    }
    const unsigned rounds = 400;
    b.core.setReg(0, rounds);
    b.core.setReg(1, from[0]);
    b.core.setReg(5, to[0]);
    ASSERT_EQ(b.core.run(100000), RunStatus::Fault);
    EXPECT_EQ(b.core.reg(3), (rounds / 4) * 0x01010101u);
    // The last store to each place was of the count then: 4, 3, 2, 1 at the places in turn.
    for (unsigned k = 0; k < 4; ++k) EXPECT_EQ(b.memory.word(to[k]), 4 - k) << k;
    EXPECT_TRUE(b.memory.accesses.empty());

    // The same again with the host pages gone: every access goes to the memory.
    b.memory.hostPages = false;
    b.core.revokeHostPages();
    b.core.setReg(0, 8);
    b.core.setReg(3, 0);
    b.core.setReg(15, kBase);
    ASSERT_EQ(b.core.run(1000), RunStatus::Fault);
    EXPECT_EQ(b.core.reg(3), 2 * 0x01010101u);
    EXPECT_EQ(b.memory.accesses.size(), 8u * 4);
}

// Loads and stores whose pages change as they run, in step with the full handlers in slices of
// every length: a table across a page boundary read and written at random places (each record
// going to either page by turns), and a walk over three pages (each record on one page for a
// while, then the next).
TEST(CoreRun, LoadsAndStoresWhosePagesChangeRunInStepWithTheFullHandlers) {
    REQUIRE_TOOLCHAIN();
    const std::string program =
        // The table: 64 words from 0x20F80, across the page boundary at 0x21000.
        "mov.w r1, #0x20000\nadd.w r1, r1, #0xF80\nmovs r0, #0\n"
        "1: str.w r0, [r1, r0, lsl #2]\nadds r0, #1\ncmp r0, #64\nblt 1b\n"
        // By turns on either page, as the index says: sums in r3, the table rewritten.
        "movs r4, #7\nmovs r3, #0\nmovs r0, #200\n"
        "2: mul r4, r4, r4\nadd.w r4, r4, #0x3B\nubfx r2, r4, #7, #6\n"
        "ldr.w r5, [r1, r2, lsl #2]\nadd r3, r5\neor.w r6, r2, #63\n"
        "ldr.w r7, [r1, r6, lsl #2]\nadd r3, r3, r7, lsl #1\nstr.w r3, [r1, r6, lsl #2]\n"
        "subs r0, #1\nbne 2b\n"
        // A walk from 0x20400 over three pages, word by word, each summed and rewritten.
        "mov.w r1, #0x20400\nmov.w r0, #2304\n"
        "3: ldr r5, [r1]\nadd r3, r5\nstr r3, [r1], #4\nsubs r0, #1\nbne 3b\nbkpt #0";
    Lockstep b;
    ASSERT_NO_FATAL_FAILURE(b.toBreakpoint(program));
    EXPECT_EQ(b.fast.core.reg(1), 0x20400u + 4 * 2304);
    for (uint32_t at : {0x20F80u, 0x20FFCu, 0x21000u, 0x2107Cu, 0x20400u, 0x21800u, 0x22BFCu})
        EXPECT_EQ(b.fast.memory.word(at), b.full.memory.word(at)) << std::hex << at;
}

// Flags as each kind of instruction sets them, read back every way the core reads them: by
// MRS, by a conditional branch on each condition, and by IT blocks of one record and of a then
// and an else record, on the fast forms and on the full handlers. The expected flags and
// conditions are worked out here from the operands.
namespace flags {

struct Source {
    const char* code;  // sets the flags from r4 and r5 (and those r0 wrote before it)
    // The flags it leaves, as N << 3 | Z << 2 | C << 1 | V, from a, b and those before.
    std::function<unsigned(uint32_t, uint32_t, unsigned)> expected;
};

unsigned nz(uint32_t res) { return (res >> 31) << 3 | (res == 0 ? 4u : 0u); }
// a + b + carry, as the adder sets the flags.
unsigned added(uint32_t a, uint32_t b, unsigned carry) {
    const uint64_t sum = uint64_t(a) + b + carry;
    const uint32_t res = uint32_t(sum);
    const unsigned v = ((a ^ res) & (b ^ res)) >> 31;
    return nz(res) | unsigned(sum >> 32) << 1 | v;
}
unsigned logical(uint32_t res, unsigned before, int carry = -1) {
    const unsigned c = carry < 0 ? before & 2 : unsigned(carry) << 1;
    return nz(res) | c | (before & 1);
}

bool holds(unsigned cond, unsigned f) {
    const bool n = f & 8, z = f & 4, c = f & 2, v = f & 1;
    bool base = true;
    switch (cond >> 1) {
        case 0:
            base = z;
            break;
        case 1:
            base = c;
            break;
        case 2:
            base = n;
            break;
        case 3:
            base = v;
            break;
        case 4:
            base = c && !z;
            break;
        case 5:
            base = n == v;
            break;
        case 6:
            base = !z && n == v;
            break;
        default:
            return true;
    }
    return (cond & 1) ? !base : base;
}

const char* const kConditions[14] = {"eq", "ne", "cs", "cc", "mi", "pl", "vs",
                                     "vc", "hi", "ls", "ge", "lt", "gt", "le"};

// After the flags' source: r8 the APSR; bit k of r9 set where a branch on condition k was
// taken, of r10 where `it k` ran its record, of r11 and r12 where `ite k` ran its then and its
// else record. Then, in r3, flags set inside a block for the record after them: bit k set where
// a record on condition k ran after `cmp r4, r5` as the record before it (in a block entered
// after `cmp r4, r4`); in r7 the same after `cmp r4, #1`.
std::string readers(const std::string& source) {
    std::string code = "msr APSR_nzcvq, r0\n" + source + "\nmrs r8, APSR\n";
    for (unsigned k = 0; k < 14; ++k) {
        const std::string bit = "#" + std::to_string(1u << k), c = kConditions[k];
        code += "b" + c + " 1f\nb 2f\n1: orr r9, r9, " + bit + "\n2:\n";
        code += "it " + c + "\norr" + c + " r10, r10, " + bit + "\n";
        code += "ite " + c + "\norr" + c + " r11, r11, " + bit + "\norr" + kConditions[k ^ 1] +
                " r12, r12, " + bit + "\n";
    }
    for (const char* in : {"r4, r5\norr%s r3, r3, ", "r4, #1\norr%s r7, r7, "}) {
        for (unsigned k = 0; k < 14; ++k) {
            const std::string bit = "#" + std::to_string(1u << k), c = kConditions[k];
            // The block's first record runs: its condition holds for the flags of `cmp r4, r4`.
            const bool then = holds(k, 0x6);
            const std::string first = then ? c : kConditions[k ^ 1];
            char record[64];
            std::snprintf(record, sizeof record, in, c.c_str());
            code += "cmp r4, r4\n" + std::string(then ? "itt " : "ite ") + first + "\ncmp" + first +
                    " " + record + bit + "\n";
        }
    }
    return code + "bkpt #0";
}

}  // namespace flags

TEST(CoreFlags, EveryConditionSeesTheFlagsAsEachKindOfInstructionSetsThem) {
    REQUIRE_TOOLCHAIN();
    using flags::added;
    using flags::logical;
    using flags::nz;
    const std::vector<flags::Source> sources = {
        {"", [](uint32_t, uint32_t, unsigned f) { return f; }},
        {"cmp r4, r5", [](uint32_t a, uint32_t b, unsigned) { return added(a, ~b, 1); }},
        {"cmn r4, r5", [](uint32_t a, uint32_t b, unsigned) { return added(a, b, 0); }},
        {"adds r6, r4, r5", [](uint32_t a, uint32_t b, unsigned) { return added(a, b, 0); }},
        {"subs r6, r4, r5", [](uint32_t a, uint32_t b, unsigned) { return added(a, ~b, 1); }},
        {"rsbs.w r6, r4, r5", [](uint32_t a, uint32_t b, unsigned) { return added(b, ~a, 1); }},
        {"adcs.w r6, r4, r5",
         [](uint32_t a, uint32_t b, unsigned f) { return added(a, b, f >> 1 & 1); }},
        {"sbcs.w r6, r4, r5",
         [](uint32_t a, uint32_t b, unsigned f) { return added(a, ~b, f >> 1 & 1); }},
        {"ands.w r6, r4, r5", [](uint32_t a, uint32_t b, unsigned f) { return logical(a & b, f); }},
        {"tst r4, r5", [](uint32_t a, uint32_t b, unsigned f) { return logical(a & b, f); }},
        {"movs r6, r4", [](uint32_t a, uint32_t, unsigned f) { return logical(a, f); }},
        {"lsls r6, r4, #1",
         [](uint32_t a, uint32_t, unsigned f) { return logical(a << 1, f, int(a >> 31)); }},
        {"lsrs r6, r4, #1",
         [](uint32_t a, uint32_t, unsigned f) { return logical(a >> 1, f, int(a & 1)); }},
        {"lsrs r6, r4, #32",
         [](uint32_t a, uint32_t, unsigned f) { return logical(0, f, int(a >> 31)); }},
        {"asrs r6, r4, #1",
         [](uint32_t a, uint32_t, unsigned f) {
             return logical(uint32_t(int32_t(a) >> 1), f, int(a & 1));
         }},
        {"asrs r6, r4, #32",
         [](uint32_t a, uint32_t, unsigned f) {
             return logical(uint32_t(int32_t(a) >> 31), f, int(a >> 31));
         }},
        {"eors.w r6, r4, r5, lsr #32",
         [](uint32_t a, uint32_t b, unsigned f) { return logical(a, f, int(b >> 31)); }},
        {"ands.w r6, r4, r5, asr #3",
         [](uint32_t a, uint32_t b, unsigned f) {
             return logical(a & uint32_t(int32_t(b) >> 3), f, int(b >> 2 & 1));
         }},
        {"cmp r4, #0x80000000",
         [](uint32_t a, uint32_t, unsigned) { return added(a, ~0x80000000u, 1); }},
    };
    const std::vector<std::pair<uint32_t, uint32_t>> operands = {
        {0, 0},
        {1, 1},
        {1, 2},
        {2, 1},
        {0x7FFFFFFF, 1},
        {0x80000000, 1},
        {0x80000000, 0x80000000},
        {0xFFFFFFFF, 1},
        {0xFFFFFFFF, 0xFFFFFFFF},
        {0x7FFFFFFF, 0x80000000},
        {0x80000000, 0x7FFFFFFF},
        {0x12345678, 0x9ABCDEF0},
    };
    for (const flags::Source& source : sources) {
        SCOPED_TRACE(source.code);
        CoreBench fast, full;
        coremodeltest::OneCycleEach oneCycle;
        full.core.setCpiHandler(&oneCycle);
        const std::string code = flags::readers(source.code);
        ASSERT_TRUE(fast.load(code));
        ASSERT_TRUE(full.load(code));
        // Every value of the flags before (for the first source, the flags MSR writes).
        for (unsigned before = 0; before < 16; ++before) {
            for (const auto& [a, b] : operands) {
                const unsigned f = source.expected(a, b, before);
                uint32_t taken = 0, inBlock = 0, inBlockImm = 0;
                for (unsigned k = 0; k < 14; ++k) {
                    if (flags::holds(k, f)) taken |= 1u << k;
                    if (flags::holds(k, added(a, ~b, 1))) inBlock |= 1u << k;
                    if (flags::holds(k, added(a, ~1u, 1))) inBlockImm |= 1u << k;
                }
                for (CoreBench* bench : {&fast, &full}) {
                    SCOPED_TRACE(::testing::Message()
                                 << (bench == &fast ? "fast" : "full") << " a=" << std::hex << a
                                 << " b=" << b << " flags before=" << before);
                    ThumbCore& core = bench->core;
                    core.setReg(0, before << 28);
                    core.setReg(4, a);
                    core.setReg(5, b);
                    core.setReg(3, 0);
                    core.setReg(7, 0);
                    for (unsigned r = 8; r <= 12; ++r) core.setReg(r, 0);
                    core.setReg(15, kBase);
                    ASSERT_EQ(core.run(10000), RunStatus::Fault);
                    ASSERT_EQ(core.faultKind(), FaultKind::Breakpoint);
                    EXPECT_EQ(core.reg(8) >> 28, f);
                    EXPECT_EQ(core.xpsr() >> 28, added(a, ~1u, 1));  // the last block's
                    EXPECT_EQ(core.reg(9), taken);
                    EXPECT_EQ(core.reg(10), taken);
                    EXPECT_EQ(core.reg(11), taken);
                    EXPECT_EQ(core.reg(12), ~taken & 0x3FFF);
                    EXPECT_EQ(core.reg(3), inBlock);
                    EXPECT_EQ(core.reg(7), inBlockImm);
                }
                if (::testing::Test::HasFailure()) return;
            }
            if (!source.code[0] && before == 15) break;
        }
    }
}

}  // namespace test_core

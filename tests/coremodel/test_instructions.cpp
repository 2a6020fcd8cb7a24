// Each encoding group of the instruction set, run from code assembled by the cross
// assembler: state before, state after.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/coremodel/InsnCases.h"

namespace test_instructions {

using coremodeltest::runInsnCases;

// A row gives the code, the state set before it and the state expected after it; nzcv lists the
// flags N, Z, C, V in that order. Rows also count on registers and memory they don't set starting
// at zero and on sp starting at 0x30000, since many expect those values without setting them. "@n"
// is an address n bytes from the start of the row's code.
TEST(CoreInstructions, ShiftsByImmediateAndRegister16) {
    // The carry is the last bit shifted out: 0x10000001 shifted left by 4 loses bit 28, so C
    // becomes 1. A register count uses only its low byte, so 0x100 shifts by nothing and keeps C.
    // Counts past 31 are real shifts: 1 shifted left by 32 gives 0 with C=1 from bit 0, by 33
    // gives 0 with C=0. Rotating by 32 leaves the value but still copies bit 31 to C.
    runInsnCases({
        {"lsls r0, r1, #4", "r1=0x10000001", "r0=0x10 nzcv=0010"},
        {"movs r0, r1", "r1=0x80000000 nzcv=0010", "r0=0x80000000 nzcv=1010"},  // LSL #0 keeps C
        {"movs r0, r1", "r1=1 nzcv=0000", "r0=1 nzcv=0000"},
        {"lsrs r0, r1, #32", "r1=0x80000000", "r0=0 nzcv=0110"},
        {"asrs r0, r1, #32", "r1=0x80000000", "r0=0xFFFFFFFF nzcv=1010"},
        {"asrs r0, r1, #1", "r1=0x80000001", "r0=0xC0000000 nzcv=1010"},
        {"lsrs r0, r1, #1", "r1=1", "r0=0 nzcv=0110"},
        {"lsls r0, r2", "r0=1 r2=32", "r0=0 nzcv=0110"},
        {"lsls r0, r2", "r0=1 r2=33", "r0=0 nzcv=0100"},
        {"lsls r0, r2", "r0=0x80000001 r2=0x100 nzcv=0010", "r0=0x80000001 nzcv=1010"},
        {"lsrs r0, r2", "r0=0x80000000 r2=32", "r0=0 nzcv=0110"},
        {"lsrs r0, r2", "r0=0x80000000 r2=0 nzcv=0001", "r0=0x80000000 nzcv=1001"},
        {"asrs r0, r2", "r0=0x80000000 r2=40", "r0=0xFFFFFFFF nzcv=1010"},
        {"rors r0, r2", "r0=0x80000001 r2=32", "r0=0x80000001 nzcv=1010"},
        {"rors r0, r2", "r0=3 r2=1", "r0=0x80000001 nzcv=1010"},
    });
}

// C after a subtraction means "no borrow": 5-5 gives C=1, 5-6 gives C=0. V marks signed overflow,
// as when 0x7FFFFFFF+1 turns negative, or when 0x80000000-1 turns positive. MOVS of an immediate
// writes N and Z alone, so 1111 becomes 0111 for a zero result.
TEST(CoreInstructions, AddSubtractMoveCompare16) {
    runInsnCases({
        {"adds r0, r1, r2", "r1=0x7FFFFFFF r2=1", "r0=0x80000000 nzcv=1001"},
        {"adds r0, r1, r2", "r1=0xFFFFFFFF r2=1", "r0=0 nzcv=0110"},
        {"subs r0, r1, #1", "r1=0", "r0=0xFFFFFFFF nzcv=1000"},
        {"subs r0, r1, r2", "r1=0x80000000 r2=1", "r0=0x7FFFFFFF nzcv=0011"},
        {"adds r3, #200", "r3=100", "r3=300 nzcv=0000"},
        {"movs r3, #0", "r3=5 nzcv=1111", "r3=0 nzcv=0111"},
        {"cmp r0, #5", "r0=5", "nzcv=0110"},
        {"cmp r0, #6", "r0=5", "nzcv=1000"},
        {"adds r0, r1, #7", "r1=1", "r0=8 nzcv=0000"},
        {"subs r4, #1", "r4=1", "r4=0 nzcv=0110"},
    });
}

// The carry going in matters as much as the one coming out. SBCS takes off one more when C is 0,
// so 5-3 is 1 with C=0 and 2 with C=1; ADCS of 0xFFFFFFFF, 0 and a set carry wraps to 0 and sets C
// again.
TEST(CoreInstructions, DataProcessing16) {
    // NEGS is a subtraction from zero: only 0 gives no borrow, and 0x80000000 negates to itself
    // with V set. MULS leaves C and V as they were, hence 0011 turning into 0111 when the
    // product's low 32 bits are zero. CMP, CMN and TST must leave their operands untouched, which
    // two of the rows check through r0.
    runInsnCases({
        {"ands r0, r1", "r0=0xF0F0F0F0 r1=0xFF00FF00", "r0=0xF000F000 nzcv=1000"},
        {"eors r0, r1", "r0=0xFFFF0000 r1=0xFFFFFFFF", "r0=0x0000FFFF nzcv=0000"},
        {"adcs r0, r1", "r0=1 r1=2 nzcv=0010", "r0=4 nzcv=0000"},
        {"adcs r0, r1", "r0=0xFFFFFFFF r1=0 nzcv=0010", "r0=0 nzcv=0110"},
        {"sbcs r0, r1", "r0=5 r1=3 nzcv=0000", "r0=1 nzcv=0010"},
        {"sbcs r0, r1", "r0=5 r1=3 nzcv=0010", "r0=2 nzcv=0010"},
        {"negs r0, r1", "r1=1", "r0=0xFFFFFFFF nzcv=1000"},
        {"negs r0, r1", "r1=0", "r0=0 nzcv=0110"},
        {"negs r0, r1", "r1=0x80000000", "r0=0x80000000 nzcv=1001"},
        {"cmp r0, r1", "r0=1 r1=2", "r0=1 nzcv=1000"},
        {"cmn r0, r1", "r0=0xFFFFFFFF r1=1", "nzcv=0110"},
        {"tst r0, r1", "r0=0xF0 r1=0x0F", "r0=0xF0 nzcv=0100"},
        {"orrs r0, r1", "r0=1 r1=0x80000000", "r0=0x80000001 nzcv=1000"},
        {"muls r0, r1, r0", "r0=0x10000 r1=0x10000 nzcv=0011", "r0=0 nzcv=0111"},
        {"muls r0, r1, r0", "r0=-3 r1=5", "r0=-15 nzcv=1000"},
        {"bics r0, r1", "r0=0xFF r1=0x0F", "r0=0xF0 nzcv=0000"},
        {"mvns r0, r1", "r1=0", "r0=0xFFFFFFFF nzcv=1000"},
    });
}

// Reading the PC gives the instruction's address plus 4, so the MOV at offset 0 reads @4 and the
// ADD at offset 2 reads @6. MOV and ADD on high registers leave the flags alone, while CMP on them
// still sets them.
TEST(CoreInstructions, HighRegistersAndBranchExchange16) {
    // BX and BLX take the Thumb state from bit 0 of the target, which is why the rows add 1 to the
    // address from ADR; the row that leaves it out ends in an invalid-state fault. MOV to the PC
    // ignores that bit and needs no such step. BLX sits at offset 4, so its return address is 6
    // with bit 0 set, @7. The alignment before label 1 is there because the 16-bit ADR reaches
    // word-aligned addresses only.
    runInsnCases({
        {"mov r8, r1; add r8, r2; mov r0, r8", "r1=5 r2=7 nzcv=1111", "r0=12 r8=12 nzcv=1111"},
        {"mov r9, sp; add sp, r1", "sp=0x20000 r1=0x100", "r9=0x20000 sp=0x20100"},
        {"cmp r8, r9", "r8=1 r9=1", "nzcv=0110"},
        {"mov r0, pc", "", "r0=@4"},
        {"nop; add r0, pc", "r0=0", "r0=@6"},
        {"adr r1, 1f; adds r1, #1; blx r1; movs r2, #1; .balign 4; 1: movs r3, #3", "",
         "r2=0 r3=3 lr=@7"},
        {"adr r1, 1f; adds r1, #1; bx r1; movs r2, #1; .balign 4; 1: movs r3, #3", "", "r2=0 r3=3"},
        {"adr r1, 1f; mov pc, r1; movs r2, #1; .balign 4; 1: movs r3, #3", "", "r2=0 r3=3"},
        {"adr r1, 1f; bx r1; .balign 4; 1: nop", "", "fault=invstate"},
    });
}

// Memory is little-endian: after storing 0x8899AABB at 0x20004, the byte at 0x20005 is 0xAA and
// the halfword at 0x20006 is 0x8899. Narrow stores must leave the neighbouring bytes alone, and
// signed loads extend from their own width, so 0xF080 reads back as 0xFFFFFF80 by byte and
// 0xFFFFF080 by halfword.
TEST(CoreInstructions, LoadStore16) {
    // Rows with a literal word in the code branch over it, or the word would be executed as an
    // instruction. The last row loads a word from an odd address, which a plain LDR allows: the
    // bytes 22, 33, 44 and 55 from 0x20001 on make 0x55443322.
    runInsnCases({
        {"str r0, [r1, #4]; ldr r2, [r1, #4]; ldrb r3, [r1, #5]; ldrh r4, [r1, #6]",
         "r0=0x8899AABB r1=0x20000", "[0x20004]=0x8899AABB r2=0x8899AABB r3=0xAA r4=0x8899"},
        {"strb r0, [r1, #1]; strh r0, [r1, #2]", "r0=0x11223344 r1=0x20000",
         "[0x20000]=0x33444400"},
        {"str r0, [r1, r2]; ldrsb r3, [r1, r2]; ldrsh r4, [r1, r2]; ldrh r5, [r1, r2]; ldrb r6, "
         "[r1, r2]",
         "r0=0xF080 r1=0x20000 r2=8",
         "r3=0xFFFFFF80 r4=0xFFFFF080 r5=0xF080 r6=0x80 [0x20008]=0xF080"},
        {"strh r0, [r1, r2]; strb r0, [r1, r3]", "r0=0x1234ABCD r1=0x20000 r2=0 r3=3",
         "[0x20000]=0xCD00ABCD"},
        {"str r0, [sp, #8]; ldr r1, [sp, #8]", "sp=0x30000 r0=77", "r1=77 [0x30008]=77"},
        {"ldr r0, =0x12345678", "", "r0=0x12345678"},
        {"ldr r0, 1f; b 2f; .balign 4; 1: .word 0xCAFEF00D; 2:", "", "r0=0xCAFEF00D"},
        {"add r0, sp, #16; add sp, #8; sub sp, #16", "sp=0x30000", "r0=0x30010 sp=0x2FFF8"},
        {"adr r0, 1f; ldr r2, [r0]; b 2f; .balign 4; 1: .word 0x55AA55AA; 2:", "", "r2=0x55AA55AA"},
        {"ldr r2, [r1, #0]", "r1=0x20001 [0x20000]=0x44332211 [0x20004]=0x88776655",
         "r2=0x55443322"},
    });
}

// A skipped instruction is seen by the register it would have written still being zero. The
// two-sided rows run the same code with the condition met and not met, so a branch that is always
// or never taken fails one of them.
TEST(CoreInstructions, Miscellaneous16) {
    // PUSH puts the lowest register at the lowest address: three registers from 0x30000 start at
    // 0x2FFF4. When LDMIA has its base in the list, the loaded word stays in the base and no
    // address is written back, so r1 ends as 0x11. POP into the PC, like BX, needs bit 0 set in
    // the stacked address. The WFE and WFI row expects execution to go on to its last MOVS rather
    // than stay asleep.
    runInsnCases({
        {"cbz r0, 1f; movs r1, #1; 1: movs r2, #2", "r0=0", "r1=0 r2=2"},
        {"cbz r0, 1f; movs r1, #1; 1: movs r2, #2", "r0=1", "r1=1 r2=2"},
        {"cbnz r0, 1f; movs r1, #1; 1: movs r2, #2", "r0=1", "r1=0 r2=2"},
        {"sxtb r0, r1; sxth r2, r1; uxtb r3, r1; uxth r4, r1", "r1=0x1234F680",
         "r0=0xFFFFFF80 r2=0xFFFFF680 r3=0x80 r4=0xF680"},
        {"push {r0, r1, lr}; pop {r2, r3, r4}", "r0=1 r1=2 lr=3",
         "r2=1 r3=2 r4=3 sp=0x30000 [0x2FFF4]=1 [0x2FFF8]=2 [0x2FFFC]=3"},
        {"adr r0, 1f; adds r0, #1; push {r0}; pop {pc}; movs r2, #1; .balign 4; 1: movs r3, #3", "",
         "r2=0 r3=3 sp=0x30000"},
        {"rev r0, r1; rev16 r2, r1; revsh r3, r1", "r1=0x112233F4",
         "r0=0xF4332211 r2=0x2211F433 r3=0xFFFFF433"},
        {"stmia r1!, {r2, r3}; ldmia r4!, {r5, r6}", "r1=0x20000 r2=5 r3=6 r4=0x20000",
         "r1=0x20008 r4=0x20008 r5=5 r6=6"},
        {"ldmia r1, {r1, r2}", "r1=0x20000 [0x20000]=0x11 [0x20004]=0x22", "r1=0x11 r2=0x22"},
        {"cpsid i; mrs r0, primask; cpsie i; mrs r1, primask", "", "r0=1 r1=0"},
        {"nop; yield; wfe; wfi; sev; movs r0, #1", "", "r0=1"},
        {"cmp r0, #0; beq 1f; movs r1, #1; 1: movs r2, #2", "r0=0", "r1=0 r2=2"},
        {"cmp r0, #0; beq 1f; movs r1, #1; 1: movs r2, #2", "r0=1", "r1=1 r2=2"},
        {"b 1f; movs r1, #1; 1: movs r2, #2", "", "r1=0 r2=2"},
        {"svc #3", "", "fault=svc"},
        {"udf #1", "", "fault=undef"},
    });
}

// Each instruction of a block is tested when its turn comes. With r0=5, CMPNE runs and sets Z, so
// the MOVEQ after it runs too; with r0=3 it leaves Z clear and MOVEQ is skipped.
TEST(CoreInstructions, ITBlocks) {
    // The flag rows show errors through r1: if the first ADDEQ wrote flags, Z would clear, the
    // second would be skipped and r1 would end at 1 instead of 2. An ADDSEQ does write them, and
    // its operand is picked to wrap to 0 so that Z holds for the MOVEQ. A skipped load must not
    // touch memory, so LDRNE leaves r1 at 0 and raises no fault.
    runInsnCases({
        {"cmp r0, #1; ite eq; moveq r1, #10; movne r1, #20", "r0=1", "r1=10"},
        {"cmp r0, #1; ite eq; moveq r1, #10; movne r1, #20", "r0=2", "r1=20"},
        // 16-bit ADD inside a block does not set flags (outside it would clear Z).
        {"movs r0, #0; itt eq; addeq r1, #1; addeq r1, #1", "", "r1=2 nzcv=0100"},
        {"cmp r0, r1; itete gt; movgt r2, #1; movle r3, #1; movgt r4, #1; movle r5, #1",
         "r0=2 r1=1", "r2=1 r3=0 r4=1 r5=0"},
        {"cmp r0, r1; itete gt; movgt r2, #1; movle r3, #1; movgt r4, #1; movle r5, #1",
         "r0=1 r1=2", "r2=0 r3=1 r4=0 r5=1"},
        // Conditions are tested against the flags as the block goes.
        {"cmp r0, #0; ite ne; cmpne r0, #5; moveq r1, #7", "r0=5", "r1=7"},
        {"cmp r0, #0; ite ne; cmpne r0, #5; moveq r1, #7", "r0=3", "r1=0"},
        {"cmp r0, #0; it eq; beq 1f; movs r1, #1; 1: movs r2, #2", "r0=0", "r1=0 r2=2"},
        {"cmp r0, #0; it eq; beq 1f; movs r1, #1; 1: movs r2, #2", "r0=1", "r1=1 r2=2"},
        {"cmp r0, #0; it ne; ldrne r1, [r2]", "r0=0 r2=0xF0000000", "r1=0"},
        {"cmp r0, #0; itt eq; lsleq r1, r1, #2; addeq.w r1, r1, #0x100", "r0=0 r1=1", "r1=0x104"},
        {"cmp r0, #0; itt eq; addseq r1, r1, #1; moveq r2, #9", "r0=0 r1=0xFFFFFFFF",
         "r1=0 r2=9 nzcv=0110"},
    });
}

// Storing down and loading up by the same number of registers must bring the base back: three
// words below 0x20010 start at 0x20004, and the load returns r1 to 0x20010. The PUSH and POP lists
// differ but both hold nine registers, so values move by position: lr's 14 lands in r9 and sp is
// balanced.
TEST(CoreInstructions, MultipleAndDual32) {
    // Multiple and dual loads fault on an address that isn't word-aligned, unlike a single LDR.
    // The last row stores a Thumb address in the second word so that LDMIA loads it into the PC,
    // and r4 staying 0 shows that the branch was taken.
    runInsnCases({
        {"stmdb r1!, {r2, r3, r8}; ldmia.w r1!, {r4, r5, r9}", "r1=0x20010 r2=1 r3=2 r8=8",
         "r1=0x20010 r4=1 r5=2 r9=8 [0x20004]=1 [0x20008]=2 [0x2000C]=8"},
        {"push.w {r4-r11, lr}; pop.w {r0-r3, r5-r9}",
         "r4=4 r5=5 r6=6 r7=7 r8=8 r9=9 r10=10 r11=11 lr=14",
         "r0=4 r1=5 r2=6 r3=7 r5=8 r6=9 r7=10 r8=11 r9=14 sp=0x30000"},
        {"ldmdb r1, {r2, r3}", "r1=0x20000 [0x1FFF8]=0xA [0x1FFFC]=0xB",
         "r1=0x20000 r2=0xA r3=0xB"},
        {"strd r2, r3, [r1, #8]; ldrd r4, r5, [r1, #8]", "r1=0x20000 r2=0x11 r3=0x22",
         "r1=0x20000 r4=0x11 r5=0x22 [0x20008]=0x11 [0x2000C]=0x22"},
        {"strd r2, r3, [r1, #-8]!", "r1=0x20010 r2=1 r3=2", "r1=0x20008 [0x20008]=1 [0x2000C]=2"},
        {"ldrd r4, r5, [r1], #8", "r1=0x20000 [0x20000]=1 [0x20004]=2", "r4=1 r5=2 r1=0x20008"},
        {"ldrd r2, r3, 1f; b 2f; .balign 4; 1: .word 0x1111, 0x2222; 2:", "",
         "r2=0x1111 r3=0x2222"},
        {"ldmia r1, {r2, r3}", "r1=0x20002", "fault=unaligned"},
        {"ldrd r2, r3, [r1]", "r1=0x20002", "fault=unaligned"},
        {"adr r0, 1f; adds r0, #1; str r0, [r1, #4]; ldmia.w r1, {r2, pc}; movs r4, #1; .balign 4; "
         "1: movs r3, #3",
         "r1=0x20000 [0x20000]=0x77", "r2=0x77 r3=3 r4=0"},
    });
}

// Loads and stores of several registers run again and again (the runs after the first are the
// fast path's, each with values of its own): each register to its word, the lowest at the
// lowest address.
TEST(CoreInstructions, MultipleInALoop) {
    // r2 is 3, 4 and 5 on the three passes, so a value kept from an earlier pass shows up. STMIA
    // leaves the pairs 3,4 then 4,4 then 5,4 and moves r1 by 8 each time, to 0x20018; LDMDB reads
    // back the pair just stored without moving r1. The three words pushed are taken off by two
    // POPs, so sp ends where it began.
    runInsnCases({
        {"movs r5, #3; 2: adds r2, #1; push {r2, r3, r4}; pop {r6, r7}; pop {r0}; "
         "stmia r1!, {r2, r4}; ldmdb r1, {r8, r9}; subs r5, #1; bne 2b",
         "r1=0x20000 r2=2 r3=3 r4=4",
         "r0=4 r6=5 r7=3 r8=5 r9=4 r1=0x20018 sp=0x30000 [0x20000]=3 [0x20004]=4 [0x20008]=4 "
         "[0x2000C]=4 [0x20010]=5 [0x20014]=4"},
    });
}

// STREX writes 0 to its status register when the store is made and 1 when it isn't, and then
// memory must be unchanged. It fails with no LDREX before it, after CLREX, and at a word other
// than the one loaded.
TEST(CoreInstructions, ExclusivesAndAcquireRelease) {
    // In the byte and halfword row, 0xCD replaces the lowest byte of 0x11223344 and 0xABCD the
    // upper half, giving 0xABCD33CD. The acquire and release forms are checked for their values
    // and widths, as one core alone can't show their ordering.
    runInsnCases({
        {"ldrex r2, [r1]; adds r2, #1; strex r3, r2, [r1]; ldr r4, [r1]", "r1=0x20000 [0x20000]=41",
         "r3=0 r4=42"},
        {"strex r3, r2, [r1]", "r1=0x20000 r2=5 [0x20000]=9", "r3=1 [0x20000]=9"},
        {"ldrex r2, [r1]; clrex; strex r3, r2, [r1]", "r1=0x20000", "r3=1"},
        {"ldrex r2, [r1]; strex r3, r4, [r1, #4]", "r1=0x20000 r4=7", "r3=1 [0x20004]=0"},
        {"ldrex r2, [r1, #8]; strex r3, r4, [r1, #8]", "r1=0x20000 r4=5", "r3=0 [0x20008]=5"},
        {"ldrexb r2, [r1]; strexb r3, r4, [r1]; ldrexh r5, [r6]; strexh r7, r4, [r6]",
         "r1=0x20000 r6=0x20002 r4=0xABCD [0x20000]=0x11223344",
         "r2=0x44 r3=0 r5=0x1122 r7=0 [0x20000]=0xABCD33CD"},
        {"stl r0, [r1]; lda r2, [r1]; ldaex r3, [r1]; stlex r4, r5, [r1]; ldr r6, [r1]",
         "r0=7 r1=0x20000 r5=9", "r2=7 r3=7 r4=0 r6=9"},
        {"stlb r0, [r1]; stlh r0, [r6]; ldab r2, [r1]; ldah r3, [r6]",
         "r0=0x1234 r1=0x20000 r6=0x20002", "r2=0x34 r3=0x1234 [0x20000]=0x12340034"},
        {"ldrex r2, [r1]", "r1=0x20002", "fault=unaligned"},
    });
}

// A table entry is half the distance from the PC value, which is the address just after the 4-byte
// branch. The PC tables start right there at label 1, so their entries are target minus 1b,
// halved.
TEST(CoreInstructions, TableBranches) {
    // In the register-based row, byte 1 of the table is 2, so the branch goes 4 bytes past its own
    // end, over the MOVS and the B, to the instruction that sets r1 to 2.
    runInsnCases({
        {"tbb [pc, r0]; 1: .byte (2f-1b)/2, (3f-1b)/2; .balign 2; 2: movs r1, #1; b 4f; 3: movs "
         "r1, #2; 4:",
         "r0=1", "r1=2"},
        {"tbb [pc, r0]; 1: .byte (2f-1b)/2, (3f-1b)/2; .balign 2; 2: movs r1, #1; b 4f; 3: movs "
         "r1, #2; 4:",
         "r0=0", "r1=1"},
        {"tbh [pc, r0, lsl #1]; 1: .hword (2f-1b)/2, (3f-1b)/2; 2: movs r1, #1; b 4f; 3: movs r1, "
         "#2; 4:",
         "r0=1", "r1=2"},
        {"tbb [r2, r0]; movs r1, #1; b 1f; movs r1, #2; 1:", "r0=1 r2=0x20000 [0x20000]=0x0200",
         "r1=2"},
    });
}

// Table branches run again and again, as a switch in a loop runs them (the first run decodes
// them; the runs after are the ones the fast path takes): each size with the PC and a register
// as the base, and as the last record of an IT block (the register's with its condition holding
// or not; the PC's table follows it, so its condition holds). The table's second entry skips
// one instruction: r1 counts 2 a run for it, 1 for the first. The register tables: byte 1 is 2
// (TBB), halfword 1 is 2 (TBH), the rest 0.
TEST(CoreInstructions, TableBranchesInALoop) {
    // Label 3 marks the code right after the table, where entry 0 leads; label 4 is in the loop
    // text added below, so these strings assemble only as part of it.
    const std::string pcBytes = "1: .byte (3f-1b)/2, (4f-1b)/2; .balign 2; 3:";
    const std::string pcHalfwords = "1: .hword (3f-1b)/2, (4f-1b)/2; 3:";
    struct Case {
        // The branch with whatever must come just before or after it, such as a CMP and IT or the
        // table itself; the rest of the loop is the same for all cases.
        std::string branch;
        const char* before;
        const char* after;
    };
    const std::vector<Case> cases = {
        {"tbb [pc, r0]; " + pcBytes, "r0=1", "r1=8"},
        {"tbb [pc, r0]; " + pcBytes, "r0=0", "r1=4"},
        {"tbh [pc, r0, lsl #1]; " + pcHalfwords, "r0=1", "r1=8"},
        {"tbh [pc, r0, lsl #1]; " + pcHalfwords, "r0=0", "r1=4"},
        {"tbb [r2, r0];", "r0=1 r2=0x20000 [0x20000]=0x0200", "r1=8"},
        {"tbh [r2, r0, lsl #1];", "r0=1 r2=0x20000 [0x20000]=0x00020000", "r1=8"},
        {"tbh [r2, r0, lsl #1];", "r0=0 r2=0x20000 [0x20000]=0x00020000", "r1=4"},
        {"cmp r4, #0; it eq; tbbeq [pc, r0]; " + pcBytes, "r0=1 r4=0", "r1=8"},
        {"cmp r4, #0; it eq; tbheq [r2, r0, lsl #1];", "r0=1 r4=0 r2=0x20000 [0x20000]=0x00020000",
         "r1=8"},
        {"cmp r4, #0; it eq; tbheq [r2, r0, lsl #1];", "r0=1 r4=1 r2=0x20000 [0x20000]=0x00020000",
         "r1=4"},
    };
    // Four passes each add 1 at the fall-through or 2 at label 4, so r1 ends at 4 or 8. A pass
    // that went the wrong way gives a sum in between or the other case's sum.
    std::vector<std::string> code;
    for (const Case& c : cases)
        code.push_back("movs r5, #4; 2: " + c.branch +
                       " adds r1, #1; b 5f; 4: adds r1, #2; 5: subs r5, #1; bne 2b");
    // The code strings are all built before c_str() is called on them, because a later push_back
    // could move the strings and leave pointers taken earlier invalid. For the same reason the
    // vector must stay unchanged until the cases have run.
    std::vector<coremodeltest::InsnCase> run;
    for (size_t k = 0; k < cases.size(); ++k)
        run.push_back({code[k].c_str(), cases[k].before, cases[k].after});
    runInsnCases(run);
}

// The second operand is shifted first. Logical operations take C from that shift, while arithmetic
// ones take it from the sum: 0x80000000 shifted right arithmetically by 32 is -1, and 5 plus -1
// gives 4 with a carry.
TEST(CoreInstructions, DataProcessingShiftedRegister32) {
    // RRX shifts right by one with the old C coming in at the top: 3 becomes 0x80000001 with C set
    // and 1 with C clear, and bit 0 goes out to C in both. Forms without the S suffix leave the
    // flags as they were.
    runInsnCases({
        {"add.w r0, r1, r2, lsl #3", "r1=1 r2=2", "r0=17"},
        {"adds.w r0, r1, r2, asr #32", "r1=5 r2=0x80000000", "r0=4 nzcv=0010"},
        {"orr.w r0, r1, r2, ror #8", "r1=0 r2=0xFF", "r0=0xFF000000"},
        {"ands.w r0, r1, r2, rrx", "r1=0xFFFFFFFF r2=3 nzcv=0010", "r0=0x80000001 nzcv=1010"},
        {"ands.w r0, r1, r2, rrx", "r1=0xFFFFFFFF r2=3 nzcv=0000", "r0=1 nzcv=0010"},
        {"lsls.w r0, r1, #1", "r1=0x80000001", "r0=2 nzcv=0010"},
        {"mvn.w r0, r1, lsr #4", "r1=0xF0", "r0=0xFFFFFFF0"},
        {"orn r0, r1, r2", "r1=1 r2=0xFFFFFF00", "r0=0xFF"},
        {"teq.w r0, r1", "r0=5 r1=5", "nzcv=0100"},
        {"cmn.w r0, r1, lsl #1", "r0=-2 r1=1", "nzcv=0110"},
        {"rsb.w r0, r1, r2, lsl #2", "r1=1 r2=1", "r0=3"},
        {"adc.w r0, r1, r2", "r1=1 r2=1 nzcv=0010", "r0=3 nzcv=0010"},
        {"sbc.w r0, r1, r2", "r1=5 r2=2 nzcv=0000", "r0=2"},
        {"bic.w r0, r1, r2, lsl #4", "r1=0xFFFF r2=0xF", "r0=0xFF0F"},
        {"subs.w r0, r1, r2, lsr #32", "r1=1 r2=0xFFFFFFFF", "r0=1 nzcv=0010"},
        {"eor.w r0, r1, r2, asr #4", "r1=0 r2=0x80000000", "r0=0xF8000000"},
        {"cmp.w r0, r1, lsl #31", "r0=0 r1=1", "nzcv=1001"},
        {"mov.w r0, r1; movs.w r2, r3", "r1=9 r3=0 nzcv=1001", "r0=9 r2=0 nzcv=0101"},
    });
}

// These constants are either a byte repeated in a fixed pattern or an 8-bit value rotated into
// place. For logical operations the rotated kind also sets C to bit 31 of the constant and the
// repeated kind keeps it.
TEST(CoreInstructions, DataProcessingModifiedImmediate32) {
    // The three ANDS rows cover this: 0x80000000 sets C, 0xFF keeps the C that was set, and 0x3FC,
    // being rotated with a clear bit 31, clears it. The arithmetic rows take C from the adder
    // whatever the constant's form.
    runInsnCases({
        {"mov.w r0, #0x00AB00AB; mov.w r1, #0xAB00AB00; mov.w r2, #0xABABABAB", "",
         "r0=0x00AB00AB r1=0xAB00AB00 r2=0xABABABAB"},
        {"orr r0, r1, #0xFF000000", "r1=1", "r0=0xFF000001"},
        {"ands r0, r1, #0x80000000", "r1=0xFFFFFFFF nzcv=0000", "r0=0x80000000 nzcv=1010"},
        {"ands r0, r1, #0xFF", "r1=0x1FF nzcv=0010", "r0=0xFF nzcv=0010"},
        {"ands r0, r1, #0x3FC", "r1=0xFFF nzcv=0010", "r0=0x3FC nzcv=0000"},
        {"cmp.w r0, #0x100", "r0=0x100", "nzcv=0110"},
        {"adds.w r0, r1, #0x80000000", "r1=0x80000000", "r0=0 nzcv=0111"},
        {"sbcs.w r0, r1, #1", "r1=0 nzcv=0010", "r0=0xFFFFFFFF nzcv=1000"},
        {"rsbs.w r0, r1, #0", "r1=5", "r0=-5 nzcv=1000"},
        {"bic r0, r1, #0xFF00", "r1=0xFFFF", "r0=0xFF"},
        {"mvn r0, #0; orn r1, r2, #0xFF", "r2=0", "r0=0xFFFFFFFF r1=0xFFFFFF00"},
        {"tst.w r0, #0x80000000", "r0=0x80000000", "nzcv=1010"},
        {"eor r0, r1, #0x55; teq r0, #0xAA", "r1=0xFF", "r0=0xAA nzcv=0100"},
        {"adc r0, r1, #0x10; sub.w r2, r3, #0x1000", "r1=1 r3=0x1001 nzcv=0010", "r0=0x12 r2=1"},
        {"cmn.w r0, #1", "r0=-1", "nzcv=0110"},
    });
}

// ADDW and SUBW never write flags, so N stays set even when the result is 0. MOVT replaces the
// upper half only, so a MOVW has to come before it, not after, when a full constant is built.
TEST(CoreInstructions, DataProcessingPlainImmediate32) {
    // Saturation sets Q only when the value is changed: to 8 signed bits, 300 becomes 127 with Q
    // set, while -128 just fits and leaves Q clear. In APSR, Q is bit 27, hence 0x08000000. The
    // shift comes before the limit, so 0x1000 shifted left by 4 exceeds 16 signed bits and gives
    // 0x7FFF.
    runInsnCases({
        {"addw r0, r1, #4095", "r1=1", "r0=4096"},
        {"subw r0, r1, #4095", "r1=4095 nzcv=1000", "r0=0 nzcv=1000"},
        {"movw r0, #0xBEEF; movt r0, #0xDEAD", "", "r0=0xDEADBEEF"},
        {"movt r0, #0x1234", "r0=0xFFFF5678", "r0=0x12345678"},
        {"adr.w r0, 1f; ldr r1, [r0]; b 2f; .balign 4; 1: .word 0x600DF00D; 2:", "",
         "r1=0x600DF00D"},
        {"b 2f; .balign 4; 1: .word 0xBADC0FFE; 2: adr.w r0, 1b; ldr r1, [r0]", "",
         "r1=0xBADC0FFE"},
        {"sbfx r0, r1, #4, #8; ubfx r2, r1, #4, #8", "r1=0xF80", "r0=0xFFFFFFF8 r2=0xF8"},
        {"ubfx r0, r1, #0, #32; sbfx r2, r3, #31, #1", "r1=0x89ABCDEF r3=0x80000000",
         "r0=0x89ABCDEF r2=0xFFFFFFFF"},
        {"bfi r0, r1, #8, #8; bfc r2, #0, #4", "r0=0xFFFFFFFF r1=0x12 r2=0xFF",
         "r0=0xFFFF12FF r2=0xF0"},
        {"bfi r0, r1, #0, #32", "r1=0x12345678", "r0=0x12345678"},
        {"ssat r0, #8, r1; mrs r2, apsr", "r1=300", "r0=127 r2=0x08000000 q=1"},
        {"ssat r0, #8, r1", "r1=-300", "r0=-128 q=1"},
        {"ssat r0, #8, r1", "r1=-128", "r0=-128 q=0"},
        {"usat r0, #8, r1; usat r2, #8, r3", "r1=300 r3=-5", "r0=255 r2=0 q=1"},
        {"ssat r0, #16, r1, lsl #4; usat r2, #4, r3, asr #1", "r1=0x1000 r3=10", "r0=0x7FFF r2=5"},
    });
}

// The 600 bytes of space put the BNE's target beyond the reach of a 16-bit conditional branch,
// which is about 256 bytes, so the assembler has to use the 32-bit form. BL is 4 bytes long, so lr
// reads @5: offset 4 with the Thumb bit.
TEST(CoreInstructions, BranchesAndControl32) {
    // Writing 2 to CONTROL makes sp name the process stack, so PSP has to be set first; MSP must
    // still read 0x30000 afterwards. The ISB makes sure the switch has taken effect before sp is
    // read.
    runInsnCases({
        {"b.w 1f; movs r1, #1; 1: movs r2, #2", "", "r1=0 r2=2"},
        {"cmp r0, #0; beq.w 1f; movs r1, #1; 1: movs r2, #2", "r0=0", "r1=0 r2=2"},
        {"cmp r0, #0; beq.w 1f; movs r1, #1; 1: movs r2, #2", "r0=1", "r1=1 r2=2"},
        {"b 2f; 1: movs r3, #3; b 3f; 2: cmp r0, #0; bne.w 1b; 3:", "r0=1", "r3=3"},
        {"cmp r0, #0; beq 1f; b 2f; 1: movs r1, #1; b 3f; .space 600; 2: movs r2, #2; 3:", "r0=0",
         "r1=1 r2=0"},
        {"cmp r0, #0; bne 1f; movs r1, #1; .space 600; 1: movs r2, #2", "r0=1", "r1=0 r2=2"},
        {"bl 1f; movs r1, #1; b 2f; 1: mov r2, lr; bx lr; 2:", "", "r1=1 r2=@5"},
        {"mrs r0, apsr", "nzcv=1010", "r0=0xA0000000"},
        {"msr apsr_nzcvq, r0", "r0=0xF8000000", "nzcv=1111 q=1"},
        {"mrs r0, control; msr psp, r1; mrs r2, psp; mrs r3, msp", "r1=0x28000",
         "r0=0 r2=0x28000 r3=0x30000"},
        {"msr psp, r1; movs r0, #2; msr control, r0; isb; mov r2, sp; mrs r3, msp; mrs r4, control",
         "r1=0x28000", "r2=0x28000 r3=0x30000 r4=2"},
        {"msr primask, r0; mrs r1, primask; msr basepri, r2; mrs r3, basepri; msr faultmask, r0; "
         "mrs r4, faultmask",
         "r0=1 r2=0x40", "r1=1 r3=0x40 r4=1"},
        {"dsb; dmb; isb; clrex; nop.w; movs r0, #1", "", "r0=1"},
        {"udf.w #0", "", "fault=undef"},
        {".inst.w 0xee000110", "", "fault=nocp"},  // coprocessor 1: none
    });
}

// With "!" the base is moved before the access, and with the offset after the bracket it is moved
// afterwards: the store with #-4 still goes to 0x20004 while r1 ends at 0x20000. Literal loads are
// run with the word ahead of and behind the instruction, since the offset is added in one and
// subtracted in the other.
TEST(CoreInstructions, LoadStoreSingle32) {
    runInsnCases({
        {"str.w r0, [r1, #4000]; ldr.w r2, [r1, #4000]", "r0=0x5A5A r1=0x20000",
         "r2=0x5A5A [0x20FA0]=0x5A5A"},
        {"strb r0, [r1, #-4]; ldrb r2, [r1, #-4]", "r0=0x1FF r1=0x20004", "r2=0xFF [0x20000]=0xFF"},
        {"str r0, [r1, #4]!", "r0=9 r1=0x20000", "r1=0x20004 [0x20004]=9"},
        {"str r0, [r1], #-4", "r0=8 r1=0x20004", "r1=0x20000 [0x20004]=8"},
        {"strh.w r0, [r1, r2, lsl #2]", "r0=0xABCD r1=0x20000 r2=1", "[0x20004]=0xABCD"},
        {"ldrsb.w r0, [r1, #-1]; ldrsh.w r2, [r3, #2]",
         "r1=0x20004 r3=0x20000 [0x20000]=0x80010000", "r0=0xFFFFFF80 r2=0xFFFF8001"},
        {"ldr r0, [r1, #-4]!", "r1=0x20004 [0x20000]=0x77", "r0=0x77 r1=0x20000"},
        {"ldr.w r0, [r1, r2, lsl #2]", "r1=0x20000 r2=2 [0x20008]=0x99", "r0=0x99"},
        {"ldrb r0, [r1], #1; ldrb r2, [r1], #1", "r1=0x20000 [0x20000]=0x0302",
         "r0=2 r2=3 r1=0x20002"},
        {"ldrh.w r0, [r1, #2]; ldrsb.w r2, [r1, r3]", "r1=0x20000 r3=1 [0x20000]=0xBEEF80FF",
         "r0=0xBEEF r2=0xFFFFFF80"},
        {"pld [r1]; pli [r1, #4]; pld [r1, r2]", "r1=0x20000", "r1=0x20000"},
        {"ldr.w r0, 1f; b 2f; .balign 4; 1: .word 0x13572468; 2:", "", "r0=0x13572468"},
        {"b 2f; .balign 4; 1: .word 0x24681357; 2: ldr.w r0, 1b", "", "r0=0x24681357"},
        {"ldrt r0, [r1, #4]; strt r2, [r1, #8]", "r1=0x20000 r2=5 [0x20004]=0x44",
         "r0=0x44 [0x20008]=5"},
        {"adr r0, 1f; adds r0, #1; str r0, [r1]; ldr.w pc, [r1]; movs r2, #1; .balign 4; 1: movs "
         "r3, #3",
         "r1=0x20000", "r2=0 r3=3"},
        {"ldr r0, [r1]", "r1=0x50000000", "fault=bus"},
        {"str r0, [r1]", "r1=0x50000000", "fault=bus"},
    });
}

// Counts above 31 matter here too: an ASR by 0xFF fills the result with the sign bit. The
// extending instructions rotate first and then cut: 0x8000FFFF rotated by 24 is 0x00FFFF80, whose
// low half is 0xFF80. CLZ of zero is 32.
TEST(CoreInstructions, DataProcessingRegister32) {
    runInsnCases({
        {"lsl.w r0, r1, r2; lsls.w r3, r1, r2", "r1=1 r2=32", "r0=0 r3=0 nzcv=0110"},
        {"lsrs.w r0, r1, r2", "r1=0xC0000000 r2=31", "r0=1 nzcv=0010"},
        {"asr.w r0, r1, r2", "r1=0x80000000 r2=0xFF", "r0=0xFFFFFFFF"},
        {"rors.w r0, r1, r2", "r1=0x10 r2=4 nzcv=0010", "r0=1 nzcv=0000"},
        {"sxth.w r0, r1, ror #16; uxtb.w r2, r1, ror #8; sxtb.w r3, r1; uxth.w r4, r1, ror #24",
         "r1=0x8000FFFF", "r0=0xFFFF8000 r2=0xFF r3=0xFFFFFFFF r4=0xFF80"},
        {"rev.w r0, r1; rev16.w r2, r1; revsh.w r3, r1; rbit r4, r1; clz r5, r1", "r1=0x12F4",
         "r0=0xF4120000 r2=0xF412 r3=0xFFFFF412 r4=0x2F480000 r5=19"},
        {"clz r0, r1", "r1=0", "r0=32"},
        {"sxtab r0, r2, r3", "r2=0x100 r3=0x1280", "r0=0x80"},
    });
}

// The long forms check the carry between halves: adding 1 to 0xFFFFFFFF must leave 0 in r0 and 1
// in r1. Division rounds toward zero, so -7/2 is -3, and neither dividing by zero, which gives 0,
// nor 0x80000000 by -1, which wraps to itself, is expected to fault.
TEST(CoreInstructions, MultiplyAndDivide32) {
    runInsnCases({
        {"mul.w r0, r1, r2", "r1=7 r2=6 nzcv=1111", "r0=42 nzcv=1111"},
        {"mla r0, r1, r2, r3; mls r4, r1, r2, r3", "r1=2 r2=3 r3=4", "r0=10 r4=0xFFFFFFFE"},
        {"smull r0, r1, r2, r3", "r2=-2 r3=3", "r0=0xFFFFFFFA r1=0xFFFFFFFF"},
        {"umull r0, r1, r2, r3", "r2=0xFFFFFFFF r3=0xFFFFFFFF", "r0=1 r1=0xFFFFFFFE"},
        {"smlal r0, r1, r2, r3", "r0=1 r1=0 r2=-1 r3=1", "r0=0 r1=0"},
        {"umlal r0, r1, r2, r3", "r0=0xFFFFFFFF r1=0 r2=1 r3=1", "r0=0 r1=1"},
        {"sdiv r0, r1, r2", "r1=0x80000000 r2=-1", "r0=0x80000000"},
        {"sdiv r0, r1, r2; udiv r3, r4, r2", "r1=-7 r2=2 r4=0xFFFFFFFF", "r0=-3 r3=0x7FFFFFFF"},
        {"sdiv r0, r1, r2; udiv r3, r1, r2", "r0=5 r1=9 r2=0 r3=5", "r0=0 r3=0"},
    });
}

}  // namespace test_instructions

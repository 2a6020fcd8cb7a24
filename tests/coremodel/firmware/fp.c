// Every floating-point instruction of fp_cases.h over the edge operands, under each FPSCR
// setting. After each setting the results are in RAM for the host, which the firmware tells
// where with its first line, and a BKPT hands over; the host resumes it after the BKPT.
#include <stdio.h>

#include "fp_cases.h"

// Expands the instruction list into one small function per instruction plus a table of them, then
// calls each over the operand grid for every FPSCR mode. Both expansions keep the list's order, so
// one index k picks the runner, its shape and its row of results. That array is reused for each
// mode, so its contents have to be read at the BKPT, before the next mode overwrites them.
typedef void (*fp_fn)(uint32_t fpscr, uint32_t n, uint32_t m, uint32_t a, struct fp_out* out);

// Keeping everything in one asm statement stops the compiler from placing other floating-point
// work between loading FPSCR and reading it back. Compares leave s2 alone, so their value is just
// the accumulator and their outcome is in the FPSCR flags.
#define FP_RUN(id, prelude, text)                                                                  \
    static void run_##id(uint32_t fpscr, uint32_t n, uint32_t m, uint32_t a, struct fp_out* out) { \
        uint32_t d, s;                                                                             \
        __asm__ volatile(                                                                          \
            "vmsr fpscr, %[f]\n\t"                                                                 \
            "vmov s0, %[n]\n\t"                                                                    \
            "vmov s1, %[m]\n\t"                                                                    \
            "vmov s2, %[a]\n\t" prelude text                                                       \
            "\n\tvmov %[d], s2\n\t"                                                                \
            "vmrs %[s], fpscr"                                                                     \
            : [d] "=&r"(d), [s] "=&r"(s)                                                           \
            : [f] "r"(fpscr), [n] "r"(n), [m] "r"(m), [a] "r"(a)                                   \
            : "s0", "s1", "s2", "s3", "r12", "lr", "cc", "memory");                                \
        out->value = d;                                                                            \
        out->fpscr = s;                                                                            \
    }
#define FP_BIN(id, text) FP_RUN(id, "", text)
#define FP_ACC(id, text) FP_RUN(id, "", text)
#define FP_UN(id, text) FP_RUN(id, "", text)
#define FP_INT(id, text) FP_RUN(id, "", text)
#define FP_CMP(id, text) FP_RUN(id, "", text)
#define FP_CMPZ(id, text) FP_RUN(id, "", text)
#define FP_FIX(id, text) FP_RUN(id, "", text)
#define FP_MOV(id, text) FP_RUN(id, "", text)
// VSEL tests the APSR flags, so the comparison's flags are copied there first; exceptions raised
// by the compare also show in the saved FPSCR.
#define FP_SEL(id, text) FP_RUN(id, "vcmp.f32 s0, s1\n\tvmrs APSR_nzcv, fpscr\n\t", text)

#define FP_INSN(id, shape, text) FP_##shape(id, text)
FP_INSNS
#undef FP_INSN

static const fp_fn runners[FP_INSN_COUNT] = {
#define FP_INSN(id, shape, text) run_##id,
    FP_INSNS
#undef FP_INSN
};

static struct fp_out results[FP_INSN_COUNT][FP_CASES];

int main(void) {
    printf("results %lx %u %u %u\n", (unsigned long)(uintptr_t)results, (unsigned)FP_INSN_COUNT,
           (unsigned)FP_CASES, (unsigned)FP_MODES);
    for (unsigned mode = 0; mode < FP_MODES; ++mode) {
        const uint32_t fpscr = fp_mode_fpscr(mode);
        for (unsigned k = 0; k < FP_INSN_COUNT; ++k) {
            const unsigned shape = fp_shapes[k];
            const unsigned columns = fp_shape_binary(shape) ? FP_OPERAND_COUNT : 1;
            for (unsigned i = 0; i < FP_OPERAND_COUNT; ++i)
                for (unsigned j = 0; j < columns; ++j) {
                    const uint32_t n = fp_operands[i], m = fp_operands[j];
                    // Fixed-point conversions work in place on s2, so n goes in as the
                    // accumulator.
                    const uint32_t a = shape == FP_SHAPE_FIX ? n : fp_accumulator(i, j);
                    // The row stride is the full operand count even for one-column shapes: with 32
                    // operands, i = 2 and j = 1 go to slot 65, and unary shapes fill only slots 0,
                    // 32, 64 and so on.
                    runners[k](fpscr, n, m, a, &results[k][i * FP_OPERAND_COUNT + j]);
                }
        }
        // The memory clobber makes the compiler finish the stores to results before the stop.
        __asm__ volatile("bkpt #1" ::: "memory");
    }
    return 0;
}

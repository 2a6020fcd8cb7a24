// Every DSP instruction over the edge operands of dsp_cases.h, with the flags set going in
// and read coming out; the results stay in RAM for the host, which prints where.
#include <stdio.h>

#include "dsp_cases.h"

// One signature for all shapes, so that main can call every instruction through a table.
typedef void (*dsp_fn)(const struct dsp_in*, struct dsp_out*);

// Sets NZCV, Q and GE inside the same asm block as the instruction, so the compiler cannot put
// flag-changing code between them. The incoming values matter: sel chooses bytes by GE, and Q is
// sticky, so an instruction that does not saturate must leave it as it was.
#define DSP_ENTER "msr APSR_nzcvqg, %[psr]\n\t"
#define DSP_LEAVE "\n\tmrs %[p], APSR"

// `extra` is pasted right after the last operand and so brings its own comma: PKHBT_1 becomes
// "pkhbt d, n, m, lsl #1". The "cc" clobber tells the compiler that its own flags are lost. hi is
// set to 0 so that every word of the record is defined.
#define DSP_RRR(id, mnemonic, extra)                                            \
    static void run_##id(const struct dsp_in* in, struct dsp_out* out) {        \
        uint32_t d, p;                                                          \
        __asm__ volatile(DSP_ENTER mnemonic " %[d], %[n], %[m]" extra DSP_LEAVE \
                         : [d] "=&r"(d), [p] "=&r"(p)                           \
                         : [n] "r"(in->n), [m] "r"(in->m), [psr] "r"(in->psr)   \
                         : "cc");                                               \
        out->lo = d;                                                            \
        out->hi = 0;                                                            \
        out->psr = p;                                                           \
    }
// n is not used here, so cases with the same m differ only in the flags going in.
#define DSP_RR(id, mnemonic, extra)                                       \
    static void run_##id(const struct dsp_in* in, struct dsp_out* out) {  \
        uint32_t d, p;                                                    \
        __asm__ volatile(DSP_ENTER mnemonic " %[d], %[m]" extra DSP_LEAVE \
                         : [d] "=&r"(d), [p] "=&r"(p)                     \
                         : [m] "r"(in->m), [psr] "r"(in->psr)             \
                         : "cc");                                         \
        out->lo = d;                                                      \
        out->hi = 0;                                                      \
        out->psr = p;                                                     \
    }
// Here `extra` is the bare saturation width placed after '#', as in "ssat16 d, #8, n"; m is not
// used.
#define DSP_SAT(id, mnemonic, extra)                                            \
    static void run_##id(const struct dsp_in* in, struct dsp_out* out) {        \
        uint32_t d, p;                                                          \
        __asm__ volatile(DSP_ENTER mnemonic " %[d], #" extra ", %[n]" DSP_LEAVE \
                         : [d] "=&r"(d), [p] "=&r"(p)                           \
                         : [n] "r"(in->n), [psr] "r"(in->psr)                   \
                         : "cc");                                               \
        out->lo = d;                                                            \
        out->hi = 0;                                                            \
        out->psr = p;                                                           \
    }
// The accumulator is a separate input and stays unchanged; `extra` is ignored.
#define DSP_RRRR(id, mnemonic, extra)                                                           \
    static void run_##id(const struct dsp_in* in, struct dsp_out* out) {                        \
        uint32_t d, p;                                                                          \
        __asm__ volatile(DSP_ENTER mnemonic " %[d], %[n], %[m], %[a]" DSP_LEAVE                 \
                         : [d] "=&r"(d), [p] "=&r"(p)                                           \
                         : [n] "r"(in->n), [m] "r"(in->m), [a] "r"(in->acc), [psr] "r"(in->psr) \
                         : "cc");                                                               \
        out->lo = d;                                                                            \
        out->hi = 0;                                                                            \
        out->psr = p;                                                                           \
    }
// lo and hi are both read and written. With acc = 1 and hi = 0xFFFFFFFF, smlald adds to
// 0xFFFFFFFF00000001, while umaal adds the two words separately.
#define DSP_LONG(id, mnemonic, extra)                                             \
    static void run_##id(const struct dsp_in* in, struct dsp_out* out) {          \
        uint32_t lo = in->acc, hi = in->hi, p;                                    \
        __asm__ volatile(DSP_ENTER mnemonic " %[lo], %[hi], %[n], %[m]" DSP_LEAVE \
                         : [lo] "+&r"(lo), [hi] "+&r"(hi), [p] "=&r"(p)           \
                         : [n] "r"(in->n), [m] "r"(in->m), [psr] "r"(in->psr)     \
                         : "cc");                                                 \
        out->lo = lo;                                                             \
        out->hi = hi;                                                             \
        out->psr = p;                                                             \
    }

// The shape selects the macro: DSP_INSN(QADD, RRR, "qadd", "") turns into DSP_RRR and defines
// run_QADD. The table below expands the same list, so runners[i] belongs to the enum value i.
#define DSP_INSN(id, shape, mnemonic, extra) DSP_##shape(id, mnemonic, extra)
DSP_INSNS
#undef DSP_INSN

static const dsp_fn runners[DSP_INSN_COUNT] = {
#define DSP_INSN(id, shape, mnemonic, extra) run_##id,
    DSP_INSNS
#undef DSP_INSN
};

// Row i is the instruction, column k the case. A record is 12 bytes and a row holds 196, so case k
// of instruction i lies (i * 196 + k) * 12 bytes from the start.
static struct dsp_out results[DSP_INSN_COUNT][DSP_CASES_PER_INSN];

int main(void) {
    for (unsigned i = 0; i < DSP_INSN_COUNT; ++i)
        for (unsigned k = 0; k < DSP_CASES_PER_INSN; ++k) {
            // The operands are not stored with the result, since k alone is enough to rebuild them
            // with dsp_case.
            struct dsp_in in = dsp_case(k);
            runners[i](&in, &results[i][k]);
        }
    // The address and both dimensions are all that a reader of the RAM needs to walk the array.
    printf("results %08lx %u %u\n", (unsigned long)(uintptr_t)results, (unsigned)DSP_INSN_COUNT,
           (unsigned)DSP_CASES_PER_INSN);
    return 0;
}

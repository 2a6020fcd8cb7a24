/* The DSP instructions the edge-operand firmware (dsp.c) runs, and their operands. Shared by
 * the firmware and the host test that checks its results against a reference.
 *
 * DSP_INSN(id, shape, mnemonic, extra):
 *   RRR   d, n, m [extra]      RR    d, m [extra]        SAT   d, #extra, n
 *   RRRR  d, n, m, a           LONG  lo, hi, n, m
 */
#ifndef DSP_CASES_H
#define DSP_CASES_H

#include <stdint.h>

/* P becomes part of the id and p is joined to the mnemonic as adjacent string literals:
   DSP_PARALLEL(SH, "sh") yields SHADD16 with "shadd16", and so on. */
#define DSP_PARALLEL(P, p)                 \
    DSP_INSN(P##ADD16, RRR, p "add16", "") \
    DSP_INSN(P##ASX, RRR, p "asx", "")     \
    DSP_INSN(P##SAX, RRR, p "sax", "")     \
    DSP_INSN(P##SUB16, RRR, p "sub16", "") \
    DSP_INSN(P##ADD8, RRR, p "add8", "")   \
    DSP_INSN(P##SUB8, RRR, p "sub8", "")

/* Define DSP_INSN before expanding this list and undefine it afterwards, as the enum below does.
   The position of an entry is its enum value, its runner and its row of results, so firmware and
   host must be built from the same list; an entry inserted in the middle renumbers those after it.
   The immediates include both ends of their ranges: 0 and 31 for pkhbt, 1 and 32 for pkhtb, 1 and
   16 for ssat16, 0 and 15 for usat16. */
#define DSP_INSNS                                     \
    DSP_PARALLEL(S, "s")                              \
    DSP_PARALLEL(Q, "q")                              \
    DSP_PARALLEL(SH, "sh")                            \
    DSP_PARALLEL(U, "u")                              \
    DSP_PARALLEL(UQ, "uq")                            \
    DSP_PARALLEL(UH, "uh")                            \
    DSP_INSN(SEL, RRR, "sel", "")                     \
    DSP_INSN(QADD, RRR, "qadd", "")                   \
    DSP_INSN(QSUB, RRR, "qsub", "")                   \
    DSP_INSN(QDADD, RRR, "qdadd", "")                 \
    DSP_INSN(QDSUB, RRR, "qdsub", "")                 \
    DSP_INSN(PKHBT_0, RRR, "pkhbt", "")               \
    DSP_INSN(PKHBT_1, RRR, "pkhbt", ", lsl #1")       \
    DSP_INSN(PKHBT_16, RRR, "pkhbt", ", lsl #16")     \
    DSP_INSN(PKHBT_31, RRR, "pkhbt", ", lsl #31")     \
    DSP_INSN(PKHTB_1, RRR, "pkhtb", ", asr #1")       \
    DSP_INSN(PKHTB_16, RRR, "pkhtb", ", asr #16")     \
    DSP_INSN(PKHTB_32, RRR, "pkhtb", ", asr #32")     \
    DSP_INSN(SXTAB_0, RRR, "sxtab", "")               \
    DSP_INSN(SXTAB_8, RRR, "sxtab", ", ror #8")       \
    DSP_INSN(SXTAB_24, RRR, "sxtab", ", ror #24")     \
    DSP_INSN(UXTAB_0, RRR, "uxtab", "")               \
    DSP_INSN(UXTAB_16, RRR, "uxtab", ", ror #16")     \
    DSP_INSN(SXTAH_0, RRR, "sxtah", "")               \
    DSP_INSN(SXTAH_16, RRR, "sxtah", ", ror #16")     \
    DSP_INSN(UXTAH_0, RRR, "uxtah", "")               \
    DSP_INSN(UXTAH_24, RRR, "uxtah", ", ror #24")     \
    DSP_INSN(SXTAB16_0, RRR, "sxtab16", "")           \
    DSP_INSN(SXTAB16_8, RRR, "sxtab16", ", ror #8")   \
    DSP_INSN(UXTAB16_0, RRR, "uxtab16", "")           \
    DSP_INSN(UXTAB16_24, RRR, "uxtab16", ", ror #24") \
    DSP_INSN(SXTB16_0, RR, "sxtb16", "")              \
    DSP_INSN(SXTB16_16, RR, "sxtb16", ", ror #16")    \
    DSP_INSN(UXTB16_0, RR, "uxtb16", "")              \
    DSP_INSN(UXTB16_8, RR, "uxtb16", ", ror #8")      \
    DSP_INSN(SSAT16_1, SAT, "ssat16", "1")            \
    DSP_INSN(SSAT16_8, SAT, "ssat16", "8")            \
    DSP_INSN(SSAT16_16, SAT, "ssat16", "16")          \
    DSP_INSN(USAT16_0, SAT, "usat16", "0")            \
    DSP_INSN(USAT16_7, SAT, "usat16", "7")            \
    DSP_INSN(USAT16_15, SAT, "usat16", "15")          \
    DSP_INSN(SMULBB, RRR, "smulbb", "")               \
    DSP_INSN(SMULBT, RRR, "smulbt", "")               \
    DSP_INSN(SMULTB, RRR, "smultb", "")               \
    DSP_INSN(SMULTT, RRR, "smultt", "")               \
    DSP_INSN(SMLABB, RRRR, "smlabb", "")              \
    DSP_INSN(SMLABT, RRRR, "smlabt", "")              \
    DSP_INSN(SMLATB, RRRR, "smlatb", "")              \
    DSP_INSN(SMLATT, RRRR, "smlatt", "")              \
    DSP_INSN(SMULWB, RRR, "smulwb", "")               \
    DSP_INSN(SMULWT, RRR, "smulwt", "")               \
    DSP_INSN(SMLAWB, RRRR, "smlawb", "")              \
    DSP_INSN(SMLAWT, RRRR, "smlawt", "")              \
    DSP_INSN(SMUAD, RRR, "smuad", "")                 \
    DSP_INSN(SMUADX, RRR, "smuadx", "")               \
    DSP_INSN(SMUSD, RRR, "smusd", "")                 \
    DSP_INSN(SMUSDX, RRR, "smusdx", "")               \
    DSP_INSN(SMLAD, RRRR, "smlad", "")                \
    DSP_INSN(SMLADX, RRRR, "smladx", "")              \
    DSP_INSN(SMLSD, RRRR, "smlsd", "")                \
    DSP_INSN(SMLSDX, RRRR, "smlsdx", "")              \
    DSP_INSN(SMLALD, LONG, "smlald", "")              \
    DSP_INSN(SMLALDX, LONG, "smlaldx", "")            \
    DSP_INSN(SMLSLD, LONG, "smlsld", "")              \
    DSP_INSN(SMLSLDX, LONG, "smlsldx", "")            \
    DSP_INSN(SMLALBB, LONG, "smlalbb", "")            \
    DSP_INSN(SMLALBT, LONG, "smlalbt", "")            \
    DSP_INSN(SMLALTB, LONG, "smlaltb", "")            \
    DSP_INSN(SMLALTT, LONG, "smlaltt", "")            \
    DSP_INSN(SMMUL, RRR, "smmul", "")                 \
    DSP_INSN(SMMULR, RRR, "smmulr", "")               \
    DSP_INSN(SMMLA, RRRR, "smmla", "")                \
    DSP_INSN(SMMLAR, RRRR, "smmlar", "")              \
    DSP_INSN(SMMLS, RRRR, "smmls", "")                \
    DSP_INSN(SMMLSR, RRRR, "smmlsr", "")              \
    DSP_INSN(UMAAL, LONG, "umaal", "")                \
    DSP_INSN(USAD8, RRR, "usad8", "")                 \
    DSP_INSN(USADA8, RRRR, "usada8", "")

/* DSP_INSN_COUNT comes after the last entry and therefore equals the length of the list. */
enum dsp_insn {
#define DSP_INSN(id, shape, mnemonic, extra) DSP_##id,
    DSP_INSNS
#undef DSP_INSN
        DSP_INSN_COUNT
};

/* Edge operands: zero, one, minus one, the halfword and word limits, mixed lanes. */
static const uint32_t dsp_operands[] = {
    0x00000000u, 0x00000001u, 0xFFFFFFFFu, 0x00007FFFu, 0x00008000u, 0x7FFFFFFFu, 0x80000000u,
    0x7FFF8000u, 0x80007FFFu, 0x00FF7F80u, 0x807F01FFu, 0x12345678u, 0xFEDCBA98u, 0xFFFF0001u,
};
#define DSP_OPERAND_COUNT (sizeof dsp_operands / sizeof dsp_operands[0])
/* The limits make an accumulating instruction overflow: 0x7FFFFFFF plus a positive product sets Q
   in smlabb, for example. */
static const uint32_t dsp_accumulators[] = {0x00000000u, 0x00000001u, 0xFFFFFFFFu, 0x7FFFFFFFu,
                                            0x80000000u};
#define DSP_ACCUMULATOR_COUNT (sizeof dsp_accumulators / sizeof dsp_accumulators[0])
/* Every ordered pair, 14 * 14 = 196 cases. A further operand would make it 225 and enlarge the
   firmware's result array for each instruction. */
#define DSP_CASES_PER_INSN (DSP_OPERAND_COUNT * DSP_OPERAND_COUNT)

/* Case k of an instruction: n and m from every pair of operands; the accumulators and the
 * flags going in (NZCV, Q and GE) rotate with k, so that each meets every edge. */
struct dsp_in {
    /* acc is the fourth operand of the RRRR shape and the low word of the LONG shape, hi the high
       word of LONG. psr has the layout of the APSR: NZCV in bits 31 to 28, Q in bit 27, GE in bits
       19 to 16. */
    uint32_t n, m, acc, hi, psr;
};
struct dsp_out {
    /* lo holds the result of the single-register shapes, with hi zero; LONG fills both. psr is the
       APSR read straight after the instruction. Three 32-bit words leave no padding, which keeps
       the layout plain for a reader of raw memory. */
    uint32_t lo, hi, psr;
};

/* k must be below DSP_CASES_PER_INSN, or the index for n runs past the operands. The result
   depends on k alone, so firmware and host get the same inputs. Case 17 gives n = 1, m = 0x7FFF,
   acc = 0xFFFFFFFF, hi = 0x7FFFFFFF and psr = 0x78050000. */
static inline struct dsp_in dsp_case(unsigned k) {
    struct dsp_in in;
    in.n = dsp_operands[k / DSP_OPERAND_COUNT];
    in.m = dsp_operands[k % DSP_OPERAND_COUNT];
    in.acc = dsp_accumulators[k % DSP_ACCUMULATOR_COUNT];
    /* hi moves on once acc has gone through its five values, so 25 consecutive cases meet every
       pair of the two. */
    in.hi = dsp_accumulators[(k / DSP_ACCUMULATOR_COUNT) % DSP_ACCUMULATOR_COUNT];
    /* 7 and 5 are odd, so NZCV and GE each take all 16 values within 16 consecutive cases. Both
       depend on k modulo 16, which means that a given NZCV always comes with the same GE. Q
       changes every three cases. */
    in.psr = ((k * 7u) % 16u) << 28 | ((k / 3u) & 1u) << 27 | ((k * 5u) % 16u) << 16;
    return in;
}

#endif

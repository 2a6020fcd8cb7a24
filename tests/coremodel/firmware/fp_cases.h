/* The floating-point instructions the edge-operand firmware (fp.c) runs, their operands and
 * the FPSCR settings it runs them under. Shared by the firmware and the host test that checks
 * its results against a reference.
 *
 * FP_INSN(id, shape, text): operand n is in s0, m in s1, the accumulator (or the in-place
 * operand) in s2, and the result is read from s2.
 *   BIN   "<op> s2, s0, s1"      ACC  same, s2 holding the accumulator
 *   UN    "<op> s2, s0"          INT  same, s0 holding n's bits as an integer
 *   CMP   "<op> s0, s1"          CMPZ "<op> s0, #0.0"
 *   FIX   "<op> s2, s2, #bits"   s2 holding n
 *   SEL   "vcmp s0, s1; vmrs APSR_nzcv; <op> s2, s0, s1"
 *   MOV   n moved from s0 to s2 by way of core registers (r12, lr) or the stack, s1 and s3
 *         moved alongside where the form moves two; bits and FPSCR unchanged in every setting
 */
#ifndef FP_CASES_H
#define FP_CASES_H

#include <stdint.h>

#define FP_INSNS                                                                            \
    FP_INSN(VADD, BIN, "vadd.f32 s2, s0, s1")                                               \
    FP_INSN(VSUB, BIN, "vsub.f32 s2, s0, s1")                                               \
    FP_INSN(VMUL, BIN, "vmul.f32 s2, s0, s1")                                               \
    FP_INSN(VNMUL, BIN, "vnmul.f32 s2, s0, s1")                                             \
    FP_INSN(VDIV, BIN, "vdiv.f32 s2, s0, s1")                                               \
    FP_INSN(VMAXNM, BIN, "vmaxnm.f32 s2, s0, s1")                                           \
    FP_INSN(VMINNM, BIN, "vminnm.f32 s2, s0, s1")                                           \
    FP_INSN(VMLA, ACC, "vmla.f32 s2, s0, s1")                                               \
    FP_INSN(VMLS, ACC, "vmls.f32 s2, s0, s1")                                               \
    FP_INSN(VNMLA, ACC, "vnmla.f32 s2, s0, s1")                                             \
    FP_INSN(VNMLS, ACC, "vnmls.f32 s2, s0, s1")                                             \
    FP_INSN(VFMA, ACC, "vfma.f32 s2, s0, s1")                                               \
    FP_INSN(VFMS, ACC, "vfms.f32 s2, s0, s1")                                               \
    FP_INSN(VFNMA, ACC, "vfnma.f32 s2, s0, s1")                                             \
    FP_INSN(VFNMS, ACC, "vfnms.f32 s2, s0, s1")                                             \
    FP_INSN(VSQRT, UN, "vsqrt.f32 s2, s0")                                                  \
    FP_INSN(VABS, UN, "vabs.f32 s2, s0")                                                    \
    FP_INSN(VNEG, UN, "vneg.f32 s2, s0")                                                    \
    FP_INSN(VMOV, UN, "vmov.f32 s2, s0")                                                    \
    FP_INSN(VRINTA, UN, "vrinta.f32 s2, s0")                                                \
    FP_INSN(VRINTN, UN, "vrintn.f32 s2, s0")                                                \
    FP_INSN(VRINTP, UN, "vrintp.f32 s2, s0")                                                \
    FP_INSN(VRINTM, UN, "vrintm.f32 s2, s0")                                                \
    FP_INSN(VRINTR, UN, "vrintr.f32 s2, s0")                                                \
    FP_INSN(VRINTX, UN, "vrintx.f32 s2, s0")                                                \
    FP_INSN(VRINTZ, UN, "vrintz.f32 s2, s0")                                                \
    FP_INSN(VCVT_S32, UN, "vcvt.s32.f32 s2, s0")                                            \
    FP_INSN(VCVT_U32, UN, "vcvt.u32.f32 s2, s0")                                            \
    FP_INSN(VCVTR_S32, UN, "vcvtr.s32.f32 s2, s0")                                          \
    FP_INSN(VCVTR_U32, UN, "vcvtr.u32.f32 s2, s0")                                          \
    FP_INSN(VCVTA_S32, UN, "vcvta.s32.f32 s2, s0")                                          \
    FP_INSN(VCVTN_U32, UN, "vcvtn.u32.f32 s2, s0")                                          \
    FP_INSN(VCVTP_S32, UN, "vcvtp.s32.f32 s2, s0")                                          \
    FP_INSN(VCVTM_U32, UN, "vcvtm.u32.f32 s2, s0")                                          \
    FP_INSN(VCVTM_S32, UN, "vcvtm.s32.f32 s2, s0")                                          \
    FP_INSN(VCVTA_U32, UN, "vcvta.u32.f32 s2, s0")                                          \
    FP_INSN(VCVTN_S32, UN, "vcvtn.s32.f32 s2, s0")                                          \
    FP_INSN(VCVTP_U32, UN, "vcvtp.u32.f32 s2, s0")                                          \
    FP_INSN(VCVT_F32_S32, INT, "vcvt.f32.s32 s2, s0")                                       \
    FP_INSN(VCVT_F32_U32, INT, "vcvt.f32.u32 s2, s0")                                       \
    FP_INSN(VCMP, CMP, "vcmp.f32 s0, s1")                                                   \
    FP_INSN(VCMPE, CMP, "vcmpe.f32 s0, s1")                                                 \
    FP_INSN(VCMP0, CMPZ, "vcmp.f32 s0, #0.0")                                               \
    FP_INSN(VCMPE0, CMPZ, "vcmpe.f32 s0, #0.0")                                             \
    FP_INSN(VCVT_S32_X16, FIX, "vcvt.s32.f32 s2, s2, #16")                                  \
    FP_INSN(VCVT_U16_X8, FIX, "vcvt.u16.f32 s2, s2, #8")                                    \
    FP_INSN(VCVT_F32_S32_X16, FIX, "vcvt.f32.s32 s2, s2, #16")                              \
    FP_INSN(VCVT_F32_U16_X4, FIX, "vcvt.f32.u16 s2, s2, #4")                                \
    FP_INSN(VCVT_F32_S16_X1, FIX, "vcvt.f32.s16 s2, s2, #1")                                \
    FP_INSN(VCVT_U32_X32, FIX, "vcvt.u32.f32 s2, s2, #32")                                  \
    FP_INSN(VCVT_S16_X3, FIX, "vcvt.s16.f32 s2, s2, #3")                                    \
    FP_INSN(VCVT_F32_U32_X32, FIX, "vcvt.f32.u32 s2, s2, #32")                              \
    FP_INSN(VSELGT, SEL, "vselgt.f32 s2, s0, s1")                                           \
    FP_INSN(VSELGE, SEL, "vselge.f32 s2, s0, s1")                                           \
    FP_INSN(VSELEQ, SEL, "vseleq.f32 s2, s0, s1")                                           \
    FP_INSN(VSELVS, SEL, "vselvs.f32 s2, s0, s1")                                           \
    FP_INSN(VMOV_IMM_NEG, UN, "vmov.f32 s2, #-1.5")                                         \
    FP_INSN(VMOV_IMM_POS, UN, "vmov.f32 s2, #31.0")                                         \
    FP_INSN(VMOV_CORE, MOV, "vmov r12, s0\n\tvmov s2, r12")                                 \
    FP_INSN(VMOV_PAIR, MOV, "vmov r12, lr, s0, s1\n\tvmov s2, s3, r12, lr")                 \
    FP_INSN(VMOV_DREG, MOV, "vmov r12, lr, d0\n\tvmov d1, r12, lr")                         \
    FP_INSN(VSTR_VLDR, MOV,                                                                 \
            "sub sp, sp, #8\n\tvstr s0, [sp, #4]\n\tvldr s2, [sp, #4]\n\tadd sp, sp, #8")   \
    FP_INSN(VSTR_VLDR_D, MOV,                                                               \
            "sub sp, sp, #8\n\tvstr d0, [sp]\n\tvldr d1, [sp]\n\tadd sp, sp, #8")           \
    FP_INSN(VSTM_VLDM, MOV,                                                                 \
            "sub sp, sp, #8\n\tvstmia sp, {s0-s1}\n\tvldmia sp, {s2-s3}\n\tadd sp, sp, #8") \
    FP_INSN(VSTMDB_VLDMIA, MOV, "vstmdb sp!, {s0-s1}\n\tvldmia sp!, {s2-s3}")               \
    FP_INSN(VPUSH_VPOP, MOV, "vpush {s0}\n\tvpop {s2}")

enum fp_insn {
#define FP_INSN(id, shape, text) FP_##id,
    FP_INSNS
#undef FP_INSN
        FP_INSN_COUNT
};

enum fp_shape {
    FP_SHAPE_BIN,
    FP_SHAPE_ACC,
    FP_SHAPE_UN,
    FP_SHAPE_INT,
    FP_SHAPE_CMP,
    FP_SHAPE_CMPZ,
    FP_SHAPE_FIX,
    FP_SHAPE_SEL,
    FP_SHAPE_MOV
};

static const uint8_t fp_shapes[FP_INSN_COUNT] = {
#define FP_INSN(id, shape, text) FP_SHAPE_##shape,
    FP_INSNS
#undef FP_INSN
};

/* Zeros of both signs, subnormals, the smallest and largest normals, infinities, quiet and
 * signalling NaNs (with payloads), ones, halfway values for the integral roundings, values
 * whose sums tie at the last place, values past the integer ranges, an inexact fraction. */
static const uint32_t fp_operands[] = {
    0x00000000u, 0x80000000u, 0x00000001u, 0x807FFFFFu, 0x00400000u, 0x00800000u, 0x80800000u,
    0x00FFFFFFu, 0x7F7FFFFFu, 0xFF7FFFFFu, 0x7F800000u, 0xFF800000u, 0x7FC00001u, 0xFFC00002u,
    0x7F800003u, 0xFF800004u, 0x3F800000u, 0xBF800000u, 0x3F800001u, 0x33800000u, 0x40200000u,
    0xC0200000u, 0x3F000000u, 0x3FC00000u, 0x4F000000u, 0xCF000000u, 0x4F800000u, 0x3DCCCCCDu,
    0x3EAAAAABu, 0x3F400000u, 0x477FFF00u, 0xC7000080u,
};
#define FP_OPERAND_COUNT (sizeof fp_operands / sizeof fp_operands[0])
#define FP_CASES (FP_OPERAND_COUNT * FP_OPERAND_COUNT)

/* The accumulator of case (i, j): spread over the table so that every operand meets others. */
static inline uint32_t fp_accumulator(unsigned i, unsigned j) {
    return fp_operands[(i * 7 + j * 3 + 5) % FP_OPERAND_COUNT];
}

/* The FPSCR settings: the four rounding modes with flush-to-zero and default NaN each on and
 * off; then the default setting with cumulative flags already set, Inexact alone and all of
 * them (what code meets after its first inexact result). */
#define FP_MODES 18
static inline uint32_t fp_mode_fpscr(unsigned mode) {
    if (mode >= 16) return mode == 16 ? 0x10u : 0x9Fu;
    return (mode & 3u) << 22 | ((mode >> 2) & 1u) << 24 | ((mode >> 3) & 1u) << 25;
}

/* Whether the shape reads m (else only the cases with j == 0 are run). */
static inline int fp_shape_binary(unsigned shape) {
    return shape == FP_SHAPE_BIN || shape == FP_SHAPE_ACC || shape == FP_SHAPE_CMP ||
           shape == FP_SHAPE_SEL;
}

struct fp_out {
    uint32_t value;
    uint32_t fpscr;
};

#endif

// Single-precision arithmetic of the floating-point extension, bit for bit as the processor
// computes it: FPSCR's rounding mode, flush-to-zero and default NaN, the NaN the processor
// picks among operands, tininess detected before rounding, and the cumulative exception
// flags. Everything is integer arithmetic, so the host's own floating point (its rounding
// mode, its flags, its denormal handling) plays no part. Internal to the core.
#pragma once

#include <cstdint>

namespace coremodel::fp {

// FPSCR fields.
constexpr uint32_t kIoc = 1u << 0, kDzc = 1u << 1, kOfc = 1u << 2, kUfc = 1u << 3, kIxc = 1u << 4,
                   kIdc = 1u << 7;
constexpr uint32_t kFz = 1u << 24, kDn = 1u << 25, kAhp = 1u << 26;
constexpr unsigned kRmodeShift = 22;
constexpr uint32_t kFpscrWritable = 0xF7C0009Fu;  // NZCV, AHP, DN, FZ, RMode, the flags

enum Rounding : uint8_t { RN, RP, RM, RZ, RA };  // the FPSCR codes 0-3, then ties away

constexpr uint32_t kDefaultNaN = 0x7FC00000u;

inline Rounding fpscrRounding(uint32_t fpscr) { return Rounding(fpscr >> kRmodeShift & 3); }

// Each operation takes FPSCR's control bits from `fpscr` and ORs its exception flags in.
uint32_t add(uint32_t a, uint32_t b, uint32_t& fpscr);
uint32_t sub(uint32_t a, uint32_t b, uint32_t& fpscr);
uint32_t mul(uint32_t a, uint32_t b, uint32_t& fpscr);
uint32_t div(uint32_t a, uint32_t b, uint32_t& fpscr);
uint32_t sqrt(uint32_t a, uint32_t& fpscr);
// addend + a * b, rounded once.
uint32_t mulAdd(uint32_t addend, uint32_t a, uint32_t b, uint32_t& fpscr);
// VMAXNM / VMINNM: a quiet NaN against a number gives the number.
uint32_t maxNum(uint32_t a, uint32_t b, bool min, uint32_t& fpscr);
// NZCV (in bits 31:28) of the comparison; `signalQuiet`: a quiet NaN raises Invalid too.
uint32_t compare(uint32_t a, uint32_t b, bool signalQuiet, uint32_t& fpscr);
// To a 32-bit integer, or fixed point of `fracBits` in `size` (16 or 32) bits, saturating.
uint32_t toFixed(uint32_t a, unsigned fracBits, bool isUnsigned, unsigned size, Rounding rounding,
                 uint32_t& fpscr);
// From a `size`-bit integer (or fixed point) in the low bits of `v`, with FPSCR's rounding.
uint32_t fromFixed(uint32_t v, unsigned fracBits, bool isUnsigned, unsigned size, Rounding rounding,
                   uint32_t& fpscr);
// To an integral value; `exact`: Inexact when that changed it.
uint32_t roundInt(uint32_t a, Rounding rounding, bool exact, uint32_t& fpscr);

inline uint32_t neg(uint32_t a) { return a ^ 0x80000000u; }
inline uint32_t abs(uint32_t a) { return a & 0x7FFFFFFFu; }

}  // namespace coremodel::fp

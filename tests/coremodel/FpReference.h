// A reference of the floating-point instructions for the edge-operand firmware: the host's
// IEEE single-precision arithmetic under fesetround, with its exception flags, and software
// for what the processor does otherwise (the NaN it returns, default NaN, flush-to-zero,
// tininess detected before rounding, saturating conversions).
#pragma once

#include "tests/coremodel/firmware/fp_cases.h"

namespace coremodeltest {

// The result and the FPSCR after instruction `insn` (enum fp_insn) on (n, m, a), starting
// from `fpscr` (control bits only).
fp_out fpReference(unsigned insn, uint32_t fpscr, uint32_t n, uint32_t m, uint32_t a);
const char* fpName(unsigned insn);

}  // namespace coremodeltest

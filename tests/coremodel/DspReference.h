// A reference of the DSP instructions, written from the architecture's operation of each
// instruction (integers of unbounded width, then the bits taken), for the edge-operand
// firmware to be checked against.
#pragma once

#include "tests/coremodel/firmware/dsp_cases.h"

namespace coremodeltest {

// The result of instruction `insn` (enum dsp_insn) on the case's operands, flags included.
dsp_out dspReference(unsigned insn, const dsp_in& in);
// Its mnemonic and operand suffix, for messages.
const char* dspName(unsigned insn);

}  // namespace coremodeltest

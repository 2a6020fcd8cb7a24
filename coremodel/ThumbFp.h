// The floating-point extension (single precision, S0-S31, the D0-D15 pairs for moves, loads
// and stores): its decoder, called for the coprocessor spaces of the 32-bit encodings, and
// (in ThumbFp.cpp) its handlers, the enable and context checks every one of them makes first,
// lazy state preservation and the extended exception frames. Internal to the core.
#pragma once

#include "coremodel/ThumbFast.h"

namespace coremodel {

struct ThumbFp {
    // The coprocessor encodings 111x 110x, 111x 1110 with coprocessor 10 or 11; false: not a
    // floating-point instruction (the caller's NOCP or UNDEFINED stands).
    static bool decode(Insn& o, uint32_t hw1, uint32_t hw2, uint32_t pc);
    struct Exec;  // the handlers
    // Their fast forms, into the fast path's table.
    static void addFastForms(ThumbFast::Table& t);
    struct Fast;
};

}  // namespace coremodel

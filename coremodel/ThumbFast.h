// The fast loop's records that end it (inside the core only).
#pragma once

#include "coremodel/ThumbInsn.h"

namespace coremodel {

struct ThumbFast {
    // Returned by a fast handler that ran its instruction and went on at PC (pc_), off the
    // page's records.
    static const Insn kLeft;
    // Returned by a fast handler that did not run its instruction (pc_ holds it): the full
    // path runs it.
    static const Insn kDeclined;
    struct Handlers;  // ThumbFast.cpp
};

}  // namespace coremodel

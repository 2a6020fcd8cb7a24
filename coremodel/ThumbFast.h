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
    // The fast form of a record that has none: ends the fast loop there, the record not run.
    static const Insn* leave(ThumbCore& core, const Insn* insn, uint64_t left);
    struct Handlers;  // ThumbFast.cpp
};

}  // namespace coremodel

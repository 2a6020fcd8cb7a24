// The DSP extension: its decoders, called from the places of the 32-bit decode tables that
// the plain core leaves UNDEFINED, and (in ThumbDsp.cpp) its handlers. Internal to the core.
//
// Every handler first checks that the core has the extension (ThumbCore::dspExtension), so
// a core built without it raises the UNDEFINED fault it always did. Register choices the
// architecture leaves UNPREDICTABLE (SP or PC as an operand, RdHi == RdLo) decode UNDEFINED.
#pragma once

#include "coremodel/ThumbFast.h"

namespace coremodel {

struct ThumbDsp {
    // 11101 01 0110 S: PKHBT, PKHTB (the data-processing opcode the plain core lacks).
    static void decodePackHalfword(Insn& o, uint32_t hw1, uint32_t hw2);
    // SSAT16, USAT16 (the saturations without a shift).
    static void decodeSaturate16(Insn& o, uint32_t hw1, uint32_t hw2);
    // 11111 010 (data processing, register): the extends with an addend and the 16-bit
    // extends, the parallel add/subtract family, QADD/QSUB/QDADD/QDSUB and SEL.
    static void decodeDataProcessingReg(Insn& o, uint32_t hw1, uint32_t hw2);
    // 11111 011 (multiplies): the halfword, dual and most-significant-word multiplies,
    // USAD8/USADA8, and the long ones (SMLAL<x><y>, SMLALD, SMLSLD, UMAAL).
    static void decodeMultiply(Insn& o, uint32_t hw1, uint32_t hw2);
    struct Exec;  // the handlers
    // Their fast forms, into the fast path's table.
    static void addFastForms(ThumbFast::Table& t);
    struct Fast;
};

}  // namespace coremodel

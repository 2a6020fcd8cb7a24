// Decoder of the 32-bit instructions, and the decoder's entry.
#include "coremodel/ThumbDsp.h"
#include "coremodel/ThumbFast.h"
#include "coremodel/ThumbFp.h"
#include "coremodel/ThumbHandlers.h"

namespace coremodel {

void ThumbHandlers::decodeLoadStore(Insn& o, uint32_t hw1, uint32_t hw2, uint32_t pc) {
    D d{o};
    unsigned rn = hw1 & 15, rt = hw2 >> 12;
    bool load = hw1 & 0x10;
    unsigned sizeCode = (hw1 >> 5) & 3;
    if (sizeCode == 3) return d.set(&undefined);
    unsigned size = 1u << sizeCode;
    bool sign = hw1 & 0x100;
    // A store has nothing to sign-extend and a loaded word already fills the register, so both
    // signed encodings are refused.
    if (!load && sign) return d.set(&undefined);
    if (load && sign && size == 4) return d.set(&undefined);
    // Byte and halfword loads to the PC are the preload hints.
    bool hint = load && rt == 15 && size < 4;
    Mode mode;
    uint32_t imm = 0;
    if (load && rn == 15) {
        // A literal load has its whole address settled here. With pc 0x102 the base is 0x104, and
        // an offset of 8 gives 0x10C when bit 7 of hw1 is set and 0xFC when it is clear.
        uint32_t base = (pc + 4) & ~3u;
        imm = (hw1 & 0x80) ? base + (hw2 & 0xFFF) : base - (hw2 & 0xFFF);
        mode = Absolute;
    } else if (hw1 & 0x80) {
        mode = Offset;
        imm = hw2 & 0xFFF;
    } else if (hw2 & 0x800) {
        // puw holds P (4), U (2) and W (1). With U clear the offset is stored negated modulo 2^32,
        // so 8 becomes 0xFFFFFFF8 and adding it subtracts 8.
        unsigned puw = (hw2 >> 8) & 7;
        uint32_t off = hw2 & 0xFF;
        imm = (puw & 2) ? off : uint32_t(-int32_t(off));
        switch (puw) {
            case 4:
                mode = Offset;
                break;
            case 5:
            case 7:
                mode = Pre;
                break;
            case 1:
            case 3:
                mode = Post;
                break;
            case 6:
                mode = Unpriv;
                imm = off;
                break;
            // With P and W both clear (0 and 2) there is no addressing form.
            default:
                return d.set(&undefined);
        }
    } else if ((hw2 & 0xFC0) == 0) {
        mode = Indexed;
        // A register offset is Rm shifted left by 0 to 3; both parts wait in the record until the
        // handler is chosen.
        o.m = uint8_t(hw2 & 15);
        o.sa = uint8_t((hw2 >> 4) & 3);
    } else {
        return d.set(&undefined);
    }
    if (!load && rn == 15) return d.set(&undefined);
    // Tested after the addressing checks, so a malformed hint is still undefined and a well-formed
    // one becomes a nop.
    if (hint) return d.set(&nop);
    // Kept in locals across d.set: m is passed in and sa written back at the end, so the result
    // does not depend on what set leaves in those fields.
    uint8_t m = o.m, sa = o.sa;
    if (load)
        d.set(loadBy(size, sign, mode), uint8_t(rt), uint8_t(rn), m, imm);
    else
        d.set(storeBy(size, mode), uint8_t(rt), uint8_t(rn), m, imm);
    // Pre and post indexing write the base back, so with SP as base the checked version replaces
    // the plain handler. The other modes leave the base as it is.
    if (rn == 13 && (mode == Pre || mode == Post))
        o.fn = spCheckedLoadStore(load, size, sign, mode);
    o.sa = sa;
}

// P or W set means a dual load or store. With both clear, U clear gives the word exclusives and
// TT, and U set gives the table branches, the sized exclusives and the acquire/release forms.
void ThumbHandlers::decodeDualExclusive(Insn& o, uint32_t hw1, uint32_t hw2, uint32_t pc) {
    D d{o};
    unsigned rn = hw1 & 15, rt = hw2 >> 12, rd = (hw2 >> 8) & 15;
    bool p = hw1 & 0x100, u = hw1 & 0x80, w = hw1 & 0x20, l = hw1 & 0x10;
    // Must come first: these bits also read as a dual load with writeback on base 15, which is
    // made undefined further down.
    if (hw1 == 0xE97F && hw2 == 0xE97F) return d.set(&sg);
    if (p || w) {
        uint32_t off = (hw2 & 0xFF) * 4;
        uint32_t imm = u ? off : uint32_t(-int32_t(off));
        // P clear implies W set in this branch, so it can only be the post-indexed form.
        Mode mode = !p ? Post : w ? Pre : Offset;
        ExecFn fn;
        if (l)
            fn = mode == Post  ? &dual<true, Post>
                 : mode == Pre ? &dual<true, Pre>
                               : &dual<true, Offset>;
        else
            fn = mode == Post  ? &dual<false, Post>
                 : mode == Pre ? &dual<false, Pre>
                               : &dual<false, Offset>;
        // A PC base is accepted for a load without writeback alone.
        if (rn == 15 && (w || !l)) return d.set(&undefined);
        // Rn == 15 (literal): the handler aligns the PC it reads.
        d.set(fn, uint8_t(rt), uint8_t(rn), 0, imm);
        o.a = uint8_t(rd);
        return;
    }
    if (!u) {
        if (l) return d.set(&ldrex<4>, uint8_t(rt), uint8_t(rn), 0, (hw2 & 0xFF) * 4);
        if (rt == 15) {  // TT, TTT, TTA, TTAT
            if ((hw2 & 0x3F) || rd == 13 || rd == 15 || rn == 15) return d.set(&undefined);
            d.set(&tt, uint8_t(rd), uint8_t(rn));
            o.op = uint8_t((hw2 >> 6) & 3);
            return;
        }
        // The status result goes to d and the register to be stored to m, as in the sized forms
        // below.
        d.set(&strex<4>, uint8_t(rd), uint8_t(rn), uint8_t(rt), (hw2 & 0xFF) * 4);
        return;
    }
    unsigned op3 = (hw2 >> 4) & 15;
    if (l) {
        switch (op3) {
            case 0:
                // imm carries pc + 4, the address from which the table's entries are counted. o.op
                // is 0 for byte entries and 1 for halfword entries.
                d.set(&tb, 0, uint8_t(rn), uint8_t(hw2 & 15), pc + 4);
                o.op = 0;
                return;
            case 1:
                d.set(&tb, 0, uint8_t(rn), uint8_t(hw2 & 15), pc + 4);
                o.op = 1;
                return;
            // Acquire forms (12, 13) share the handlers of the plain exclusives (4, 5); the
            // decoder records no difference between them.
            case 4:
            case 12:
                return d.set(&ldrex<1>, uint8_t(rt), uint8_t(rn));
            case 5:
            case 13:
                return d.set(&ldrex<2>, uint8_t(rt), uint8_t(rn));
            case 14:
                return d.set(&ldrex<4>, uint8_t(rt), uint8_t(rn));
            case 8:
                return d.set(loadBy(1, false, Offset), uint8_t(rt), uint8_t(rn));  // LDAB
            case 9:
                return d.set(loadBy(2, false, Offset), uint8_t(rt), uint8_t(rn));  // LDAH
            case 10:
                return d.set(loadBy(4, false, Offset), uint8_t(rt), uint8_t(rn));  // LDA
            default:
                return d.set(&undefined);
        }
    }
    unsigned rdx = hw2 & 15;  // status register of the byte/halfword/acquire forms
    switch (op3) {
        case 4:
        case 12:
            return d.set(&strex<1>, uint8_t(rdx), uint8_t(rn), uint8_t(rt));
        case 5:
        case 13:
            return d.set(&strex<2>, uint8_t(rdx), uint8_t(rn), uint8_t(rt));
        case 14:
            return d.set(&strex<4>, uint8_t(rdx), uint8_t(rn), uint8_t(rt));
        case 8:
            return d.set(storeBy(1, Offset), uint8_t(rt), uint8_t(rn));  // STLB
        case 9:
            return d.set(storeBy(2, Offset), uint8_t(rt), uint8_t(rn));  // STLH
        case 10:
            return d.set(storeBy(4, Offset), uint8_t(rt), uint8_t(rn));  // STL
        default:
            return d.set(&undefined);
    }
}

// Bit 12 of hw2 marks the long branches, where bit 14 tells BL from B. With both bits clear, the
// conditional branches and the system instructions remain.
void ThumbHandlers::decodeBranchMisc(Insn& o, uint32_t hw1, uint32_t hw2, uint32_t pc) {
    D d{o};
    unsigned op1 = (hw2 >> 12) & 5;  // bit 13 is J1
    unsigned op = (hw1 >> 4) & 0x7F;
    uint32_t s = (hw1 >> 10) & 1, j1 = (hw2 >> 13) & 1, j2 = (hw2 >> 11) & 1;
    if (op1 & 1) {  // B.W, BL
        // J1 and J2 are stored combined with the sign. For F7FF FFFE, s, j1 and j2 are 1, so i1
        // and i2 are 1 and the offset 0x1FFFFFC is -4 as a 25-bit value: the call targets its own
        // address.
        uint32_t i1 = !(j1 ^ s), i2 = !(j2 ^ s);
        uint32_t off =
            sext(s << 24 | i1 << 23 | i2 << 22 | (hw1 & 0x3FF) << 12 | (hw2 & 0x7FF) << 1, 25);
        d.set((op1 & 4) ? &bl : &b, 0, 0, 0, pc + 4 + off);
        return;
    }
    if (op1 & 4) return d.set(&undefined);  // BLX immediate: only for the other instruction set
    // Condition values 14 and 15 select no condition; they make these three bits all ones and mark
    // the system instructions handled below.
    if ((op & 0x38) != 0x38) {              // B<cond>.W
        // Unlike in the long branch, J2 sits above J1 and both are used as they are. The 21 bits
        // reach about 1 MB either way.
        uint32_t off =
            sext(s << 20 | j2 << 19 | j1 << 18 | (hw1 & 0x3F) << 12 | (hw2 & 0x7FF) << 1, 21);
        d.set(&bcond, 0, 0, 0, pc + 4 + off);
        o.op = uint8_t((hw1 >> 6) & 15);
        return;
    }
    switch (op) {
        case 0x38:
        case 0x39:  // MSR
            // (CONTROL's has a fast form of its own.)
            d.set((hw2 & 0xFF) == 20 ? &msrControl : &msr, 0, uint8_t(hw1 & 15), 0, hw2 & 0xFF);
            // The mask in bits 11:10 chooses between the flags and the GE bits when the APSR is
            // written.
            o.op = uint8_t((hw2 >> 10) & 3);
            return;
        case 0x3A:
            d.set(&hint);  // hints
            // Anything in bits 10:8 turns the hint into number 0, which is NOP.
            o.op = (hw2 & 0x700) ? 0 : uint8_t(hw2 & 0xFF);
            return;
        case 0x3B:
            switch ((hw2 >> 4) & 15) {
                case 2:
                    return d.set(&clrex);
                case 4:
                case 5:
                case 6:
                    return d.set(&nop);  // DSB, DMB, ISB: accesses are in order
                default:
                    return d.set(&undefined);
            }
        case 0x3E:
        case 0x3F:  // MRS
            d.set(&mrs, uint8_t((hw2 >> 8) & 15), 0, 0, hw2 & 0xFF);
            return;
        default:
            return d.set(&undefined);
    }
}

// Bit 9 of hw1 divides the group: clear means an operation on a pattern-expanded constant, set
// means plain 12-bit or 16-bit constants, saturation and bit fields.
void ThumbHandlers::decodeDataProcessingImm(Insn& o, uint32_t hw1, uint32_t hw2, uint32_t pc) {
    D d{o};
    unsigned rn = hw1 & 15, rd = (hw2 >> 8) & 15;
    // The constant is scattered as i:imm3:imm8. With i 1, imm3 2 and imm8 0x34 it is 0xA34.
    uint32_t imm12 = ((hw1 >> 10) & 1) << 11 | ((hw2 >> 12) & 7) << 8 | (hw2 & 0xFF);
    if (!(hw1 & 0x200)) {  // modified immediate
        unsigned code = (hw1 >> 5) & 15;
        bool s = hw1 & 0x10;
        unsigned op = kDpOp[code];
        if (op == 0xFF) return d.set(&undefined);
        // Rd 15 with S set means that only the flags are wanted, and Rn 15 in ORR or ORN means
        // there is no first operand. The renaming has to precede aluByOp, which picks the handler
        // by op.
        if (op == AND && rd == 15 && s) op = TST;
        if (op == EOR && rd == 15 && s) op = TEQ;
        if (op == ADD && rd == 15 && s) op = CMN;
        if (op == SUB && rd == 15 && s) op = CMP;
        if (op == ORR && rn == 15) op = MOV;
        if (op == ORN && rn == 15) op = MVN;
        bool rotated;
        uint32_t imm = thumbExpandImm(imm12, rotated);
        d.set(aluByOp<Imm>(op, s), uint8_t(rd), uint8_t(rn), 0, imm);
        // For a constant, o.sa is no shift amount: it tells whether the expansion rotated the
        // value, the case in which the architecture takes the carry from bit 31 of the result.
        o.sa = rotated;
        return;
    }
    unsigned op = (hw1 >> 4) & 0x1F;
    unsigned imm3imm2 = ((hw2 >> 12) & 7) << 2 | ((hw2 >> 6) & 3);
    switch (op) {
        case 0x00:
            // Rn 15 is ADR. Its address is known now, so it becomes a constant based on the
            // word-aligned PC; case 0x0A does the same downwards.
            if (rn == 15) return d.set(&movConst, uint8_t(rd), 0, 0, ((pc + 4) & ~3u) + imm12);
            return d.set(&alu<ADD, Imm, false>, uint8_t(rd), uint8_t(rn), 0, imm12);
        case 0x0A:
            if (rn == 15) return d.set(&movConst, uint8_t(rd), 0, 0, ((pc + 4) & ~3u) - imm12);
            return d.set(&alu<SUB, Imm, false>, uint8_t(rd), uint8_t(rn), 0, imm12);
        case 0x04:
        case 0x0C: {
            // The low nibble of hw1 goes on top: 1 with imm12 0x234 gives 0x1234.
            uint32_t imm16 = (hw1 & 15) << 12 | imm12;
            return d.set(op == 0x04 ? &movConst : &movt, uint8_t(rd), 0, 0, imm16);
        }
        case 0x10:
        case 0x12:
        case 0x18:
        case 0x1A: {  // SSAT, USAT
            bool sh = hw1 & 0x20;
            // An arithmetic right shift by 0 does not exist here; that encoding belongs to the
            // saturation of two halfwords.
            if (sh && imm3imm2 == 0) return ThumbDsp::decodeSaturate16(o, hw1, hw2);
            bool sign = op < 0x18;
            d.set(sign ? &sat<true> : &sat<false>, uint8_t(rd), uint8_t(rn));
            o.st = sh ? ASR : LSL;
            o.sa = uint8_t(imm3imm2);
            // The signed form encodes its width less one, the unsigned form the width itself: a
            // field of 7 means 8 bits signed but 7 bits unsigned.
            o.a = uint8_t((hw2 & 31) + (sign ? 1 : 0));
            return;
        }
        case 0x14:
        case 0x1C:  // SBFX, UBFX
            d.set(op == 0x14 ? &bfx<true> : &bfx<false>, uint8_t(rd), uint8_t(rn));
            o.sa = uint8_t(imm3imm2);
            o.a = uint8_t((hw2 & 31) + 1);
            // The field must end within the register: lsb 24 with width 8 just fits, while lsb 28
            // with width 8 makes 36 and is undefined.
            if (o.sa + o.a > 32) d.set(&undefined);
            return;
        case 0x16: {  // BFI, BFC
            unsigned lsb = imm3imm2, msb = hw2 & 31;
            if (msb < lsb) return d.set(&undefined);
            // Ones from lsb to msb: 4 and 11 give 0xFF << 4 = 0xFF0. The full width is handled
            // apart because shifting a 32-bit value by 32 is undefined in C++.
            uint32_t mask = (msb - lsb == 31) ? ~0u : ((1u << (msb - lsb + 1)) - 1) << lsb;
            d.set(&bfi, uint8_t(rd), uint8_t(rn), 0, mask);
            o.sa = uint8_t(lsb);
            return;
        }
        default:
            return d.set(&undefined);
    }
}

// Takes the shifts, plain extends, byte reversals, RBIT and CLZ here. What is left goes to
// ThumbDsp, which makes its own operand checks and sets undefined itself.
void ThumbHandlers::decodeDataProcessingReg(Insn& o, uint32_t hw1, uint32_t hw2) {
    D d{o};
    unsigned rn = hw1 & 15, rd = (hw2 >> 8) & 15, rm = hw2 & 15;
    unsigned op1 = (hw1 >> 4) & 15, op2 = (hw2 >> 4) & 15;
    if ((hw2 & 0xF000) != 0xF000) return d.set(&undefined);
    if (op2 == 0 && op1 < 8) {  // shifts by register
        static constexpr uint8_t sh[4] = {LSL, LSR, ASR, ROR};
        // Bit 0 of op1 asks for flags and bits 2:1 give the shift type. The value to shift is in
        // the encoding's Rn but goes to m, and the amount register goes to o.a, as in decode16.
        d.set(aluByOp<RegReg>(MOV, op1 & 1), uint8_t(rd), 0, uint8_t(rn));
        o.a = uint8_t(rm);
        o.st = sh[op1 >> 1];
        return;
    }
    if (op1 < 8 && (op2 & 8)) {  // extends
        unsigned rot = ((hw2 >> 4) & 3) * 8;
        // The forms with an addend (Rn != 15) belong to the DSP extension.
        if (rn != 15) return ThumbDsp::decodeDataProcessingReg(o, hw1, hw2);
        ExecFn fn;
        switch (op1) {
            case 0:
                fn = &extend<true, 16>;
                break;
            case 1:
                fn = &extend<false, 16>;
                break;
            case 4:
                fn = &extend<true, 8>;
                break;
            case 5:
                fn = &extend<false, 8>;
                break;
            // 2 and 3 are the extends of two bytes without an addend; 6 and 7 end as undefined in
            // ThumbDsp.
            default:
                return ThumbDsp::decodeDataProcessingReg(o, hw1, hw2);
        }
        d.set(fn, uint8_t(rd), uint8_t(rn), uint8_t(rm));
        o.sa = uint8_t(rot);
        return;
    }
    if ((op1 & 0xC) == 8 && (op2 & 0xC) == 8) {
        unsigned a = op1 & 3, b2 = op2 & 3;
        ExecFn fn = nullptr;
        // The reversals have a equal to 1 and CLZ has 3 with b2 0. Other pairs leave fn null,
        // among them saturating arithmetic and SEL.
        if (a == 1) fn = b2 == 0 ? &rev : b2 == 1 ? &rev16 : b2 == 2 ? &rbit : &revsh;
        if (a == 3 && b2 == 0) fn = &clz;
        if (!fn) return ThumbDsp::decodeDataProcessingReg(o, hw1, hw2);
        return d.set(fn, uint8_t(rd), 0, uint8_t(rm));
    }
    ThumbDsp::decodeDataProcessingReg(o, hw1, hw2);
}

void ThumbHandlers::decodeMultiply(Insn& o, uint32_t hw1, uint32_t hw2) {
    D d{o};
    unsigned rn = hw1 & 15, ra = hw2 >> 12, rd = (hw2 >> 8) & 15, rm = hw2 & 15;
    unsigned op1 = (hw1 >> 4) & 7, op2 = (hw2 >> 4) & 15;
    if (!(hw1 & 0x80)) {  // 32-bit results
        if (op1 != 0) return ThumbDsp::decodeMultiply(o, hw1, hw2);
        if (op2 == 0) {
            // Ra 15 means there is nothing to accumulate, so the multiply-add becomes a plain
            // multiply that leaves the flags alone.
            if (ra == 15) return d.set(&mul<false>, uint8_t(rd), uint8_t(rn), uint8_t(rm));
            d.set(&mla, uint8_t(rd), uint8_t(rn), uint8_t(rm));
            o.a = uint8_t(ra);
            return;
        }
        if (op2 == 1) {
            d.set(&mls, uint8_t(rd), uint8_t(rn), uint8_t(rm));
            o.a = uint8_t(ra);
            return;
        }
        return ThumbDsp::decodeMultiply(o, hw1, hw2);
    }
    // 64-bit results and divides: RdLo = bits 15:12, RdHi = bits 11:8.
    unsigned lo = ra, hi = rd;
    ExecFn fn = nullptr;
    if (op1 == 0 && op2 == 0) fn = &mull<true, false>;
    if (op1 == 2 && op2 == 0) fn = &mull<false, false>;
    if (op1 == 4 && op2 == 0) fn = &mull<true, true>;
    if (op1 == 6 && op2 == 0) fn = &mull<false, true>;
    if (fn) {
        // The low result register goes to d and the high one to o.a, the layout that ThumbDsp uses
        // for its long multiplies too.
        d.set(fn, uint8_t(lo), uint8_t(rn), uint8_t(rm));
        o.a = uint8_t(hi);
        return;
    }
    if (op1 == 1 && op2 == 15) return d.set(&div<true>, uint8_t(rd), uint8_t(rn), uint8_t(rm));
    if (op1 == 3 && op2 == 15) return d.set(&div<false>, uint8_t(rd), uint8_t(rn), uint8_t(rm));
    ThumbDsp::decodeMultiply(o, hw1, hw2);
}

void ThumbHandlers::decode32(Insn& o, uint32_t hw1, uint32_t hw2, uint32_t pc) {
    D d{o};
    unsigned op1 = (hw1 >> 11) & 3;
    unsigned op2 = (hw1 >> 4) & 0x7F;
    if (op1 == 1) {
        if ((op2 & 0x64) == 0) {  // load/store multiple
            // 1 is increment after and 2 is decrement before; 0 and 3 are no load or store
            // multiple.
            unsigned kind = (hw1 >> 7) & 3;
            if (kind != 1 && kind != 2) return d.set(&undefined);
            bool l = hw1 & 0x10, w = hw1 & 0x20;
            uint16_t list = uint16_t(hw2);
            if (!l && (list & 0xA000)) return d.set(&undefined);  // no SP or PC stored
            // A load may include the PC, which makes it a jump, but not SP.
            if (l && (list & 0x2000)) return d.set(&undefined);
            if (!list) return d.set(&undefined);
            d.set(l ? &multiple<true> : &multiple<false>, 0, uint8_t(hw1 & 15));
            o.imm = list;
            // Bit 0 means decrement before and bit 1 writeback, the coding decode16 uses for PUSH
            // (3) and POP (2).
            o.op = uint8_t((kind == 2 ? 1 : 0) | (w ? 2 : 0));
            return;
        }
        if ((op2 & 0x64) == 0x04) return decodeDualExclusive(o, hw1, hw2, pc);
        if ((op2 & 0x60) == 0x20) {  // data processing, shifted register
            unsigned code = (hw1 >> 5) & 15;
            unsigned rn = hw1 & 15, rd = (hw2 >> 8) & 15, rm = hw2 & 15;
            bool s = hw1 & 0x10;
            unsigned op = kDpOp[code];
            // Packing has its own decoder, so it is taken out before the table's answer is used.
            if (code == 6) return ThumbDsp::decodePackHalfword(o, hw1, hw2);
            if (op == 0xFF) return d.set(&undefined);
            if (op == AND && rd == 15 && s) op = TST;
            if (op == EOR && rd == 15 && s) op = TEQ;
            if (op == ADD && rd == 15 && s) op = CMN;
            if (op == SUB && rd == 15 && s) op = CMP;
            if (op == ORR && rn == 15) op = MOV;
            if (op == ORN && rn == 15) op = MVN;
            d.set(aluByOp<RegImm>(op, s), uint8_t(rd), uint8_t(rn), uint8_t(rm));
            decodeImmShift((hw2 >> 4) & 3, ((hw2 >> 12) & 7) << 2 | ((hw2 >> 6) & 3), o.st, o.sa);
            return;
        }
        // False means ThumbFp did not take the encoding. In this range that ends in nocp, in the
        // coprocessor range further down in undefined.
        if (ThumbFp::decode(o, hw1, hw2, pc)) return;
        return d.set(&nocp);  // another coprocessor
    }
    if (op1 == 2) {
        if (hw2 & 0x8000) return decodeBranchMisc(o, hw1, hw2, pc);
        return decodeDataProcessingImm(o, hw1, hw2, pc);
    }
    // op1 == 3
    if (op2 & 0x40) {  // coprocessors
        if (ThumbFp::decode(o, hw1, hw2, pc)) return;
        return d.set(&undefined);
    }
    // The first test admits stores with bit 8 of hw1 clear, the others byte, halfword and word
    // loads. A load with size code 3 matches none of them and ends as undefined.
    if ((op2 & 0x71) == 0x00 || (op2 & 0x67) == 0x01 || (op2 & 0x67) == 0x03 ||
        (op2 & 0x67) == 0x05)
        return decodeLoadStore(o, hw1, hw2, pc);
    if ((op2 & 0x70) == 0x20) return decodeDataProcessingReg(o, hw1, hw2);
    if ((op2 & 0x70) == 0x30) return decodeMultiply(o, hw1, hw2);
    d.set(&undefined);
}

// Every field gets a starting value first, so a decoder need write only what its handler uses, and
// an encoding that sets little inherits nothing from an earlier record. hw2 is used only when hw1
// starts a 32-bit instruction.
void ThumbExec::decode(Insn& out, uint16_t hw1, uint16_t hw2, uint32_t pc, bool inIT) {
    // A record for inside an IT block has no run (the fast loop counts those one by one).
    out =
        Insn{&ThumbHandlers::undefined, 0, 0, 0, 0, 0, 0, 0, 2, 0, uint16_t(inIT ? 0 : 1), true, 0,
             &ThumbFast::leave};
    if (is32(hw1)) {
        out.len = 4;
        ThumbHandlers::decode32(out, hw1, hw2, pc);
    } else {
        ThumbHandlers::decode16(out, hw1, pc, inIT);
    }
    // Data processing that writes SP is checked against the stack limit.
    if (out.d == 13)
        if (ExecFn checked = ThumbHandlers::spCheckedAlu(out.fn)) out.fn = checked;
    // Comes last because the fast form is looked up from the finished record, including a checked
    // handler swapped in just above.
    out.fast = fastFormOf(out, inIT, out.ends);
}

}  // namespace coremodel

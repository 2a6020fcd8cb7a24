// Decoder of the 16-bit instructions.
#include "coremodel/ThumbHandlers.h"

namespace coremodel {

// Turns one halfword into a filled Insn. The top four bits choose a group, and each recognised
// encoding picks a handler and stores register numbers plus an immediate that is already scaled,
// extended or added to the PC. Fields written after d.set, such as o.op, o.st, o.sa and o.a,
// complete the choice for that handler. Recognised encodings return at once, while whatever breaks
// out of the switch ends at the undefined handler. PC-relative values build on pc + 4, the value
// Thumb code reads as its PC, and inIT decides whether the arithmetic sets flags.
void ThumbHandlers::decode16(Insn& o, uint32_t hw, uint32_t pc, bool inIT) {
    D d{o};
    // Inside an IT block the 16-bit arithmetic leaves the flags alone, so later instructions of
    // the block still test the same condition. The register forms of TST, CMP and CMN below pass
    // true instead, since flags are their only result.
    bool s = !inIT;
    unsigned lo3 = hw & 7, mid3 = (hw >> 3) & 7;
    switch (hw >> 12) {
        case 0x0:
        case 0x1: {
            // Bits 12:11 hold a shift type from 0 to 2; the value 3 marks add and subtract, which
            // share this group.
            unsigned op = (hw >> 11) & 3;
            if (op < 3) {  // LSL/LSR/ASR immediate (LSL #0 is MOVS)
                d.set(aluByOp<RegImm>(MOV, s), lo3, 0, mid3);
                decodeImmShift(op, (hw >> 6) & 31, o.st, o.sa);
                return;
            }
            unsigned rm = (hw >> 6) & 7;
            // Bit 9 selects subtract. Bit 10 makes bits 8:6 a 3-bit constant instead of a register
            // number, so rm may hold either.
            bool sub = hw & 0x200;
            if (hw & 0x400)
                d.set(aluByOp<Imm>(sub ? SUB : ADD, s), lo3, mid3, 0, rm);
            else
                d.set(aluByOp<RegImm>(sub ? SUB : ADD, s), lo3, mid3, rm);
            return;
        }
        case 0x2:
        case 0x3: {
            unsigned rdn = (hw >> 8) & 7, imm8 = hw & 0xFF;
            // Indexed by bits 12:11. For example, 0x3105 has index 2, rdn 1 and imm8 5, which is
            // ADD r1, #5.
            static constexpr uint8_t ops[4] = {MOV, CMP, ADD, SUB};
            d.set(aluByOp<Imm>(ops[(hw >> 11) & 3], s), rdn, rdn, 0, imm8);
            return;
        }
        case 0x4:
            if ((hw & 0xFC00) == 0x4000) {  // data processing
                unsigned opc = (hw >> 6) & 15;
                switch (opc) {
                    case 0:
                        d.set(aluByOp<RegImm>(AND, s), lo3, lo3, mid3);
                        return;
                    case 1:
                        d.set(aluByOp<RegImm>(EOR, s), lo3, lo3, mid3);
                        return;
                    case 2:
                    case 3:
                    case 4:
                    case 7: {
                        // Only indexes 2, 3, 4 and 7 get here, so the zeros are never read. The
                        // register being shifted is both destination and m; the one holding the
                        // amount goes to o.a.
                        static constexpr uint8_t sh[8] = {0, 0, LSL, LSR, ASR, 0, 0, ROR};
                        d.set(aluByOp<RegReg>(MOV, s), lo3, 0, lo3);
                        o.a = uint8_t(mid3);
                        o.st = sh[opc];
                        return;
                    }
                    case 5:
                        d.set(aluByOp<RegImm>(ADC, s), lo3, lo3, mid3);
                        return;
                    case 6:
                        d.set(aluByOp<RegImm>(SBC, s), lo3, lo3, mid3);
                        return;
                    case 8:
                        d.set(aluByOp<RegImm>(TST, true), 0, lo3, mid3);
                        return;
                    case 9:
                        // Negation is a reverse subtract from the constant 0: lo3 = 0 - mid3.
                        d.set(aluByOp<Imm>(RSB, s), lo3, mid3, 0, 0);
                        return;
                    case 10:
                        d.set(aluByOp<RegImm>(CMP, true), 0, lo3, mid3);
                        return;
                    case 11:
                        d.set(aluByOp<RegImm>(CMN, true), 0, lo3, mid3);
                        return;
                    case 12:
                        d.set(aluByOp<RegImm>(ORR, s), lo3, lo3, mid3);
                        return;
                    case 13:
                        d.set(s ? &mul<true> : &mul<false>, lo3, mid3, lo3);
                        return;
                    case 14:
                        d.set(aluByOp<RegImm>(BIC, s), lo3, lo3, mid3);
                        return;
                    default:
                        d.set(aluByOp<RegImm>(MVN, s), lo3, 0, mid3);
                        return;
                }
            }
            if ((hw & 0xFC00) == 0x4400) {  // high registers, BX/BLX
                // Bit 7 is the top bit of rdn and moves down to bit 3. For 0x4685 that gives 5 | 8
                // = 13 with rm 0, which is MOV sp, r0.
                unsigned rdn = (hw & 7) | ((hw >> 4) & 8), rm = (hw >> 3) & 15;
                switch ((hw >> 8) & 3) {
                    // ADD and MOV on high registers leave the flags alone even outside an IT
                    // block. A destination of 15 is a jump and so takes a handler of its own.
                    case 0:
                        if (rdn == 15)
                            d.set(&aluToPC<ADD>, 15, 15, rm);
                        else
                            d.set(&alu<ADD, RegImm, false>, rdn, rdn, rm);
                        return;
                    case 1:
                        d.set(&alu<CMP, RegImm, true>, 0, rdn, rm);
                        return;
                    case 2:
                        if (rdn == 15)
                            d.set(&aluToPC<MOV>, 15, 0, rm);
                        else
                            d.set(&alu<MOV, RegImm, false>, rdn, 0, rm);
                        return;
                    default:
                        if ((hw & 7) == 4) {  // BXNS, BLXNS
                            d.set((hw & 0x80) ? &bxns<true> : &bxns<false>, 0, 0, rm);
                            return;
                        }
                        // Other nonzero low bits are no valid branch. This break leaves only the
                        // inner switch; the one after it leads on to undefined.
                        if (hw & 7) break;
                        d.set((hw & 0x80) ? &blx : &bx, 0, 0, rm);
                        return;
                }
                break;
            }
            // LDR literal
            d.set(loadBy(4, false, Absolute), (hw >> 8) & 7, 0, 0,
                  ((pc + 4) & ~3u) + (hw & 0xFF) * 4);
            return;
        case 0x5: {
            // Indexed by bits 11:9: 0 to 2 are stores, 3 to 7 loads, and 3 and 7 the
            // sign-extending byte and halfword loads.
            static constexpr uint8_t size[8] = {4, 2, 1, 1, 4, 2, 1, 2};
            unsigned opB = (hw >> 9) & 7;
            if (opB < 3)
                d.set(storeBy(size[opB], Indexed), lo3, mid3, (hw >> 6) & 7);
            else
                d.set(loadBy(size[opB], opB == 3 || opB == 7, Indexed), lo3, mid3, (hw >> 6) & 7);
            return;
        }
        case 0x6:
        case 0x7:
        case 0x8: {
            unsigned size = (hw >> 12) == 8 ? 2 : (hw & 0x1000) ? 1 : 4;
            // The field counts units of the access size, so 31 reaches 124 bytes for words, 62 for
            // halfwords and 31 for bytes.
            uint32_t off = ((hw >> 6) & 31) * size;
            if (hw & 0x800)
                d.set(loadBy(size, false, Offset), lo3, mid3, 0, off);
            else
                d.set(storeBy(size, Offset), lo3, mid3, 0, off);
            return;
        }
        case 0x9: {
            unsigned rt = (hw >> 8) & 7;
            if (hw & 0x800)
                d.set(loadBy(4, false, Offset), rt, 13, 0, (hw & 0xFF) * 4);
            else
                d.set(storeBy(4, Offset), rt, 13, 0, (hw & 0xFF) * 4);
            return;
        }
        // The SP form must add at run time, but the PC form is a constant by now. Its base is
        // rounded down to a word: pc 0x102 with imm8 3 gives 0x104 + 12 = 0x110.
        case 0xA:
            if (hw & 0x800)
                d.set(&alu<ADD, Imm, false>, (hw >> 8) & 7, 13, 0, (hw & 0xFF) * 4);
            else
                d.set(&movConst, (hw >> 8) & 7, 0, 0, ((pc + 4) & ~3u) + (hw & 0xFF) * 4);
            return;
        case 0xB:
            switch ((hw >> 8) & 15) {
                case 0x0:
                    d.set((hw & 0x80) ? &alu<SUB, Imm, false> : &alu<ADD, Imm, false>, 13, 13, 0,
                          (hw & 0x7F) * 4);
                    return;
                case 0x1:
                case 0x3:
                case 0x9:
                case 0xB:
                    // The offset is unsigned, so the branch only goes forward: the largest field,
                    // 63, gives pc + 4 + 126. An o.op of 1 is the CBNZ form.
                    d.set(&cbz, 0, lo3, 0, pc + 4 + (((hw >> 9) & 1) << 6 | ((hw >> 3) & 31) << 1));
                    o.op = (hw >> 11) & 1;
                    return;
                case 0x2: {
                    unsigned op = (hw >> 6) & 3;
                    static constexpr ExecFn ext[4] = {&extend<true, 16>, &extend<true, 8>,
                                                      &extend<false, 16>, &extend<false, 8>};
                    // Register 15 as n matches the 32-bit extends without an addend. The rotation
                    // is 0 because the 16-bit forms have no field for one.
                    d.set(ext[op], lo3, 15, mid3);
                    o.sa = 0;
                    return;
                }
                case 0x4:
                case 0x5:
                    d.set(&multiple<false>, 0, 13);
                    // Bit 8 adds LR, which is bit 14 of the list: 0xB510 becomes 0x4010, r4 and
                    // LR.
                    o.imm = uint16_t((hw & 0xFF) | ((hw & 0x100) ? 0x4000 : 0));
                    o.op = 3;  // decrement before, writeback
                    // An empty list is refused: the break lets the final d.set replace the handler
                    // chosen above.
                    if (!o.imm) break;
                    return;
                case 0x6:
                    if ((hw & 0xFFE8) == 0xB660) {
                        d.set(&cps);
                        // Packs the fields as bit 0 for disable, bit 1 for PRIMASK and bit 2 for
                        // FAULTMASK.
                        o.op = uint8_t(((hw >> 4) & 1) | ((hw & 2) ? 2 : 0) | ((hw & 1) ? 4 : 0));
                        return;
                    }
                    break;
                case 0xA: {
                    unsigned op = (hw >> 6) & 3;
                    if (op == 2) break;
                    d.set(op == 0 ? &rev : op == 1 ? &rev16 : &revsh, lo3, 0, mid3);
                    return;
                }
                case 0xC:
                case 0xD:
                    d.set(&multiple<true>, 0, 13);
                    // Here bit 8 adds the PC, bit 15 of the list, so a POP can also return from a
                    // function.
                    o.imm = uint16_t((hw & 0xFF) | ((hw & 0x100) ? 0x8000 : 0));
                    o.op = 2;
                    if (!o.imm) break;
                    return;
                case 0xE:
                    d.set(&bkpt, 0, 0, 0, hw & 0xFF);
                    return;
                case 0xF:
                    // A nonzero low nibble is the mask of an IT instruction; zero leaves the
                    // encoding to the hints, numbered by bits 7:4.
                    if (hw & 0xF) {
                        d.set(&it, 0, 0, 0, hw & 0xFF);
                        return;
                    }
                    d.set(&hint);  // NOP, YIELD, WFE, WFI, SEV
                    o.op = uint8_t((hw >> 4) & 15);
                    return;
                default:
                    break;
            }
            break;
        case 0xC: {
            unsigned rn = (hw >> 8) & 7;
            uint16_t list = uint16_t(hw & 0xFF);
            if (!list) break;
            if (hw & 0x800) {
                d.set(&multiple<true>, 0, uint8_t(rn));
                o.op = 2;  // writeback unless the base is loaded
            } else {
                d.set(&multiple<false>, 0, uint8_t(rn));
                o.op = 2;
            }
            o.imm = list;
            return;
        }
        case 0xD: {
            unsigned cond = (hw >> 8) & 15;
            if (cond == 14) break;  // UDF
            if (cond == 15) {
                d.set(&svc, 0, 0, 0, hw & 0xFF);
                return;
            }
            // For 0xD0FE, 0xFE << 1 is 0x1FC, which is -4 as a 9-bit signed value, so the branch
            // targets its own address.
            d.set(&bcond, 0, 0, 0, pc + 4 + sext((hw & 0xFF) << 1, 9));
            o.op = uint8_t(cond);
            return;
        }
        case 0xE:
            // The same scheme with 12 bits, reaching from -2048 to +2046 around pc + 4.
            d.set(&b, 0, 0, 0, pc + 4 + sext((hw & 0x7FF) << 1, 12));
            return;
        default:
            break;
    }
    d.set(&undefined);
}

}  // namespace coremodel

// Instruction handlers of the interpreter and the helpers the decoder picks them with.
// Handlers are templates over the operation and its operand form, so that each record
// dispatches straight to code without further decoding. Internal to the core.
#pragma once

#include <utility>

#include "coremodel/ThumbFast.h"

namespace coremodel {

namespace thumb {

enum Alu : uint8_t {
    AND,
    BIC,
    ORR,
    ORN,
    EOR,
    ADD,
    ADC,
    SUB,
    SBC,
    RSB,
    MOV,
    MVN,
    TST,
    TEQ,
    CMP,
    CMN
};
enum Operand : uint8_t { Imm, RegImm, RegReg };
enum Shift : uint8_t { LSL, LSR, ASR, ROR, RRX };
enum Mode : uint8_t { Offset, Pre, Post, Indexed, Absolute, Unpriv };
constexpr int kNoShift = RRX + 1;  // a register operand as it is

inline uint32_t ror32(uint32_t v, unsigned a) {
    a &= 31;
    return a ? (v >> a) | (v << (32 - a)) : v;
}

__attribute__((always_inline)) inline uint32_t shiftC(uint32_t v, unsigned type, unsigned amount,
                                                      uint32_t& carry) {
    if (type == RRX) {
        uint32_t r = (carry << 31) | (v >> 1);
        carry = v & 1;
        return r;
    }
    if (amount == 0) return v;
    switch (type) {
        case LSL:
            if (amount < 32) {
                carry = v >> (32 - amount) & 1;
                return v << amount;
            }
            carry = amount == 32 ? (v & 1) : 0;
            return 0;
        case LSR:
            if (amount < 32) {
                carry = v >> (amount - 1) & 1;
                return v >> amount;
            }
            carry = amount == 32 ? v >> 31 : 0;
            return 0;
        case ASR:
            if (amount < 32) {
                carry = v >> (amount - 1) & 1;
                return uint32_t(int32_t(v) >> amount);
            }
            carry = v >> 31;
            return uint32_t(int32_t(v) >> 31);
        default: {  // ROR
            uint32_t r = ror32(v, amount);
            carry = r >> 31;
            return r;
        }
    }
}

inline uint32_t sext(uint32_t v, unsigned bits) {
    uint32_t m = 1u << (bits - 1);
    return (v ^ m) - m;
}

}  // namespace thumb

using namespace thumb;

// Handlers and decoder in one friend of the core, so that handlers reach its state.
struct ThumbHandlers {
#define R (c.r_)

    // ---- data processing -------------------------------------------------------------------

    // ST: the shift type of a RegImm operand when known at compile time (the fast path's
    // forms; kNoShift: LSL #0), else -1.

    template <Alu op, Operand k, bool S, int ST = -1>
    static void alu(ThumbCore& c, const Insn& i) {
        uint32_t carry = c.carry();
        uint32_t b;
        if (k == Imm) {
            b = i.imm;
        } else if (k == RegImm) {
            if (ST == LSL) {
                // The form picked for LSL by 1 to 31 (LSL #0 is kNoShift's).
                const uint32_t v = R[i.m];
                const unsigned s = i.sa & 31;
                if (S) carry = uint32_t(uint64_t(v) << s >> 32) & 1;
                b = v << s;
            } else if (ST == LSR || ST == ASR) {
                // The forms picked for them: amounts 1 to 32 (#0 is #32), shifted as 64 bits,
                // so that no amount needs a test.
                const uint64_t v =
                    ST == LSR ? uint64_t(R[i.m]) : uint64_t(int64_t(int32_t(R[i.m])));
                const unsigned s = i.sa;
                if (S) carry = uint32_t((v << 1) >> s) & 1;
                b = uint32_t(v >> s);
            } else {
                b = ST == kNoShift ? R[i.m]
                                   : shiftC(R[i.m], ST < 0 ? i.st : unsigned(ST), i.sa, carry);
            }
        } else {
            b = shiftC(R[i.m], i.st, R[i.a] & 0xFF, carry);
        }
        const uint32_t a = R[i.n];
        uint32_t res = 0;
        // Arithmetic: the carry out and overflow (0 or 1, the host's own for additions and
        // subtractions; the logical forms keep V and take the shifter's carry).
        bool arith = true;
        uint32_t cout = 0;
        bool vout = false;
        int32_t sres = 0;
        switch (op) {
            case AND:
            case TST:
                res = a & b;
                arith = false;
                break;
            case BIC:
                res = a & ~b;
                arith = false;
                break;
            case ORR:
                res = a | b;
                arith = false;
                break;
            case ORN:
                res = a | ~b;
                arith = false;
                break;
            case EOR:
            case TEQ:
                res = a ^ b;
                arith = false;
                break;
            case MOV:
                res = b;
                arith = false;
                break;
            case MVN:
                res = ~b;
                arith = false;
                break;
            // (V stored here, straight from the host's overflow.)
            case ADD:
            case CMN:
                if (S) c.v_ = __builtin_add_overflow(int32_t(a), int32_t(b), &sres);
                res = S ? uint32_t(sres) : a + b;
                cout = res < a;
                break;
            case SUB:
            case CMP:
                if (S) c.v_ = __builtin_sub_overflow(int32_t(a), int32_t(b), &sres);
                res = S ? uint32_t(sres) : a - b;
                cout = a >= b;
                break;
            case RSB:
                if (S) c.v_ = __builtin_sub_overflow(int32_t(b), int32_t(a), &sres);
                res = S ? uint32_t(sres) : b - a;
                cout = b >= a;
                break;
            case ADC:
            case SBC: {
                const uint32_t y = op == ADC ? b : ~b;
                const uint64_t us = uint64_t(a) + y + c.carry();
                res = uint32_t(us);
                cout = us >> 32 & 1;
                vout = ((a ^ res) & (y ^ res)) >> 31;  // both operands' sign differs from it
                break;
            }
        }
        if (S) {
            c.setNZ(res);
            if (arith) {
                c.c_ = uint8_t(cout);
                if (op == ADC || op == SBC) c.v_ = vout;
            } else if (k == Imm) {
                if (i.sa) c.c_ = uint8_t(b >> 31);  // a rotated constant's top bit; else kept
            } else if (!(k == RegImm && ST == kNoShift)) {  // (an unshifted register keeps C)
                c.c_ = uint8_t(carry);
            }
        }
        if (op != TST && op != TEQ && op != CMP && op != CMN) R[i.d] = res;
    }

    // ADD and MOV to the PC (16-bit high-register forms): a branch.
    template <Alu op>
    static void aluToPC(ThumbCore& c, const Insn& i) {
        uint32_t res = op == ADD ? R[15] + R[i.m] : R[i.m];
        c.branchTo(res);
    }

    // A constant (ADR, MOVW): the value was resolved at decode time.
    static void movConst(ThumbCore& c, const Insn& i) { R[i.d] = i.imm; }

    static void movt(ThumbCore& c, const Insn& i) { R[i.d] = (R[i.d] & 0xFFFF) | (i.imm << 16); }

    template <bool S>
    static void mul(ThumbCore& c, const Insn& i) {
        uint32_t res = R[i.n] * R[i.m];
        if (S) c.setNZ(res);
        R[i.d] = res;
    }

    static void mla(ThumbCore& c, const Insn& i) { R[i.d] = R[i.n] * R[i.m] + R[i.a]; }
    static void mls(ThumbCore& c, const Insn& i) { R[i.d] = R[i.a] - R[i.n] * R[i.m]; }

    // Long multiplies: d = RdLo, a = RdHi.
    template <bool Signed, bool Acc>
    static void mull(ThumbCore& c, const Insn& i) {
        uint64_t res = Signed ? uint64_t(int64_t(int32_t(R[i.n])) * int32_t(R[i.m]))
                              : uint64_t(R[i.n]) * R[i.m];
        if (Acc) res += (uint64_t(R[i.a]) << 32) | R[i.d];
        R[i.d] = uint32_t(res);
        R[i.a] = uint32_t(res >> 32);
    }

    template <bool Signed>
    static void div(ThumbCore& c, const Insn& i) {
        uint32_t n = R[i.n], m = R[i.m];
        uint32_t res;
        if (m == 0) {
            if (c.exceptions_.scb().ccr[c.ns_ ? 1 : 0] & 0x10) {  // DIV_0_TRP
                c.fault(FaultKind::DivideByZero, "UsageFault (division by zero)");
                return;
            }
            res = 0;
        } else if (Signed) {
            if (n == 0x80000000u && m == 0xFFFFFFFFu)
                res = 0x80000000u;
            else
                res = uint32_t(int32_t(n) / int32_t(m));
        } else {
            res = n / m;
        }
        R[i.d] = res;
    }

    // Extends of the source rotated right by sa.
    template <bool Signed, unsigned Bits>
    static void extend(ThumbCore& c, const Insn& i) {
        uint32_t v = ror32(R[i.m], i.sa);
        v &= (1u << Bits) - 1;
        R[i.d] = Signed ? sext(v, Bits) : v;
    }

    static void rev(ThumbCore& c, const Insn& i) { R[i.d] = __builtin_bswap32(R[i.m]); }
    static void rev16(ThumbCore& c, const Insn& i) {
        uint32_t v = R[i.m];
        R[i.d] = ((v & 0x00FF00FFu) << 8) | ((v >> 8) & 0x00FF00FFu);
    }
    static void revsh(ThumbCore& c, const Insn& i) {
        uint32_t v = R[i.m];
        R[i.d] = sext(((v & 0xFF) << 8) | ((v >> 8) & 0xFF), 16);
    }
    static void rbit(ThumbCore& c, const Insn& i) {
        uint32_t v = R[i.m], r = 0;
        for (int b = 0; b < 32; ++b) r |= ((v >> b) & 1) << (31 - b);
        R[i.d] = r;
    }
    static void clz(ThumbCore& c, const Insn& i) {
        uint32_t v = R[i.m];
        R[i.d] = v ? uint32_t(__builtin_clz(v)) : 32;
    }

    // Bit fields: sa = lsb, a = width (or msb for BFI).
    template <bool Signed>
    static void bfx(ThumbCore& c, const Insn& i) {
        uint32_t v = R[i.n] >> i.sa;
        unsigned w = i.a;
        if (w < 32) v &= (1u << w) - 1;
        R[i.d] = Signed ? sext(v, w) : v;
    }
    static void bfi(ThumbCore& c, const Insn& i) {
        // imm holds the field mask; n == 15 is BFC.
        uint32_t src = i.n == 15 ? 0 : R[i.n] << i.sa;
        R[i.d] = (R[i.d] & ~i.imm) | (src & i.imm);
    }

    // SSAT/USAT: sa shift amount, st shift type (LSL or ASR), a saturate bits.
    template <bool Signed>
    static void sat(ThumbCore& c, const Insn& i) {
        uint32_t carry = 0;
        int64_t v = int32_t(shiftC(R[i.n], i.st, i.sa, carry));
        int64_t lo, hi;
        if (Signed) {
            hi = (int64_t(1) << (i.a - 1)) - 1;
            lo = -(int64_t(1) << (i.a - 1));
        } else {
            hi = (int64_t(1) << i.a) - 1;
            lo = 0;
        }
        if (v > hi) {
            v = hi;
            c.q_ = 1;
        } else if (v < lo) {
            v = lo;
            c.q_ = 1;
        }
        R[i.d] = uint32_t(v);
    }

    // ---- branches ---------------------------------------------------------------------------

    static void b(ThumbCore& c, const Insn& i) { c.next_ = i.imm; }

    // Conditional branch: op = condition.
    static void bcond(ThumbCore& c, const Insn& i) {
        if (c.conditionPassed(i.op)) c.next_ = i.imm;
    }

    static void bl(ThumbCore& c, const Insn& i) {
        R[14] = c.next_ | 1;
        c.next_ = i.imm;
    }

    static void bx(ThumbCore& c, const Insn& i) { c.bxWritePC(R[i.m]); }

    static void blx(ThumbCore& c, const Insn& i) {
        uint32_t target = R[i.m];
        R[14] = c.next_ | 1;
        c.blxWritePC(target);
    }

    // CBZ (op 0) / CBNZ (op 1).
    static void cbz(ThumbCore& c, const Insn& i) {
        if ((R[i.n] != 0) == (i.op != 0)) c.next_ = i.imm;
    }

    // TBB (op 0) / TBH (op 1); imm: the PC as read (the fast form's).
    static void tb(ThumbCore& c, const Insn& i) {
        uint32_t v;
        bool ok = i.op ? c.read(R[i.n] + (R[i.m] << 1), 2, v) : c.read(R[i.n] + R[i.m], 1, v);
        if (ok) c.next_ = R[15] + 2 * v;
    }

    static void it(ThumbCore& c, const Insn& i) {
        c.itstate_ = i.imm;
        c.leaveFastLookup(ThumbCore::Leave::ItState);  // the block runs by the conditional path
    }

    // ---- loads and stores ------------------------------------------------------------------

    template <Mode M>
    static inline uint32_t address(ThumbCore& c, const Insn& i) {
        switch (M) {
            case Offset:
            case Unpriv:
                return R[i.n] + i.imm;
            case Pre:
                return R[i.n] + i.imm;
            case Post:
                return R[i.n];
            case Indexed:
                return R[i.n] + (R[i.m] << i.sa);
            default:
                return i.imm;
        }
    }

    template <Mode M>
    static inline void writeback(ThumbCore& c, const Insn& i, uint32_t addr) {
        if (M == Pre) R[i.n] = addr;
        if (M == Post) R[i.n] = addr + i.imm;
    }

    template <unsigned Size, bool Signed, Mode M>
    static void load(ThumbCore& c, const Insn& i) {
        uint32_t addr = address<M>(c, i);
        uint32_t v;
        bool ok = M == Unpriv ? c.readAttr(addr, Size, v, 0) : c.read(addr, Size, v);
        if (!ok) return;
        if (Signed) v = sext(v, Size * 8);
        writeback<M>(c, i, addr);
        if (Size == 4 && i.d == 15) {
            c.bxWritePC(v);
            return;
        }
        R[i.d] = v;
    }

    template <unsigned Size, Mode M>
    static void store(ThumbCore& c, const Insn& i) {
        uint32_t addr = address<M>(c, i);
        uint32_t v = R[i.d];
        bool ok = M == Unpriv ? c.writeAttr(addr, Size, v, 0) : c.write(addr, Size, v);
        if (ok) writeback<M>(c, i, addr);
    }

    // LDRD/STRD: d = Rt, a = Rt2; op: 0 offset, 1 pre, 2 post; n == 15 loads a literal.
    template <bool Load, Mode M>
    static void dual(ThumbCore& c, const Insn& i) {
        uint32_t base = i.n == 15 ? (R[15] & ~3u) : R[i.n];
        uint32_t addr = M == Post ? base : base + i.imm;
        if (addr & 3) {
            c.fault(FaultKind::Unaligned, "UsageFault (unaligned LDRD/STRD)");
            return;
        }
        const bool overflow =
            (M == Pre || M == Post) && i.n == 13 && c.spLimitFault(M == Pre ? addr : addr + i.imm);
        if (overflow && !Load) return stackOverflow(c);
        if (Load) {
            uint32_t lo, hi;
            if (!c.read(addr, 4, lo) || !c.read(addr + 4, 4, hi)) return;
            if (overflow) return stackOverflow(c);
            R[i.d] = lo;
            R[i.a] = hi;
        } else {
            if (!c.write(addr, 4, R[i.d]) || !c.write(addr + 4, 4, R[i.a])) return;
        }
        if (M == Pre) R[i.n] = addr;
        if (M == Post) R[i.n] = addr + i.imm;
    }

    // LDM/STM: op bit 0 decrement-before, bit 1 writeback.
    template <bool Load>
    static void multiple(ThumbCore& c, const Insn& i) {
        const uint32_t list = i.imm;
        unsigned count = __builtin_popcount(list);
        uint32_t base = R[i.n];
        uint32_t addr = (i.op & 1) ? base - 4 * count : base;
        if (addr & 3) {
            c.fault(FaultKind::Unaligned, "UsageFault (unaligned LDM/STM)");
            return;
        }
        uint32_t end = (i.op & 1) ? base - 4 * count : base + 4 * count;
        uint32_t a = addr;
        // SP written back below its limit: a store stores nothing, a load loads no register.
        const bool overflow = i.n == 13 && (i.op & 2) && c.spLimitFault(end);
        if (Load) {
            uint32_t vals[16];
            for (unsigned r = 0; r < 16; ++r) {
                if (!(list >> r & 1)) continue;
                if (!c.read(a, 4, vals[r])) return;
                a += 4;
            }
            if (overflow) return stackOverflow(c);
            if ((i.op & 2) && !(list >> i.n & 1)) R[i.n] = end;
            for (unsigned r = 0; r < 15; ++r)
                if (list >> r & 1) R[r] = vals[r];
            if (list & 0x8000) c.bxWritePC(vals[15]);
        } else {
            if (overflow) return stackOverflow(c);
            for (unsigned r = 0; r < 16; ++r) {
                if (!(list >> r & 1)) continue;
                if (!c.write(a, 4, R[r])) return;
                a += 4;
            }
            if (i.op & 2) R[i.n] = end;
        }
    }

    // Exclusives: imm = offset. Always through the port (never a host pointer), so the
    // global monitor sees them.
    template <unsigned Size>
    static void ldrex(ThumbCore& c, const Insn& i) {
        uint32_t addr = R[i.n] + i.imm;
        if (addr & (Size - 1)) {
            c.fault(FaultKind::Unaligned, "UsageFault (unaligned exclusive access)");
            return;
        }
        uint32_t v;
        if (!c.readAttr(addr, Size, v, c.dataAttr_ | kAttrExclusive)) return;
        c.exclusive_ = true;
        c.exclusiveAddr_ = addr;
        R[i.d] = v;
    }

    // d = status register, m = Rt.
    template <unsigned Size>
    static void strex(ThumbCore& c, const Insn& i) {
        uint32_t addr = R[i.n] + i.imm;
        if (addr & (Size - 1)) {
            c.fault(FaultKind::Unaligned, "UsageFault (unaligned exclusive access)");
            return;
        }
        uint32_t result = 1;
        if (c.exclusive_ && c.exclusiveAddr_ == addr) {
            AccessStatus s;
            if (!c.writeAttr(addr, Size, R[i.m], c.dataAttr_ | kAttrExclusive, &s)) return;
            result = s == AccessStatus::Ok ? 0 : 1;
        }
        c.exclusive_ = false;
        R[i.d] = result;
    }

    static void clrex(ThumbCore& c, const Insn&) { c.exclusive_ = false; }

    // ---- writes of SP under the stack limit (ThumbStackLimit.cpp) ---------------------------
    // An instruction that would leave SP below the active stack's limit (MSPLIM or PSPLIM of the
    // current state) faults (STKOF) with SP as it was: data processing keeps its flags, a store
    // stores nothing, a load writes no register.

    static void stackOverflow(ThumbCore& c) {
        c.fault(FaultKind::StackOverflow, "UsageFault (stack overflow)");
    }
    // The checked form of a data-processing handler that writes SP; null for other handlers.
    static ExecFn spCheckedAlu(ExecFn fn);
    // The checked form of a load or store with SP write-back (pre- or post-indexed).
    static ExecFn spCheckedLoadStore(bool load, unsigned size, bool sign, Mode m);
    template <Alu op, Operand k, bool S>
    static void aluSp(ThumbCore& c, const Insn& i);
    template <size_t... N>
    static ExecFn aluSpOf(ExecFn fn, std::index_sequence<N...>);
    template <unsigned Size, bool Signed, Mode M>
    static void loadSp(ThumbCore& c, const Insn& i);
    template <unsigned Size, Mode M>
    static void storeSp(ThumbCore& c, const Insn& i);
    // The fast forms of the checked data-processing handlers.
    static void addStackLimitFastForms(ThumbFast::Table& t);
    struct StackLimitFast;

    // ---- system -----------------------------------------------------------------------------

    static void nop(ThumbCore&, const Insn&) {}

    static void undefined(ThumbCore& c, const Insn&) {
        c.fault(FaultKind::UndefinedInstruction, "UsageFault (undefined instruction)");
    }
    static void svc(ThumbCore& c, const Insn&) {
        if (!c.exceptions_.on()) {
            c.fault(FaultKind::SupervisorCall, "SVCall (no exception model)");
            return;
        }
        // Taken after this instruction, at once if its priority allows, else escalated.
        if (c.svcPends()) {
            if (!c.svcTakenNow()) c.attention();
        } else {
            c.fault(FaultKind::SupervisorCall, "HardFault (SVC at or above its priority)");
            c.exceptions_.syncFaultRaised(11, 0);
        }
    }
    static void nocp(ThumbCore& c, const Insn&) {
        c.fault(FaultKind::NoCoprocessor, "UsageFault (no coprocessor)");
    }
    // WFI, WFE, SEV: op 3, 2, 4 (the hint numbers).
    static void hint(ThumbCore& c, const Insn& i) {
        if (!c.exceptions_.on()) return;
        if (i.op == 3)
            c.waitForInterrupt();
        else if (i.op == 2)
            c.waitForEvent();
        else if (i.op == 4)
            c.sendEvent();
    }
    static void bkpt(ThumbCore& c, const Insn&) { c.fault(FaultKind::Breakpoint, "BKPT"); }

    // ---- security --------------------------------------------------------------------------

    static void sg(ThumbCore& c, const Insn&) { c.sg(); }

    // BXNS (op 0) and BLXNS (op 1): Secure state only.
    template <bool Link>
    static void bxns(ThumbCore& c, const Insn& i) {
        if (c.ns_) {
            c.fault(FaultKind::UndefinedInstruction, "UsageFault (undefined instruction)");
            return;
        }
        if (Link)
            c.blxns(R[i.m]);
        else
            c.bxns(R[i.m]);
    }

    // TT, TTT (op bit 0), TTA, TTAT (op bit 1); the alternate forms are Secure only.
    static void tt(ThumbCore& c, const Insn& i) {
        if ((i.op & 2) && c.ns_) {
            c.fault(FaultKind::UndefinedInstruction, "UsageFault (undefined instruction)");
            return;
        }
        R[i.d] = c.testTarget(R[i.n]);
    }

    // CPS: op bit 0 disable, bit 1 PRIMASK, bit 2 FAULTMASK.
    static void cps(ThumbCore& c, const Insn& i) {
        if (!c.privileged()) return;  // ignored when unprivileged
        uint32_t v = i.op & 1;
        if (i.op & 2) c.primask_ = v;
        if ((i.op & 4) && (!v || c.executionPriority() > -1)) c.faultmask_ = v;
        c.attention();
    }

    // MRS/MSR: imm = SYSm; MSR op = mask (bit 1: write the flags).
    // The Non-secure registers seen from Secure state (SYSm bit 7); Non-secure state reads
    // zero and writes nothing.
    static int nsAlias(unsigned sysm) {
        switch (sysm & 0x7F) {
            case 8:
                return kBankedMSP;
            case 9:
                return kBankedPSP;
            case 10:
                return kBankedMSPLIM;
            case 11:
                return kBankedPSPLIM;
            case 16:
                return kBankedPRIMASK;
            case 17:
                return kBankedBASEPRI;
            case 19:
                return kBankedFAULTMASK;
            case 20:
                return kBankedCONTROL;
            case 24: {  // SP_NS: the one Non-secure state would use now
                return -2;
            }
            default:
                return -1;
        }
    }
    static unsigned spNsIndex(const ThumbCore& c) {
        return c.ipsr_ == 0 && (c.banked(kBankedCONTROL, true) & 2) ? kBankedPSP : kBankedMSP;
    }

    static void mrs(ThumbCore& c, const Insn& i) {
        uint32_t sysm = i.imm;
        if (sysm & 0x80) {
            int index = nsAlias(sysm);
            uint32_t v = 0;
            if (!c.ns_ && (c.privileged() || index == kBankedCONTROL) && index != -1)
                v = c.banked(index == -2 ? spNsIndex(c) : unsigned(index), true);
            R[i.d] = v;
            return;
        }
        R[i.d] = specialRead(c, sysm);
    }
    // What MRS reads of the current state's own register SYSm (bit 7 clear): the program
    // status registers and CONTROL at either privilege, the rest privileged only (zero
    // else). Inline: the fast forms of MRS (ThumbFast) read by it with SYSm known.
    [[gnu::always_inline]] static uint32_t specialRead(const ThumbCore& c, uint32_t sysm) {
        if (sysm < 8) {
            uint32_t v = 0;
            if (!(sysm & 4)) v |= c.flagBits() | c.q_ << 27 | uint32_t(c.ge_) << 16;  // APSR
            if (sysm & 1) v |= c.ipsr_;  // EPSR reads as zero
            return v;
        }
        if (sysm == 20) return c.control_ | c.controlFp(c.ns_);
        if (!c.privileged()) return 0;
        const bool psp = c.activeIsPsp();
        switch (sysm) {
            case 8:
                return psp ? c.otherSp_ : c.r_[13];
            case 9:
                return psp ? c.r_[13] : c.otherSp_;
            case 10:
                return c.msplim_;
            case 11:
                return c.psplim_;
            case 16:
                return c.primask_;
            case 17:
            case 18:
                return c.basepri_;
            case 19:
                return c.faultmask_;
            default:
                return 0;
        }
    }

    // MSR to CONTROL: the same, a handler of its own for its fast form (ThumbFast).
    static void msrControl(ThumbCore& c, const Insn& i) { msr(c, i); }
    static void msr(ThumbCore& c, const Insn& i) {
        if (msrWrites(c, i)) c.attention();
    }
    // The write of an MSR; true where the run loop is to look at the exceptions after it
    // (a mask or a stack pointer written: a lowered mask may let a pending exception in).
    static bool msrWrites(ThumbCore& c, const Insn& i) {
        uint32_t sysm = i.imm;
        uint32_t v = R[i.n];
        bool priv = c.privileged();
        if (sysm < 8) {
            if (!(sysm & 4) && (i.op & 2)) {
                c.setNzcv(v >> 28);
                c.q_ = v >> 27 & 1;
            }
            if (!(sysm & 4) && (i.op & 1) && c.dsp_) c.ge_ = uint8_t(v >> 16 & 15);  // APSR_g
            return false;
        }
        if (!priv) return false;
        if (sysm & 0x80) {
            int index = nsAlias(sysm);
            if (c.ns_ || index == -1) return false;
            c.setBanked(index == -2 ? spNsIndex(c) : unsigned(index), true, v);
            return false;
        }
        bool psp = c.activeIsPsp();
        switch (sysm) {
            case 8:
                (psp ? c.otherSp_ : R[13]) = v & ~3u;
                break;
            case 9:
                (psp ? R[13] : c.otherSp_) = v & ~3u;
                break;
            case 10:
                c.msplim_ = v & ~7u;
                break;
            case 11:
                c.psplim_ = v & ~7u;
                break;
            case 16:
                c.primask_ = v & 1;
                break;
            case 17:
                c.basepri_ = v & 0xE0;  // three priority bits
                break;
            case 18:
                if ((v & 0xE0) && ((v & 0xE0) < c.basepri_ || c.basepri_ == 0))
                    c.basepri_ = v & 0xE0;
                break;
            case 19:
                if (!(v & 1) || c.executionPriority() > -1) c.faultmask_ = v & 1;
                break;
            case 20:
                // SPSEL may be written in Handler mode too: Handler mode runs on MSP whatever
                // it holds, Thread mode (and EXC_RETURN of an exception taken now) follows it.
                // (No priority changes: the slice goes on.)
                c.setControl(v);
                return false;
            default:
                break;
        }
        return true;
    }

#undef R

    // ---- decoder ----------------------------------------------------------------------------

    struct D {
        Insn& o;
        void set(ExecFn fn, uint8_t d = 0, uint8_t n = 0, uint8_t m = 0, uint32_t imm = 0) {
            o.fn = fn;
            o.d = d;
            o.n = n;
            o.m = m;
            o.imm = imm;
        }
    };

    template <Alu op, Operand k>
    static ExecFn aluFn(bool s) {
        return s ? &alu<op, k, true> : &alu<op, k, false>;
    }

    template <Operand k>
    static ExecFn aluByOp(unsigned op, bool s) {
        switch (op) {
            case AND:
                return aluFn<AND, k>(s);
            case BIC:
                return aluFn<BIC, k>(s);
            case ORR:
                return aluFn<ORR, k>(s);
            case ORN:
                return aluFn<ORN, k>(s);
            case EOR:
                return aluFn<EOR, k>(s);
            case ADD:
                return aluFn<ADD, k>(s);
            case ADC:
                return aluFn<ADC, k>(s);
            case SUB:
                return aluFn<SUB, k>(s);
            case SBC:
                return aluFn<SBC, k>(s);
            case RSB:
                return aluFn<RSB, k>(s);
            case MOV:
                return aluFn<MOV, k>(s);
            case MVN:
                return aluFn<MVN, k>(s);
            case TST:
                return &alu<TST, k, true>;
            case TEQ:
                return &alu<TEQ, k, true>;
            case CMP:
                return &alu<CMP, k, true>;
            default:
                return &alu<CMN, k, true>;
        }
    }

    template <unsigned Size, bool Signed>
    static ExecFn loadFn(Mode m) {
        switch (m) {
            case Offset:
                return &load<Size, Signed, Offset>;
            case Pre:
                return &load<Size, Signed, Pre>;
            case Post:
                return &load<Size, Signed, Post>;
            case Indexed:
                return &load<Size, Signed, Indexed>;
            case Absolute:
                return &load<Size, Signed, Absolute>;
            default:
                return &load<Size, Signed, Unpriv>;
        }
    }

    static ExecFn loadBy(unsigned size, bool sign, Mode m) {
        if (size == 4) return loadFn<4, false>(m);
        if (size == 2) return sign ? loadFn<2, true>(m) : loadFn<2, false>(m);
        return sign ? loadFn<1, true>(m) : loadFn<1, false>(m);
    }

    template <unsigned Size>
    static ExecFn storeFn(Mode m) {
        switch (m) {
            case Offset:
                return &store<Size, Offset>;
            case Pre:
                return &store<Size, Pre>;
            case Post:
                return &store<Size, Post>;
            case Indexed:
                return &store<Size, Indexed>;
            default:
                return &store<Size, Unpriv>;
        }
    }

    static ExecFn storeBy(unsigned size, Mode m) {
        return size == 4 ? storeFn<4>(m) : size == 2 ? storeFn<2>(m) : storeFn<1>(m);
    }

    // The 32-bit data-processing opcodes (bits 8:5 of the first halfword) in our numbering;
    // 0xFF: not ours (packing, undefined).
    static constexpr uint8_t kDpOp[16] = {AND, BIC,  ORR, ORN, EOR,  0xFF, 0xFF, 0xFF,
                                          ADD, 0xFF, ADC, SBC, 0xFF, SUB,  RSB,  0xFF};

    static uint32_t thumbExpandImm(uint32_t imm12, bool& rotated) {
        rotated = false;
        uint32_t v = imm12 & 0xFF;
        switch (imm12 >> 8) {
            case 0:
                return v;
            case 1:
                return v << 16 | v;
            case 2:
                return v << 24 | v << 8;
            case 3:
                return v << 24 | v << 16 | v << 8 | v;
            default:
                rotated = true;
                return ror32(0x80 | (imm12 & 0x7F), imm12 >> 7);
        }
    }

    static void decodeImmShift(unsigned type, unsigned imm5, uint8_t& st, uint8_t& sa) {
        st = uint8_t(type);
        sa = uint8_t(imm5);
        if ((type == LSR || type == ASR) && imm5 == 0) sa = 32;
        if (type == ROR && imm5 == 0) {
            st = RRX;
            sa = 1;
        }
    }

    // The decoders (ThumbDecode16.cpp, ThumbDecode32.cpp).
    static void decode16(Insn& o, uint32_t hw, uint32_t pc, bool inIT);
    static void decodeLoadStore(Insn& o, uint32_t hw1, uint32_t hw2, uint32_t pc);
    static void decodeDualExclusive(Insn& o, uint32_t hw1, uint32_t hw2, uint32_t pc);
    static void decodeBranchMisc(Insn& o, uint32_t hw1, uint32_t hw2, uint32_t pc);
    static void decodeDataProcessingImm(Insn& o, uint32_t hw1, uint32_t hw2, uint32_t pc);
    static void decodeDataProcessingReg(Insn& o, uint32_t hw1, uint32_t hw2);
    static void decodeMultiply(Insn& o, uint32_t hw1, uint32_t hw2);
    static void decode32(Insn& o, uint32_t hw1, uint32_t hw2, uint32_t pc);
};

}  // namespace coremodel

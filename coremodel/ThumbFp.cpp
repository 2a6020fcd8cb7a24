// The floating-point extension: decoder, handlers, and the floating-point context (enables,
// lazy state preservation, the extended exception frame, VLSTM and VLLDM).
#include "coremodel/ThumbFp.h"

#include <cstring>

#include "coremodel/ThumbFastForms.h"
#include "coremodel/ThumbFpArith.h"
#include "coremodel/ThumbHandlers.h"

namespace coremodel {

namespace {

constexpr uint32_t kFpccrAspen = 1u << 31, kFpccrLspen = 1u << 30, kFpccrLspens = 1u << 29,
                   kFpccrClronret = 1u << 28, kFpccrClronrets = 1u << 27, kFpccrTs = 1u << 26,
                   kFpccrS = 1u << 2, kFpccrLspact = 1u << 0;
// The FPCCR bits each state has its own of; the others are one for both.
constexpr uint32_t kFpccrBanked = kFpccrAspen | 0x62Bu;  // UFRDY SPLIMVIOL MMRDY THREAD USER LSPACT
constexpr uint32_t kFpccrShared = 0x7C0001D4u;
constexpr uint32_t kFpdscrMask = 0x07C00000u;  // AHP, DN, FZ, RMode
constexpr uint32_t kLspErr = 1u << 5;          // SFSR.LSPERR

// The rounding of the encodings' RM field: ties away, nearest, towards +inf, towards -inf.
constexpr fp::Rounding kRmField[4] = {fp::RA, fp::RN, fp::RP, fp::RM};

}  // namespace

// ---- the floating-point context ------------------------------------------------------------

uint32_t ThumbCore::fpccrRead(bool ns) const {
    const unsigned s = ns ? 1 : 0;
    uint32_t v = (fpccr_[s] & kFpccrBanked & ~kFpccrLspact) | (fpccr_[0] & kFpccrShared);
    if (lspact_ && lazyNs_ == ns) v |= kFpccrLspact;
    if (!lazyNs_) v |= kFpccrS;
    if (ns) v &= ~(kFpccrLspens | kFpccrClronrets | kFpccrTs | kFpccrS | 0x80u);  // SFRDY too
    return v;
}

void ThumbCore::fpccrWrite(uint32_t v, bool ns) {
    const unsigned s = ns ? 1 : 0;
    fpccr_[s] = (fpccr_[s] & ~kFpccrBanked) | (v & kFpccrBanked & ~kFpccrLspact);
    if (lazyNs_ == ns || !lspact_) {
        lspact_ = v & kFpccrLspact;
        if (lspact_) lazyNs_ = ns;
    }
    uint32_t shared = kFpccrShared & ~kFpccrS;
    if (ns) {
        shared &= ~(kFpccrLspens | kFpccrClronrets | kFpccrTs | 0x80u);
        if (fpccr_[0] & kFpccrLspens) shared &= ~kFpccrLspen;
        if (fpccr_[0] & kFpccrClronrets) shared &= ~kFpccrClronret;
    } else if (!lspact_) {
        lazyNs_ = !(v & kFpccrS);
    }
    fpccr_[0] = (fpccr_[0] & ~shared) | (v & shared);
    fpReady_ = false;
}

void ThumbCore::setFpExtension(bool on) {
    fp_ = on;
    if (!on) fpca_ = sfpa_ = lspact_ = false;
    fpReady_ = false;
}

void ThumbCore::setFpRegister(unsigned n, uint32_t value) {
    if (fp_ && n < 32) s_[n] = value;
}

void ThumbCore::setFpscr(uint32_t value) {
    if (fp_) fpscr_ = value & fp::kFpscrWritable;
}

// Saves the registers of the context whose preservation was left pending to the space its
// frame (or VLSTM) set aside; a Secure context is then cleared, so that Non-secure code finds
// none of its values.
bool ThumbCore::preserveFpState() {
    lspact_ = false;
    fpReady_ = false;
    const bool secureContext = !lazyNs_;
    const bool all = lazyAll_;
    const uint32_t at = fpcar_[lazyNs_ ? 1 : 0];
    // A Non-secure context's space in Secure memory is not written: SecureFault (LSPERR).
    if (!frameAllowed(at, 68, lazyNs_)) {
        raiseDerivedFault({7, false}, kLspErr);
        return false;
    }
    // The space the frame set aside, as the interrupted context's MPU sees it (FPCCR.USER).
    if (mpuOn_ &&
        !mpuRangeAllows(at, all ? 136 : 72, true, !(fpccr_[lazyNs_ ? 1 : 0] & 2), lazyNs_)) {
        raiseDerivedFault({4, lazyNs_}, kMmLspErr);  // MemManage, MLSPERR
        return false;
    }
    bool ok = true;
    for (unsigned k = 0; k < 16 && ok; ++k) ok = busWrite(at + 4 * k, s_[k], lazyNs_);
    if (ok) ok = busWrite(at + 64, fpscr_, lazyNs_);
    if (all)
        for (unsigned k = 16; k < 32 && ok; ++k)
            ok = busWrite(at + 72 + 4 * (k - 16), s_[k], lazyNs_);
    if (secureContext && all && ns_) {
        for (uint32_t& s : s_) s = 0;
        fpscr_ = 0;
    }
    if (!ok) raiseDerivedFault(instance(5), 1u << 13);  // BusFault, LSPERR
    return ok;
}

// Every floating-point instruction but VLSTM and VLLDM first: the enables, a pending lazy
// preservation, and a new context when none is active. False after the UsageFault.
bool ThumbCore::fpCheck() {
    const unsigned s = ns_ ? 1 : 0;
    const uint32_t cp10 = cpacr_[s] >> 20 & 3;
    if (ns_ && fp_ && !(nsacr_ & (1u << 10))) {
        // Kept from Non-secure state by Secure software: Secure state hears of it.
        fault(FaultKind::NoCoprocessor, "UsageFault (no coprocessor for Non-secure state)");
        exceptions_.syncFaultToSecure();
        return false;
    }
    if (!fp_ || !(cp10 == 3 || (cp10 == 1 && privileged()))) {
        fault(FaultKind::NoCoprocessor, "UsageFault (no coprocessor)");
        return false;
    }
    if (lspact_) preserveFpState();
    if (fpccr_[s] & kFpccrAspen) {
        const bool fresh = ns_ ? !fpca_ : !sfpa_;
        if (fresh) fpscr_ = fpdscr_[s] & kFpdscrMask;
        fpca_ = true;
        if (!ns_) sfpa_ = true;
    }
    fpReady_ = true;
    return true;
}

// Exception entry with an active context: the space for S0-S15 and FPSCR (and S16-S31 when a
// Secure context is treated as Secure) above the basic frame at `basic`, filled now or left to
// lazy preservation. False: a bus error while stacking.
bool ThumbCore::stackFpContext(uint32_t basic, bool toNs) {
    const bool all = extendedFrameAll();
    const uint32_t at = basic + 32;
    fpcar_[ns_ ? 1 : 0] = at;
    bool ok = true;
    if (fpccr_[0] & kFpccrLspen) {
        lspact_ = true;
        lazyNs_ = ns_;
        lazyAll_ = all;
        fpccr_[ns_ ? 1 : 0] = (fpccr_[ns_ ? 1 : 0] & ~0xAu) | (ipsr_ == 0 ? 8u : 0u) |
                              (privileged() ? 0u : 2u);  // THREAD, USER
    } else {
        for (unsigned k = 0; k < 16 && ok; ++k) ok = busWrite(at + 4 * k, s_[k], ns_);
        if (ok) ok = busWrite(at + 64, fpscr_, ns_) && busWrite(at + 68, 0, ns_);
        for (unsigned k = 16; all && k < 32 && ok; ++k)
            ok = busWrite(at + 72 + 4 * (k - 16), s_[k], ns_);
        if (all && toNs) {
            for (uint32_t& s : s_) s = 0;
            fpscr_ = 0;
        }
    }
    fpca_ = sfpa_ = false;
    fpReady_ = false;
    return ok;
}

// Exception return to an extended frame whose basic part is at `basic`: S0-S15 and FPSCR come
// back (unless their preservation is still pending: then the registers never left). The
// frame's size in words beyond the basic frame; 0 after a bus error.
unsigned ThumbCore::unstackFpContext(uint32_t basic, bool retNs) {
    const bool all = !retNs && (fpccr_[0] & kFpccrTs);
    const uint32_t at = basic + 32;
    const unsigned words = all ? 34 : 18;
    if (lspact_ && fpcar_[retNs ? 1 : 0] == at) {
        lspact_ = false;
    } else {
        uint32_t v[33];
        for (unsigned k = 0; k < 17; ++k)
            if (!busRead(at + 4 * k, v[k], retNs)) return 0;
        for (unsigned k = 0; all && k < 16; ++k)
            if (!busRead(at + 72 + 4 * k, v[17 + k], retNs)) return 0;
        for (unsigned k = 0; k < 16; ++k) s_[k] = v[k];
        fpscr_ = v[16] & fp::kFpscrWritable;
        for (unsigned k = 0; all && k < 16; ++k) s_[16 + k] = v[17 + k];
    }
    fpca_ = true;
    if (!retNs) sfpa_ = true;
    fpReady_ = false;
    return words;
}

// VLSTM: Secure code about to call Non-secure code puts its live context (S0-S31, FPSCR) in
// the 34 words at `at` and clears the registers, at once or at Non-secure code's first use.
void ThumbCore::vlstm(uint32_t at) {
    if (!fp_ || !sfpa_) return;
    if (lspact_) preserveFpState();
    fpcar_[0] = at;
    if (fpccr_[0] & kFpccrLspen) {
        lspact_ = true;
        lazyNs_ = false;
        lazyAll_ = true;
    } else {
        for (unsigned k = 0; k < 16; ++k)
            if (!busWrite(at + 4 * k, s_[k]))
                return fault(FaultKind::DataBusError, "bus error on data write", at + 4 * k, true);
        if (!busWrite(at + 64, fpscr_))
            return fault(FaultKind::DataBusError, "bus error on data write", at + 64, true);
        for (unsigned k = 16; k < 32; ++k)
            if (!busWrite(at + 72 + 4 * (k - 16), s_[k]))
                return fault(FaultKind::DataBusError, "bus error on data write", at + 72, true);
        for (uint32_t& s : s_) s = 0;
        fpscr_ = 0;
    }
    fpca_ = false;
    fpReady_ = false;
}

// VLLDM: the context VLSTM put away comes back (or, when its preservation is still pending,
// was never touched).
void ThumbCore::vlldm(uint32_t at) {
    if (!fp_ || !sfpa_) return;
    if (lspact_ && !lazyNs_) {
        lspact_ = false;
    } else {
        uint32_t v[33];
        for (unsigned k = 0; k < 17; ++k)
            if (!busRead(at + 4 * k, v[k]))
                return fault(FaultKind::DataBusError, "bus error on data read", at + 4 * k, true);
        for (unsigned k = 0; k < 16; ++k)
            if (!busRead(at + 72 + 4 * k, v[17 + k]))
                return fault(FaultKind::DataBusError, "bus error on data read", at + 72, true);
        for (unsigned k = 0; k < 16; ++k) s_[k] = v[k];
        fpscr_ = v[16] & fp::kFpscrWritable;
        for (unsigned k = 0; k < 16; ++k) s_[16 + k] = v[17 + k];
    }
    fpca_ = true;
    fpReady_ = false;
}

// ---- handlers --------------------------------------------------------------------------------

#define R (c.r_)
#define S (c.s_)
#define FP_CHECK() \
    if (!c.fpReady_ && !c.fpCheck()) return

struct ThumbFp::Exec {
    // Two operands: op 0 VADD, 1 VSUB, 2 VMUL, 3 VNMUL, 4 VDIV.
    template <unsigned Op>
    static void arith(ThumbCore& c, const Insn& i) {
        FP_CHECK();
        const uint32_t a = S[i.n], b = S[i.m];
        uint32_t& f = c.fpscr_;
        uint32_t r;
        switch (Op) {
            case 0:
                r = fp::addFast(a, b, f);
                break;
            case 1:
                r = fp::subFast(a, b, f);
                break;
            case 2:
                r = fp::mulFast(a, b, f);
                break;
            case 3:
                r = fp::neg(fp::mulFast(a, b, f));
                break;
            default:
                r = fp::divFast(a, b, f);
                break;
        }
        S[i.d] = r;
    }
    // Multiply-accumulate, product rounded first: 0 VMLA, 1 VMLS, 2 VNMLS, 3 VNMLA.
    template <unsigned Op>
    static void mac(ThumbCore& c, const Insn& i) {
        FP_CHECK();
        uint32_t& f = c.fpscr_;
        const uint32_t p = fp::mulFast(S[i.n], S[i.m], f);
        const uint32_t d = S[i.d];
        switch (Op) {
            case 0:
                S[i.d] = fp::addFast(d, p, f);
                break;
            case 1:
                S[i.d] = fp::addFast(d, fp::neg(p), f);
                break;
            case 2:
                S[i.d] = fp::addFast(fp::neg(d), p, f);
                break;
            default:
                S[i.d] = fp::addFast(fp::neg(d), fp::neg(p), f);
                break;
        }
    }
    // Fused: 0 VFMA, 1 VFMS, 2 VFNMS, 3 VFNMA.
    template <unsigned Op>
    static void fused(ThumbCore& c, const Insn& i) {
        FP_CHECK();
        const uint32_t d = S[i.d], n = S[i.n], m = S[i.m];
        uint32_t& f = c.fpscr_;
        switch (Op) {
            case 0:
                S[i.d] = fp::mulAddFast(d, n, m, f);
                break;
            case 1:
                S[i.d] = fp::mulAddFast(d, fp::neg(n), m, f);
                break;
            case 2:
                S[i.d] = fp::mulAddFast(fp::neg(d), n, m, f);
                break;
            default:
                S[i.d] = fp::mulAddFast(fp::neg(d), fp::neg(n), m, f);
                break;
        }
    }
    // One operand: 0 VMOV, 1 VABS, 2 VNEG, 3 VSQRT.
    template <unsigned Op>
    static void unary(ThumbCore& c, const Insn& i) {
        FP_CHECK();
        const uint32_t m = S[i.m];
        S[i.d] = Op == 0 ? m : Op == 1 ? fp::abs(m) : Op == 2 ? fp::neg(m) : fp::sqrt(m, c.fpscr_);
    }
    static void movImm(ThumbCore& c, const Insn& i) {
        FP_CHECK();
        S[i.d] = i.imm;
    }
    // op bit 0: VCMPE; bit 1: against zero.
    static void cmp(ThumbCore& c, const Insn& i) {
        FP_CHECK();
        const uint32_t nzcv = fp::compare(S[i.d], (i.op & 2) ? 0 : S[i.m], i.op & 1, c.fpscr_);
        c.fpscr_ = (c.fpscr_ & 0x0FFFFFFFu) | nzcv;
    }
    // To an integer or fixed point: op = rounding (fp::Rounding; 7: FPSCR's), a = size, sa
    // = unsigned, imm = fraction bits.
    static void toFixed(ThumbCore& c, const Insn& i) {
        FP_CHECK();
        const fp::Rounding r = i.op == 7 ? fp::fpscrRounding(c.fpscr_) : fp::Rounding(i.op);
        S[i.d] = fp::toFixed(S[i.m], i.imm, i.sa, i.a, r, c.fpscr_);
    }
    static void fromFixed(ThumbCore& c, const Insn& i) {
        FP_CHECK();
        S[i.d] = fp::fromFixed(S[i.m], i.imm, i.sa, i.a, fp::fpscrRounding(c.fpscr_), c.fpscr_);
    }
    // VCVTB, VCVTT: the half in the bottom (sa 0) or top (sa 16) half of Sm to single, or
    // single to that half of Sd, whose other half is kept.
    template <bool ToHalf>
    static void half(ThumbCore& c, const Insn& i) {
        FP_CHECK();
        if (ToHalf) {
            const uint32_t h = fp::singleToHalf(S[i.m], c.fpscr_);
            S[i.d] = (S[i.d] & ~(0xFFFFu << i.sa)) | h << i.sa;
        } else {
            S[i.d] = fp::halfToSingle(S[i.m] >> i.sa & 0xFFFF, c.fpscr_);
        }
    }
    // VRINT: op = rounding (7: FPSCR's), sa = exact (VRINTX).
    static void rint(ThumbCore& c, const Insn& i) {
        FP_CHECK();
        const fp::Rounding r = i.op == 7 ? fp::fpscrRounding(c.fpscr_) : fp::Rounding(i.op);
        S[i.d] = fp::roundInt(S[i.m], r, i.sa, c.fpscr_);
    }
    static void sel(ThumbCore& c, const Insn& i) {
        FP_CHECK();
        S[i.d] = c.conditionPassed(i.op) ? S[i.n] : S[i.m];
    }
    static void maxMin(ThumbCore& c, const Insn& i) {
        FP_CHECK();
        S[i.d] = fp::maxNum(S[i.n], S[i.m], i.op, c.fpscr_);
    }
    // Core register transfers: op 0 Sn = Rt, 1 Rt = Sn (d: Rt, n: Sn).
    static void toS(ThumbCore& c, const Insn& i) {
        FP_CHECK();
        S[i.n] = R[i.d];
    }
    static void fromS(ThumbCore& c, const Insn& i) {
        FP_CHECK();
        R[i.d] = S[i.n];
    }
    // Two core registers (d, a) and the pair of S registers from m.
    static void pairToS(ThumbCore& c, const Insn& i) {
        FP_CHECK();
        S[i.m] = R[i.d];
        S[i.m + 1] = R[i.a];
    }
    static void pairFromS(ThumbCore& c, const Insn& i) {
        FP_CHECK();
        R[i.d] = S[i.m];
        R[i.a] = S[i.m + 1];
    }
    static void vmsr(ThumbCore& c, const Insn& i) {
        FP_CHECK();
        c.fpscr_ = R[i.d] & fp::kFpscrWritable;
    }
    static void vmrs(ThumbCore& c, const Insn& i) {
        FP_CHECK();
        if (i.d == 15) {
            const uint32_t f = c.fpscr_;
            c.setNzcv(f >> 28);
        } else {
            R[i.d] = c.fpscr_;
        }
    }
    // VLDR/VSTR: d = first S register, a = words (1 or 2), n = base, imm = signed offset
    // (absolute with op 1: literal).
    template <bool Load>
    static void loadStore(ThumbCore& c, const Insn& i) {
        FP_CHECK();
        const uint32_t addr = i.op ? i.imm : R[i.n] + i.imm;
        if (addr & 3) return c.fault(FaultKind::Unaligned, "UsageFault (unaligned VLDR/VSTR)");
        for (unsigned k = 0; k < i.a; ++k) {
            if (Load) {
                uint32_t v;
                if (!c.read(addr + 4 * k, 4, v)) return;
                S[i.d + k] = v;
            } else if (!c.write(addr + 4 * k, 4, S[i.d + k])) {
                return;
            }
        }
    }
    // VLDM/VSTM: d = first S register, a = count, n = base, imm = bytes of the whole
    // transfer, op bit 0 decrement-before, bit 1 writeback.
    template <bool Load>
    static void multiple(ThumbCore& c, const Insn& i) {
        FP_CHECK();
        const uint32_t base = R[i.n];
        const uint32_t addr = (i.op & 1) ? base - i.imm : base;
        if (addr & 3) return c.fault(FaultKind::Unaligned, "UsageFault (unaligned VLDM/VSTM)");
        const uint32_t end = (i.op & 1) ? base - i.imm : base + i.imm;
        const bool overflow = i.n == 13 && (i.op & 2) && c.spLimitFault(end);
        if (overflow && !Load) return ThumbHandlers::stackOverflow(c);
        uint32_t vals[32];
        for (unsigned k = 0; k < i.a; ++k) {
            if (Load) {
                if (!c.read(addr + 4 * k, 4, vals[k])) return;
            } else if (!c.write(addr + 4 * k, 4, S[i.d + k])) {
                return;
            }
        }
        if (overflow) return ThumbHandlers::stackOverflow(c);
        if (Load)
            for (unsigned k = 0; k < i.a; ++k) S[i.d + k] = vals[k];
        if (i.op & 2) R[i.n] = end;
    }
    // VLDMIA/VSTMIA of one register with writeback: what compiled loops step through arrays
    // with (d, n as for multiple).
    template <bool Load>
    static void stepOne(ThumbCore& c, const Insn& i) {
        FP_CHECK();
        const uint32_t addr = R[i.n];
        if (addr & 3) return c.fault(FaultKind::Unaligned, "UsageFault (unaligned VLDM/VSTM)");
        if (Load) {
            // A word inside a page the read TLB maps to host memory: straight from there
            // (not while an observer is attached: it keeps the tags off, and read() tells it).
            const ThumbCore::TlbEntry& e = HostPages::entry(c.hostPages_.reads(), addr);
            if (e.serves(addr, 4)) {
                std::memcpy(&S[i.d], e.base + (addr & kPageMask), 4);
            } else {
                uint32_t v;
                if (!c.read(addr, 4, v)) return;
                S[i.d] = v;
            }
        } else if (!c.write(addr, 4, S[i.d])) {
            return;
        }
        R[i.n] = addr + 4;
    }
    // VLSTM (op 0), VLLDM (op 1): Secure state only.
    static void lazy(ThumbCore& c, const Insn& i) {
        if (c.ns_)
            return c.fault(FaultKind::UndefinedInstruction, "UsageFault (undefined instruction)");
        if (c.fp_) {
            const uint32_t cp10 = c.cpacr_[0] >> 20 & 3;
            if (c.sfpa_ && !(cp10 == 3 || (cp10 == 1 && c.privileged())))
                return c.fault(FaultKind::NoCoprocessor, "UsageFault (no coprocessor)");
        }
        if (i.op)
            c.vlldm(R[i.n]);
        else
            c.vlstm(R[i.n]);
    }
    static void undefined(ThumbCore& c, const Insn&) {
        c.fault(FaultKind::UndefinedInstruction, "UsageFault (undefined instruction)");
    }
};

#undef FP_CHECK

// The fast forms. Until fpCheck() has held (fpReady_) they decline, and the full handler makes
// the checks (and a pending lazy preservation); from then on the register forms cannot fault.
// Loads and stores are served on a cached host page; anything else (alignment, another page,
// a device, the stack limit) is declined.
struct ThumbFp::Fast : ThumbFast::Forms {
    template <ExecFn F>
    static const Insn* step(ThumbCore& c, const Insn* i) {
        if (!c.fpReady_) return decline(c, i);
        F(c, *i);
        return next(i);
    }

    // The arithmetic's common case (fp::quickAdd ...): null where it does not hold, and the
    // record's full form runs it. Op as for Exec::arith, Exec::mac (Mac) and Exec::fused
    // (Fused).
    template <unsigned Op, bool Mac = false, bool Fused = false>
    static const Insn* quick(ThumbCore& c, const Insn* i) {
        if (!c.fpReady_) return nullptr;
        const unsigned to = i->d;
        const Insn* const after = next(i);
        if (!after) __builtin_unreachable();  // never null: null says the form declined
        const uint32_t d = S[to], n = S[i->n], m = S[i->m];
        uint32_t f = c.fpscr_, r, p;
        bool ok;
        if (Fused) {
            ok = fp::quickMulAdd(Op & 2 ? fp::neg(d) : d, Op & 1 ? fp::neg(n) : n, m, f, r);
        } else if (Mac) {
            ok = fp::quickMul(n, m, f, p) &&
                 fp::quickAdd(Op & 2 ? fp::neg(d) : d, Op & 1 ? fp::neg(p) : p, f, r);
        } else if (Op == 4) {
            ok = fp::quickDiv(n, m, f, r);
        } else if (Op >= 2) {
            ok = fp::quickMul(n, m, f, r);
            if (Op == 3) r = fp::neg(r);
        } else {
            ok = fp::quickAdd(n, Op == 1 ? fp::neg(m) : m, f, r);
        }
        if (!ok) return nullptr;
        S[to] = r;
        c.fpscr_ = f;
        return after;
    }

    // VCVT between float and a 32-bit integer, C's conversions: rounding towards zero to
    // the integer, FPSCR's rounding from it (`To`: toFixed's record, else fromFixed's).
    template <bool To>
    static const Insn* quickConvert(ThumbCore& c, const Insn* i) {
        if (!c.fpReady_ || i->a != 32 || i->imm != 0 || (To && i->op != fp::RZ)) return nullptr;
        uint32_t f = c.fpscr_, r;
        if (!(To ? fp::quickToInt(S[i->m], i->sa, f, r) : fp::quickFromInt(S[i->m], i->sa, f, r)))
            return nullptr;
        c.fpscr_ = f;
        S[i->d] = r;
        return next(i);
    }

    // Loads and stores. Quick (stores only): none to a page holding decoded code, whose
    // records the store would drop; the full form's case, where the quick one returns null.

    // S register `s` to or from the word at `addr` on a cached host page: true when served,
    // else `out` holds what the fast form returns.
    template <bool Load, bool Quick>
    static bool word(ThumbCore& c, const Insn* i, uint32_t addr, unsigned s, const Insn*& out) {
        out = nullptr;
        if (addr & 3) {
            if (!Quick) out = decline(c, i);  // the alignment fault is the full path's
            return false;
        }
        ThumbCore::TlbEntry& e =
            HostPages::entry(Load ? c.hostPages_.reads() : c.hostPages_.writes(), addr);
        if (!e.serves(addr, 4)) {
            if (Quick) return false;
            if ((out = offHost(c, i, e, addr, 4, !Load))) return false;
        }
        if (Quick && e.code) return false;
        uint8_t* p = e.base + (addr & kPageMask);
        if (Load) {
            std::memcpy(&S[s], p, 4);
        } else {
            std::memcpy(p, &S[s], 4);
            if (!Quick && e.code) c.storeHitCode(*e.code, addr, 4);
        }
        return true;
    }

    // `count` S registers from `s` to or from the words at `addr`, all on one cached host
    // page (which `bytes` from addr must stay on); false: not served.
    template <bool Load, bool Quick>
    static bool words(ThumbCore& c, uint32_t addr, uint32_t bytes, unsigned s, unsigned count) {
        const ThumbCore::TlbEntry* e = hostRange<!Load, !Quick>(c, addr, bytes);
        if (!e || (Quick && e->code)) return false;
        uint8_t* p = e->base + (addr & kPageMask);
        if (Load) {
            std::memcpy(&S[s], p, 4 * count);
        } else {
            std::memcpy(p, &S[s], 4 * count);
            if (!Quick && e->code) c.storeHitCode(*e->code, addr, 4 * count);
        }
        return true;
    }

    // What a form returns when it did not run its record.
    template <bool Quick>
    static const Insn* notRun(ThumbCore& c, const Insn* i) {
        return Quick ? nullptr : decline(c, i);
    }

    // VLDR, VSTR.
    template <bool Load, bool Quick = false>
    static const Insn* fLoadStore(ThumbCore& c, const Insn* i) {
        if (!c.fpReady_) return notRun<Quick>(c, i);
        const uint32_t addr = i->op ? i->imm : R[i->n] + i->imm;
        if (i->a == 1) {
            const Insn* out;
            if (!word<Load, Quick>(c, i, addr, i->d, out)) return out;
        } else if (!words<Load, Quick>(c, addr, 8, i->d, 2)) {
            return notRun<Quick>(c, i);
        }
        return next(i);
    }

    // VLDMIA/VSTMIA of one register with writeback.
    template <bool Load, bool Quick = false>
    static const Insn* fStepOne(ThumbCore& c, const Insn* i) {
        if (!c.fpReady_) return notRun<Quick>(c, i);
        const uint32_t addr = R[i->n];
        const Insn* out;
        if (!word<Load, Quick>(c, i, addr, i->d, out)) return out;
        R[i->n] = addr + 4;
        return next(i);
    }

    // VLDM/VSTM, VPUSH/VPOP.
    template <bool Load, bool Quick = false>
    static const Insn* fMultiple(ThumbCore& c, const Insn* i) {
        if (!c.fpReady_) return notRun<Quick>(c, i);
        const uint32_t base = R[i->n];
        const uint32_t addr = (i->op & 1) ? base - i->imm : base;
        const uint32_t end = (i->op & 1) ? base - i->imm : base + i->imm;
        if ((i->n == 13 && (i->op & 2) && c.spLimitFault(end)) ||
            !words<Load, Quick>(c, addr, i->imm, i->d, i->a))
            return notRun<Quick>(c, i);
        if (i->op & 2) R[i->n] = end;
        return next(i);
    }

    template <ExecFn F, StepFn Quick>
    static void addArith(ThumbFast::Table& t) {
        addQuick<Quick, &step<F>>(t, F, 0);
    }
    // `uses`: the fields that name core registers (the others name S registers).
    template <ExecFn F>
    static void add(ThumbFast::Table& t, uint8_t uses = 0) {
        Forms::add<&step<F>>(t, F, uses);
    }
};

void ThumbFp::addFastForms(ThumbFast::Table& t) {
    using F = Fast;
    using X = ThumbFp::Exec;
    F::addArith<&X::arith<0>, &F::quick<0>>(t);
    F::addArith<&X::arith<1>, &F::quick<1>>(t);
    F::addArith<&X::arith<2>, &F::quick<2>>(t);
    F::addArith<&X::arith<3>, &F::quick<3>>(t);
    F::addArith<&X::arith<4>, &F::quick<4>>(t);
    F::addArith<&X::mac<0>, &F::quick<0, true>>(t);
    F::addArith<&X::mac<1>, &F::quick<1, true>>(t);
    F::addArith<&X::mac<2>, &F::quick<2, true>>(t);
    F::addArith<&X::mac<3>, &F::quick<3, true>>(t);
    F::addArith<&X::fused<0>, &F::quick<0, false, true>>(t);
    F::addArith<&X::fused<1>, &F::quick<1, false, true>>(t);
    F::addArith<&X::fused<2>, &F::quick<2, false, true>>(t);
    F::addArith<&X::fused<3>, &F::quick<3, false, true>>(t);
    F::add<&X::unary<0>>(t);
    F::add<&X::unary<1>>(t);
    F::add<&X::unary<2>>(t);
    F::add<&X::unary<3>>(t);
    F::add<&X::movImm>(t);
    F::add<&X::cmp>(t);
    F::addArith<&X::toFixed, &F::quickConvert<true>>(t);
    F::addArith<&X::fromFixed, &F::quickConvert<false>>(t);
    F::add<&X::half<false>>(t);
    F::add<&X::half<true>>(t);
    F::add<&X::rint>(t);
    F::add<&X::sel>(t);
    F::add<&X::maxMin>(t);
    F::add<&X::toS>(t, F::UD);
    F::add<&X::fromS>(t, F::UD);
    F::add<&X::pairToS>(t, F::UD | F::UA);
    F::add<&X::pairFromS>(t, F::UD | F::UA);
    F::add<&X::vmsr>(t, F::UD);
    F::add<&X::vmrs>(t);
    // A literal's address is in the record: Rn is read only when it is no PC.
    F::Forms::add<&F::fLoadStore<true>>(t, &X::loadStore<true>, 0);
    F::addQuick<&F::fLoadStore<false, true>, &F::fLoadStore<false>>(t, &X::loadStore<false>, 0);
    F::Forms::add<&F::fStepOne<true>>(t, &X::stepOne<true>, F::UN);
    F::addQuick<&F::fStepOne<false, true>, &F::fStepOne<false>>(t, &X::stepOne<false>, F::UN);
    F::Forms::add<&F::fMultiple<true>>(t, &X::multiple<true>, F::UN);
    F::addQuick<&F::fMultiple<false, true>, &F::fMultiple<false>>(t, &X::multiple<false>, F::UN);
}

#undef S
#undef R

// ---- decoder ---------------------------------------------------------------------------------

namespace {

using X = ThumbFp::Exec;

void set(Insn& o, ExecFn fn, unsigned d = 0, unsigned n = 0, unsigned m = 0, uint32_t imm = 0) {
    o.fn = fn;
    o.d = uint8_t(d);
    o.n = uint8_t(n);
    o.m = uint8_t(m);
    o.imm = imm;
}

uint32_t expandImm(unsigned imm8) {
    const uint32_t b6 = imm8 >> 6 & 1;
    return (imm8 >> 7) << 31 | (b6 ^ 1) << 30 | (b6 ? 0x3E000000u : 0u) | (imm8 & 0x3F) << 19;
}

bool decodeDataProcessing(Insn& o, uint32_t hw1, uint32_t hw2) {
    const unsigned sd = (hw2 >> 12) << 1 | (hw1 >> 6 & 1);
    const unsigned sn = (hw1 & 15) << 1 | (hw2 >> 7 & 1);
    const unsigned sm = (hw2 & 15) << 1 | (hw2 >> 5 & 1);
    const bool op = hw2 & 0x40;
    if (hw2 & 0x100) {  // double precision: none here
        set(o, &X::undefined);
        return true;
    }
    switch ((hw1 >> 4) & 0xB) {
        case 0x0:
            set(o, op ? &X::mac<1> : &X::mac<0>, sd, sn, sm);
            return true;
        case 0x1:
            set(o, op ? &X::mac<3> : &X::mac<2>, sd, sn, sm);
            return true;
        case 0x2:
            set(o, op ? &X::arith<3> : &X::arith<2>, sd, sn, sm);
            return true;
        case 0x3:
            set(o, op ? &X::arith<1> : &X::arith<0>, sd, sn, sm);
            return true;
        case 0x8:
            set(o, op ? &X::undefined : &X::arith<4>, sd, sn, sm);
            return true;
        case 0x9:
            set(o, op ? &X::fused<3> : &X::fused<2>, sd, sn, sm);
            return true;
        case 0xA:
            set(o, op ? &X::fused<1> : &X::fused<0>, sd, sn, sm);
            return true;
        case 0xB:
            break;
        default:
            set(o, &X::undefined);
            return true;
    }
    if (!op) {
        if (hw2 & 0xA0) {
            set(o, &X::undefined);
            return true;
        }
        set(o, &X::movImm, sd, 0, 0, expandImm((hw1 & 15) << 4 | (hw2 & 15)));
        return true;
    }
    const unsigned opc2 = hw1 & 15;
    const bool hi = hw2 & 0x80;  // opc3 bit 1
    switch (opc2) {
        case 0x0:
            set(o, hi ? &X::unary<1> : &X::unary<0>, sd, 0, sm);
            return true;
        case 0x1:
            set(o, hi ? &X::unary<3> : &X::unary<2>, sd, 0, sm);
            return true;
        case 0x4:
        case 0x5:
            if (opc2 == 5 && (hw2 & 0x2F)) break;
            set(o, &X::cmp, sd, 0, sm);
            o.op = uint8_t((hi ? 1 : 0) | (opc2 == 5 ? 2 : 0));
            return true;
        case 0x2:  // VCVTB, VCVTT (T: opc3 bit 1): from half precision, or (opc2 bit 0) to it
        case 0x3:
            set(o, opc2 & 1 ? &X::half<true> : &X::half<false>, sd, 0, sm);
            o.sa = hi ? 16 : 0;
            return true;
        case 0x6:  // VRINTR, VRINTZ
            set(o, &X::rint, sd, 0, sm);
            o.op = hi ? uint8_t(fp::RZ) : 7;
            o.sa = 0;
            return true;
        case 0x7:  // VRINTX
            if (hi) break;
            set(o, &X::rint, sd, 0, sm);
            o.op = 7;
            o.sa = 1;
            return true;
        case 0x8:  // from a 32-bit integer
            set(o, &X::fromFixed, sd, 0, sm, 0);
            o.a = 32;
            o.sa = !hi;
            return true;
        case 0xC:
        case 0xD:  // to a 32-bit integer: VCVTR (FPSCR's rounding) or VCVT (towards zero)
            set(o, &X::toFixed, sd, 0, sm, 0);
            o.op = hi ? uint8_t(fp::RZ) : 7;
            o.a = 32;
            o.sa = opc2 == 0xC;
            return true;
        case 0xA:
        case 0xB:
        case 0xE:
        case 0xF: {  // fixed point, in place
            const unsigned size = hi ? 32 : 16;
            const unsigned imm5 = (hw2 & 15) << 1 | (hw2 >> 5 & 1);
            if (size < imm5) break;
            const bool to = opc2 & 4;
            set(o, to ? &X::toFixed : &X::fromFixed, sd, 0, sd, size - imm5);
            o.op = uint8_t(fp::RZ);
            o.a = uint8_t(size);
            o.sa = opc2 & 1;
            return true;
        }
        default:
            break;
    }
    set(o, &X::undefined);
    return true;
}

bool decodeV8(Insn& o, uint32_t hw1, uint32_t hw2) {
    const unsigned sd = (hw2 >> 12) << 1 | (hw1 >> 6 & 1);
    const unsigned sn = (hw1 & 15) << 1 | (hw2 >> 7 & 1);
    const unsigned sm = (hw2 & 15) << 1 | (hw2 >> 5 & 1);
    set(o, &X::undefined);
    if (hw2 & 0x100) return true;
    if (!(hw1 & 0x80)) {  // VSEL
        if (hw2 & 0x40) return true;
        static const uint8_t kCond[4] = {0, 6, 10, 12};  // EQ, VS, GE, GT
        set(o, &X::sel, sd, sn, sm);
        o.op = kCond[hw1 >> 4 & 3];
        return true;
    }
    if ((hw1 & 0x30) == 0) {
        set(o, &X::maxMin, sd, sn, sm);
        o.op = (hw2 & 0x40) ? 1 : 0;
        return true;
    }
    if ((hw1 & 0x30) != 0x30 || !(hw2 & 0x40)) return true;
    const fp::Rounding r = kRmField[hw1 & 3];
    if ((hw1 & 0xC) == 0x8) {  // VRINTA/N/P/M
        if (hw2 & 0x80) return true;
        set(o, &X::rint, sd, 0, sm);
        o.op = uint8_t(r);
        o.sa = 0;
        return true;
    }
    if ((hw1 & 0xC) == 0xC) {  // VCVTA/N/P/M
        set(o, &X::toFixed, sd, 0, sm, 0);
        o.op = uint8_t(r);
        o.a = 32;
        o.sa = !(hw2 & 0x80);
        return true;
    }
    return true;
}

bool decodeLoadStore(Insn& o, uint32_t hw1, uint32_t hw2, uint32_t pc) {
    const bool dbl = hw2 & 0x100;
    const unsigned rn = hw1 & 15;
    const bool p = hw1 & 0x100, u = hw1 & 0x80, w = hw1 & 0x20, l = hw1 & 0x10;
    const unsigned imm8 = hw2 & 0xFF;
    if ((hw1 & 0xFFE0) == 0xEC40) {  // to or from two core registers
        const unsigned rt = hw2 >> 12, rt2 = hw1 & 15;
        if ((hw2 & 0xD0) != 0x10 || rt == 15 || rt2 == 15 || rt == 13 || rt2 == 13) return true;
        unsigned m = dbl ? ((hw2 >> 5 & 1) << 4 | (hw2 & 15)) : ((hw2 & 15) << 1 | (hw2 >> 5 & 1));
        if (dbl) {
            if (m >= 16) return true;
            m *= 2;
        }
        if (m > 30 || (l && rt == rt2)) return true;
        set(o, l ? &X::pairFromS : &X::pairToS, rt, 0, m);
        o.a = uint8_t(rt2);
        return true;
    }
    unsigned first = dbl ? ((hw1 >> 6 & 1) << 4 | hw2 >> 12) : ((hw2 >> 12) << 1 | (hw1 >> 6 & 1));
    set(o, &X::undefined);
    if (dbl) {
        if (first >= 16) return true;
        first *= 2;
    }
    if (!p && !u && !w) return false;
    if (p && !w) {  // VLDR, VSTR
        const uint32_t off = imm8 * 4;
        set(o, l ? &X::loadStore<true> : &X::loadStore<false>, first, rn, 0,
            u ? off : uint32_t(-int32_t(off)));
        o.a = dbl ? 2 : 1;
        o.op = 0;
        if (rn == 15) {
            if (!l) return set(o, &X::undefined), true;
            const uint32_t base = (pc + 4) & ~3u;
            o.imm = u ? base + off : base - off;
            o.op = 1;
        }
        return true;
    }
    if (p == u) return true;  // P=1 U=1, or P=0 U=0 with W
    const unsigned count = dbl ? (imm8 / 2) * 2 : imm8;
    if (count == 0 || first + count > 32 || (rn == 15 && w)) return true;
    if (dbl && imm8 / 2 > 16) return true;
    set(o, l ? &X::multiple<true> : &X::multiple<false>, first, rn, 0, imm8 * 4);
    o.a = uint8_t(count);
    o.op = uint8_t((p ? 1 : 0) | (w ? 2 : 0));
    if (count == 1 && imm8 == 1 && !p && w && rn != 13)
        o.fn = l ? &X::stepOne<true> : &X::stepOne<false>;
    return true;
}

bool decodeTransfer(Insn& o, uint32_t hw1, uint32_t hw2) {
    const unsigned rt = hw2 >> 12;
    const bool l = hw1 & 0x10;
    set(o, &X::undefined);
    if (!(hw2 & 0x100)) {  // coprocessor 10
        const unsigned a = hw1 >> 5 & 7;
        if (a == 0) {  // VMOV between a core register and Sn
            if (hw2 & 0x6F) return true;
            if (rt == 13 || rt == 15) return true;
            set(o, l ? &X::fromS : &X::toS, rt, (hw1 & 15) << 1 | (hw2 >> 7 & 1));
            return true;
        }
        if (a == 7) {  // VMSR, VMRS
            if ((hw1 & 15) != 1 || (hw2 & 0xEF)) return true;
            if (rt == 13 || (!l && rt == 15)) return true;
            set(o, l ? &X::vmrs : &X::vmsr, rt);
            return true;
        }
        return true;
    }
    // Coprocessor 11: a 32-bit scalar of Dn (its index in bit 21).
    if ((hw1 & 0xC0) || (hw2 & 0x6F)) return true;
    if (rt == 13 || rt == 15) return true;
    const unsigned dn = (hw2 >> 7 & 1) << 4 | (hw1 & 15);
    if (dn >= 16) return true;
    set(o, l ? &X::fromS : &X::toS, rt, dn * 2 + (hw1 >> 5 & 1));
    return true;
}

}  // namespace

bool ThumbFp::decode(Insn& o, uint32_t hw1, uint32_t hw2, uint32_t pc) {
    if ((hw2 & 0x0E00) != 0x0A00) return false;                  // coprocessors 10 and 11 only
    if ((hw1 & 0xFFE0) == 0xEC20 && (hw2 & 0xFF7F) == 0x0A00) {  // VLSTM, VLLDM
        set(o, &X::lazy, 0, hw1 & 15);
        o.op = (hw1 & 0x10) ? 1 : 0;
        return true;
    }
    if ((hw1 & 0xFE00) == 0xEC00) return decodeLoadStore(o, hw1, hw2, pc);
    if ((hw1 & 0xFF00) == 0xEE00)
        return (hw2 & 0x10) ? decodeTransfer(o, hw1, hw2) : decodeDataProcessing(o, hw1, hw2);
    if ((hw1 & 0xFF00) == 0xFE00 && !(hw2 & 0x10)) return decodeV8(o, hw1, hw2);
    return false;
}

}  // namespace coremodel

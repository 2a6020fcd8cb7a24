// The system control space as data: its registers, what each shows and what a write does
// (the register table, which the decode reads), and the state behind them, with each value's
// name in the checkpoint, where it is kept there and its reset value (the state table, which
// reset and the checkpoint walk).
#include <array>
#include <stdexcept>
#include <string>

#include "coremodel/ThumbCore.h"
#include "coremodel/ThumbExceptions.h"
#include "framework/checkpoint/SerializationInterface.h"

namespace coremodel {

using namespace exc;

// ---- the system control space's registers ---------------------------------------------------

// The registers' handlers: what a read shows and what a write does, in the view of `ns`. The
// table below says which views reach them and which writes; values come here lane-masked.
struct ThumbCore::Scs {
    using Core = ThumbCore;

    // NVIC: a word of its arrays by the register's offset from its base.
    static unsigned irqWord(uint32_t base, uint32_t offset) { return (offset - base) / 4; }
    // The handlers share one signature for reads and one for writes, so any of them can fill a
    // row's onRead or onWrite. Parameters left without a name are ones the register doesn't depend
    // on: here the offset, since ICTR is a single word, and the view, since the number of
    // interrupts looks the same from both states.
    static uint32_t ictr(Core& c, uint32_t, bool) { return c.exceptions_.nvic().ictr(); }
    static uint32_t enabled(Core& c, uint32_t offset, bool ns) {
        // ISER and ICER both read as the enabled bits, so one handler serves them and the offset
        // tells which base to count from. 0x184 lies past 0x180, so it counts from there and gives
        // word 1, interrupts 32 to 63. In the Non-secure view the bits of interrupts that target
        // Secure state read as zero.
        const uint32_t base = offset < 0x180 ? 0x100 : 0x180;
        return c.exceptions_.nvic().word(c.exceptions_.nvic().enabledBits(), irqWord(base, offset),
                                         ns);
    }
    // One bits enable their interrupts and zero bits change nothing, so software needs no read
    // before the write. The handler goes through the exception model and not straight to the
    // controller's bits, because the order and the counts of pending exceptions are kept there.
    static void setEnable(Core& c, uint32_t offset, uint32_t value, uint32_t, bool ns) {
        c.exceptions_.enableIrqs(irqWord(0x100, offset), value, ns);
    }
    // The mirror of setEnable: one bits disable, zero bits leave their interrupts alone. Offset
    // 0x188 is word 2, interrupts 64 to 95.
    static void clearEnable(Core& c, uint32_t offset, uint32_t value, uint32_t, bool ns) {
        c.exceptions_.disableIrqs(irqWord(0x180, offset), value, ns);
    }
    static uint32_t pending(Core& c, uint32_t offset, bool ns) {
        // ISPR and ICPR show the same bits. 0x204 counts from 0x200 and 0x284 from 0x280, and both
        // give word 1.
        const uint32_t base = offset < 0x280 ? 0x200 : 0x280;
        return c.exceptions_.nvic().word(c.exceptions_.nvic().pendingBits(), irqWord(base, offset),
                                         ns);
    }
    static void setPend(Core& c, uint32_t offset, uint32_t value, uint32_t, bool ns) {
        c.exceptions_.pendIrqs(irqWord(0x200, offset), value, ns);
    }
    // A one bit is a request to remove pending state, not a value to store, so a zero leaves its
    // interrupt as it was.
    static void clearPend(Core& c, uint32_t offset, uint32_t value, uint32_t, bool ns) {
        c.exceptions_.unpendIrqs(irqWord(0x280, offset), value, ns);
    }
    // Active bits can only be read through the registers: the row of NVIC_IABR names no write
    // handler.
    static uint32_t active(Core& c, uint32_t offset, bool ns) {
        return c.exceptions_.nvic().word(c.exceptions_.nvic().activeBits(), irqWord(0x300, offset),
                                         ns);
    }
    static uint32_t targets(Core& c, uint32_t offset, bool ns) {
        return c.exceptions_.nvic().word(c.exceptions_.nvic().targetNsBits(),
                                         irqWord(0x380, offset), ns);
    }
    // Unlike the enable and pending registers, this one takes the written word as the new content,
    // so zero bits move interrupts back to Secure state. scsWrite turns Non-secure accesses away
    // before they get here, because the row is Secure's alone.
    static void setTargets(Core& c, uint32_t offset, uint32_t value, uint32_t, bool ns) {
        c.exceptions_.setIrqTargets(irqWord(0x380, offset), value, ns);
    }
    // There is one byte per interrupt, so the offset from 0x400 is itself the number of the
    // interrupt in the lowest byte: 0x404 covers interrupts 4 to 7. Bytes of interrupts the view
    // doesn't show read as zero.
    static uint32_t priorities(Core& c, uint32_t offset, bool ns) {
        return c.exceptions_.nvic().priorityWord(offset - 0x400, ns);
    }
    // The byte mask has to go along with the value. The value alone can't tell a priority written
    // as zero from a byte the store didn't cover, and the neighbours of a byte store must keep
    // their priorities.
    static void setPriorities(Core& c, uint32_t offset, uint32_t value, uint32_t byteMask,
                              bool ns) {
        c.exceptions_.setIrqPriorities(offset - 0x400, value, byteMask, ns);
    }
    // The low nine bits are the number of the interrupt to pend, so writing 0x205 asks for
    // interrupt 5. The register has no read handler and reads as zero.
    static void trigger(Core& c, uint32_t, uint32_t value, uint32_t, bool ns) {  // STIR
        c.exceptions_.triggerIrq(value & 0x1FF, ns);
    }

    // SysTick of the view's state.
    static uint32_t stCsr(Core& c, uint32_t, bool ns) { return c.exceptions_.readSysTickCsr(ns); }
    // The model gets the cycle count with the write, since where the counter stands depends on the
    // time of the access as well as on the bits written.
    static void setStCsr(Core& c, uint32_t, uint32_t value, uint32_t, bool ns) {
        c.exceptions_.writeSysTickCsr(ns, value, c.cycleCount());
    }
    static uint32_t stRvr(Core& c, uint32_t, bool ns) { return c.exceptions_.sysTick().rvr(ns); }
    static void setStRvr(Core& c, uint32_t, uint32_t value, uint32_t, bool ns) {
        c.exceptions_.writeSysTickReload(ns, value, c.cycleCount());
    }
    // The counter's value is worked out for the present cycle when it is read, so it is only as
    // exact as cycleCount at that moment.
    static uint32_t stCvr(Core& c, uint32_t, bool ns) {
        return c.exceptions_.sysTick().current(ns, c.cycleCount());
    }
    // The written value isn't used: a write of any value clears the counter, as the architecture
    // defines for SYST_CVR.
    static void clearStCvr(Core& c, uint32_t, uint32_t, uint32_t, bool ns) {
        c.exceptions_.clearSysTickCurrent(ns, c.cycleCount());
    }
    static uint32_t stCalib(Core& c, uint32_t, bool) { return c.exceptions_.sysTick().calib(); }

    // The system control block.
    static uint32_t cpuid(Core&, uint32_t, bool) { return kCpuid; }
    // ICSR has no stored word. Each read puts it together from the running exception, the pending
    // state and the view. The low bits are ipsr_, the number of the exception being handled, which
    // is zero in Thread mode.
    static uint32_t icsr(Core& c, uint32_t, bool ns) {
        uint32_t v = c.ipsr_;
        int prio;
        // highestPending also hands back the priority through its argument; only the exception
        // itself is needed here.
        const Exc pend = c.exceptions_.highestPending(prio);
        // The number of the pending exception goes in from bit 12. The Non-secure view gets it
        // only if that exception targets Non-secure state. With Secure SysTick (15) as the highest
        // pending one, Secure state sees 0xF000 in this field and Non-secure state sees zero.
        if (!ns || pend.ns) v |= (pend.n & 0x1FF) << 12;
        if (c.exceptions_.nvic().anyPending(ns)) v |= 1u << 22;                       // ISRPENDING
        // The bit says that no exception but the running one is active, so a return from it leads
        // back to Thread mode. The running one is named by number and security state together,
        // because a banked exception can be active in both states at once. In Thread mode ipsr_ is
        // zero and the bit stays clear.
        if (!c.exceptions_.anyActiveBut({c.ipsr_, c.ns_}) && c.ipsr_) v |= 1u << 11;  // RETTOBASE
        if (c.exceptions_.isPending({kSysTick, ns})) v |= 1u << 26;
        if (c.exceptions_.isPending({kPendSv, ns})) v |= 1u << 28;
        // NMI belongs to Secure state unless BFHFNMINS hands it over, so without that bit the
        // Non-secure view doesn't show it pending.
        if ((!ns || c.exceptions_.scb().bfhfnmins) && c.exceptions_.isPending(c.instance(kNmi)))
            v |= 1u << 31;
        return v;
    }
    // The bits are commands, and a zero does nothing. For PendSV and SysTick the set bit is
    // handled before the clear bit, so a write with both 28 and 27 leaves PendSV not pending.
    static void setIcsr(Core& c, uint32_t, uint32_t value, uint32_t, bool ns) {
        // The same condition as for the read: a Non-secure write pends NMI only while BFHFNMINS is
        // set, and otherwise this bit is ignored.
        if ((value & (1u << 31)) && (!ns || c.exceptions_.scb().bfhfnmins))
            c.exceptions_.setPending(c.instance(kNmi), true);
        if (value & (1u << 28)) c.exceptions_.setPending({kPendSv, ns}, true);
        if (value & (1u << 27)) c.exceptions_.setPending({kPendSv, ns}, false);
        if (value & (1u << 26)) c.exceptions_.setPending({kSysTick, ns}, true);
        if (value & (1u << 25)) c.exceptions_.setPending({kSysTick, ns}, false);
    }
    static uint32_t vtor(Core& c, uint32_t, bool ns) {
        return c.exceptions_.scb().vtor[ns ? 1 : 0];
    }
    // The alignment is the row's to keep: its writable mask 0xFFFFFF80 leaves out the low seven
    // bits, so a vector table starts on a multiple of 128 bytes.
    static void setVtor(Core& c, uint32_t, uint32_t value, uint32_t, bool ns) {
        c.exceptions_.setVectorTable(ns, value);
    }
    // AIRCR: PRIS, BFHFNMINS and SYSRESETREQS belong to Secure state.
    static uint32_t aircr(Core& c, uint32_t, bool ns) {
        // The priority grouping is banked and shows from bit 8 up, so a grouping of 5 reads as
        // 0x500. The reset request and BFHFNMINS show in both views.
        uint32_t v = kAircrVectKeyStat | c.exceptions_.scb().prigroup[ns ? 1 : 0] << 8 |
                     (c.exceptions_.resetRequested() ? 4u : 0u) |
                     (c.exceptions_.scb().bfhfnmins ? 1u << 13 : 0u);
        // Non-secure state reads PRIS and SYSRESETREQS as zero, whatever they hold.
        if (!ns)
            v |= (c.exceptions_.scb().pris ? 1u << 14 : 0u) |
                 (c.exceptions_.scb().sysresetreqs ? 1u << 3 : 0u);
        return v;
    }
    // The row is Special and gives no writable mask, so which bits take effect, and for which
    // state, is decided in writeAircr.
    static void setAircr(Core& c, uint32_t, uint32_t value, uint32_t, bool ns) {
        c.exceptions_.writeAircr(ns, value);
    }
    static uint32_t scr(Core& c, uint32_t, bool ns) { return c.exceptions_.scb().scr[ns ? 1 : 0]; }
    // What may change depends on the view: the row allows 0x1E but marks 0x8 as Secure's alone.
    static void setScr(Core& c, uint32_t, uint32_t value, uint32_t, bool ns) {
        c.exceptions_.setSleepControl(ns, value);
    }
    static uint32_t ccr(Core& c, uint32_t, bool ns) { return c.exceptions_.scb().ccr[ns ? 1 : 0]; }
    static void setCcr(Core& c, uint32_t, uint32_t value, uint32_t, bool ns) {
        c.exceptions_.setConfigControl(ns, value);
        // alignTrap_ follows the unaligned-access trap bit of the state the core runs in, held as
        // 3 or 0. It is taken from the stored CCR after setConfigControl has run, so it reflects
        // what was kept and not what was written. Secure code can also write the Non-secure CCR;
        // that must not touch alignTrap_, because the other state's setting doesn't govern the
        // code now running.
        if (ns == c.ns_) c.alignTrap_ = (c.exceptions_.scb().ccr[ns ? 1 : 0] & 8) ? 3 : 0;
    }
    // SHPR1-3: the banked handlers' priorities of the view's state, BusFault's when the view
    // may see it, SecureFault's in the Secure view.
    static bool handlerPriorityShown(Core& c, unsigned e, bool ns) {
        // shpr and setShpr both ask this, so a view can change just the bytes it can see. The
        // others read as zero and ignore writes.
        return bankedException(e) || (e == kBusFault && (!ns || c.exceptions_.scb().bfhfnmins)) ||
               (e == kSecureFault && !ns);
    }
    // The three registers hold one byte per exception, beginning with exception 4 at 0xD18. At
    // 0xD1C the lowest byte is exception 8 and the highest is 11, SVCall. A banked exception's
    // byte comes from the view's own array, and the byte of one that isn't banked from index 0 in
    // either view.
    static uint32_t shpr(Core& c, uint32_t offset, bool ns) {
        uint32_t v = 0;
        for (unsigned k = 0; k < 4; ++k)
            if (const unsigned e = 4 + offset - 0xD18 + k; handlerPriorityShown(c, e, ns))
                v |= uint32_t(c.exceptions_.scb().priority[bankedException(e) && ns ? 1 : 0][e])
                     << (8 * k);
        return v;
    }
    static void setShpr(Core& c, uint32_t offset, uint32_t value, uint32_t byteMask, bool ns) {
        for (unsigned k = 0; k < 4; ++k) {
            // Bytes the store didn't cover are skipped. Taking them as zero would raise those
            // handlers to the highest configurable priority.
            if (!(byteMask >> k & 1)) continue;
            // As with the interrupts, the top three bits count: 0xFF is passed on as 0xE0, so
            // priorities go in steps of 32.
            if (const unsigned e = 4 + offset - 0xD18 + k; handlerPriorityShown(c, e, ns))
                c.exceptions_.setSystemPriority({e, ns}, uint8_t(value >> (8 * k)) & 0xE0);
        }
    }
    // SHCSR: the enables are kept, the active and pending bits come from the state.
    static uint32_t shcsr(Core& c, uint32_t, bool ns) {
        // 0x50000 is bits 16 and 18, the enables of MemManage and UsageFault, which each state has
        // for itself. The enables of BusFault and SecureFault are kept in the Secure word alone
        // and are added below for the views that may see them.
        uint32_t v = c.exceptions_.scb().shcsr[ns ? 1 : 0] & 0x50000;
        if (c.exceptions_.isActive({kMemManage, ns})) v |= 1u << 0;
        if (c.exceptions_.isActive({kUsageFault, ns})) v |= 1u << 3;
        if (c.exceptions_.isActive({kSvCall, ns})) v |= 1u << 7;
        if (c.exceptions_.isActive({kPendSv, ns})) v |= 1u << 10;
        if (c.exceptions_.isActive({kSysTick, ns})) v |= 1u << 11;
        if (c.exceptions_.isPending({kUsageFault, ns})) v |= 1u << 12;
        if (c.exceptions_.isPending({kMemManage, ns})) v |= 1u << 13;
        if (c.exceptions_.isPending({kSvCall, ns})) v |= 1u << 15;
        // BusFault isn't banked. Its enable is therefore read from the Secure word in either view,
        // while its active and pending bits are looked up in the state it targets.
        if (!ns || c.exceptions_.scb().bfhfnmins) {
            const Exc bus = c.instance(kBusFault);
            v |= c.exceptions_.scb().shcsr[0] & (1u << 17);
            if (c.exceptions_.isActive(bus)) v |= 1u << 1;
            if (c.exceptions_.isPending(bus)) v |= 1u << 14;
        }
        // SecureFault exists for Secure state alone, so bits 4, 19 and 20 read as zero in the
        // Non-secure view.
        if (!ns) {
            v |= c.exceptions_.scb().shcsr[0] & (1u << 19);
            if (c.exceptions_.isActive({kSecureFault, false})) v |= 1u << 4;
            if (c.exceptions_.isPending({kSecureFault, false})) v |= 1u << 20;
        }
        return v;
    }
    // The enables go in before the pending bits, so a write that does both pends the exception
    // with its new enable in place. Writing 0x41000 enables UsageFault with bit 18 and then pends
    // it with bit 12.
    static void setShcsr(Core& c, uint32_t, uint32_t value, uint32_t, bool ns) {
        c.exceptions_.setFaultEnables(ns, value);
        if (value & (1u << 12)) c.exceptions_.setPending({kUsageFault, ns}, true);
        if (value & (1u << 13)) c.exceptions_.setPending({kMemManage, ns}, true);
        // A Non-secure write reaches BusFault on the same condition that lets shcsr show it.
        if ((value & (1u << 14)) && (!ns || c.exceptions_.scb().bfhfnmins))
            c.exceptions_.setPending(c.instance(kBusFault), true);
        if (value & (1u << 15)) c.exceptions_.setPending({kSvCall, ns}, true);
        if ((value & (1u << 20)) && !ns) c.exceptions_.setPending({kSecureFault, false}, true);
    }
    // CFSR: BusFault status is shown to (and cleared by) Non-secure state only with BFHFNMINS.
    static uint32_t cfsr(Core& c, uint32_t, bool ns) {
        // Secure state reads its word whole, since the BusFault byte, bits 8 to 15, is stored
        // there for both states. For Non-secure state that byte is masked out of its own word and,
        // with BFHFNMINS, taken from the Secure one: 0x00020000 in cfsr[1] and 0x8200 in cfsr[0]
        // read as 0x00028200, or as 0x00020000 without BFHFNMINS.
        if (!ns) return c.exceptions_.scb().cfsr[0];
        return (c.exceptions_.scb().cfsr[1] & ~0xFF00u) |
               (c.exceptions_.scb().bfhfnmins ? c.exceptions_.scb().cfsr[0] & 0xFF00u : 0u);
    }
    // The value names the bits to clear; zeros keep theirs. A handler can write back what it read
    // and so acknowledge those faults without losing one recorded in the meantime.
    static void clearCfsr(Core& c, uint32_t, uint32_t value, uint32_t, bool ns) {
        c.exceptions_.clearFaultStatus(ns, value);
    }
    static uint32_t hfsr(Core& c, uint32_t, bool) { return c.exceptions_.scb().hfsr; }
    static void clearHfsr(Core& c, uint32_t, uint32_t value, uint32_t, bool) {
        c.exceptions_.clearHardFaultStatus(value);
    }
    static uint32_t mmfar(Core& c, uint32_t, bool ns) {
        return c.exceptions_.scb().mmfar[ns ? 1 : 0];
    }
    static void setMmfar(Core& c, uint32_t, uint32_t value, uint32_t, bool ns) {
        c.exceptions_.setMemManageAddress(ns, value);
    }
    static uint32_t bfar(Core& c, uint32_t, bool ns) {
        // Without BFHFNMINS the address of a BusFault is Secure state's business: the Non-secure
        // view reads zero, and setBfar ignores its writes on the same condition.
        return ns && !c.exceptions_.scb().bfhfnmins ? 0 : c.exceptions_.scb().bfar;
    }
    static void setBfar(Core& c, uint32_t, uint32_t value, uint32_t, bool ns) {
        if (!ns || c.exceptions_.scb().bfhfnmins) c.exceptions_.setBusFaultAddress(value);
    }
    static uint32_t dauthStatus(Core& c, uint32_t, bool) { return c.dauthStatus(); }

    // The floating-point extension's registers.
    static uint32_t cpacr(Core& c, uint32_t, bool ns) { return c.cpacr_[ns ? 1 : 0]; }
    static void setCpacr(Core& c, uint32_t, uint32_t value, uint32_t, bool ns) {
        // The two bits for CP10 decide both fields, and what was written for CP11 is dropped.
        // 0x00300000 is stored as 0x00F00000, and 0x00C00000 as zero.
        const uint32_t cp = (value >> 20) & 3;  // CP10 and CP11, kept equal
        c.cpacr_[ns ? 1 : 0] = cp << 20 | cp << 22;
        // Whatever fpReady_ settled under the old access rights no longer holds, so it is dropped
        // with each write of CPACR or NSACR. Left set, it could let floating-point code go on with
        // a right that was just taken away.
        c.fpReady_ = false;
    }
    static uint32_t nsacr(Core& c, uint32_t, bool) { return c.nsacr_; }
    static void setNsacr(Core& c, uint32_t, uint32_t value, uint32_t, bool ns) {
        // The row is a Shared one, so scsWrite lets Non-secure writes through and they have to be
        // stopped here. Reads stay open to both states.
        if (ns) return;  // Secure state's to write
        // Bit 10 alone decides for CP10 and CP11 together: 0x400 is stored as 0xC00, and 0x800 as
        // zero.
        c.nsacr_ = (value & (1u << 10)) ? 0xC00u : 0u;
        c.fpReady_ = false;
    }
    // FPCCR shows more than its stored word, since the state of the lazy context takes part in it
    // too. Reads and writes therefore go through the core's own functions and not straight to
    // fpccr_.
    static uint32_t fpccr(Core& c, uint32_t, bool ns) { return c.fpccrRead(ns); }
    static void setFpccr(Core& c, uint32_t, uint32_t value, uint32_t, bool ns) {
        c.fpccrWrite(value, ns);
    }
    static uint32_t fpcar(Core& c, uint32_t, bool ns) { return c.fpcar_[ns ? 1 : 0]; }
    // The address is stored as it arrives. Its alignment to 8 bytes comes from the row's writable
    // mask, ~7.
    static void setFpcar(Core& c, uint32_t, uint32_t value, uint32_t, bool ns) {
        c.fpcar_[ns ? 1 : 0] = value;
    }
    static uint32_t fpdscr(Core& c, uint32_t, bool ns) { return c.fpdscr_[ns ? 1 : 0]; }
    static void setFpdscr(Core& c, uint32_t, uint32_t value, uint32_t, bool ns) {
        c.fpdscr_[ns ? 1 : 0] = value;
    }
    // MVFR0: single precision, divide, square root, rounding modes; MVFR1: FTZ and default
    // NaN, the v8 instructions, fused multiply-add; MVFR2: VRINT, VSEL, VMAXNM, VCVTA.
    template <uint32_t Value>
    static uint32_t fixed(Core&, uint32_t, bool) {
        // The constant is a template argument, so each feature register gets its own function from
        // one template. The rows name the constant twice, as the reset value and as what a read
        // returns, and the two have to agree.
        return Value;
    }

    // The MPU of the view's state (ThumbMpu.cpp). RBAR and RLAR are the region RNR selects;
    // their alias `A` (1 to 3) is region A of RNR's group of four.
    static uint32_t mpuType(Core& c, uint32_t, bool) { return c.mpuRegions_ << 8; }
    static uint32_t mpuCtrl(Core& c, uint32_t, bool ns) { return c.mpu_[ns ? 1 : 0].ctrl; }
    // MPU writes go through the core's functions and not straight into mpu_, because a change may
    // affect the page the core is running from, and the fast lookup then has to be left.
    static void setMpuCtrl(Core& c, uint32_t, uint32_t value, uint32_t, bool ns) {
        c.setMpuCtrl(value, ns);
    }
    static uint32_t mpuRnr(Core& c, uint32_t, bool ns) { return c.mpu_[ns ? 1 : 0].rnr; }
    // The row takes stores narrower than a word, and the value alone doesn't say which bytes were
    // written. The lane mask lets setMpuRnr keep the others, and the region registers below pass
    // it on for the same reason.
    static void setMpuRnr(Core& c, uint32_t, uint32_t value, uint32_t byteMask, bool ns) {
        c.setMpuRnr(value, laneMask(byteMask), ns);
    }
    // Limit chooses between the two words of a region: RLAR when true, RBAR when false. With A = 0
    // it is the region that RNR names. With RNR at 5 the group is regions 4 to 7, so A = 0 reaches
    // region 5 and A = 3 region 7. As template arguments the two give each of the eight registers
    // a function of its own for the table.
    template <unsigned A, bool Limit>
    static uint32_t mpuRegion(Core& c, uint32_t, bool ns) {
        return c.mpuRegion(A, Limit, ns);
    }
    template <unsigned A, bool Limit>
    static void setMpuRegion(Core& c, uint32_t, uint32_t value, uint32_t byteMask, bool ns) {
        c.setMpuRegion(A, Limit, value, laneMask(byteMask), ns);
    }
    // N is 0 or 1, for the two registers that hold four memory attribute bytes each.
    template <unsigned N>
    static uint32_t mpuMair(Core& c, uint32_t, bool ns) {
        return c.mpu_[ns ? 1 : 0].mair[N];
    }
    template <unsigned N>
    static void setMpuMair(Core& c, uint32_t, uint32_t value, uint32_t, bool ns) {
        c.setMpuMair(N, value, ns);
    }

    // The SAU and SecureFault status (Secure state's alone, word writes only). A write of
    // the SAU's regions or control changes the attribution.
    static uint32_t sauCtrl(Core& c, uint32_t, bool) { return c.sauCtrl_; }
    // The register is stored first and sauChanged called after it, so that whatever is brought up
    // to date there sees the new value. The other SAU writes keep the same order.
    static void setSauCtrl(Core& c, uint32_t, uint32_t value, uint32_t, bool) {
        c.sauCtrl_ = value;
        c.sauChanged();
    }
    static uint32_t sauType(Core&, uint32_t, bool) { return kSauRegions; }
    static uint32_t sauRnr(Core& c, uint32_t, bool) { return c.sauRnr_; }
    // Selecting a region alters no attribution, so sauChanged isn't called. The row's mask,
    // kSauRegions - 1, keeps the number below the count of regions, and the RBAR and RLAR handlers
    // rely on that when they index with it.
    static void setSauRnr(Core& c, uint32_t, uint32_t value, uint32_t, bool) { c.sauRnr_ = value; }
    static uint32_t sauRbar(Core& c, uint32_t, bool) { return c.sauRbar_[c.sauRnr_]; }
    // RBAR and RLAR act on the region last selected in SAU_RNR, so software selects first and then
    // writes the pair. Between the two writes the region has its new base with its old limit, and
    // sauChanged runs after each of them.
    static void setSauRbar(Core& c, uint32_t, uint32_t value, uint32_t, bool) {
        c.sauRbar_[c.sauRnr_] = value;
        c.sauChanged();
    }
    static uint32_t sauRlar(Core& c, uint32_t, bool) { return c.sauRlar_[c.sauRnr_]; }
    // Besides the limit address the row lets bits 0 and 1 through, the region's enable and its
    // Non-secure callable flag, so this is the write that turns a region on or off.
    static void setSauRlar(Core& c, uint32_t, uint32_t value, uint32_t, bool) {
        c.sauRlar_[c.sauRnr_] = value;
        c.sauChanged();
    }
    static uint32_t sfsr(Core& c, uint32_t, bool) { return c.exceptions_.sfsr(); }
    // One bits clear their flags and zero bits keep them, as with CFSR.
    static void clearSfsr(Core& c, uint32_t, uint32_t value, uint32_t, bool) {
        c.exceptions_.clearSecureFaultStatus(value);
    }
    static uint32_t sfar(Core& c, uint32_t, bool) { return c.sfar_; }
    static void setSfar(Core& c, uint32_t, uint32_t value, uint32_t, bool) { c.sfar_ = value; }

    static uint32_t laneMask(uint32_t byteMask) { return scsLaneMask(byteMask); }

    static ScsTable<ScsRegister> registers();
    static const ScsRegister* at(uint32_t offset);  // the register at a word's offset
    // One pointer for each word of the 4 KiB space, 0x400 in all. A null entry is a word without a
    // register.
    static const std::array<const ScsRegister*, 0x400> rows;
};

namespace {
constexpr ScsBank kBanked = ScsBank::Banked, kSecureOnly = ScsBank::Secure;
// Plain rows store a value within their writable mask, Clear rows take one bits as flags to clear,
// and Special rows leave the meaning of the value to their handler.
constexpr ScsWrite kPlain = ScsWrite::Plain, kClear = ScsWrite::Clear, kSpecial = ScsWrite::Special;
constexpr uint32_t kMvfr0 = 0x10110021u, kMvfr1 = 0x11000011u, kMvfr2 = 0x00000040u;
}  // namespace

// Every register (ScsRegister: what a row leaves out is a Shared read-only word, zero after
// reset). Anything else in the space reads as zero and ignores writes.
ScsTable<ScsRegister> ThumbCore::Scs::registers() {
    using R = ScsRegister;
    // The table is built on the first call and lives to the end of the run, so pointers to its
    // rows stay valid. A state string lists names of checkpoint values, separated by spaces, such
    // as sau_rbar in scsState below. Several registers can name one value: MPU_RBAR and its three
    // aliases all name rbar. A size is in bytes: 0x40 is sixteen words of interrupt bits, and
    // SHPR's 12 is three registers.
    static const ScsRegister table[] = {
        R{.name = "ICTR", .offset = 0x004, .resetFromConfig = true, .onRead = ictr},
        // SysTick.
        R{.name = "SYST_CSR",
          .offset = 0x010,
          .bank = kBanked,
          .write = kSpecial,
          .resetFromConfig = true,
          .state = "csr value0 tick0 deadline systick_deadline",
          .onRead = stCsr,
          .onWrite = setStCsr},
        R{.name = "SYST_RVR",
          .offset = 0x014,
          .bank = kBanked,
          .write = kPlain,
          .writable = 0xFFFFFF,
          .state = "rvr value0 tick0 deadline systick_deadline",
          .onRead = stRvr,
          .onWrite = setStRvr},
        R{.name = "SYST_CVR",
          .offset = 0x018,
          .bank = kBanked,
          .write = kSpecial,
          .state = "value0 tick0 csr deadline systick_deadline",
          .onRead = stCvr,
          .onWrite = clearStCvr},
        R{.name = "SYST_CALIB", .offset = 0x01C, .resetFromConfig = true, .onRead = stCalib},
        // NVIC.
        R{.name = "NVIC_ISER",
          .offset = 0x100,
          .size = 0x40,
          .lanes = true,
          .write = kSpecial,
          .state = "irq_enabled",
          .onRead = enabled,
          .onWrite = setEnable},
        R{.name = "NVIC_ICER",
          .offset = 0x180,
          .size = 0x40,
          .lanes = true,
          .write = kSpecial,
          .state = "irq_enabled",
          .onRead = enabled,
          .onWrite = clearEnable},
        R{.name = "NVIC_ISPR",
          .offset = 0x200,
          .size = 0x40,
          .lanes = true,
          .write = kSpecial,
          .state = "irq_pending",
          .onRead = pending,
          .onWrite = setPend},
        R{.name = "NVIC_ICPR",
          .offset = 0x280,
          .size = 0x40,
          .lanes = true,
          .write = kSpecial,
          .state = "irq_pending",
          .onRead = pending,
          .onWrite = clearPend},
        R{.name = "NVIC_IABR",
          .offset = 0x300,
          .size = 0x40,
          .lanes = true,
          .state = "irq_active",
          .onRead = active},
        R{.name = "NVIC_ITNS",
          .offset = 0x380,
          .size = 0x40,
          .bank = kSecureOnly,
          .lanes = true,
          .write = kSpecial,
          .state = "irq_target_ns",
          .onRead = targets,
          .onWrite = setTargets},
        R{.name = "NVIC_IPR",
          .offset = 0x400,
          .size = kMaxIrq,
          .lanes = true,
          .write = kSpecial,
          .state = "irq_priority",
          .onRead = priorities,
          .onWrite = setPriorities},
        // The system control block.
        R{.name = "CPUID", .offset = 0xD00, .reset = kCpuid, .onRead = cpuid},
        R{.name = "ICSR",
          .offset = 0xD04,
          .bank = kBanked,
          .write = kSpecial,
          .state = "sys_pending irq_pending",
          .onRead = icsr,
          .onWrite = setIcsr},
        R{.name = "VTOR",
          .offset = 0xD08,
          .bank = kBanked,
          .write = kPlain,
          .resetFromConfig = true,
          .writable = 0xFFFFFF80u,
          .state = "vtor",
          .onRead = vtor,
          .onWrite = setVtor},
        R{.name = "AIRCR",
          .offset = 0xD0C,
          .bank = kBanked,
          .write = kSpecial,
          .reset = kAircrVectKeyStat,
          .state = "prigroup bfhfnmins pris sysresetreqs sys_reset_requested",
          .onRead = aircr,
          .onWrite = setAircr},
        R{.name = "SCR",
          .offset = 0xD10,
          .bank = kBanked,
          .write = kPlain,
          .writable = 0x1E,
          .secureOnly = 0x8,  // SLEEPDEEPS
          .state = "scr",
          .onRead = scr,
          .onWrite = setScr},
        R{.name = "CCR",
          .offset = 0xD14,
          .bank = kBanked,
          .write = kPlain,
          .reset = kCcrReset,
          .writable = 0x51B,
          .state = "ccr",
          .onRead = ccr,
          .onWrite = setCcr},
        R{.name = "SHPR",
          .offset = 0xD18,
          .size = 12,
          .bank = kBanked,
          .lanes = true,
          .write = kSpecial,
          .state = "sys_priority",
          .onRead = shpr,
          .onWrite = setShpr},
        R{.name = "SHCSR",
          .offset = 0xD24,
          .bank = kBanked,
          .write = kSpecial,
          .state = "shcsr sys_active sys_pending",
          .onRead = shcsr,
          .onWrite = setShcsr},
        R{.name = "CFSR",
          .offset = 0xD28,
          .bank = kBanked,
          .lanes = true,
          .write = kClear,
          .state = "cfsr",
          .onRead = cfsr,
          .onWrite = clearCfsr},
        R{.name = "HFSR",
          .offset = 0xD2C,
          .write = kClear,
          .state = "hfsr",
          .onRead = hfsr,
          .onWrite = clearHfsr},
        R{.name = "MMFAR",
          .offset = 0xD34,
          .bank = kBanked,
          .write = kPlain,
          .writable = ~0u,
          .state = "mmfar",
          .onRead = mmfar,
          .onWrite = setMmfar},
        R{.name = "BFAR",
          .offset = 0xD38,
          .write = kPlain,
          .writable = ~0u,
          .state = "bfar",
          .onRead = bfar,
          .onWrite = setBfar},
        R{.name = "CPACR",
          .offset = 0xD88,
          .bank = kBanked,
          .fp = true,
          .write = kSpecial,
          .writable = 0xF00000,
          .state = "cpacr",
          .onRead = cpacr,
          .onWrite = setCpacr},
        R{.name = "NSACR",
          .offset = 0xD8C,
          .fp = true,
          .write = kSpecial,
          .writable = 0xC00,
          .state = "nsacr",
          .onRead = nsacr,
          .onWrite = setNsacr},
        // The MPU of each state.
        R{.name = "MPU_TYPE",
          .offset = 0xD90,
          .bank = kBanked,
          .lanes = true,
          .resetFromConfig = true,
          .onRead = mpuType},
        R{.name = "MPU_CTRL",
          .offset = 0xD94,
          .bank = kBanked,
          .lanes = true,
          .write = kPlain,
          .writable = 7,
          .state = "ctrl",
          .onRead = mpuCtrl,
          .onWrite = setMpuCtrl},
        R{.name = "MPU_RNR",
          .offset = 0xD98,
          .bank = kBanked,
          .lanes = true,
          .write = kSpecial,
          .state = "rnr",
          .onRead = mpuRnr,
          .onWrite = setMpuRnr},
        R{.name = "MPU_RBAR",
          .offset = 0xD9C,
          .bank = kBanked,
          .lanes = true,
          .write = kSpecial,
          .state = "rbar",
          .onRead = mpuRegion<0, false>,
          .onWrite = setMpuRegion<0, false>},
        R{.name = "MPU_RLAR",
          .offset = 0xDA0,
          .bank = kBanked,
          .lanes = true,
          .write = kSpecial,
          .state = "rlar",
          .onRead = mpuRegion<0, true>,
          .onWrite = setMpuRegion<0, true>},
        R{.name = "MPU_RBAR_A1",
          .offset = 0xDA4,
          .bank = kBanked,
          .lanes = true,
          .write = kSpecial,
          .state = "rbar",
          .onRead = mpuRegion<1, false>,
          .onWrite = setMpuRegion<1, false>},
        R{.name = "MPU_RLAR_A1",
          .offset = 0xDA8,
          .bank = kBanked,
          .lanes = true,
          .write = kSpecial,
          .state = "rlar",
          .onRead = mpuRegion<1, true>,
          .onWrite = setMpuRegion<1, true>},
        R{.name = "MPU_RBAR_A2",
          .offset = 0xDAC,
          .bank = kBanked,
          .lanes = true,
          .write = kSpecial,
          .state = "rbar",
          .onRead = mpuRegion<2, false>,
          .onWrite = setMpuRegion<2, false>},
        R{.name = "MPU_RLAR_A2",
          .offset = 0xDB0,
          .bank = kBanked,
          .lanes = true,
          .write = kSpecial,
          .state = "rlar",
          .onRead = mpuRegion<2, true>,
          .onWrite = setMpuRegion<2, true>},
        R{.name = "MPU_RBAR_A3",
          .offset = 0xDB4,
          .bank = kBanked,
          .lanes = true,
          .write = kSpecial,
          .state = "rbar",
          .onRead = mpuRegion<3, false>,
          .onWrite = setMpuRegion<3, false>},
        R{.name = "MPU_RLAR_A3",
          .offset = 0xDB8,
          .bank = kBanked,
          .lanes = true,
          .write = kSpecial,
          .state = "rlar",
          .onRead = mpuRegion<3, true>,
          .onWrite = setMpuRegion<3, true>},
        R{.name = "MPU_MAIR0",
          .offset = 0xDC0,
          .bank = kBanked,
          .lanes = true,
          .write = kPlain,
          .writable = ~0u,
          .state = "mair",
          .onRead = mpuMair<0>,
          .onWrite = setMpuMair<0>},
        R{.name = "MPU_MAIR1",
          .offset = 0xDC4,
          .bank = kBanked,
          .lanes = true,
          .write = kPlain,
          .writable = ~0u,
          .state = "mair",
          .onRead = mpuMair<1>,
          .onWrite = setMpuMair<1>},
        // The SAU and SecureFault status.
        R{.name = "SAU_CTRL",
          .offset = 0xDD0,
          .bank = kSecureOnly,
          .write = kPlain,
          .writable = 3,
          .state = "sau_ctrl",
          .onRead = sauCtrl,
          .onWrite = setSauCtrl},
        R{.name = "SAU_TYPE",
          .offset = 0xDD4,
          .bank = kSecureOnly,
          .reset = kSauRegions,
          .onRead = sauType},
        R{.name = "SAU_RNR",
          .offset = 0xDD8,
          .bank = kSecureOnly,
          .write = kPlain,
          .writable = kSauRegions - 1,
          .state = "sau_rnr",
          .onRead = sauRnr,
          .onWrite = setSauRnr},
        R{.name = "SAU_RBAR",
          .offset = 0xDDC,
          .bank = kSecureOnly,
          .write = kPlain,
          .writable = ~31u,
          .state = "sau_rbar",
          .onRead = sauRbar,
          .onWrite = setSauRbar},
        R{.name = "SAU_RLAR",
          .offset = 0xDE0,
          .bank = kSecureOnly,
          .write = kPlain,
          .writable = ~31u | 3u,
          .state = "sau_rlar",
          .onRead = sauRlar,
          .onWrite = setSauRlar},
        R{.name = "SFSR",
          .offset = 0xDE4,
          .bank = kSecureOnly,
          .write = kClear,
          .state = "sfsr",
          .onRead = sfsr,
          .onWrite = clearSfsr},
        R{.name = "SFAR",
          .offset = 0xDE8,
          .bank = kSecureOnly,
          .write = kPlain,
          .writable = ~0u,
          .state = "sfar",
          .onRead = sfar,
          .onWrite = setSfar},
        R{.name = "STIR",
          .offset = 0xF00,
          .write = kSpecial,
          .state = "irq_pending",
          .onWrite = trigger},
        // The floating-point extension's. FPCCR: ASPEN and LSPEN, and S (a lazy context
        // would be Secure's).
        R{.name = "FPCCR",
          .offset = 0xF34,
          .bank = kBanked,
          .fp = true,
          .write = kSpecial,
          .reset = 0xC0000004u,
          .state = "fpccr lspact lazy_non_secure",
          .onRead = fpccr,
          .onWrite = setFpccr},
        R{.name = "FPCAR",
          .offset = 0xF38,
          .bank = kBanked,
          .fp = true,
          .write = kPlain,
          .writable = ~7u,
          .state = "fpcar",
          .onRead = fpcar,
          .onWrite = setFpcar},
        R{.name = "FPDSCR",
          .offset = 0xF3C,
          .bank = kBanked,
          .fp = true,
          .write = kPlain,
          .writable = 0x07C00000u,
          .state = "fpdscr",
          .onRead = fpdscr,
          .onWrite = setFpdscr},
        R{.name = "MVFR0", .offset = 0xF40, .fp = true, .reset = kMvfr0, .onRead = fixed<kMvfr0>},
        R{.name = "MVFR1", .offset = 0xF44, .fp = true, .reset = kMvfr1, .onRead = fixed<kMvfr1>},
        R{.name = "MVFR2", .offset = 0xF48, .fp = true, .reset = kMvfr2, .onRead = fixed<kMvfr2>},
        R{.name = "DAUTHSTATUS", .offset = 0xFB8, .resetFromConfig = true, .onRead = dauthStatus},
    };
    // The count is taken from the array, so adding a row needs no other change here.
    return {table, sizeof table / sizeof table[0]};
}

// The rows by word offset, built once at start-up (the fast loop's MPU stores look theirs up
// without the guard of a local static).
const std::array<const ScsRegister*, 0x400> ThumbCore::Scs::rows = [] {
    // The index starts as all null, and words that no row covers stay so. A longer row fills an
    // entry for each of its words: NVIC_ISER, 0x40 bytes from 0x100, takes entries 0x40 to 0x4F.
    // Rows must not overlap, since the later one would replace the earlier in the index.
    std::array<const ScsRegister*, 0x400> index{};
    for (const ScsRegister& r : registers())
        for (uint32_t o = r.offset; o < r.offset + r.size; o += 4) index[o / 4] = &r;
    return index;
}();

// The division drops the low two bits, so an offset inside a word finds that word's row: 0xD1A
// gives entry 0x346, which is SHPR's. From 0x1000 up the answer is null, which scsRead and
// scsWrite treat like a word without a register.
const ScsRegister* ThumbCore::Scs::at(uint32_t offset) {
    return offset < 0x1000 ? rows[offset / 4] : nullptr;
}

ScsTable<ScsRegister> ThumbCore::scsRegisters() { return Scs::registers(); }

const ScsRegister* ThumbCore::scsRegister(uint32_t offset) { return Scs::at(offset); }

// The offset should be that of a word, because the priority handlers count bytes from it: 0x402
// would begin at interrupt 2. The view is the one asked for, and it can differ from the state the
// core runs in, as when Secure code reads the Non-secure bank.
uint32_t ThumbCore::scsRead(uint32_t offset, bool ns) {
    const ScsRegister* r = Scs::at(offset);
    // Zero is the answer in four cases: no register at this word, a register that can only be
    // written (STIR), a Secure register in the Non-secure view, and a floating-point register
    // while fp_ is false. The handlers count on these checks and don't repeat them.
    if (!r || !r->onRead || (r->bank == ScsBank::Secure && ns) || (r->fp && !fp_)) return 0;
    return r->onRead(*this, offset, ns);
}

// The result tells the caller whether exception state may have changed, so that it doesn't simply
// run on. It is false for the MPU's registers and true for the rest.
bool ThumbCore::scsWrite(uint32_t offset, uint32_t value, uint32_t byteMask, bool ns) {
    const ScsRegister* r = Scs::at(offset);
    // After a write to the MPU's the run goes on (the MPU leaves the fast lookup itself where a
    // change reaches the running page). Any other write may change enables, clears, targets,
    // priorities or PRIS.
    const bool exceptions = !mpuRegister(offset);
    // This comes before the checks, so a write that is then ignored counts as well. The answer
    // depends on the offset alone, not on what the write did.
    if (exceptions) exceptions_.pendingChanged();
    if (!r || !r->onWrite || (r->bank == ScsBank::Secure && ns) || (r->fp && !fp_))
        return exceptions;
    // The row goes along with the unmasked value, since its write kind and its masks say what of
    // the value may reach the handler.
    scsWriteRow(*r, offset, value, byteMask, ns);
    return exceptions;
}

namespace {

template <class T>
void visitValue(cp::SerializationInterface& v, const char* name, T* at, unsigned count) {
    // A count of zero stands for a single value, kept as a plain field. Any other count is an
    // array, so an array of one element is kept differently from a single value.
    if (count == 0) {
        v.field(name, *at);
        return;
    }
    uint64_t n = count;
    v.start_array(name, &n);
    // On loading, n comes back as the length found in the checkpoint. If it differs from this
    // core's array the load ends with an exception, because going on would misread the elements or
    // leave some of them unset. On saving, n is the count passed in and there is nothing to
    // compare.
    if (!v.isSaving() && n != count)
        throw std::runtime_error(std::string("core: \"") + name + "\" holds " + std::to_string(n) +
                                 " values, not " + std::to_string(count));
    // Elements of an array have no names of their own, so null is passed for each.
    for (unsigned i = 0; i < count; ++i) v.field(nullptr, at[i]);
    v.end_array(name);
}

template <class T>
void fill(T* at, unsigned count, uint64_t value) {
    // A count of zero means one value here too, in step with visitValue. The same reset value goes
    // to each element, narrowed to the element's type; for a Bool, any value but zero becomes
    // true.
    for (unsigned i = 0; i < (count ? count : 1u); ++i) at[i] = T(value);
}

// `f` called with the value's elements, typed.
template <class F>
void typed(const ScsValue& value, F&& f) {
    // The kind records the type that the untyped pointer stands for, and the cast restores it. The
    // callers pass generic lambdas, which are compiled once for each of the four types. A new kind
    // needs its own case here, or its values would be neither reset nor kept in the checkpoint.
    switch (value.kind) {
        case ScsValue::Bool:
            return f(static_cast<bool*>(value.at));
        case ScsValue::U8:
            return f(static_cast<uint8_t*>(value.at));
        case ScsValue::U32:
            return f(static_cast<uint32_t*>(value.at));
        case ScsValue::U64:
            return f(static_cast<uint64_t*>(value.at));
    }
}

}  // namespace

// One visit serves both directions: v either writes the value out or fills it in through the
// pointer. Saving and loading therefore can't differ in names or lengths.
void visitScsValue(cp::SerializationInterface& v, const char* name, const ScsValue& value) {
    typed(value, [&](auto* at) { visitValue(v, name, at, value.count); });
}

// The value takes the same route by kind as in the checkpoint, with fill as the last step.
void resetScsValue(const ScsValue& value, uint64_t reset) {
    typed(value, [&](auto* at) { fill(at, value.count, reset); });
}

// The core's values, by where the checkpoint keeps them (the exception model's come first in
// each group: ExceptionModel::visitState).
#define SCS_VALUE(expression)      \
    [](ThumbCore& c, unsigned s) { \
        (void)s;                   \
        return expression;         \
    }

// A row finds its value through a function and not a stored pointer, because the table is shared
// by all cores. The argument s is the security state. The MPU rows use it, since each state has a
// struct of its own there, while rows such as cpacr take the array with both states at once. The
// names go into the checkpoint, so renaming one changes its format.
ScsTable<ScsState> ThumbCore::scsState() {
    using G = ScsGroup;
    // The reset value of fpccr here is 0xC0000000, while the register's row says 0xC0000004. The
    // difference is bit 2, S, which follows the lazy context's state and isn't held in fpccr_.
    static const ScsState table[] = {
        // SAU and SecureFault's address.
        {"sfar", G::Core, SCS_VALUE(scsValue(c.sfar_)), 0, nullptr},
        {"sau_ctrl", G::Core, SCS_VALUE(scsValue(c.sauCtrl_)), 0, nullptr},
        {"sau_rnr", G::Core, SCS_VALUE(scsValue(c.sauRnr_)), 0, nullptr},
        {"sau_rbar", G::Core, SCS_VALUE(scsValues(c.sauRbar_)), 0, nullptr},
        {"sau_rlar", G::Core, SCS_VALUE(scsValues(c.sauRlar_)), 0, nullptr},
        // The floating-point system registers: no access until CPACR grants it, lazy
        // preservation on.
        {"cpacr", G::Fp, SCS_VALUE(scsValues(c.cpacr_)), 0, nullptr},
        {"nsacr", G::Fp, SCS_VALUE(scsValue(c.nsacr_)), 0, nullptr},
        {"fpccr", G::Fp, SCS_VALUE(scsValues(c.fpccr_)), 0xC0000000u, nullptr},
        {"fpcar", G::Fp, SCS_VALUE(scsValues(c.fpcar_)), 0, nullptr},
        {"fpdscr", G::Fp, SCS_VALUE(scsValues(c.fpdscr_)), 0, nullptr},
        // The lazy context's state, shown in FPCCR (and reset with the core's other
        // floating-point state).
        {"lspact", G::Fp, SCS_VALUE(scsValue(c.lspact_)), 0, nullptr},
        {"lazy_non_secure", G::Fp, SCS_VALUE(scsValue(c.lazyNs_)), 0, nullptr},
        // The memory protection unit of each state.
        {"ctrl", G::Mpu, SCS_VALUE(scsValue(c.mpu_[s].ctrl)), 0, nullptr},
        {"rnr", G::Mpu, SCS_VALUE(scsValue(c.mpu_[s].rnr)), 0, nullptr},
        {"rbar", G::Mpu, SCS_VALUE(scsValues(c.mpu_[s].rbar)), 0, nullptr},
        {"rlar", G::Mpu, SCS_VALUE(scsValues(c.mpu_[s].rlar)), 0, nullptr},
        {"mair", G::Mpu, SCS_VALUE(scsValues(c.mpu_[s].mair)), 0, nullptr},
    };
    return {table, sizeof table / sizeof table[0]};
}

#undef SCS_VALUE

// The exception model's values come first, then the core's, for the same group and state. Saving
// and loading both take this path, so a change of order here changes the layout of the checkpoint.
void ThumbCore::visitScsState(cp::SerializationInterface& v, ScsGroup group, unsigned state) {
    exceptions_.visitState(v, group, state);
    visitScsRows(scsState(), *this, v, group, state);
}

// Each value goes back to the reset value in its row, the exception model's before the core's.
// Members that follow from registers, such as alignTrap_ and fpReady_, have no row in scsState and
// are to be set apart from this walk.
void ThumbCore::resetScsState() {
    exceptions_.resetState();
    resetScsRows(scsState(), *this);
}

}  // namespace coremodel

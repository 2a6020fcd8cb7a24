#include "coremodel/ThumbCore.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "coremodel/CodePage.h"
#include "coremodel/ThumbFast.h"
#include "coremodel/ThumbHandlers.h"
#include "coremodel/ThumbInsn.h"
#include "framework/tq/plugin/AnalysisPluginInterfaces.h"

namespace coremodel {

bool MemoryPort::debugWrite(uint32_t address, const uint8_t* data, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        if (write(address + uint32_t(i), 1, data[i], kAttrPrivileged) != AccessStatus::Ok)
            return false;
    }
    return true;
}

ThumbCore::ThumbCore(MemoryPort& memory) : memory_(memory) {}

ThumbCore::~ThumbCore() = default;

uint32_t ThumbCore::reg(unsigned n) const {
    if (n == 15) return pc_;
    return n < 15 ? r_[n] : 0;
}

void ThumbCore::setReg(unsigned n, uint32_t value) {
    if (n == 15) {
        pc_ = value & ~1u;
        thumb_ = true;
        leaveFastLookup(Leave::Restart);
    } else if (n == 13) {
        r_[13] = value & ~3u;
    } else if (n < 15) {
        r_[n] = value;
    }
}

bool ThumbCore::conditionPassed(unsigned cond) const {
    switch (cond & 15) {
        case 0:
            return holds<0>();
        case 1:
            return holds<1>();
        case 2:
            return holds<2>();
        case 3:
            return holds<3>();
        case 4:
            return holds<4>();
        case 5:
            return holds<5>();
        case 6:
            return holds<6>();
        case 7:
            return holds<7>();
        case 8:
            return holds<8>();
        case 9:
            return holds<9>();
        case 10:
            return holds<10>();
        case 11:
            return holds<11>();
        case 12:
            return holds<12>();
        case 13:
            return holds<13>();
        default:
            return true;
    }
}

void ThumbCore::requestStop() {
    if (running_) {
        // The current instruction still retires (charged, it may take no whole cycle).
        limit_ = runLimit_ = analysed_ ? execCycles() : icount_ + 1;
        if (status_ == RunStatus::LimitReached) status_ = RunStatus::Stopped;
    } else {
        stopPending_ = true;
    }
}

void ThumbCore::shortenRun(uint64_t cycles) {
    if (!running_) return;
    // As requestStop: the current instruction is not yet counted, and still retires.
    const uint64_t end =
        analysed_ ? execCycles() + cycles : icount_ + std::max<uint64_t>(cycles, 1);
    if (end < runLimit_) runLimit_ = end;
    if (end < limit_) limit_ = end;
}

[[gnu::hot]] RunStatus ThumbCore::run(uint64_t maxInstructions) {
    if (stopPending_) {
        stopPending_ = false;
        return RunStatus::Stopped;
    }
    openWatches();
    status_ = RunStatus::LimitReached;
    faultKind_ = FaultKind::None;
    runLimit_ = execCycles() + maxInstructions;
    insnLimit_ = maxInstructions > ~icount_ ? ~uint64_t(0) : icount_ + maxInstructions;
    running_ = true;
    for (;;) {
        // Between slices: exceptions, SysTick, sleep. Inside a slice each instruction tests
        // only the limit, which attention() and the SysTick deadline pull in.
        if (exceptions_.on() && !service()) break;
        if (status_ != RunStatus::LimitReached || execCycles() >= runLimit_ ||
            icount_ >= insnLimit_)
            break;
        limit_ = runLimit_;
        const uint64_t tick = exceptions_.sysTick().deadline();
        if (tick != kNever && tick - exceptions_.sleepCycles() < limit_)
            limit_ = tick - exceptions_.sleepCycles();
        faulted_ = false;
        runSlice();
        if (faulted_) {
            --icount_;  // the faulting instruction did not retire
            if (!exceptions_.on() || status_ == RunStatus::Fault) break;
            raiseFault(syncFault().exc, syncFault().status);
        }
        if (status_ != RunStatus::LimitReached) break;
    }
    running_ = false;
    closeWatches();
    return status_;
}

// The two forms of the run loop: one code, the analysed form's differences under
// `if constexpr` (the plain instantiation is the plain loop and nothing else).
// Plain: no analysis attached. Limits count instructions (one cycle each); the fast forms run
// IT blocks too.
struct ThumbCore::PlainRun {
    static constexpr bool kAnalysed = false;
};
// Analysed: a CPI handler or an observer attached (or time charged before). Limits count
// cycles; each retired instruction is charged and its change of flow told; the fast forms run
// only without a CPI handler, with IT blocks left to the conditional path, and with an
// observer they report through ThumbFast::kFlow and kObserved.
struct ThumbCore::AnalysedRun {
    static constexpr bool kAnalysed = true;
};

[[gnu::hot]] void ThumbCore::runSlice() {
    if (analysed_) {
        runSliceAnalysed();
        return;
    }
    runLoop<PlainRun>();
}

// Aligned: its speed with a CPI handler attached moved by a tenth with where it fell.
__attribute__((aligned(64))) void ThumbCore::runSliceAnalysed() { runLoop<AnalysedRun>(); }

// Inside the run loop's own code: the plain loop calls it once per stretch of fast forms.
[[gnu::always_inline]] inline const Insn* ThumbCore::runFast(const Insn* first) {
    return runFastAs<PlainRun>(first);
}

[[gnu::noinline]] const Insn* ThumbCore::runFastObserved(const Insn* first) {
    return runFastAs<AnalysedRun>(first);
}

[[gnu::always_inline]] inline void ThumbCore::charge(const Insn& insn, uint32_t pc) {
    double cpi = cpi_->ComputeCpi(code_.opcodeOf(insn, pc), 1);
    // Not positive or NaN would stop time or run it backwards.
    if (!(cpi > 0))
        cpi = 1;
    else if (cpi > kMaxCpi)
        cpi = kMaxCpi;
    cpiFraction_ += cpi;  // at most kMaxCpi + 1: the whole part fits, signed too
    const int64_t whole = int64_t(cpiFraction_);
    cpiFraction_ -= double(whole);
    adjust_ += uint64_t(whole) - 1;
}

inline void ThumbCore::retired(const Insn& insn, uint32_t pc) {
    if (cpi_) charge(insn, pc);
    if (flowObserver_ && pc_ != pc + insn.len) flowObserver_->flowChanged(pc, insn.len, pc_);
}

// The run loop: instructions of the PC's page by the fast lookup (CodePages::fastBase)
// and the fast forms, anything else looked at one by one.
template <class Run>
[[gnu::always_inline]] inline void ThumbCore::runLoop() {
    constexpr bool analysed = Run::kAnalysed;
    while (analysed ? execCycles() < limit_ && icount_ < insnLimit_ : icount_ < limit_) {
        uint32_t pc = pc_;
        if (uint64_t(pc) - code_.fastBase() >= kPageSize) {
            if (!thumb_) {
                // Out of Thumb state nothing runs: INVSTATE at the instruction branched to.
                fault(FaultKind::InvalidState, "UsageFault (invalid state: not in Thumb state)");
                ++icount_;  // balanced by the fault's correction
                continue;
            }
            // Analysed, an IT block runs by the conditional path record by record (the fast
            // lookup stays off: the block's records are not the page's plain ones).
            if ((analysed && itstate_) || !enterPage(pc)) {
                // Attribution or protection changes inside the page, or a breakpoint on it:
                // every instruction is looked at.
                if (!code_.breakpoints().empty() && stopAtBreakpoint(pc)) break;
                if constexpr (analysed) {
                    stepped_ = nullptr;
                    stepSlow();
                    if (stepped_ && !faulted_) retired(*stepped_, pc);
                } else {
                    stepSlow();
                }
                continue;
            }
            const Insn& first = code_.current()->slot[(pc & kPageMask) >> 1];
            if (returnsAtOnce(first)) {
                runWhole<Run>(first, pc);
                continue;
            }
        }
        if constexpr (!analysed) {
            if (itstate_) {
                stepConditional();  // the fast loop left inside an IT block
                continue;
            }
        }
        const Insn* insn = &code_.current()->slot[(pc & kPageMask) >> 1];
        // Analysed, no instruction may be charged more than a cycle for the fast forms to run
        // (charged ones run by their full handlers: a fast form run alone saves nothing there).
        if ((!analysed || !cpi_) && insn->fast != &ThumbFast::leave) {
            insn = analysed ? runFastObserved(insn) : runFast(insn);
            // A record the fast loop declined runs here; any other end is looked at again.
            if (!insn) continue;
            pc = pc_;
        }
        runWhole<Run>(*insn, pc);
    }
}

// The record at `pc` run by its full handler.
template <class Run>
[[gnu::always_inline]] inline void ThumbCore::runWhole(const Insn& insn, uint32_t pc) {
    r_[15] = pc + 4;
    next_ = pc + insn.len;
    insn.fn(*this, insn);
    pc_ = next_;
    ++icount_;
    if constexpr (Run::kAnalysed)
        if (!faulted_) retired(insn, pc);  // a stub decoded itself in place
}

// A BX its fast form declines (to EXC_RETURN, FNC_RETURN or out of Thumb state), met outside
// an IT block as the first record of a page just entered: a handler that returns at once (BX
// LR, an empty handler's whole body) runs by the full handler without the fast loop's set-up.
inline bool ThumbCore::returnsAtOnce(const Insn& insn) const {
    if (insn.fn != &ThumbHandlers::bx || itstate_) return false;
    const uint32_t target = r_[insn.m];
    return !(target & 1) || target >= 0xFE000000u;
}

// A slice's budget larger than kMaxRun, handed to the fast forms in parts of at most that
// (see runFastAs): the record the loop stopped at, loop_.left what the part it stopped in
// had left there, `rest` what the parts after it would have had.
// A part whose count ends inside a straight run the rest holds takes the run's remainder from
// the rest (loop_.rest, 0 outside the parts).
[[gnu::hot]] const Insn* ThumbCore::runFastInParts(const Insn* insn, uint64_t& rest) {
    for (;;) {
        const uint64_t part = std::min(rest, kMaxRun);
        loop_.rest = rest - part;
        insn = ThumbFast::run(*this, insn, part);
        rest = loop_.rest;
        const Insn* const slots = loop_.slots;  // the page it ended on (ThumbFast::ontoPage)
        // Going on needs the part spent and the next record one of the page's own with a
        // form (not an IT block's, nor one of ThumbFast's that end the loop).
        if (loop_.left != 0 || rest == 0 ||
            reinterpret_cast<uintptr_t>(insn) - reinterpret_cast<uintptr_t>(slots) >=
                sizeof(Insn) * kRecordSpan ||
            insn->fast == &ThumbFast::leave) {
            loop_.rest = 0;
            return insn;
        }
    }
}

// Runs records by their fast forms from `first` (on the current page) until one has none, the page
// ends or the slice's instructions are done. Nothing is looked at in between: the fast forms
// cannot fault, stop the core or change what the slice looks at (what they cannot run they
// decline). Returns the record a fast form declined (pc_ holds its address; it has not run),
// else null.
// Analysed (without a CPI handler): the slice's count is in cycles (each instruction one, as
// nothing charges more); with an observer attached every change of flow is told through
// ThumbFast::kFlow and every load and store through ThumbFast::kObserved (or declined, then
// read() or write() tell it); IT blocks are left to the conditional path.
template <class Run>
[[gnu::always_inline]] inline const Insn* ThumbCore::runFastAs(const Insn* first) {
    constexpr bool analysed = Run::kAnalysed;
    Page& page = *code_.current();
    page.settle();
    loop_.analysed = analysed;
    loop_.slots = page.slot;
    loop_.base = page.base;
    if constexpr (analysed) {
        loop_.itSlots = nullptr;
        loop_.itBeyond = kNoPage;  // IT declines
        loop_.jumpBase = flowObserver_ ? kNoPage : loop_.base;
    } else {
        loop_.setItSlots(page.itSlot, page.itOffset, page.itBeyond);
        loop_.jumpBase = page.base;
    }
    const uint64_t budget =
        analysed ? std::min(limit_ - execCycles(), insnLimit_ - icount_) : limit_ - icount_;
    uint64_t rest = 0;  // not handed to the forms yet
    const Insn* insn = __builtin_expect(budget <= kMaxRun, 1)
                           ? ThumbFast::run(*this, first, budget)
                           : runFastInParts(first, rest = budget);
    uint64_t left = loop_.left;
    if constexpr (!analysed) {
        // Stopped at a record inside an IT block (inBlock): `left` counts the block's records.
        if (reinterpret_cast<uintptr_t>(insn) - reinterpret_cast<uintptr_t>(loop_.itSlots) <
            sizeof(Insn) * kRecordSpan)
            left = ThumbFast::leftInBlock(*this, left);
    }
    left += rest;
    const uint64_t ran = budget - left;
    if (insn == &ThumbFast::kDeclined || (analysed && insn == &ThumbFast::kObserved)) {
        icount_ += ran - 1;
        // Plain, inside an IT block the conditional path runs it.
        if (!analysed && itstate_) return nullptr;
        return &loop_.slots[(pc_ & kPageMask) >> 1];
    }
    if constexpr (analysed) {
        icount_ += ran;
        if (insn == &ThumbFast::kFlow)
            ThumbFast::reportFlow(*this);  // pc_ holds the target
        else if (insn != &ThumbFast::kLeft)
            pc_ = fastPc(insn);
    } else {
        if (insn != &ThumbFast::kLeft) pc_ = fastPc(insn);
        icount_ += ran;
    }
    return nullptr;
}

void ThumbCore::setCpiHandler(tq::CpiPluginHandlerInterface* handler) {
    cpi_ = handler;
    updateAnalysed();
}

void ThumbCore::setExecutionObserver(ExecutionObserver* observer, bool flow, bool data) {
    flowObserver_ = flow ? observer : nullptr;
    dataObserver_ = data ? observer : nullptr;
    // The inline accesses serve only pages whose tag is the page number: while an observer
    // of data accesses is attached none is, so that it hears of every access of the program
    // (from read() and write(), or from the fast forms through ThumbFast::kObserved).
    hostPages_.serveInline(!dataObserver_);
    updateAnalysed();
}

void ThumbCore::updateAnalysed() {
    // Time charged before keeps counting in cycles, with or without a handler now.
    analysed_ = cpi_ || flowObserver_ || dataObserver_ || adjust_ != 0 || cpiFraction_ != 0;
}

// Whether the whole page may run in the current state (the attribution is uniform over it).
inline bool ThumbCore::pageExecutable(Page& page) {
    const unsigned s = (ns_ ? 1 : 0) | (dataAttr_ ? 2 : 0);
    if (page.execGeneration[s] == attrGeneration_) return page.executable[s];
    return pageExecutableAgain(page);
}

// pageExecutable's answer worked out afresh for the current attribution.
bool ThumbCore::pageExecutableAgain(Page& page) {
    const unsigned s = (ns_ ? 1 : 0) | (dataAttr_ ? 2 : 0);
    page.execGeneration[s] = attrGeneration_;
    // Worked out with the MPU off between a context switch's writes: its enable asks again.
    MpuOff& off = mpuOff_[ns_ ? 1 : 0];
    off.codeAsked = off.codeAsked || off.held;
    answeredFirst_ = std::min(answeredFirst_, page.base);
    answeredLast_ = std::max(answeredLast_, page.base);
    if (page.base >= 0xE0000000u) {
        page.executable[s] = true;  // faults of its own (execute-never)
    } else {
        Attribution a = attribute(page.base);
        const bool whole = a.first <= page.base && a.last >= page.base + kPageMask;
        page.executable[s] = whole &&
                             (ns_ ? a.security == kNonSecureMem : a.security != kNonSecureMem) &&
                             (!mpuOn_ || mpuPageAllows(page.base, MpuAccess::Execute, dataAttr_));
    }
    return page.executable[s];
}

void ThumbCore::stepSlow() {
    if (itstate_) {
        stepConditional();
        return;
    }
    uint32_t pc = pc_;
    Page* page = code_.stepPage(pc);
    const Insn& insn = page->slot[(pc & kPageMask) >> 1];
    if (!pageExecutable(*page) && !(fetchAllowed(pc, &insn) && mpuCheckFetch(pc))) {
        ++icount_;  // balanced by the fault's correction
        return;
    }
    r_[15] = pc + 4;
    next_ = pc + insn.len;
    stepped_ = &insn;
    insn.fn(*this, insn);
    if (faulted_) {
        ++icount_;
        return;
    }
    pc_ = next_;
    ++icount_;
}

void ThumbCore::stepConditional() {
    uint32_t pc = pc_;
    Page* page = code_.stepPage(pc);
    if (!pageExecutable(*page) && !(fetchAllowed(pc) && mpuCheckFetch(pc))) {
        ++icount_;
        return;
    }
    Insn& insn = page->itRecords()[(pc & kPageMask) >> 1];
    if (insn.fn == &ThumbExec::decodeStub) {
        uint16_t hw1 = 0, hw2 = 0;
        if (!fetchInsn(pc, hw1, hw2)) {
            ++icount_;  // balanced by the fault's correction
            return;
        }
        ThumbExec::decode(insn, hw1, hw2, pc, true);
        page->decoded(pc & kPageMask, ThumbExec::opcodeOf(hw1, hw2), true);
        ThumbFast::fuseBlock(page->slot, page->itSlot, (pc & kPageMask) >> 1);
    }
    r_[15] = pc + 4;
    next_ = pc + insn.len;
    uint32_t it = itstate_;
    stepped_ = &insn;
    if (conditionPassed(it >> 4)) insn.fn(*this, insn);
    if (faulted_) {
        ++icount_;
        return;
    }
    // A taken branch or an IT inside the block rewrote the state; otherwise advance it.
    if (itstate_ == it) itstate_ = (it & 7) == 0 ? 0 : ((it & 0xE0) | ((it << 1) & 0x1F));
    pc_ = next_;
    ++icount_;
}

bool ThumbCore::fetchInsn(uint32_t pc, uint16_t& hw1, uint16_t& hw2) {
    uint32_t attr = kAttrInstruction | dataAttr_;
    if (pc < 0xE0000000u && attribute(pc).security == kNonSecureMem) attr |= kAttrNonSecure;
    // Execute-never regions of the default memory map: devices and the system space.
    if (exceptions_.on() && (pc >= 0xE0000000u || (pc >= 0x40000000u && pc < 0x60000000u) ||
                             (pc >= 0xA0000000u && pc < 0xE0000000u))) {
        pc_ = pc;
        fault(FaultKind::MemManage, "MemManage (execution from an execute-never region)");
        return false;
    }
    if (memory_.fetch16(pc, hw1, attr) != AccessStatus::Ok) {
        pc_ = pc;
        fault(FaultKind::FetchBusError, "bus error on instruction fetch");
        return false;
    }
    hw2 = 0;
    if (ThumbExec::is32(hw1) && memory_.fetch16(pc + 2, hw2, attr) != AccessStatus::Ok) {
        pc_ = pc;
        fault(FaultKind::FetchBusError, "bus error on instruction fetch");
        return false;
    }
    return true;
}

void ThumbExec::decodeStub(ThumbCore& core, const Insn& insn) {
    uint32_t pc = core.pc_;
    uint16_t hw1, hw2;
    if (!core.fetchInsn(pc, hw1, hw2)) return;
    // Records live in their page for the core's lifetime, so writing through the slot is
    // safe; a 32-bit instruction at the page's end is also dropped with the next page.
    Insn& slot = const_cast<Insn&>(insn);
    decode(slot, hw1, hw2, pc, false);
    core.code_.markDecoded(pc, opcodeOf(hw1, hw2));
    const unsigned at = (pc & kPageMask) >> 1;
    ThumbFast::fuse(&slot - at, at, pc);
    // The second halfword on the next page: that page is watched for it too.
    if (slot.len == 4 && (pc & kPageMask) == kPageMask - 1) core.code_.pageFor(pc + 2);
    core.next_ = pc + slot.len;
    slot.fn(core, slot);
}

// The run loop's way onto the page of `pc`: it becomes the current page; true when its records
// run by the fast lookup (the page may run whole in the current state and holds no breakpoint),
// else false (every instruction is looked at).
[[gnu::always_inline]] inline bool ThumbCore::enterPage(uint32_t pc) {
    Page* const page = code_.pageFor(pc);
    const bool fast = pageExecutable(*page) && page->breakpoints == 0;
    code_.enter(page, fast);
    return fast;
}

void ThumbCore::setBreakpoints(std::vector<uint32_t> addresses) {
    std::sort(addresses.begin(), addresses.end());
    addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());
    code_.setBreakpoints(std::move(addresses));
    leaveFastLookup(Leave::Breakpoints);
}

// Whether the run stops before the instruction at `pc` for a breakpoint there (the status
// says so, the slice ends); not at one passed, until an instruction retired.
bool ThumbCore::stopAtBreakpoint(uint32_t pc) {
    const std::vector<uint32_t>& at = code_.breakpoints();
    if (!std::binary_search(at.begin(), at.end(), pc)) return false;
    if (pc == loop_.passPc && icount_ == loop_.passCount) return false;
    status_ = RunStatus::Breakpoint;
    limit_ = 0;
    loop_.passPc = pc;  // the next run goes on from here
    loop_.passCount = icount_;
    return true;
}

// A host pointer the core reads the page at `pageBase` through: one it holds (whether or not an
// observer keeps it off the inline accesses), else one it asks for (a grant request, which runs
// no other master); null: none.
const uint8_t* ThumbCore::hostToRead(uint32_t pageBase) {
    if (const uint8_t* held = hostPages_.readPointer(pageBase >> kPageBits)) return held;
    return fillRead(pageBase, kPrivilegedSet).base;
}

void ThumbCore::codeWritten(uint32_t pageAddress) {
    // The page is looked at before its next instruction.
    if (code_.codeWritten(pageAddress)) leaveFastLookup(Leave::CodeWritten);
}

void ThumbCore::invalidateDecoded(uint32_t address, uint32_t size) {
    code_.invalidate(address, size);
}

void ThumbCore::storeHitCode(Page& page, uint32_t address, unsigned size) {
    code_.storeHit(page, address, size);
}

const ThumbCore::TlbEntry* ThumbCore::swapAside(bool write, uint32_t address, uint32_t size) {
    return hostPages_.swapAside(write, address, size);
}

void ThumbCore::revokeHostPages() {
    code_.pointerLost();
    hostPages_.revoke();
}

void ThumbCore::revokeHostPages(uint64_t first, uint64_t last) {
    if (last < first) return;
    code_.pointerLost();
    hostPages_.revoke(first, last);
}

void ThumbCore::dropHostPages() {
    code_.pointerLost();
    hostPages_.drop();
}

void ThumbCore::dropHostPages(uint64_t first, uint64_t last) {
    if (last < first) return;
    code_.pointerLost();
    hostPages_.dropUnless(first, last, [](const TlbEntry&, unsigned, bool) { return false; });
}

// The entries of the pages in [first, last] the current state's MPU may now answer otherwise
// for go: all but those with a host pointer over a window the MPU still lets the access
// through throughout (one without goes too: the MPU may allow it now). Those that go may come
// back at a later change (HostPages::recheck).
void ThumbCore::dropHostPagesMpuRefuses(uint64_t first, uint64_t last) {
    if (last < first) return;
    code_.pointerLost();
    const Mpu& m = mpu_[ns_ ? 1 : 0];
    // The answers over a whole page, asked once per page (the entries come page by page).
    uint64_t page = ~uint64_t(0);
    int answers = 0;
    auto answersOn = [&](uint64_t at) {
        if (at != page) {
            page = at;
            answers = mpuPageAnswers(m, uint32_t(at));
        }
        return answers;
    };
    // Privileged code allowed everything on the whole page keeps its entries as they are (one
    // parked there stays so).
    auto sets = [&](uint32_t pageNumber) -> unsigned {
        const int now = answersOn(uint64_t(pageNumber) << kPageBits);
        return now >= 0 && (now & 0xC) == 0xC ? 1u << kUnprivileged : 3u;
    };
    hostPages_.recheck(first, last, sets, [&](const TlbEntry& e, unsigned set, bool write) {
        if (!e.base) return false;
        const bool priv = set == kPrivilegedSet;
        if (const int a = answersOn(e.first & ~kPageMask); a >= 0)
            return (a >> (2 * priv + write) & 1) != 0;
        uint32_t windowFirst = 0, windowLast = 0;
        return mpuWindow(e.first, write ? MpuAccess::Write : MpuAccess::Read, priv, windowFirst,
                         windowLast) &&
               windowLast >= e.first + (e.span - 1u);
    });
}

// The attributes the page's data accesses carry (as checkData gives them) at `privilege`
// (kAttrPrivileged or 0): a host page asked for with others could let through what the
// memory on the way refuses to these.
uint32_t ThumbCore::hostPageAttributes(const Attribution& a, uint32_t privilege) const {
    const bool nonSecure = a.security == kNonSecureMem || (a.exempt && ns_);
    return privilege | (nonSecure ? uint32_t(kAttrNonSecure) : 0u);
}

// The window of a fresh entry for `address` (TlbEntry): where the attribution and the MPU give
// the access the same answer as at the address; true when that answer lets host memory serve
// it there.
bool ThumbCore::hostWindow(uint32_t address, MpuAccess kind, uint32_t privilege, TlbEntry& e,
                           Attribution& a) {
    const uint32_t pageFirst = address & ~kPageMask, pageLast = pageFirst + kPageMask;
    e.first = pageFirst;
    e.span = uint16_t(kPageSize);
    if (address >= 0xE0000000u) return false;
    a = attribute(address);
    uint32_t first = std::max(a.first, pageFirst), last = std::min(a.last, pageLast);
    bool allowed = !ns_ || a.security == kNonSecureMem || a.exempt;
    if (mpuOn_) {
        uint32_t mpuFirst = pageFirst, mpuLast = pageLast;
        allowed = mpuWindow(address, kind, privilege != 0, mpuFirst, mpuLast) && allowed;
        first = std::max(first, mpuFirst);
        last = std::min(last, mpuLast);
    }
    e.first = first;
    e.span = uint16_t(last - first + 1);
    return allowed;
}

ThumbCore::TlbEntry& ThumbCore::fillRead(uint32_t address, unsigned set) {
    TlbEntry& e = hostPages_.read(set, address);
    if (e.holds(address, 1)) return e;  // an access past the end of its window
    TlbEntry& aside = hostPages_.readAside(set, address);
    if (aside.holds(address, 1)) {
        std::swap(e, aside);
        return e;
    }
    if (e.span != 0) aside = e;
    // Host memory only where the current state may read throughout the window.
    const uint32_t privilege = set == kPrivilegedSet ? uint32_t(kAttrPrivileged) : 0u;
    TlbEntry fresh;
    Attribution a;
    uint8_t* base = nullptr;
    ++hostPageFills_;
    if (hostWindow(address, MpuAccess::Read, privilege, fresh, a)) {
        const uint32_t page = address & ~kPageMask, attributes = hostPageAttributes(a, privilege);
        base = hostPages_.granted(set, false, page, attributes);
        if (!base) {
            base = memory_.hostPage(page, false, attributes);
            if (base) hostPages_.keepGrant(set, false, page, attributes, base);
        }
        if (base) mpuFilled(address);
    }
    // Set after the request: a revocation it made may have emptied the entry.
    e = fresh;
    e.base = base;
    e.hostSpan = base && !dataObserver_ ? e.span : 0;  // an observer hears every access
    return e;
}

ThumbCore::TlbEntry& ThumbCore::fillWrite(uint32_t address, unsigned set) {
    const uint32_t pageFirst = address & ~kPageMask;
    TlbEntry& e = hostPages_.write(set, address);
    if (e.holds(address, 1)) return e;
    TlbEntry& aside = hostPages_.writeAside(set, address);
    if (aside.holds(address, 1)) {
        std::swap(e, aside);
        return e;
    }
    if (e.span != 0) aside = e;
    Page* const code = code_.find(pageFirst);
    const uint32_t privilege = set == kPrivilegedSet ? uint32_t(kAttrPrivileged) : 0u;
    TlbEntry fresh;
    Attribution a;
    uint8_t* base = nullptr;
    ++hostPageFills_;
    if (hostWindow(address, MpuAccess::Write, privilege, fresh, a)) {
        const uint32_t attributes = hostPageAttributes(a, privilege);
        // A grant kept from before serves a page without decoded code only (a code page's
        // grant request is what ends its watch).
        base = code ? nullptr : hostPages_.granted(set, true, pageFirst, attributes);
        if (!base) {
            // On a watched code page the grant ends the watch (the memory tells of it as of
            // any write): the core's stores there drop what they write over themselves, and
            // the page is watched again before anyone else can write it.
            CodePages::OwnWrite grant(code_, pageFirst, true);
            base = memory_.hostPage(pageFirst, true, attributes);
            if (base) hostPages_.keepGrant(set, true, pageFirst, attributes, base);
        }
        if (base) mpuFilled(address);
    }
    code_.writeGranted(code);
    // Set after the request: a revocation it made may have emptied the entry.
    e = fresh;
    e.base = base;
    e.code = code;
    e.chunks = code;
    e.hostSpan = base && !dataObserver_ ? e.span : 0;
    return e;
}

bool ThumbCore::read(uint32_t address, unsigned size, uint32_t& value) {
    if (address & (size - 1) & alignTrap_) {
        fault(FaultKind::Unaligned, "UsageFault (unaligned access)");
        return false;
    }
    if (dataObserver_) dataObserver_->dataAccess(address, size, false);
    const TlbEntry* e = &HostPages::entry(hostPages_.reads(), address);
    if (!e->holds(address, size)) e = &fillRead(address);
    if (e->base && e->holds(address, size)) {
        const uint8_t* p = e->base + (address & kPageMask);
        if (size == 4) {
            std::memcpy(&value, p, 4);
        } else if (size == 2) {
            uint16_t h;
            std::memcpy(&h, p, 2);
            value = h;
        } else {
            value = *p;
        }
        return true;
    }
    return readAttr(address, size, value, dataAttr_);
}

bool ThumbCore::write(uint32_t address, unsigned size, uint32_t value) {
    if (address & (size - 1) & alignTrap_) {
        fault(FaultKind::Unaligned, "UsageFault (unaligned access)");
        return false;
    }
    if (dataObserver_) dataObserver_->dataAccess(address, size, true);
    TlbEntry* e = &HostPages::entry(hostPages_.writes(), address);
    if (!e->holds(address, size)) e = &fillWrite(address);
    if (e->base && e->holds(address, size)) {
        uint8_t* p = e->base + (address & kPageMask);
        if (size == 4) {
            std::memcpy(p, &value, 4);
        } else if (size == 2) {
            uint16_t h = uint16_t(value);
            std::memcpy(p, &h, 2);
        } else {
            *p = uint8_t(value);
        }
        if (e->code) storeHitCode(*e->code, address, size);
        return true;
    }
    // The MPU's registers (either state's view), as a context switch's STM writes them: as
    // writeAttr would, without the way there.
    if (size == 4 && (address & ~0x20000u) - 0xE000ED90u < 0x38u && mpuStore(address, value))
        return true;
    return writeAttr(address, size, value, dataAttr_);
}

// An access whose bytes straddle two 4 KiB pages is made as the architecture makes it:
// halfwords from an even address, else bytes, in ascending order, each with its own fault.
bool ThumbCore::readSplit(uint32_t address, unsigned size, uint32_t& value, uint32_t attributes) {
    const unsigned piece = address & 1 ? 1 : 2;
    uint32_t result = 0;
    for (unsigned k = 0; k < size; k += piece) {
        uint32_t part;
        if (!readAttr(address + k, piece, part, attributes)) return false;
        result |= part << (8 * k);
    }
    value = result;
    return true;
}

bool ThumbCore::writeSplit(uint32_t address, unsigned size, uint32_t value, uint32_t attributes) {
    const unsigned piece = address & 1 ? 1 : 2;
    for (unsigned k = 0; k < size; k += piece)
        if (!writeAttr(address + k, piece, (value >> (8 * k)) & (piece == 1 ? 0xFFu : 0xFFFFu),
                       attributes))
            return false;
    return true;
}

bool ThumbCore::readAttr(uint32_t address, unsigned size, uint32_t& value, uint32_t attributes) {
    if (address & (size - 1) & alignTrap_) {
        fault(FaultKind::Unaligned, "UsageFault (unaligned access)");
        return false;
    }
    if ((address & kPageMask) > kPageSize - size)
        return readSplit(address, size, value, attributes);
    if (!checkData(address, attributes)) return false;
    if (mpuOn_ && !mpuCheckData(address, attributes, false)) return false;
    AccessStatus s;
    if (exceptions_.on() && address >= 0xE0000000u && address < 0xE0100000u) {
        s = systemRead(address, size, value, attributes);
    } else {
        OthersRun others(*this);
        s = memory_.read(address, size, value, attributes);
    }
    if (s == AccessStatus::Ok) return true;
    fault(FaultKind::DataBusError, "bus error on data read", address, true);
    return false;
}

bool ThumbCore::writeAttr(uint32_t address, unsigned size, uint32_t value, uint32_t attributes,
                          AccessStatus* status) {
    if (address & (size - 1) & alignTrap_) {
        fault(FaultKind::Unaligned, "UsageFault (unaligned access)");
        return false;
    }
    if ((address & kPageMask) > kPageSize - size)
        return writeSplit(address, size, value, attributes);
    if (!checkData(address, attributes)) return false;
    if (mpuOn_ && !mpuCheckData(address, attributes, true)) return false;
    if (exceptions_.on() && address >= 0xE0000000u && address < 0xE0100000u) {
        AccessStatus s = systemWrite(address, size, value, attributes);
        if (status) *status = s;
        if (s == AccessStatus::Ok) return true;
        fault(FaultKind::DataBusError, "bus error on data write", address, true);
        return false;
    }
    AccessStatus s;
    {
        OthersRun others(*this);
        CodePages::OwnWrite own(code_, address, false);
        s = memory_.write(address, size, value, attributes);
    }
    if (status) *status = s;
    if (s == AccessStatus::Error) {
        fault(FaultKind::DataBusError, "bus error on data write", address, true);
        return false;
    }
    // Through the port: drop what the bytes held, whether or not a host page is cached.
    if (s == AccessStatus::Ok) code_.storedThroughPort(address, size);
    return true;
}

void ThumbCore::fault(FaultKind kind, const char* what, uint32_t address, bool addressValid) {
    faultKind_ = kind;
    faultPC_ = pc_;
    ExceptionModel::SyncFault sync = syncFault();  // the exception model's, in the current state
    char text[160];
    std::snprintf(text, sizeof text, "%s at PC 0x%08x", what, pc_);
    faultText_ = text;
    faulted_ = true;
    next_ = pc_;
    limit_ = 0;
    if (!exceptions_.on() || kind == FaultKind::Breakpoint) {
        exceptions_.syncFaultRaised(sync.exc, sync.status);
        status_ = RunStatus::Fault;  // no debug monitor: BKPT halts
        return;
    }
    // The exception and the fault status bits (CFSR) the fault is taken with.
    switch (kind) {
        case FaultKind::MemManage:
            sync.exc = 4, sync.status = 1u << 0;  // IACCVIOL
            break;
        case FaultKind::FetchBusError:
            sync.exc = 5, sync.status = 1u << 8;  // IBUSERR
            break;
        case FaultKind::DataBusError:
            sync.exc = 5, sync.status = 1u << 9;  // PRECISERR
            if (addressValid) {
                sync.status |= 1u << 15;  // BFARVALID
                exceptions_.setBusFaultAddress(address);
            }
            break;
        case FaultKind::UndefinedInstruction:
            sync.exc = 6, sync.status = 1u << 16;
            break;
        case FaultKind::InvalidState:
            sync.exc = 6, sync.status = 1u << 17;
            break;
        case FaultKind::NoCoprocessor:
            sync.exc = 6, sync.status = 1u << 19;
            break;
        case FaultKind::Unaligned:
            sync.exc = 6, sync.status = 1u << 24;
            break;
        case FaultKind::StackOverflow:
            sync.exc = 6, sync.status = 1u << 20;
            break;
        case FaultKind::DivideByZero:
            sync.exc = 6, sync.status = 1u << 25;
            break;
        case FaultKind::SecureFault:
            sync.exc = 7;  // secureFault() puts the SFSR bits in its status
            break;
        default:  // SVC is not a fault with the exception model; see the handler
            sync.exc = 6, sync.status = 1u << 16;
            break;
    }
    exceptions_.syncFaultRaised(sync.exc, sync.status);
}

void ThumbCore::branchTo(uint32_t target) { next_ = target & ~1u; }

// BX, BXNS and the loads of the PC: EXC_RETURN in Handler mode returns from the exception,
// FNC_RETURN returns from a call into Non-secure code; any other value is a branch.
void ThumbCore::bxWritePC(uint32_t target) {
    if (target >= 0xFF000000u && ipsr_ != 0) {
        if (!returnQuickly(target)) exceptionReturn(target);
        return;
    }
    if ((target & ~1u) == (kFncReturn & ~1u) && exceptions_.on()) {
        functionReturn();
        return;
    }
    blxWritePC(target);
}

// BLX and BLXNS: a branch whatever the value; EXC_RETURN and FNC_RETURN are only addresses
// there (their fetch faults).
void ThumbCore::blxWritePC(uint32_t target) {
    next_ = target & ~1u;
    if (!(target & 1)) leaveThumbState();
}

void ThumbCore::leaveThumbState() {
    // The branch completes; the instruction at the target faults, with T clear on its frame.
    thumb_ = false;
    leaveFastLookup(Leave::ThumbState);
}

}  // namespace coremodel

// The core's state in a checkpoint. One visit serves saving and restoring; a restore first
// keeps the state as it stands, so that a stream that is cut short or holds values the core
// cannot hold puts everything back. What the core only caches (decoded code, host pages,
// the attribution port's regions, page checks) is dropped after a restore and found again.
#include <stdexcept>
#include <string>

#include "coremodel/ThumbCore.h"
#include "framework/checkpoint/JSONSerialization.h"
#include "framework/checkpoint/SerializationInterface.h"

namespace coremodel {

namespace {

using cp::SerializationInterface;

template <class T, size_t N>
void visitArray(SerializationInterface& v, const char* name, T (&values)[N]) {
    uint64_t count = N;
    v.start_array(name, &count);
    if (!v.isSaving() && count != N)
        throw std::runtime_error(std::string("core: \"") + name + "\" holds " +
                                 std::to_string(count) + " values, not " + std::to_string(N));
    for (T& value : values) v.field(nullptr, value);
    v.end_array(name);
}

// The largest exception number: the system exceptions and kMaxIrq interrupts.
constexpr uint32_t kExceptionNumbers = 16 + 496;

}  // namespace

void ThumbCore::serialize(const char* name, SerializationInterface& visitor) {
    if (visitor.isSaving()) {
        visitState(name, visitor);
        return;
    }
    cp::JSONWriteSerialization kept(nullptr);
    visitState(name, kept);
    try {
        visitState(name, visitor);
        checkRestored();
    } catch (...) {
        cp::JSONReadSerialization back(nullptr, kept.root());
        visitState(name, back);
        afterRestore();
        throw;
    }
    afterRestore();
}

void ThumbCore::visitState(const char* name, SerializationInterface& v) {
    const bool restoring = !v.isSaving();
    v.start_object(name);

    // The registers of the current state; the stack pointer not selected beside them.
    uint32_t r[15];
    for (unsigned i = 0; i < 15; ++i) r[i] = r_[i];
    visitArray(v, "r", r);
    v.field("pc", pc_);
    uint32_t psr = xpsr();
    v.field("xpsr", psr);  // flags and IT state; IPSR below
    v.field("ipsr", ipsr_);
    v.field("other_sp", otherSp_);
    v.field("msplim", msplim_);
    v.field("psplim", psplim_);
    v.field("control", control_);
    v.field("primask", primask_);
    v.field("basepri", basepri_);
    v.field("faultmask", faultmask_);
    v.field("non_secure", ns_);
    // The banked registers of the state not current.
    v.start_object("other_state");
    v.field("msp", other_.msp);
    v.field("psp", other_.psp);
    v.field("msplim", other_.msplim);
    v.field("psplim", other_.psplim);
    v.field("control", other_.control);
    v.field("primask", other_.primask);
    v.field("basepri", other_.basepri);
    v.field("faultmask", other_.faultmask);
    v.end_object("other_state");
    if (restoring) {
        for (unsigned i = 0; i < 15; ++i) r_[i] = r[i];
        loadXpsr(psr);
        thumb_ = psr >> 24 & 1;
    }

    // Local time and the local exclusive monitor.
    v.field("instructions", icount_);
    exceptions_.visitSleepTime(v);
    // The cycles CPI charging added (modulo 2^64) and the fraction carried.
    v.field("charged_cycles", adjust_);
    v.field("cpi_fraction", cpiFraction_);
    v.field("exclusive", exclusive_);
    v.field("exclusive_address", exclusiveAddr_);

    // The exception model and the settings it runs with.
    exceptions_.visitSettings(v);

    // The system control space's state (ThumbScs.cpp): the core's, each state's system
    // block with its SysTick, the floating-point registers' and the MPUs'.
    visitScsState(v, ScsGroup::Core, 0);
    for (unsigned s = 0; s < 2; ++s) {
        const char* object = s ? "non_secure_system" : "secure_system";
        v.start_object(object);
        visitScsState(v, ScsGroup::System, s);
        v.start_object("systick");
        visitScsState(v, ScsGroup::SysTick, s);
        v.end_object("systick");
        v.end_object(object);
    }

    // Reset request, lockup, sleep and the event register.
    exceptions_.visitStatus(v);

    // The floating-point registers and context.
    v.start_object("fp");
    visitArray(v, "s", s_);
    v.field("fpscr", fpscr_);
    v.field("fpca", fpca_);
    v.field("sfpa", sfpa_);
    v.field("lazy_all", lazyAll_);
    visitScsState(v, ScsGroup::Fp, 0);
    v.end_object("fp");

    // The memory protection units; a checkpoint of a core with another number of regions is
    // refused.
    v.start_object("mpu");
    uint32_t regions = mpuRegions_;
    v.field("regions", regions);
    if (restoring && regions != mpuRegions_)
        throw std::runtime_error("core: the checkpoint's MPUs have " + std::to_string(regions) +
                                 " regions, this core's " + std::to_string(mpuRegions_));
    for (unsigned s = 0; s < 2; ++s) {
        v.start_object(s ? "non_secure" : "secure");
        visitScsState(v, ScsGroup::Mpu, s);
        v.end_object(s ? "non_secure" : "secure");
    }
    v.end_object("mpu");

    v.end_object(name);
}

// Values that would index past the core's tables or shift past a word are refused.
void ThumbCore::checkRestored() const {
    auto refuse = [](const char* what) {
        throw std::runtime_error(std::string("core: ") + what + " out of range");
    };
    if (exceptions_.config().numIrq > kMaxIrq) refuse("num_irq");
    if (exceptions_.config().coreClockHz == 0) refuse("core_clock_hz");
    if (ipsr_ >= kExceptionNumbers) refuse("ipsr");
    if (sauRnr_ >= 8) refuse("sau_rnr");
    for (unsigned s = 0; s < 2; ++s) {
        if (exceptions_.scb().prigroup[s] > 7) refuse("prigroup");
        if (mpu_[s].rnr >= kMaxMpuRegions || (mpu_[s].rnr >= mpuRegions_ && mpuRegions_))
            refuse("mpu rnr");
        if (mpu_[s].ctrl & ~7u) refuse("mpu ctrl");
    }
}

void ThumbCore::afterRestore() {
    next_ = pc_;
    if (!(cpiFraction_ >= 0 && cpiFraction_ < 1)) cpiFraction_ = 0;
    updateAnalysed();
    alignTrap_ = (exceptions_.scb().ccr[ns_ ? 1 : 0] & 8) ? 3 : 0;
    updateDataAttr();
    exceptions_.restored();  // its counts, and what it forgets
    faulted_ = false;
    stopPending_ = false;
    faultKind_ = FaultKind::None;
    faultText_.clear();
    fpReady_ = false;
    // The memory behind the core may have been restored too: nothing decoded or mapped
    // before holds.
    leaveFastLookup(Leave::Restore);
    code_.dropAll();
    idauCache_.clear();
    attributionChanged();  // host pages, page checks, the current page
    mpuChanged();
}

}  // namespace coremodel

// The processor component: ports, parameters, reset and the scheduler thread that runs the
// core ahead of SystemC time.
#include "coremodel/ZYLQXEv8MJX.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "framework/tq/component/ComponentWithSchedulerAccess.h"
#include "framework/tq/component/SimulationContext.h"
#include "host/SKIVRecords.h"

namespace coremodel {

namespace {

using ksnapi::SKIV_PARAM_INT;

// The ids and default texts the model's factory entry publishes.
const ksnapi::SKIVParameterInfo_t kParameters[kProcessorParameterCount] = {
    {0x10000002, "INITVTOR_NS", SKIV_PARAM_INT, "Non-Secure vector-table offset at reset", 0, 0,
     0xFFFFFF80, 0, "0x00000000"},
    {0x10000003, "INITVTOR_S", SKIV_PARAM_INT, "Secure vector-table offset at reset", 0, 0,
     0xFFFFFF80, 0x10000000, "0x10000000"},
    {0x10000004, "NUM_IRQ", SKIV_PARAM_INT, "Number of user interrupts", 0, 0, 496, 16, "0x10"},
    {0x10000005, "master_id", SKIV_PARAM_INT, "Master ID presented in bus transactions", 0, 0,
     0xFFFFFFFF, 0, "0x0"},
    {0x10000100, "DSP", ksnapi::SKIV_PARAM_BOOL, "Whether the DSP extension is present", 0,
     std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), 1, "true"},
    {0x10000101, "FPU", ksnapi::SKIV_PARAM_BOOL, "Whether the floating-point extension is present",
     0, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), 1, "true"},
    {0x10000102, "MPU_REGIONS", SKIV_PARAM_INT, "Number of regions of each MPU", 0, 0, 16, 8,
     "0x8"},
};

const ksnapi::SKIVTargetInfo_t kTargetInfo(0, kProcessorComponentType, "", "1.0",
                                           "Processor of the Main Extension", "Core",
                                           kProcessorParameterCount, true, 1);

uint64_t readNumber(const tq::Params& params, const char* name, uint64_t fallback,
                    uint64_t maximum) {
    unsigned long long value = 0;
    if (!params[name].get(value)) return fallback;
    return std::min<uint64_t>(value, maximum);
}

}  // namespace

const ksnapi::SKIVParameterInfo_t* processorParameterInfos() { return kParameters; }
const ksnapi::SKIVTargetInfo_t& processorTargetInfo() { return kTargetInfo; }

// ---- construction --------------------------------------------------------------------------

ZYLQXEv8MJX::ZYLQXEv8MJX(const std::string& name, tq::SimulationContext* context,
                         const tq::Params& params, tq::ComponentBase* engine)
    : tq::Component(name, context), skiv_(*this, getHierarchicalName(), engine) {
    readParameters(params);
    // Short: the name lives on the thread's stack too.
    threadName_ = getName() + " thread";

    pv::BusMasterFactory* factory = pv::BusMaster_GetFactory();
    bus_ =
        static_cast<pv::BusMaster*>(factory->instantiate(subcomponentName("pvbus_m"), context, {}));
    ahbp_ =
        static_cast<pv::BusMaster*>(factory->instantiate(subcomponentName("ahbp_m"), context, {}));
    idau_ =
        static_cast<pv::BusMaster*>(factory->instantiate(subcomponentName("idau"), context, {}));
    factory->release();
    addChild(bus_);
    addChild(ahbp_);
    addChild(idau_);

    data_ = std::make_unique<GeneratorDataPath>(*bus_, masterId_);
    memory_ = std::make_unique<BusMemoryPort>(*bus_, *data_, masterId_);
    ahbpData_ = std::make_unique<GeneratorDataPath>(*ahbp_, masterId_);
    ahbpMemory_ = std::make_unique<BusMemoryPort>(*ahbp_, *ahbpData_, masterId_);
    core_ = std::make_unique<ThumbCore>(*memory_);
    core_->setDspExtension(dsp_);
    core_->setFpExtension(fpu_);
    core_->setMpuRegions(mpuRegions_);
    analysis_ = std::make_unique<CoreAnalysis>(*core_, getHierarchicalName());
    memory_->setCore(core_.get());
    data_->setObserver(memory_.get());
    core_->setPrivatePort(ahbpMemory_.get());
    attribution_ = std::make_unique<BusAttributionPort>(*idau_, masterId_);

    publishSlavePort("clk_in", &clk_in);
    publishSlavePort("stclk", &stclk);
    publishMasterPort("pvbus_m", &bus_->pvbus_m());
    publishMasterPort("ahbp_m", &ahbp_->pvbus_m());
    publishMasterPort("ticks", &ticks);
    publishMasterPort("io_port_out", &io_port_out);
    publishSlavePort("io_port_in", &io_port_in);
    publishSlavePort("poreset", &poreset);
    publishSlavePort("sysreset", &sysreset);
    publishSlavePort("cpuwait", &cpuwait);
    publishSlavePort("initvtor_s", &initvtor_s);
    publishSlavePort("intnmi", &intnmi);
    for (uint32_t i = 0; i < kLines; ++i) {
        publishSlavePort("intisr", &intisr[i], i);
        intisr[i].setValue.bindMemberWithIndex<&ZYLQXEv8MJX::onIrq>(i, this);
    }
    publishMasterPort("lockup", &lockup);
    publishMasterPort("sleeping", &sleeping);
    publishMasterPort("sysresetreq", &sysresetreq);
    publishMasterPort("idau", &idau_->pvbus_m());
    publishSlavePort("idau_invalidate_region", &idau_invalidate_region);
    idau_invalidate_region.setValue.bindMember<&ZYLQXEv8MJX::onIdauInvalidate>(this);
    tq::Signal* authentication[4] = {&dbgen, &niden, &spiden, &spniden};
    const char* authenticationNames[4] = {"dbgen", "niden", "spiden", "spniden"};
    for (uint32_t i = 0; i < 4; ++i) {
        publishSlavePort(authenticationNames[i], authentication[i]);
        authentication[i]->setValue.bindMemberWithIndex<&ZYLQXEv8MJX::onDebugAuthentication>(i,
                                                                                             this);
    }

    poreset.setValue.bindMember<&ZYLQXEv8MJX::onPoReset>(this);
    sysreset.setValue.bindMember<&ZYLQXEv8MJX::onSysReset>(this);
    cpuwait.setValue.bindMember<&ZYLQXEv8MJX::onCpuWait>(this);
    intnmi.setValue.bindMember<&ZYLQXEv8MJX::onNmi>(this);
    initvtor_s.setValue.bindMember<&ZYLQXEv8MJX::onInitVtor>(this);
    ticks.getValue.bindMember<&ZYLQXEv8MJX::getTicks>(this);
    ticks.getRunState.bindMember<&ZYLQXEv8MJX::getRunState>(this);

    tq::TQControlProtocol& control = getControlPort();
    control.reset.bindMember<&ZYLQXEv8MJX::onReset>(this);
    control.terminate.bindMember<&ZYLQXEv8MJX::onTerminate>(this);

    buildDebugInterface();
    checkpoint_ = std::make_unique<ProcessorCheckpoint>(*this, &skiv_);
    skiv_.getInterfaceRegistry().RegisterInterface(cp::CheckpointInterface::IFNAME(),
                                                   cp::CheckpointInterface::IFREVISION(),
                                                   checkpoint_.get());
    bindPopulateSKIVMap();
    registerSKIVTarget("", &skiv_);
    startThread();
    analysis_->join(context ? context->getGlobalInterface() : nullptr);
}

ZYLQXEv8MJX::~ZYLQXEv8MJX() {
    terminated_ = true;
    delete thread_;
    delete wakeSignal_;
    skiv_.getInterfaceRegistry().UnregisterInterface(cp::CheckpointInterface::IFNAME());
    checkpoint_.reset();
    // The core goes before the ports it uses; the bus masters are children and go with us.
    memory_->setCore(nullptr);
    data_->setObserver(nullptr);
    analysis_.reset();
    core_.reset();
    attribution_.reset();
    memory_.reset();
    ahbpMemory_.reset();
    data_.reset();
    ahbpData_.reset();
}

void ZYLQXEv8MJX::readParameters(const tq::Params& params) {
    initVtorNs_ = uint32_t(readNumber(params, "INITVTOR_NS", 0, 0xFFFFFF80u)) & ~0x7Fu;
    initVtorS_ = uint32_t(readNumber(params, "INITVTOR_S", 0x10000000u, 0xFFFFFF80u)) & ~0x7Fu;
    numIrq_ = unsigned(readNumber(params, "NUM_IRQ", 16, 496));
    masterId_ = uint32_t(readNumber(params, "master_id", 0, 0xFFFFFFFFu));
    bool dsp = true;
    if (params["DSP"].get(dsp)) dsp_ = dsp;
    bool fpu = true;
    if (params["FPU"].get(fpu)) fpu_ = fpu;
    mpuRegions_ = unsigned(readNumber(params, "MPU_REGIONS", 8, 16));
}

void ZYLQXEv8MJX::startThread() {
    scheduler_ = tq::findSchedulerInterface(getSimulationContext(), "ZYLQXEv8MJX::ZYLQXEv8MJX",
                                            getName().c_str());
    if (!scheduler_) return;
    wakeSignal_ = scheduler_->createThreadSignal((threadName_ + ".wake").c_str());
    thread_ = scheduler_->createThread(threadName_.c_str(), &runnable_);
    if (thread_) thread_->start();
}

// ---- lines ---------------------------------------------------------------------------------

void ZYLQXEv8MJX::wake() {
    woken_ = true;
    if (!waiting_ || !wakeSignal_) return;
    // A line moved by another processor's thread (its store to a system register, a
    // doorbell): that thread runs ahead of SystemC time and moved the line at its local time.
    // This processor goes on from that time rather than from the start of the other's
    // quantum, and the other ends its quantum at the store, so that this processor's first
    // instructions come before what the other does next, as on the board. Left to run on,
    // the other would first do up to a quantum of its own work.
    tq::v1_scheduler::SchedulerThread* current = scheduler_->getCurrentThread();
    tq::v1_scheduler::SchedulerRunnable* waker = current ? current->getRunnable() : nullptr;
    uint64_t ahead = 0;
    if (waker && waker != &runnable_ &&
        waker->getThreadProperty(tq::v1_scheduler::TP_LOCAL_TIME, &ahead)) {
        if (!wakeAhead_ || ahead < *wakeAhead_) wakeAhead_ = ahead;
        waker->breakQuantum(0);
    }
    wakeSignal_->notify();
}

void ZYLQXEv8MJX::idle() {
    // Local time is given back first; a line that moved since the last look ends the wait
    // before it starts.
    sync();
    if (!woken_) {
        const uint64_t t0 = scheduler_->getCurrentTime();
        waiting_ = true;
        scheduler_->wait(wakeSignal_);
        waiting_ = false;
        if (wakeAhead_) {
            // Woken by a thread ahead of SystemC time: on at the time the line moved.
            const uint64_t ahead = *wakeAhead_;
            wakeAhead_.reset();
            if (ahead) scheduler_->wait(ahead);
        }
        // Asleep, the waited time counts as cycles (not as instructions).
        const uint64_t slept = (scheduler_->getCurrentTime() - t0) / ticksPerCycle();
        if (slept) core_->advanceSleep(slept);
    }
    woken_ = false;
    sync();
}

void ZYLQXEv8MJX::onPoReset(tq::Signal::State state) {
    poresetLevel_ = state == tq::Signal::Set;
    if (poresetLevel_) resetPending_ = true;
    wake();
}

void ZYLQXEv8MJX::onSysReset(tq::Signal::State state) {
    sysresetLevel_ = state == tq::Signal::Set;
    if (sysresetLevel_) resetPending_ = true;
    wake();
}

void ZYLQXEv8MJX::onCpuWait(tq::Signal::State state) {
    cpuwaitLevel_ = state == tq::Signal::Set;
    wake();
}

void ZYLQXEv8MJX::onNmi(tq::Signal::State state) {
    core_->setNmi(state == tq::Signal::Set);
    wake();
}

void ZYLQXEv8MJX::onIrq(uint32_t line, tq::Signal::State state) {
    core_->setIrqLine(line, state == tq::Signal::Set);
    wake();
}

void ZYLQXEv8MJX::onInitVtor(uint32_t value) {
    initVtorS_ = value & ~0x7Fu;
    // Held in wait is held in reset: a table given meanwhile (by the other processor's
    // software) is the one it boots from once released.
    if (cpuwaitLevel_) resetPending_ = true;
}

void ZYLQXEv8MJX::onDebugAuthentication(uint32_t which, tq::Signal::State state) {
    debugAuth_[which] = state == tq::Signal::Set;
    core_->setDebugAuthentication(debugAuth_[0], debugAuth_[1], debugAuth_[2], debugAuth_[3]);
}

void ZYLQXEv8MJX::onIdauInvalidate(uint64_t value) {
    // The new region's base in the upper half, its limit in the lower.
    core_->invalidateAttribution(uint32_t(value >> 32), uint32_t(value));
}

uint64_t ZYLQXEv8MJX::getTicks() { return core_->instructionCount(); }

uint32_t ZYLQXEv8MJX::getRunState() { return held() ? 0u : 1u; }

void ZYLQXEv8MJX::onReset(int) {
    resetPending_ = true;
    resetCore();
}

void ZYLQXEv8MJX::onTerminate() {
    terminated_ = true;
    // The plug-ins' handlers refer into the plug-ins: none is called after this.
    analysis_->leave();
    publish();
}

void ZYLQXEv8MJX::resetCore(bool driveOutputs) {
    CoreSystemConfig config;
    config.numIrq = numIrq_;
    config.initVtor = initVtorS_;
    config.initVtorNs = initVtorNs_;
    config.coreClockHz = uint64_t(std::llround(
        1.0 / double(ticksPerCycle()) / (scheduler_ ? scheduler_->getSecondsPerTick() : 1e-12)));
    const double st = stclk.rateInHz.isUnbound() ? 0.0 : stclk.rateInHz();
    config.stclkHz = st > 0 ? uint64_t(std::llround(st)) : 0;
    core_->configure(config);
    connectAttribution();
    core_->reset();
    analysis_->reset();
    resetPending_ = false;
    skipBreakpointAt_ = ~0u;
    if (driveOutputs) updateOutputs();
    publish();
}

void ZYLQXEv8MJX::connectAttribution() {
    // Only a connected attribution unit is asked; without one the SAU alone decides.
    pv::Bus& idauBus = idau_->pvbus_m();
    const bool idauConnected = !idauBus.read.isUnbound() || !idauBus.doReadAccess.isUnbound();
    core_->setAttributionPort(idauConnected ? attribution_.get() : nullptr);
}

// ---- checkpoint ----------------------------------------------------------------------------

void ProcessorCheckpoint::serializeStreams(cp::StreamInterface*, bool) {
    m_cpu.serializeState(openCheckpointStream(kStream));
}

void ZYLQXEv8MJX::serializeState(cp::SerializationInterface& visitor) {
    if (visitor.isSaving()) {
        core_->serialize("core", visitor);
        visitor.field("reset_pending", resetPending_);
        return;
    }
    // Read first: a stream without it changes nothing.
    bool resetPending = false;
    visitor.field("reset_pending", resetPending);
    connectAttribution();
    core_->serialize("core", visitor);  // throws, having changed nothing, on a bad stream
    resetPending_ = resetPending;
    skipBreakpointAt_ = ~0u;
    // The lines show the restored state now; the thread looks at the core again.
    updateOutputs();
    publish();
    wake();
}

[[gnu::hot]] void ZYLQXEv8MJX::updateOutputs() {
    auto drive = [](tq::Signal& port, bool& out, bool level) {
        if (out == level) return;
        out = level;
        port.setValue(level ? tq::Signal::Set : tq::Signal::Clear);
    };
    if (core_->lockedUp() && !lockupOut_) lockupToSay_ = true;
    drive(lockup, lockupOut_, core_->lockedUp());
    drive(sleeping, sleepingOut_, core_->sleeping());
    drive(sysresetreq, sysResetReqOut_, core_->sysResetRequested());
}

[[gnu::hot]] void ZYLQXEv8MJX::sayLockup() {
    if (!lockupToSay_) return;
    lockupToSay_ = false;
    if (core_->lockedUp()) reportLockup();
}

// A locked-up core runs nothing until a reset or an NMI, and the board goes on: say it once on
// standard error, or an image that cannot start looks like a quiet one. A lockup that repeats
// itself (the board resetting the core into the same fault) is not said again, nor one restored
// from a checkpoint (the run that locked up said it).
[[gnu::cold]] void ZYLQXEv8MJX::reportLockup() {
    const std::string& text = core_->lockupText();
    if (text.empty()) return;
    char pc[16];
    std::snprintf(pc, sizeof pc, "0x%08x", core_->lockupPC());
    std::string line = getHierarchicalName() + ": lockup at PC " + pc + ": " + text +
                       "; the processor runs nothing more until a reset or an NMI\n";
    if (line == lastLockupReport_) return;
    lastLockupReport_ = line;
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

[[gnu::hot]] void ZYLQXEv8MJX::publish() {
    // Once a quantum at least: release stores (plain ones on most hosts), which a reader's
    // load still sees whole and in order.
    publishedInstructions_.store(core_->instructionCount(), std::memory_order_release);
    publishedCycles_.store(core_->cycleCount(), std::memory_order_release);
    publishedPc_.store(core_->reg(15), std::memory_order_release);
}

// ---- time ----------------------------------------------------------------------------------

[[gnu::hot]] uint64_t ZYLQXEv8MJX::ticksPerCycle() {
    if (ticksPerCycle_) return ticksPerCycle_;
    double hz = clk_in.rateInHz.isUnbound() ? 0.0 : clk_in.rateInHz();
    if (!(hz > 0)) hz = double(kDefaultClockHz);
    const double secondsPerTick = scheduler_ ? scheduler_->getSecondsPerTick() : 1e-12;
    ticksPerCycle_ = std::max<uint64_t>(1, uint64_t(std::llround(1.0 / hz / secondsPerTick)));
    return ticksPerCycle_;
}

[[gnu::hot]] void ZYLQXEv8MJX::sync() {
    // Local time catches up with SystemC time; the next budget runs to the next sync point.
    if (localCycles_) scheduler_->wait(localCycles_ * ticksPerCycle());
    localCycles_ = 0;
    // Whole cycles up to the sync point or just past it: a budget that stopped short of an
    // event between two cycles would leave it to a later quantum.
    const uint64_t next = scheduler_->getNextSyncPoint();
    const uint64_t tpc = ticksPerCycle();
    budgetCycles_ = std::max<uint64_t>(1, (next + tpc - 1) / tpc);
}

[[gnu::hot]] void ZYLQXEv8MJX::breakQuantum(uint64_t cycles) {
    // The quantum ends after `cycles` more (at least the instruction under way): from inside
    // a run (an access of the core's own that reached a device) the run ends there too.
    const uint64_t end = localCycles_ + std::max<uint64_t>(cycles, 1);
    if (end < budgetCycles_) budgetCycles_ = end;
    if (core_->running()) core_->shortenRun(cycles);
}

// TP_QUANTUM_END: from inside a run (a device the core's access reached) the run ends there
// too, as with breakQuantum, but it goes on to that cycle first.
void ZYLQXEv8MJX::endQuantumAt(uint64_t ticks) {
    const uint64_t tpc = ticksPerCycle();
    const uint64_t end = (ticks + tpc - 1) / tpc;
    uint64_t done = localCycles_;
    if (core_->running()) done += core_->cycleCount() - runStartCycles_;
    if (end < budgetCycles_) budgetCycles_ = std::max(end, localCycles_ + 1);
    if (core_->running()) core_->shortenRun(end > done ? end - done : 0);
}

bool ZYLQXEv8MJX::stopRequest() {
    // Taken over: acknowledged at the next instruction boundary.
    stopRequested_ = true;
    if (core_->running()) core_->requestStop();
    return true;
}

[[gnu::hot]] bool ZYLQXEv8MJX::Runnable::setThreadProperty(uint32_t id, uint64_t value) {
    if (id == tq::v1_scheduler::TP_BREAK_QUANTUM) {
        cpu_.breakQuantum(value);
        return true;
    }
    if (id == tq::v1_scheduler::TP_QUANTUM_END) {
        cpu_.endQuantumAt(value);
        return true;
    }
    return id == tq::v1_scheduler::TP_DEFAULT_QUANTUM_SIZE;
}

[[gnu::hot]] bool ZYLQXEv8MJX::Runnable::getThreadProperty(uint32_t id, uint64_t* value) {
    if (id != tq::v1_scheduler::TP_LOCAL_TIME || !value) return false;
    // Inside a run (a device the core's access reached asks) the cycles run so far count.
    uint64_t cycles = cpu_.localCycles_;
    if (cpu_.core_->running()) cycles += cpu_.core_->cycleCount() - cpu_.runStartCycles_;
    *value = cycles * cpu_.ticksPerCycle();
    return true;
}

[[gnu::cold]] bool ZYLQXEv8MJX::hitBreakpoint() {
    const uint32_t pc = core_->reg(15);
    if (pc == skipBreakpointAt_) return false;
    for (const tq::SKIVBase::Breakpoint& b : skiv_.breakpointList(0)) {
        if (b.request.type == ksnapi::SKIV_BPT_PROGRAM && b.request.enabled &&
            b.request.address.location.spaceId == 0 && b.request.address.location.addr == pc) {
            skipBreakpointAt_ = pc;
            skiv_.breakpointHit(b.id);
            return true;
        }
    }
    return false;
}

// The core stops at the enabled program breakpoints of space 0 itself (and runs the pages
// without one as fast as without any): it is told of them as the list stands, once it changed.
[[gnu::hot]] void ZYLQXEv8MJX::syncBreakpoints() {
    // Looked at once a quantum: a load, the exchange only when the lists changed.
    if (!breakpointsChanged_.load(std::memory_order_acquire) ||
        !breakpointsChanged_.exchange(false))
        return;
    std::vector<uint32_t> addresses;
    for (const tq::SKIVBase::Breakpoint& b : skiv_.breakpointList(0)) {
        const uint64_t a = b.request.address.location.addr;
        if (b.request.type == ksnapi::SKIV_BPT_PROGRAM && b.request.enabled &&
            b.request.address.location.spaceId == 0 && a <= 0xFFFFFFFFu)
            addresses.push_back(uint32_t(a));
    }
    std::sort(addresses.begin(), addresses.end());
    addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());
    if (addresses != core_->breakpoints()) core_->setBreakpoints(std::move(addresses));
}

void ZYLQXEv8MJX::requestStep(uint64_t count, bool cycles) {
    if (count == 0) return;
    requestedCycles_.store(cycles);
    requestedSteps_.fetch_add(count);
}

[[gnu::hot]] void ZYLQXEv8MJX::takeStepRequests() {
    if (requestedSteps_.load(std::memory_order_relaxed) == 0) return;
    const uint64_t count = requestedSteps_.exchange(0);
    if (stepsLeft_ == 0) stepCycles_ = requestedCycles_.load();
    stepsLeft_ += count;
}

[[gnu::hot]] void ZYLQXEv8MJX::threadProc() {
    // One delta first: requests queued before the run (a step of the cycle limit) are taken
    // before the first instruction.
    scheduler_->wait(uint64_t(0));
    sync();
    while (!terminated_) {
        takeStepRequests();
        if (stopRequested_) {
            stopRequested_ = false;
            // Resumed here, the instruction runs: a breakpoint on it was hit or set while
            // stopped before it.
            skipBreakpointAt_ = core_->reg(15);
            publish();
            scheduler_->stopAcknowledge(&runnable_);
            continue;
        }
        if (held()) {
            idle();  // nothing runs until a line moves
            continue;
        }
        woken_ = false;
        if (resetPending_) resetCore();
        sayLockup();
        if (localCycles_ >= budgetCycles_) {
            publish();
            sync();
            continue;
        }

        // At a breakpoint now: stopped before the run (the core stops at the ones it meets).
        syncBreakpoints();
        const std::vector<uint32_t>& at = core_->breakpoints();
        if (!at.empty() && std::binary_search(at.begin(), at.end(), core_->reg(15)) &&
            hitBreakpoint()) {
            publish();
            skiv_.stopSimulation();
            continue;
        }
        // Resumed at one hit or stopped before (skipBreakpointAt_): its instruction runs.
        if (core_->reg(15) == skipBreakpointAt_) core_->passBreakpoint();
        uint64_t n = budgetCycles_ - localCycles_;
        if (stepsLeft_) n = std::min(n, stepsLeft_);

        const uint64_t i0 = core_->instructionCount(), c0 = core_->cycleCount();
        runStartCycles_ = c0;
        RunStatus status = core_->run(n);
        if (sleepingOut_ && core_->instructionCount() != i0) {
            // Woken and back asleep within one run: the line still shows the wake-up.
            sleepingOut_ = false;
            sleeping.setValue(tq::Signal::Clear);
        }
        // Asleep after running: the time run is given back first, so that the sleep ends at the
        // sync point as it stands then (an event a device armed during the run, a timer the
        // firmware started before it slept, included).
        const bool asleepAfterRunning =
            status == RunStatus::Sleeping && !stopRequested_ && core_->cycleCount() != c0;
        if (status == RunStatus::Sleeping && !stopRequested_ && !asleepAfterRunning) {
            // Asleep: time passes to the next SysTick wrap or the end of the budget; a line
            // change wakes the thread earlier.
            uint64_t now = core_->cycleCount();
            uint64_t until = c0 + n;
            const uint64_t timer = core_->nextTimerEvent();
            if (timer > now && timer < until) until = timer;
            if (until > now) core_->advanceSleep(until - now);
            if (core_->sleeping() && core_->nextTimerEvent() == ~uint64_t(0) &&
                (!stepsLeft_ || stepCycles_ == false)) {
                localCycles_ += core_->cycleCount() - c0;
                updateOutputs();
                publish();
                idle();
                continue;
            }
        }
        if (core_->instructionCount() != i0) skipBreakpointAt_ = bkptSaidAt_ = ~0u;
        const uint64_t ran = core_->cycleCount() - c0;
        localCycles_ += ran;
        updateOutputs();
        sayLockup();

        if (stepsLeft_) {
            const uint64_t done = stepCycles_ ? ran : core_->instructionCount() - i0;
            stepsLeft_ -= std::min(stepsLeft_, done);
            if (stepsLeft_ == 0) {
                publish();
                skiv_.stopSimulation();
                continue;
            }
        }
        if (asleepAfterRunning) {
            publish();
            sync();
            continue;
        }
        if (status == RunStatus::Breakpoint && hitBreakpoint()) {
            publish();
            skiv_.stopSimulation();
            continue;
        }
        if (status == RunStatus::Fault) {
            // Halted at the instruction (a BKPT, or any fault without the exception model):
            // the simulation stops as at a breakpoint. A debugger sees it stopped there (a
            // BKPT as breakpoint 0, which no set breakpoint has); without one the engine
            // ends the run. The thread stays to acknowledge the stop, and a debugger may go
            // on: the instruction then runs again, unless the PC was moved past it.
            publish();
            // A debugger (of either server) sees the BKPT as a stop and may move past it: the
            // line is a warning, said once however often it runs into it again, and the run's
            // status follows what comes after. Without one the run ends here, as a failed one,
            // under a debug server too.
            const bool bkpt = core_->faultKind() == FaultKind::Breakpoint;
            if (bkpt && skiv_.debuggerAttached()) {
                if (bkptSaidAt_ != core_->reg(15))
                    messagef(Warning, "%s: %s", getHierarchicalName().c_str(),
                             core_->faultText().c_str());
                bkptSaidAt_ = core_->reg(15);
            } else {
                messagef(Error, "%s: %s", getHierarchicalName().c_str(),
                         core_->faultText().c_str());
            }
            if (bkpt) skiv_.modeChange(ksnapi::SKIV_EXEC_MODE_Bpt, 0);
            stepsLeft_ = 0;  // a step under way ends here too
            skiv_.stopSimulation();
            continue;
        }
        if (status == RunStatus::Lockup || status == RunStatus::ResetRequested) {
            // Nothing to run until a reset or an NMI: give the time back and wait for a line.
            publish();
            if (resetPending_) continue;
            if (stepsLeft_ && stepCycles_ && core_->lockedUp()) {
                // A step counted in cycles (the cycle limit) goes on counting the clock of a
                // locked-up core, as a sleeping one's: the limit still ends the run.
                const uint64_t pass = std::min(stepsLeft_, budgetCycles_ - localCycles_);
                core_->advanceSleep(pass);
                localCycles_ += pass;
                stepsLeft_ -= pass;
                if (stepsLeft_ == 0) {
                    publish();
                    skiv_.stopSimulation();
                }
                continue;
            }
            idle();
        }
    }
    publish();
}

// ---- factory -------------------------------------------------------------------------------

ZYLQXEv8MJXFactory::ZYLQXEv8MJXFactory() {
    tq::TargetInfoEntry entry;
    entry.targetInfo = &kTargetInfo;
    entry.parameterCount = kProcessorParameterCount;
    entry.parameters = kParameters;
    targetInfos.push_back(entry);
}

tq::ComponentBase* ZYLQXEv8MJXFactory::instantiate(const std::string& instanceName,
                                                   tq::SimulationContext* context,
                                                   const tq::Params& params) {
    return new ZYLQXEv8MJX(instanceName, context, params,
                           context ? context->getEngineComponent() : nullptr);
}

}  // namespace coremodel

#include "tests/core_platform/CorePlatform.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>

#include "framework/tq/component/ComponentWithSchedulerAccess.h"
#include "host/SKIVRecords.h"
#include "runtime/engine/PlatformWrapper.h"
#include "runtime/engine/SimulationEngine.h"
#include "runtime/engine/VovSimulationContext.h"

namespace coreplatform {

namespace {

enum TopParameter : uint32_t {
    kScenario = 0,
    kCpu1Enable = 1,
    kCpu1ReleaseNs = 2,
    kTopParameterCount = 3
};

const ksnapi::SKIVParameterInfo_t kTopParameters[kTopParameterCount] = {
    {kScenario, "scenario", ksnapi::SKIV_PARAM_INT, "Word written at 0x80000 before reset", 0, 0,
     0xFFFFFFFF, 0, ""},
    {kCpu1Enable, "cpu1_enable", ksnapi::SKIV_PARAM_BOOL, "Let the second processor run", 0, 0, 1,
     0, ""},
    {kCpu1ReleaseNs, "cpu1_release_ns", ksnapi::SKIV_PARAM_INT,
     "Release the second processor's cpuwait after this long (0: never)", 0, 0, 1000000000, 0, ""},
};

const char* const kCpuNames[2] = {"cpu0", "cpu1"};

tq::ComponentBase* engineOf(tq::SimulationContext* context) {
    auto* engineContext = dynamic_cast<vov::SimulationContext*>(context);
    return engineContext ? engineContext->getEngine() : nullptr;
}

// The board's first attribution regions as its top sets them with both NSC_CFG_0 and
// NSC_CFG_1 true (windows 1 and 3 non-secure callable): {base, limit, ENABLE, NSC}.
struct IdauRegion {
    uint32_t base, limit;
    bool enable, nsc;
};
const IdauRegion kIdauRegions[] = {
    {0x00000000, 0x0FFFFFFF, true, false}, {0x10000000, 0x1FFFFFFF, true, true},
    {0x20000000, 0x2FFFFFFF, true, false}, {0x30000000, 0x3FFFFFFF, true, true},
    {0x40000000, 0x4FFFFFFF, true, false},
};

tq::Params idauParams() {
    tq::Params p;
    p["NUM_IDAU_REGION"] = std::to_string(std::size(kIdauRegions));
    for (uint32_t i = 0; i < std::size(kIdauRegions); ++i) {
        const IdauRegion& r = kIdauRegions[i];
        p[pv::IDAU<256>::regionParameterName(i, ".ENABLE")] = r.enable ? "1" : "0";
        p[pv::IDAU<256>::regionParameterName(i, ".NSC")] = r.nsc ? "1" : "0";
        p[pv::IDAU<256>::regionParameterName(i, ".BADDR")] = std::to_string(r.base);
        p[pv::IDAU<256>::regionParameterName(i, ".LADDR")] = std::to_string(r.limit);
    }
    return p;
}

tq::Params dividerParams(uint64_t mul) {
    tq::Params p;
    p["mul"] = std::to_string(mul);
    p["div"] = "1";
    return p;
}

}  // namespace

// ---- test output device --------------------------------------------------------------------

TestOutputDevice::TestOutputDevice(const std::string& name, tq::SimulationContext* context)
    : tq::Component(name, context) {
    slave_ = new pv::BusSlave(subcomponentName("slave"), context, kSize, 2);
    addChild(slave_);
    slave_->setAccess(0, kSize, pv::ACCESSTYPE_READ_WRITE, pv::ACCESSMODE_DEVICE);
    device_.read.bindMember<&TestOutputDevice::read>(this);
    device_.write.bindMember<&TestOutputDevice::write>(this);
    device_.debugRead.bindMember<&TestOutputDevice::read>(this);
    device_.debugWrite.bindMember<&TestOutputDevice::write>(this);
    slave_->device().connectTo(&device_);
    scheduler_ = tq::findSchedulerInterface(context, "TestOutputDevice", name.c_str());
    if (scheduler_) timer_ = scheduler_->createTimer("test output device lines", &delayed_);
}

TestOutputDevice::~TestOutputDevice() { delete timer_; }

pv::Tx_Result TestOutputDevice::read(pv::ReadTransaction t) {
    if (t.data()) std::memset(t.data(), 0, t.width());
    if (t.getAddress() == 0x10 && !t.getAttributes().isDebug()) {
        std::ostringstream text;
        t.getAttributes().printTransactionAttributes(text);
        std::cout << "attributes " << text.str() << std::endl;
    }
    return pv::Tx_Result::OK;
}

pv::Tx_Result TestOutputDevice::write(pv::WriteTransaction t) {
    uint32_t value = 0;
    if (t.data()) std::memcpy(&value, t.data(), std::min<uint64_t>(t.width(), 4));
    switch (t.getAddress()) {
        case 0x0: {
            const char c = char(value & 0xFF);
            line_ += c;
            if (c == '\n') {
                std::cout << line_ << std::flush;
                line_.clear();
            }
            break;
        }
        case 0x4:
            if (!line_.empty()) std::cout << line_ << "\n";
            line_.clear();
            std::cout << "exit " << int32_t(value) << std::endl;
            if (onExit) onExit();
            break;
        case 0x8:
            if (delay_ == 0 || !scheduler_ || !timer_) {
                applyLines(value);
            } else {
                const double secondsPerTick = scheduler_->getSecondsPerTick();
                const uint64_t ticks =
                    uint64_t(std::llround(double(delay_) * kCycleTicksNs * 1e-9 / secondsPerTick));
                changes_.push_back({scheduler_->getCurrentTime() + ticks, value});
                if (!timer_->isSet() || timer_->remaining() > ticks) timer_->set(ticks);
            }
            break;
        case 0xC:
            delay_ = value;
            break;
        case 0x14:
            if (onAttributionWrite && !t.getAttributes().isDebug()) onAttributionWrite(value);
            break;
        default:
            break;
    }
    return pv::Tx_Result::OK;
}

void TestOutputDevice::applyLines(uint32_t value) {
    const tq::Signal::State state = value & 0x80000000u ? tq::Signal::Set : tq::Signal::Clear;
    if (value & 0x100)
        nmi.setValue(state);
    else
        irq[value & 0x7F].setValue(state);
}

uint64_t TestOutputDevice::deliver() {
    const uint64_t now = scheduler_->getCurrentTime();
    uint64_t next = 0;
    std::vector<Change> later;
    for (const Change& c : changes_) {
        if (c.due <= now) {
            applyLines(c.value);
        } else {
            later.push_back(c);
            if (next == 0 || c.due - now < next) next = c.due - now;
        }
    }
    changes_.swap(later);
    return next;
}

// ---- reset pulser --------------------------------------------------------------------------

ResetPulser::ResetPulser(const std::string& name, tq::SimulationContext* context)
    : tq::Component(name, context) {
    request.setValue.bindMember<&ResetPulser::onRequest>(this);
}

void ResetPulser::onRequest(tq::Signal::State state) {
    if (state != tq::Signal::Set) return;
    ++pulses;
    std::cout << getName() << ": sysresetreq asserted" << std::endl;
    reset.setValue(tq::Signal::Set);
    reset.setValue(tq::Signal::Clear);
}

// ---- the top -------------------------------------------------------------------------------

CorePlatformTop::CorePlatformTop(const std::string& name, tq::SimulationContext* context,
                                 const tq::Params& params, tq::ComponentBase* engine,
                                 const std::string& targetName)
    : tq::Component(name, context), skiv_(name, engine) {
    long long value = 0;
    if (params["scenario"].get(value)) scenario_ = value;
    bool enable = false;
    if (params["cpu1_enable"].get(enable)) cpu1Enable_ = enable;
    if (params["cpu1_release_ns"].get(value) && value > 0) cpu1ReleaseNs_ = uint64_t(value);
    if (auto* scheduler = tq::findSchedulerInterface(context, "CorePlatformTop", name.c_str()))
        releaseTimer_ = scheduler->createTimer("cpu1 release", &release_);

    tq::SKIVBase::ParameterHandler handlers[kTopParameterCount];
    for (uint32_t i = 0; i < kTopParameterCount; ++i) {
        handlers[i].id = i;
        handlers[i].getInt = {this, &CorePlatformTop::getIntParam};
    }
    skiv_.setupSKIVTables(nullptr, 0, nullptr, 0, handlers, kTopParameterCount, kTopParameters,
                          kTopParameterCount);
    skiv_.targetFeatures().nPCRegNum = tq::SKIVBase::kNone;
    ksnapi::copySKIVText(skiv_.targetFeatures().targetName, targetName.c_str());
    getControlPort().reset.bindMember<&CorePlatformTop::onReset>(this);
    getControlPort().terminate.bindMember<&CorePlatformTop::onTerminate>(this);
    bindPopulateSKIVMap();
    registerSKIVTarget("", &skiv_);

    for (unsigned i = 0; i < 2; ++i) {
        // As on the board, each processor has a master id of its own: the exclusive monitor
        // tells them apart by it.
        tq::Params cpuParams = params.getChildParams(kCpuNames[i]);
        cpuParams["master_id"] = std::to_string(i);
        cpus_[i] =
            new coremodel::ZYLQXEv8MJX(name + ":" + kCpuNames[i], context, cpuParams, engine);
        addChild(cpus_[i]);
    }
    // The clocks are no children: their debug targets refuse the engine's callbacks.
    masterClock_ = std::make_unique<tq::MasterClock>(name + ":masterclock", context);
    clk25MHz_ =
        std::make_unique<tq::ClockDivider>(name + ":clk25Mhz", context, dividerParams(25000000));
    clk25kHz_ =
        std::make_unique<tq::ClockDivider>(name + ":clk25khz", context, dividerParams(25000));
    monitor_ = new pv::PVBusExclusiveMonitor(name + ":exclusive_monitor", context, {});
    ram_ = new pv::BusSlave(name + ":ram", context, kRamSize, 3);
    ahbp_ = new pv::BusSlave(name + ":ahbp_slave", context, 0x100000, 2);
    device_ = new TestOutputDevice(name + ":test_device", context);
    for (unsigned i = 0; i < 2; ++i)
        pulsers_[i] = new ResetPulser(name + ":" + kCpuNames[i] + "_reset", context);
    decoder_ = new pv::BusDecoder(name + ":decoder");
    {
        pv::IDAUFactory<256>* factory = pv::IDAU_GetFactory();
        idau_ = static_cast<pv::IDAU<256>*>(
            factory->instantiate(name + ":idau", context, idauParams()));
        factory->release();
        pv::BusMasterFactory* masters = pv::BusMaster_GetFactory();
        idauWriter_ =
            static_cast<pv::BusMaster*>(masters->instantiate(name + ":idau_writer", context, {}));
        masters->release();
    }
    // Children go first added first: the processors' channels before the hops they use.
    for (tq::ComponentBase* c :
         std::initializer_list<tq::ComponentBase*>{decoder_, monitor_, ram_, ahbp_, device_,
                                                   pulsers_[0], pulsers_[1], idauWriter_, idau_})
        addChild(c);

    ram_->setAccess(0, kRamSize, pv::ACCESSTYPE_READ_WRITE, pv::ACCESSMODE_MEMORY);
    connect(&ramControl_, ram_->findPort("control"), "RAM control");
    ramCheckpoint_ = std::make_unique<pv::PVBusSlaveMemoryCP>(&skiv_, ramControl_);
    skiv_.getInterfaceRegistry().RegisterInterface(cp::CheckpointInterface::IFNAME(),
                                                   cp::CheckpointInterface::IFREVISION(),
                                                   ramCheckpoint_.get());
    ahbp_->setAccess(0, 0x100000, pv::ACCESSTYPE_READ_WRITE, pv::ACCESSMODE_ABORT);
    device_->onExit = [this] { getControlPort().quit(); };
    device_->onAttributionWrite = [this](uint32_t address) {
        const uint64_t base = address & ~0xFFFu;
        writeAttribution(base, base + 0xFFF, 0x100 | 9);
    };
    connect(&idauWriter_->pvbus_m(), &idau_->pvbus_s(), "attribution writer");

    connect(masterClock_->findPort("clk_out"), clk25MHz_->findPort("clk_in"), "clock");
    connect(masterClock_->findPort("clk_out"), clk25kHz_->findPort("clk_in"), "clock");
    connect(monitor_->findPort("pvbus_m"), &ram_->pvbus_s(), "monitor to RAM");
    connect(decoder_->mapRange(0, kRamSize - 1, 0, kRamSize - 1), &monitor_->slavePort(), "RAM");
    connect(decoder_->mapRange(kRamAlias, kRamAlias + kRamSize - 1, 0, kRamSize - 1),
            &monitor_->slavePort(), "RAM alias");
    connect(decoder_->mapRange(kDeviceBase, kDeviceBase + TestOutputDevice::kSize - 1, 0,
                               TestOutputDevice::kSize - 1),
            &device_->slave().pvbus_s(), "test device");
    for (unsigned i = 0; i < 2; ++i) {
        coremodel::ZYLQXEv8MJX& c = *cpus_[i];
        connect(clk25MHz_->findPort("clk_out"), &c.clk_in, "core clock");
        connect(clk25kHz_->findPort("clk_out"), &c.stclk, "SysTick clock");
        connect(&c.busMaster().pvbus_m(), &decoder_->slavePort(), "pvbus_m");
        connect(c.findPort("ahbp_m"), &ahbp_->pvbus_s(), "ahbp_m");
        connect(&c.io_port_out, &c.io_port_in, "io port");
        connect(&c.sysresetreq, &pulsers_[i]->request, "sysresetreq");
        connect(&pulsers_[i]->reset, &c.sysreset, "sysreset");
        connect(c.findPort("idau"), &idau_->pvbus_s(), "idau");
        connect(&idau_->invalidate_region(), &c.idau_invalidate_region, "idau_invalidate_region");
        connect(&c.lockup, &lockupIn_[i], "lockup");
        connect(&c.sleeping, &sleepingIn_[i], "sleeping");
        lockupIn_[i].setValue.bindMemberWithIndex<&CorePlatformTop::onLockup>(i, this);
        sleepingIn_[i].setValue.bindMemberWithIndex<&CorePlatformTop::onSleeping>(i, this);
    }
    for (unsigned n = 0; n < coremodel::ZYLQXEv8MJX::kLines; ++n)
        connect(&device_->irq[n], &cpus_[0]->intisr[n], "interrupt line");
    connect(&device_->nmi, &cpus_[0]->intnmi, "NMI");
    connect(&cpu1Wait_, &cpus_[1]->cpuwait, "cpuwait");
}

void CorePlatformTop::connect(tq::Port* from, tq::Port* to, const char* what) {
    if (!to) return;
    if (!from || !from->connectTo(to))
        std::fprintf(stderr, "core platform: cannot connect the %s\n", what);
}

uint64_t CorePlatformTop::Release::timerCallback() {
    std::cout << "cpu1: released after " << top.cpus_[1]->instructionCount() << " instructions"
              << std::endl;
    top.cpu1Wait_.setValue(tq::Signal::Clear);
    return 0;
}

CorePlatformTop::~CorePlatformTop() {
    skiv_.getInterfaceRegistry().UnregisterInterface(cp::CheckpointInterface::IFNAME());
    delete releaseTimer_;
}

bool CorePlatformTop::writeAttribution(uint64_t base, uint64_t limit, uint64_t info) {
    const uint64_t words[4] = {base, limit, info, 0};
    if (!idauWriterGenerator_) idauWriterGenerator_ = idauWriter_->createTransactionGenerator();
    return idauWriterGenerator_->writeBurst(0, words, 3, 4, false, nullptr);
}

void CorePlatformTop::onReset(int) {
    if (!cpu1Enable_) cpu1Wait_.setValue(tq::Signal::Set);
    if (!cpu1Enable_ && cpu1ReleaseNs_ && releaseTimer_) {
        auto* scheduler = tq::findSchedulerInterface(getSimulationContext(), "CorePlatformTop",
                                                     getName().c_str());
        releaseTimer_->set(
            uint64_t(double(cpu1ReleaseNs_) * 1e-9 / scheduler->getSecondsPerTick()));
    }
    uint64_t limit = 0;
    uint8_t* storage = ram_->getWriteStorage(kScenarioAddress, &limit);
    const uint32_t word = uint32_t(scenario_);
    if (storage) std::memcpy(storage, &word, 4);
}

void CorePlatformTop::onTerminate() {
    for (unsigned i = 0; i < 2; ++i)
        std::cout << kCpuNames[i] << ": slept " << sleeps_[i] << " times, "
                  << cpus_[i]->instructionCount() << " instructions, PC=0x" << std::hex
                  << cpus_[i]->core().reg(15) << std::dec << ", " << cpus_[i]->core().cycleCount()
                  << " cycles" << std::endl;
    for (unsigned i = 0; i < 2; ++i) {
        const coremodel::CoreAnalysis& a = cpus_[i]->analysis();
        if (a.prefetching())
            std::cout << kCpuNames[i] << ": prefetched " << a.instructionPrefetches()
                      << " instruction lines, " << a.dataPrefetches() << " data lines" << std::endl;
    }
}

void CorePlatformTop::onLockup(uint32_t cpu, tq::Signal::State state) {
    const bool set = state == tq::Signal::Set;
    if (cpus_[cpu]->core().instructionCount() == 0 || set == lockupShown_[cpu]) return;
    lockupShown_[cpu] = set;
    std::cout << kCpuNames[cpu] << ": lockup " << (set ? "asserted" : "clear") << std::endl;
}

void CorePlatformTop::onSleeping(uint32_t cpu, tq::Signal::State state) {
    if (state == tq::Signal::Set) ++sleeps_[cpu];
}

tq::AccessFuncResult CorePlatformTop::getIntParam(void* self, uint32_t id, int64_t* value) {
    auto* top = static_cast<CorePlatformTop*>(self);
    if (id == kScenario)
        *value = top->scenario_;
    else if (id == kCpu1Enable)
        *value = top->cpu1Enable_;
    else if (id == kCpu1ReleaseNs)
        *value = int64_t(top->cpu1ReleaseNs_);
    else
        return ksnapi::SKIV_STATUS_IllegalArgument;
    return 0;
}

// ---- factory and module --------------------------------------------------------------------

CorePlatformFactory::CorePlatformFactory(const std::string& topTargetName)
    : topRecord_(0, topTargetName.c_str(), "", "1.0", "Processor test platform", "Platform",
                 kTopParameterCount, false, 1) {
    tq::TargetInfoEntry top;
    top.targetInfo = &topRecord_;
    top.parameterCount = kTopParameterCount;
    top.parameters = kTopParameters;
    targetInfos.push_back(top);
    for (const char* cpu : kCpuNames) {
        tq::TargetInfoEntry entry;
        entry.targetInfo = &coremodel::processorTargetInfo();
        entry.parameterCount = coremodel::kProcessorParameterCount;
        entry.parameters = coremodel::processorParameterInfos();
        entry.instanceName = cpu;
        targetInfos.push_back(entry);
    }
}

tq::ComponentBase* CorePlatformFactory::instantiate(const std::string& instanceName,
                                                    tq::SimulationContext* context,
                                                    const tq::Params& params) {
    lastTop_ = new CorePlatformTop(instanceName, context, params, engineOf(context),
                                   topRecord_.targetName);
    return lastTop_;
}

sc_core::sc_module* createCorePlatformModule(const char* moduleName) {
    return new vov::PlatformModule(moduleName, new CorePlatformFactory(moduleName),
                                   "vov_evs_core_platform");
}

}  // namespace coreplatform

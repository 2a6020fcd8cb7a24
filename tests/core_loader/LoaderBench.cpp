#include "tests/core_loader/LoaderBench.h"

#include <cstdlib>
#include <cstring>

#include "framework/loader/CoreModelLoader.h"
#include "host/SKIVRecords.h"
#include "runtime/engine/SimulationEngine.h"

namespace coreloadertest {

namespace {

tq::Params dividerParams(uint64_t mul) {
    tq::Params p;
    p["mul"] = std::to_string(mul);
    p["div"] = "1";
    return p;
}

const ksnapi::SKIVTargetInfo_t kTopRecord(0, "lt", "", "1.0", "Loader test platform", "Platform", 0,
                                          false, 1);

}  // namespace

std::string firmware(const std::string& name) {
    return std::string(QN_CORE_LOADER_FIRMWARE_DIR) + "/" + name + ".elf";
}

// ---- console -------------------------------------------------------------------------------

Console::Console(const std::string& name, tq::SimulationContext* context)
    : tq::Component(name, context) {
    slave_ = new pv::BusSlave(subcomponentName("slave"), context, 0x1000, 2);
    addChild(slave_);
    slave_->setAccess(0, 0x1000, pv::ACCESSTYPE_READ_WRITE, pv::ACCESSMODE_DEVICE);
    device_.read.bindMember<&Console::read>(this);
    device_.write.bindMember<&Console::write>(this);
    device_.debugRead.bindMember<&Console::read>(this);
    device_.debugWrite.bindMember<&Console::write>(this);
    slave_->device().connectTo(&device_);
}

pv::Tx_Result Console::read(pv::ReadTransaction t) {
    if (t.data()) std::memset(t.data(), 0, t.width());
    return pv::Tx_Result::OK;
}

pv::Tx_Result Console::write(pv::WriteTransaction t) {
    if (t.getAttributes().isDebug()) return pv::Tx_Result::OK;
    if (t.getAddress() == 0) text += char(t.data()[0]);
    if (t.getAddress() == 4) {
        text += "<exit>";
        if (onExit) onExit();
    }
    return pv::Tx_Result::OK;
}

// ---- the top -------------------------------------------------------------------------------

LoaderTop::LoaderTop(const std::string& name, tq::SimulationContext* context, const tq::Params&,
                     tq::ComponentBase* engine)
    : tq::Component(name, context), skiv_(name, engine) {
    skiv_.setupSKIVTables(nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0);
    skiv_.targetFeatures().nPCRegNum = tq::SKIVBase::kNone;
    ksnapi::copySKIVText(skiv_.targetFeatures().targetName, "lt");
    bindPopulateSKIVMap();
    registerSKIVTarget("", &skiv_);

    // As the board's top does: the factories are released once their components exist.
    tq::ComponentFactory* cpus = cpuModelFactory();
    cpu_ = cpus->instantiate(name + ":cpu0", context, tq::Params());
    cpus->release();
    tq::ComponentFactory* daps = debugAccessPortFactory();
    tq::Params dapParams;
    dapParams["ap0_has_debug_rom"] = "true";
    dapParams["ap0_rom_base_address"] = "0xE00FF000";
    dap_ = daps->instantiate(name + ":dap", context, dapParams);
    daps->release();

    masterClock_ = std::make_unique<tq::MasterClock>(name + ":masterclock", context);
    clk25MHz_ =
        std::make_unique<tq::ClockDivider>(name + ":clk25Mhz", context, dividerParams(25000000));
    clk25kHz_ =
        std::make_unique<tq::ClockDivider>(name + ":clk25khz", context, dividerParams(25000));
    decoder_ = new pv::BusDecoder(name + ":decoder");
    ram_ = new pv::BusSlave(name + ":ram", context, kRamSize, 3);
    ahbp_ = new pv::BusSlave(name + ":ahbp_slave", context, 0x100000, 2);
    console_ = new Console(name + ":console", context);
    for (tq::ComponentBase* c :
         std::initializer_list<tq::ComponentBase*>{cpu_, dap_, decoder_, ram_, ahbp_, console_})
        addChild(c);
    ram_->setAccess(0, kRamSize, pv::ACCESSTYPE_READ_WRITE, pv::ACCESSMODE_MEMORY);
    ahbp_->setAccess(0, 0x100000, pv::ACCESSTYPE_READ_WRITE, pv::ACCESSMODE_ABORT);
    console_->onExit = [this] { getControlPort().quit(); };

    tq::Port* slowClock = clk25kHz_->findPort("clk_out");
    tq::Port* coreClock = clk25MHz_->findPort("clk_out");
    connect(masterClock_->findPort("clk_out"), clk25MHz_->findPort("clk_in"), "clock");
    connect(masterClock_->findPort("clk_out"), clk25kHz_->findPort("clk_in"), "clock");
    connect(decoder_->mapRange(0, kRamSize - 1, 0, kRamSize - 1), &ram_->pvbus_s(), "RAM");
    connect(decoder_->mapRange(kRamAlias, kRamAlias + kRamSize - 1, 0, kRamSize - 1),
            &ram_->pvbus_s(), "RAM alias");
    connect(decoder_->mapRange(kConsoleBase, kConsoleBase + 0xFFF, 0, 0xFFF), &console_->port(),
            "console");
    connect(coreClock, cpu_->findPort("clk_in"), "clk_in");
    connect(slowClock, cpu_->findPort("stclk"), "stclk");
    connect(cpu_->findPort("pvbus_m"), &decoder_->slavePort(), "pvbus_m");
    connect(cpu_->findPort("ahbp_m"), &ahbp_->pvbus_s(), "ahbp_m");
    connect(cpu_->findPort("io_port_out"), cpu_->findPort("io_port_in"), "io port");
    connect(coreClock, dap_->findPort("clock"), "dap clock");
    connect(dap_->findPort("ap_pvbus_m", 0), cpu_->findPort("ahbd"), "ap_pvbus_m[0]");
}

void LoaderTop::connect(tq::Port* from, tq::Port* to, const char* what) {
    if (!from || !to || !from->connectTo(to)) failures += std::string(what) + ";";
}

LoaderTopFactory::LoaderTopFactory() {
    tq::TargetInfoEntry top;
    top.targetInfo = &kTopRecord;
    targetInfos.push_back(top);
    // The children's entries, as a top publishes them.
    for (auto [getter, child] :
         {std::pair{&cpuModelFactory, "cpu0"}, {&debugAccessPortFactory, "dap"}}) {
        tq::ComponentFactory* f = getter();
        for (uint32_t i = 0; i < f->getTargetInfoCount(); ++i) {
            const tq::TargetInfoEntry* e = f->getTargetInfo(i);
            addParameter(*e, e->instanceName.empty() ? std::string(child)
                                                     : std::string(child) + "." + e->instanceName);
        }
        f->release();
    }
}

tq::ComponentBase* LoaderTopFactory::instantiate(const std::string& instanceName,
                                                 tq::SimulationContext* context,
                                                 const tq::Params& params) {
    lastTop_ = new LoaderTop(instanceName, context, params, nullptr);
    return lastTop_;
}

// ---- fixture -------------------------------------------------------------------------------

void LoaderPlatform::SetUp() {
    vov_set_report_handler(&reports);
    unsetenv("VQ_VOV_DEBUG_ONE");
    setenv("QN_VOV_DISABLE_BANNER", "1", 1);
    vov::SimulationEngine::create("LoaderPlatform", &controller);
    engine = vov::SimulationEngine::instance();
}

void LoaderPlatform::TearDown() {
    evs.reset();
    vov::SimulationEngine::destroy();
    vov_set_report_handler(vov::vov_report_handler_instance());
}

LoaderTop& LoaderPlatform::platform() {
    auto* factory = new LoaderTopFactory();
    evs.reset(new vov::ExportedVirtualSubsystem("lt", factory));
    engine->connect();
    evs->reset();
    return *factory->lastTop();
}

ksnapi::SKIV& LoaderPlatform::skivOf(tq::ComponentBase& component) {
    auto* c = dynamic_cast<tq::Component*>(&component);
    EXPECT_NE(c, nullptr);
    tq::SKIVMap map;
    c->populateSKIVMap(map, "");
    ksnapi::CAInterface* entry = map[c->getName()];
    EXPECT_NE(entry, nullptr) << c->getName();
    ksnapi::CAInterface* skiv =
        entry ? entry->ObtainInterface("ksnapi.SKIV2", 0, nullptr) : nullptr;
    EXPECT_NE(skiv, nullptr);
    return *static_cast<ksnapi::SKIV*>(skiv);
}

}  // namespace coreloadertest

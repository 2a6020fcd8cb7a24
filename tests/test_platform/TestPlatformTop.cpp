// The test platform's top component and its factory.
#include <atomic>

#include "host/SKIVTypes.h"
#include "runtime/VovConfig.h"
#include "tests/test_platform/TestPlatform.h"
#include "tests/test_platform/TestPlatformDevice.h"

namespace testplatform {

namespace {

const ksnapi::SKIVParameterInfo_t kTopParameters[kTopParameterCount] = {
    {kBoardId, "board_id", ksnapi::SKIV_PARAM_INT, "Number of the board", 0, 0, 255, 7, ""},
    {kVerbose, "verbose", ksnapi::SKIV_PARAM_BOOL, "Report what the platform does", 1, 0, 1, 1, ""},
};

const ksnapi::SKIVTargetInfo_t kCoreRecord(0, "TestCore", "", "1.0", "Test core", "Core",
                                           kCoreParameterCount, true, 1);

std::atomic<int> g_liveFactories{0};

void readTopParameters(const tq::Params& params, int64_t& boardId, bool& verbose) {
    long long value = 0;
    if (params["board_id"].get(value) && value >= 0 && value <= 255) boardId = value;
    auto entry = params["verbose"];
    int error = 0;
    if (entry.exists()) {
        const bool v = vov::parseBool(entry.str().c_str(), &error);
        if (!error) verbose = v;
    }
}

}  // namespace

const ksnapi::SKIVParameterInfo_t* topParameterInfos() { return kTopParameters; }

// --- The top component ---

TestPlatformTop::TestPlatformTop(const std::string& name, tq::SimulationContext* context,
                                 const tq::Params& params, tq::ComponentBase* engine,
                                 const std::string& targetName, bool withDevice)
    : tq::Component(name, context), m_skiv(name, engine) {
    readTopParameters(params, m_boardId, m_verbose);

    tq::SKIVBase::ParameterHandler handlers[kTopParameterCount];
    for (uint32_t i = 0; i < kTopParameterCount; ++i) {
        handlers[i].id = kTopParameters[i].id;
        handlers[i].getInt = {this, &TestPlatformTop::getIntParam};
        handlers[i].setInt = {this, &TestPlatformTop::setIntParam};
    }
    m_skiv.setupSKIVTables(nullptr, 0, nullptr, 0, handlers, kTopParameterCount, kTopParameters,
                           kTopParameterCount);
    m_skiv.targetFeatures().nPCRegNum = tq::SKIVBase::kNone;
    ksnapi::copySKIVText(m_skiv.targetFeatures().targetName, targetName.c_str());

    tq::TQControlProtocol& control = getControlPort();
    control.configure.bindMember<&TestPlatformTop::onConfigure>(this);
    control.init.bindMember<&TestPlatformTop::onInit>(this);
    control.interconnect.bindMember<&TestPlatformTop::onInterconnect>(this);
    control.reset.bindMember<&TestPlatformTop::onReset>(this);
    control.interrupt.bindMember<&TestPlatformTop::onInterrupt>(this);
    control.disconnect.bindMember<&TestPlatformTop::onDisconnect>(this);
    control.terminate.bindMember<&TestPlatformTop::onTerminate>(this);
    bindPopulateSKIVMap();
    registerSKIVTarget("", &m_skiv);

    // The children's control ports hang off this one: every control call reaches the top
    // first and then the cores, in the order added.
    m_cpu0 = new TestCore(name + ":" + kCpu0, context, params.getChildParams(kCpu0), engine);
    addChild(m_cpu0);
    m_cpu1 = new TestCore(name + ":" + kCpu1, context, params.getChildParams(kCpu1), engine);
    addChild(m_cpu1);
    if (withDevice) {
        using KDR_TQB2_QXEv8M_QKT_NMS::Component__TestPlatformDevice;
        const std::string device = TestPlatformFactory::kDevice;
        addChild(new Component__TestPlatformDevice((name + ":" + device).c_str(), context,
                                                   params.getChildParams(device)));
    }
}

TestPlatformTop::~TestPlatformTop() { log("destroyed"); }

void TestPlatformTop::log(const std::string& what) {
    controlLog().push_back(getHierarchicalName() + " " + what);
}

void TestPlatformTop::onConfigure(const tq::Params& params) {
    log("configure");
    readTopParameters(params, m_boardId, m_verbose);
}
void TestPlatformTop::onInit() { log("init"); }
void TestPlatformTop::onInterconnect() { log("interconnect"); }
void TestPlatformTop::onReset(int level) { log("reset " + std::to_string(level)); }
void TestPlatformTop::onInterrupt() { log("interrupt"); }
void TestPlatformTop::onDisconnect() { log("disconnect"); }
void TestPlatformTop::onTerminate() { log("terminate"); }

tq::AccessFuncResult TestPlatformTop::getIntParam(void* self, uint32_t id, int64_t* value) {
    auto* top = static_cast<TestPlatformTop*>(self);
    if (id == kBoardId)
        *value = top->m_boardId;
    else if (id == kVerbose)
        *value = top->m_verbose;
    else
        return ksnapi::SKIV_STATUS_IllegalArgument;
    return 0;
}

tq::AccessFuncResult TestPlatformTop::setIntParam(void* self, uint32_t id, int64_t* value) {
    if (id != kVerbose) return ksnapi::SKIV_STATUS_PermissionDenied;
    static_cast<TestPlatformTop*>(self)->m_verbose = *value != 0;
    return 0;
}

// --- The factory ---

TestPlatformFactory::TestPlatformFactory(const std::string& topTargetName, bool withDevice)
    : m_topRecord(0, topTargetName.c_str(), "", "1.0", "Test platform top", "Platform",
                  kTopParameterCount, false, 1) {
    ++g_liveFactories;
    tq::TargetInfoEntry top;
    top.targetInfo = &m_topRecord;
    top.parameterCount = kTopParameterCount;
    top.parameters = kTopParameters;
    targetInfos.push_back(top);
    for (const char* core : {kCpu0, kCpu1}) {
        tq::TargetInfoEntry entry;
        entry.targetInfo = &kCoreRecord;
        entry.parameterCount = kCoreParameterCount;
        entry.parameters = coreParameterInfos();
        entry.instanceName = core;
        targetInfos.push_back(entry);
    }
    if (withDevice) {
        m_deviceFactory = KDR_TQB2_QXEv8M_QKT_NMS::TestPlatformDevice_GetFactory();
        addChildParameters(m_deviceFactory, kDevice, true);
    }
}

TestPlatformFactory::~TestPlatformFactory() {
    if (m_deviceFactory) m_deviceFactory->release();
    --g_liveFactories;
}

int TestPlatformFactory::liveCount() { return g_liveFactories.load(); }

void TestPlatformFactory::addExtraEntry(
    const std::string& instanceName, const ksnapi::SKIVTargetInfo_t* record,
    const std::vector<ksnapi::SKIVParameterInfo_t>& parameters) {
    auto extra = std::make_unique<Extra>();
    if (record) extra->record = std::make_unique<ksnapi::SKIVTargetInfo_t>(*record);
    extra->parameters = parameters;
    tq::TargetInfoEntry entry;
    entry.targetInfo = extra->record.get();
    entry.parameterCount = static_cast<uint32_t>(extra->parameters.size());
    entry.parameters = extra->parameters.empty() ? nullptr : extra->parameters.data();
    entry.instanceName = instanceName;
    targetInfos.push_back(entry);
    m_extras.push_back(std::move(extra));
}

void TestPlatformFactory::replaceRecord(const std::string& instanceName,
                                        const ksnapi::SKIVTargetInfo_t& record) {
    auto extra = std::make_unique<Extra>();
    extra->record = std::make_unique<ksnapi::SKIVTargetInfo_t>(record);
    for (tq::TargetInfoEntry& entry : targetInfos)
        if (entry.instanceName == instanceName) entry.targetInfo = extra->record.get();
    m_extras.push_back(std::move(extra));
}

tq::ComponentBase* TestPlatformFactory::instantiate(const std::string& instanceName,
                                                    tq::SimulationContext* context,
                                                    const tq::Params& params) {
    ++m_instantiations;
    if (m_failInstantiate) return nullptr;
    m_lastTop = new TestPlatformTop(instanceName, context, params, engineComponentOf(context),
                                    m_topRecord.targetName, m_deviceFactory != nullptr);
    return m_lastTop;
}

}  // namespace testplatform

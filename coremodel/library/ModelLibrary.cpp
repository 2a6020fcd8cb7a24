// The core-model library's exports: its version and the factories of its two models, the
// processor "ZYL_QXEv8M" and the debug access port "DebugAccessPort". Each factory lists one
// target-info entry whose records live as long as the process, so the program may keep
// pointers to them after the factory is gone.
#include <string>

#include "coremodel/ZYLQXEv8MJX.h"
#include "coremodel/library/DebugAccessPort.h"
#include "framework/loader/CoreModelLibrary.h"
#include "framework/pv/bus/PVBusPorts.h"
#include "framework/pv/slave/BusSlave.h"
#include "framework/tq/component/SimulationContext.h"
#include "host/SKIVRecords.h"

#define ZYLJX_EXPORT extern "C" __attribute__((visibility("default")))

namespace zyljx {

namespace {

using ksnapi::SKIV_PARAM_INT;

// The processor's "ahbd": a device-mode slave that serves debug accesses from the processor's
// own view of the bus (the state it is in, its system space included).
class DebugAccessSlave : public tq::Component {
  public:
    DebugAccessSlave(coremodel::ZYLQXEv8MJX& cpu, tq::SimulationContext* context)
        : tq::Component(cpu.subcomponentName("ahbd"), context), cpu_(cpu) {
        slave_ = new pv::BusSlave(subcomponentName("slave"), context, uint64_t(1) << 32, 3);
        addChild(slave_);
        slave_->setAccess(0, uint64_t(1) << 32, pv::ACCESSTYPE_READ_WRITE, pv::ACCESSMODE_DEVICE);
        device_.read.bindMember<&DebugAccessSlave::read>(this);
        device_.write.bindMember<&DebugAccessSlave::write>(this);
        device_.debugRead.bindMember<&DebugAccessSlave::read>(this);
        device_.debugWrite.bindMember<&DebugAccessSlave::write>(this);
        slave_->device().connectTo(&device_);
    }
    pv::Bus& port() { return slave_->pvbus_s(); }

  private:
    pv::Tx_Result read(pv::ReadTransaction t) {
        if (!t.data()) return pv::Tx_Result::OK;
        return cpu_.debugRead(t.getAddress(), t.data(), size_t(t.width())) ? pv::Tx_Result::OK
                                                                           : pv::Tx_Result::ABORT;
    }
    pv::Tx_Result write(pv::WriteTransaction t) {
        if (!t.data()) return pv::Tx_Result::OK;
        return cpu_.debugWrite(t.getAddress(), t.data(), size_t(t.width())) ? pv::Tx_Result::OK
                                                                            : pv::Tx_Result::ABORT;
    }

    coremodel::ZYLQXEv8MJX& cpu_;
    pv::BusSlave* slave_ = nullptr;  // a child
    pv::Device device_;
};

tq::ComponentBase* makeProcessor(const std::string& name, tq::SimulationContext* context,
                                 const tq::Params& params) {
    auto* cpu = new coremodel::ZYLQXEv8MJX(name, context, params,
                                           context ? context->getEngineComponent() : nullptr);
    auto* ahbd = new DebugAccessSlave(*cpu, context);
    cpu->addChild(ahbd);
    cpu->publishSlavePort("ahbd", &ahbd->port());
    return cpu;
}

tq::ComponentBase* makeDebugAccessPort(const std::string& name, tq::SimulationContext* context,
                                       const tq::Params& params) {
    return new DebugAccessPort(name, context, params);
}

using Maker = tq::ComponentBase* (*)(const std::string&, tq::SimulationContext*, const tq::Params&);

// The entries live as long as the process, as do the records they point to.
const tq::TargetInfoEntry& processorEntry() {
    static const tq::TargetInfoEntry* entry = new tq::TargetInfoEntry{
        &coremodel::processorTargetInfo(), coremodel::kProcessorParameterCount,
        coremodel::processorParameterInfos(), ""};
    return *entry;
}

const tq::TargetInfoEntry& debugAccessPortEntry() {
    static const tq::TargetInfoEntry* entry =
        new tq::TargetInfoEntry{&DebugAccessPort::targetInfo(), DebugAccessPort::kParameterCount,
                                DebugAccessPort::parameterInfos(), ""};
    return *entry;
}

class ModelFactory : public CoreModelFactory {
  public:
    ModelFactory(Maker make, const tq::TargetInfoEntry& entry) : make_(make), entry_(entry) {}
    uint32_t count() override { return 1; }
    const tq::TargetInfoEntry* targetInfo(uint32_t index) override {
        return index == 0 ? &entry_ : nullptr;
    }
    int32_t instantiate(tq::ComponentBase** component, const std::string& instanceName,
                        tq::SimulationContext* context, const tq::Params& params,
                        std::string* error) override {
        try {
            *component = make_(instanceName, context, params);
            return 0;
        } catch (const std::exception& e) {
            *error = std::string("Could not create ") + instanceName + ": " + e.what() + "\n";
            return 1;
        }
    }

  private:
    Maker make_;
    const tq::TargetInfoEntry& entry_;
};

}  // namespace

}  // namespace zyljx

ZYLJX_EXPORT void getJXModelVersion(uint32_t* major, uint32_t* minor, uint32_t* patch) {
    *major = coremodellibrary::kMajor;
    *minor = coremodellibrary::kMinor;
    *patch = coremodellibrary::kPatch;
}

ZYLJX_EXPORT int32_t makeCpuFactory(const char* modelName, CoreModelFactory** factory,
                                    std::string* error) {
    const std::string name = modelName ? modelName : "";
    if (name == coremodellibrary::kProcessorModel) {
        *factory = new zyljx::ModelFactory(&zyljx::makeProcessor, zyljx::processorEntry());
        return 0;
    }
    if (name == coremodellibrary::kDebugAccessPortModel) {
        *factory =
            new zyljx::ModelFactory(&zyljx::makeDebugAccessPort, zyljx::debugAccessPortEntry());
        return 0;
    }
    *error = "The core-model library has no model named \"" + name + "\".\n";
    return 1;
}

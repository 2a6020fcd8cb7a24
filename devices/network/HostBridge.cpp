#include "devices/network/HostBridge.h"

#include <cstdlib>
#include <cstring>

#include "devices/network/VEPTun.h"
#include "devices/network/usernet/UserNet.h"
#include "framework/tq/component/SimulationContext.h"
#include "framework/tq/param/ParameterGetters.h"
#include "host/SKIVRecords.h"
#include "host/SKIVTypes.h"

namespace smsc {

namespace {

constexpr const char* kTargetName = "HostBridge";
constexpr const char* kDebugVersion = "11.8.59";
constexpr const char* kFactoryVersion = "unreleased";
constexpr const char* kRegisterName = "actualUserNetPorts";
constexpr uint32_t kTextLimit = 255;

struct ParameterTable {
    ParameterTable() {
        constexpr uint32_t S = ksnapi::SKIV_PARAM_STRING, B = ksnapi::SKIV_PARAM_BOOL;
        infos[0] = {0, "interfaceName", S, "Host Interface", 0, 0, 0, 0, ""};
        infos[1] = {1, "userNetworking", B, "Enable user-mode networking", 0, 0, 1, 0, ""};
        infos[2] = {2,
                    "userNetSubnet",
                    S,
                    "Virtual subnet for user-mode networking",
                    0,
                    0,
                    0,
                    0,
                    HostBridgeComponent::kDefaultSubnet};
        infos[3] = {
            3, "userNetPorts", S, "Listening ports to expose in user-mode networking", 0, 0, 0, 0,
            ""};
        infos[4] = {
            4, "userNetOptions",
            S, "Control options for UserNet TCP/IP (for internal use only, please do not use)",
            0, 0,
            0, 0,
            ""};
    }
    ksnapi::SKIVParameterInfo_t infos[HostBridgeComponent::kParameterCount];
};

}  // namespace

// ---- debug interface ----

HostBridgeComponentSKIV::HostBridgeComponentSKIV(HostBridgeComponent* component)
    : tv::SKIVInterface(component->getHierarchicalName(),
                        component->getSimulationContext()
                            ? component->getSimulationContext()->getEngineComponent()
                            : nullptr),
      component(component) {
    ksnapi::copySKIVText(targetFeatures().targetName, kTargetName);
    ksnapi::copySKIVText(targetFeatures().targetVersion, kDebugVersion);
}

HostBridgeComponentSKIV::~HostBridgeComponentSKIV() = default;

uint32_t HostBridgeComponentSKIV::readRegister(uint32_t, void* data, uint64_t) {
    const std::string text = component->actualUserNetPortsText();
    const size_t n = text.size() < kTextLimit ? text.size() : kTextLimit;
    char* out = static_cast<char*>(data);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
    return ksnapi::SKIV_STATUS_OK;
}

// ---- the bridge ----

ksnapi::SKIVParameterInfo_t* HostBridgeComponent::parameterInfos() {
    static ParameterTable table;
    return table.infos;
}

HostBridgeComponent::HostBridgeComponent(const std::string& name, tq::SimulationContext* context,
                                         const tq::Params& params)
    : tq::Component(name, context) {
    skiv = std::make_unique<HostBridgeComponentSKIV>(this);

    uint32_t offload = 0;
    if (params.contains("offload"))
        offload =
            static_cast<uint32_t>(std::strtoul(params.getString("offload").c_str(), nullptr, 0));
    userNetworking = tq::getBoolParameter(params, "userNetworking", userNetworking);
    if (params.contains("interfaceName")) interfaceName = params.getString("interfaceName");

    // User-mode networking, when asked for, takes the place of a tap.
    if (userNetworking) {
        auto text = [&](const char* name, const char* fallback) {
            return params.contains(name) ? params.getString(name) : std::string(fallback);
        };
        backend_ = std::make_unique<UserNet>(context, this, text("userNetSubnet", kDefaultSubnet),
                                             text("userNetPorts", ""), text("userNetOptions", ""),
                                             &eth, offload);
    } else if (!interfaceName.empty()) {
        backend_ = std::make_unique<VEPTun>(context, this, interfaceName, &eth, offload);
    }

    publishSlavePort("eth", &eth);
    publishSlavePort("state", &state);

    eth.sendToSlave.bindMember<&HostBridgeComponent::onSendToSlave>(this);
    state.getValue.bindMember<&HostBridgeComponent::onStateGet>(this);
    state.setValue.bindMember<&HostBridgeComponent::onStateSet>(this);
    getControlPort().configure.bindMember<&HostBridgeComponent::onConfigure>(this);
    getControlPort().init.bindMember<&HostBridgeComponent::onInit>(this);
    getControlPort().terminate.bindMember<&HostBridgeComponent::onTerminate>(this);
    registerSKIVTarget("", skiv->ObtainInterface("ksnapi.SKIV2", 0, nullptr));
    bindPopulateSKIVMap();
}

HostBridgeComponent::~HostBridgeComponent() {
    backend_.reset();
    unregisterSKIVTarget("");
    skiv.reset();
}

std::string HostBridgeComponent::messagePrefix() const {
    const std::string name = getHierarchicalName();
    const size_t dot = name.find('.');
    return dot == std::string::npos ? name : name.substr(dot + 1);
}

void HostBridgeComponent::report(int level, const std::string& text) {
    message(messagePrefix() + ": " + text, level);
}

bool HostBridgeComponent::backendReady() {
    if (backend_) return true;
    if (userNetworking || !interfaceName.empty()) return false;
    report(Warning, "No TAP device is specified");
    interfaceName = " ";
    return false;
}

void HostBridgeComponent::onSendToSlave(EthernetFrame* frame) {
    if (!backendReady()) return;
    const int32_t length = frame->length < 0 ? 0 : frame->length;
    if (!backend_->sendFrame(frame->data, uint64_t(length), nullptr))
        report(Warning, "Failed to send ethernet frame, size=" + std::to_string(length));
}

void HostBridgeComponent::onStateSet(uint64_t value) {
    if (selectedState == 0) {
        if (value >= 1 && value <= 4) {
            selectedState = static_cast<int32_t>(value);
        } else {
            report(Warning, "Specify invalid state #" + std::to_string(value));
        }
        return;
    }
    const int32_t selected = selectedState;
    selectedState = 0;
    if (!backendReady()) return;
    switch (selected) {
        case 1:
            if (value == 1) {
                backend_->stop();
            } else if (value == 2) {
                backend_->start();
            } else {
                report(Warning, "Ignore setting on state #1");
            }
            break;
        case 2: {
            const uint32_t word = static_cast<uint32_t>(value);
            if (word != backend_->getOffload()) backend_->setOffload(word);
            break;
        }
        default:
            report(Warning, "Ignore setting on state #" + std::to_string(selected));
            break;
    }
}

uint64_t HostBridgeComponent::onStateGet() {
    const bool ready = backendReady();
    const int32_t selected = selectedState;
    selectedState = 0;
    switch (selected) {
        case 1:
            return !ready ? 0 : backend_->threadRunning() ? 2 : 1;
        case 2:
            return ready ? backend_->getOffload() : 0;
        case 3:
            return ready ? backend_->getAuxiliaryState() : 0;
        case 4:
            return ready ? backend_->getGuestMacAddress() : 0;
        default:
            report(Warning, "Retrieve invalid state #" + std::to_string(selected));
            return 0;
    }
}

void HostBridgeComponent::onConfigure(const tq::Params&) {
    if (backend_ && !backend_->open()) backend_.reset();
}

void HostBridgeComponent::onInit() {
    if (registerCreated) return;
    registerCreated = true;
    skiv->setRegisterGroup("Default", {}, {}, false);
    skiv->addStringRegister(kRegisterName, 0, 0, "Listening ports exposed in user-mode networking.",
                            ksnapi::SKIV_REG_READ_ONLY, false);
}

void HostBridgeComponent::onTerminate() { backend_.reset(); }

std::string HostBridgeComponent::actualUserNetPortsText() const {
    if (!userNetworking) return "Only valid for user-mode networking";
    return backend_ ? backend_->listeningPorts() : "";
}

// ---- factory ----

namespace {
ksnapi::SKIVTargetInfo_t* targetRecord() {
    static ksnapi::SKIVTargetInfo_t record(0, kTargetName, "", kFactoryVersion,
                                           "Host Socket Interface Component", "Peripheral",
                                           HostBridgeComponent::kParameterCount, false, 0);
    return &record;
}
}  // namespace

HostBridgeComponentFactory::HostBridgeComponentFactory() {
    tq::TargetInfoEntry entry;
    entry.targetInfo = targetRecord();
    entry.parameterCount = HostBridgeComponent::kParameterCount;
    entry.parameters = HostBridgeComponent::parameterInfos();
    targetInfos.push_back(entry);
}

HostBridgeComponentFactory::~HostBridgeComponentFactory() = default;

tq::ComponentBase* HostBridgeComponentFactory::instantiate(const std::string& instanceName,
                                                           tq::SimulationContext* context,
                                                           const tq::Params& params) {
    return new HostBridgeComponent(instanceName, context, params);
}

}  // namespace smsc

tq::ComponentFactory* HostBridge_GetFactory() { return new smsc::HostBridgeComponentFactory; }

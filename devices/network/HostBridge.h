// The host bridge: joins the board's ethernet controller to the host's network. Guest frames
// arrive on "eth" ("sendToSlave") and go to the back end; host frames come back through the
// same port from the back end's thread. "state" carries a small numbered-state protocol: a
// value 1 to 4 selects a state, the next get or set reads or writes it and clears the
// selection. Also its debug interface and factory.
//
// Everything here runs on the simulation thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "devices/network/VEPBackend.h"
#include "framework/glue/PortAdaptors.h"
#include "framework/skiv/SKIVInterface.h"
#include "framework/tq/component/Component.h"
#include "framework/tq/component/ComponentFactory.h"
#include "framework/tq/param/Params.h"

namespace ksnapi {
struct SKIVParameterInfo_t;
}

namespace smsc {

class HostBridgeComponent;

class HostBridgeComponentSKIV : public tv::SKIVInterface {
  public:
    explicit HostBridgeComponentSKIV(HostBridgeComponent* component);
    ~HostBridgeComponentSKIV() override;
    // The one string register: its text, cut to 255 characters.
    uint32_t readRegister(uint32_t value, void* data, uint64_t argument) override;

  private:
    HostBridgeComponent* component;
};

class HostBridgeComponent : public tq::Component {
  public:
    static constexpr uint32_t kParameterCount = 5;
    static constexpr const char* kDefaultSubnet = "172.20.51.0/24";

    static ksnapi::SKIVParameterInfo_t* parameterInfos();

    HostBridgeComponent(const std::string& name, tq::SimulationContext* context,
                        const tq::Params& params);
    ~HostBridgeComponent() override;

    // The hierarchical name without its first element ("board.hostbridge").
    std::string messagePrefix() const;
    // "<prefix>: <text>" at the level.
    void report(int level, const std::string& text);

    std::string actualUserNetPortsText() const;
    VEPBackend* backend() const { return backend_.get(); }
    // A back end made elsewhere, in place of the one the parameters chose (which is deleted).
    void setBackend(std::unique_ptr<VEPBackend> replacement) { backend_ = std::move(replacement); }
    HostBridgeComponentSKIV* debugInterface() const { return skiv.get(); }

    VirtualEthernetPort eth;
    KDR_TQB2_QXEv8M_QKT_NMS::ValueState_64_EA state;

  private:
    bool backendReady();
    void onSendToSlave(EthernetFrame* frame);
    void onStateSet(uint64_t value);
    uint64_t onStateGet();
    void onConfigure(const tq::Params& params);
    void onInit();
    void onTerminate();

    int32_t selectedState = 0;
    std::unique_ptr<HostBridgeComponentSKIV> skiv;
    bool userNetworking = false;
    std::string interfaceName;
    std::unique_ptr<VEPBackend> backend_;
    bool registerCreated = false;
};

class HostBridgeComponentFactory : public tq::TVComponentFactory {
  public:
    HostBridgeComponentFactory();
    ~HostBridgeComponentFactory() override;
    tq::ComponentBase* instantiate(const std::string& instanceName, tq::SimulationContext* context,
                                   const tq::Params& params) override;
};

}  // namespace smsc

// A new factory on each call; the caller owns one reference.
tq::ComponentFactory* HostBridge_GetFactory();

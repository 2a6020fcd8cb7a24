// The board's ethernet controller: a 16-byte register window on the bus ("pvbus"), an interrupt
// line ("intr"), the virtual ethernet link to the host bridge ("eth") and the state exchange
// with it ("state"). The register file, packet memory and PHY are SMSCcore; the host side is
// reached through the packet interface that HSIF holds. Also its debug interface and factory.
//
// Everything runs on the simulation thread except packetArrived from an interface's own thread,
// which only raises the asynchronous signal.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <memory>
#include <string>

#include "framework/glue/PortAdaptors.h"
#include "framework/pv/bus/PVBusPorts.h"
#include "framework/pv/bus/Transactions.h"
#include "framework/pv/bus/TxResult.h"
#include "framework/skiv/SKIVInterface.h"
#include "framework/tq/clock/ClockSignal.h"
#include "framework/tq/component/Component.h"
#include "framework/tq/component/ComponentFactory.h"
#include "framework/tq/param/Params.h"
#include "framework/tq/port/AsyncSignal.h"
#include "framework/tq/port/Signal.h"
#include "models/ethernet/PktInterface.h"
#include "models/ethernet/SMSCcore.h"

namespace ksnapi {
struct SKIVParameterInfo_t;
struct SKIVTargetInfo_t;
}  // namespace ksnapi

namespace pv {
class BusSlave;
}

namespace smsc {

class SMSC;

class SMSC_91C111 : public tq::Component {
  public:
    SMSC_91C111(const std::string& name, tq::SimulationContext* context)
        : tq::Component(name, context) {}

    virtual void setMACAddress(const std::string& text) = 0;
    virtual void setEnabled(bool on) = 0;
    virtual void setPromiscuous(bool on) = 0;

    tq::ClockSignal clock;
    tq::Signal intr;
};

// The debugger's view: four groups "Bank0" to "Bank3" of the register file, each with the bank
// select register.
class SMSC_SKIV : public tv::SKIVInterface {
  public:
    SMSC_SKIV(SMSC* controller, tq::SimulationContext* context);

    // The id is bank * 16 + offset; the value travels zero-extended in the first 8 bytes.
    uint32_t readRegister(uint32_t id, void* data, uint64_t sideEffects) override;
    uint32_t writeRegister(uint32_t id, void* data, uint64_t sideEffects) override;

  private:
    SMSC* controller;
};

class SMSC : public SMSC_91C111, public PktInterface::Listener {
  public:
    static constexpr uint32_t kParameterCount = 5;
    static constexpr uint32_t kMinCache = 8192;
    static constexpr uint32_t kMaxCache = 131072;
    static constexpr const char* kDefaultMAC = "0a:5c:39:e4:61:b8";

    enum Action : uint32_t {
        kActionNone = 0,
        kActionSoftReset = 1,
        kActionMMUCommand = 2,
        kActionMulticastTable = 3,
    };

    // The five parameter descriptions, shared by the whole process.
    static ksnapi::SKIVParameterInfo_t* parameterInfos();
    // The built-in default with bytes 4 and 5 from the host's first adapter, when it has one.
    static void defaultMAC(uint8_t mac[6]);

    SMSC(const std::string& name, tq::SimulationContext* context, const tq::Params& params);
    ~SMSC() override;

    void setMACAddress(const std::string& text) override;
    void setEnabled(bool on) override { enabled = on; }
    void setPromiscuous(bool on) override { promiscuous = on; }

    void packetArrived(PktInterface* from) override;
    VirtualEthernetPort* getVirtualEthernetPort() override { return &eth; }

    // Control behaviours.
    void interconnect();
    void reset(int level);
    void disconnect();

    pv::Tx_Result deviceRead(pv::ReadTransaction tx);
    pv::Tx_Result deviceWrite(pv::WriteTransaction tx);
    pv::Tx_Result deviceDebugRead(pv::ReadTransaction tx);

    // What the register model and packet memory call back.
    void trace(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void setInterrupt(bool level);
    void notify(uint32_t action, uint32_t value);
    void completeMMUCommand() { core->executeMMUCommand(); }
    void completeEepromRequest() {}
    bool eepromPresent() const { return eeprom.present; }
    void receivePackets();

    HSIF& hsif() { return *hsif_; }
    SMSCcore& registerFile() { return *core; }
    SMSC_SKIV* debugInterface() const { return skiv.get(); }
    bool isEnabled() const { return enabled; }
    bool isPromiscuous() const { return promiscuous; }
    bool lan911xProbeFails() const { return notLan911x; }
    uint32_t packetMemoryBytes() const { return cacheSize; }
    const uint8_t* mac() const { return macAddress; }

    pv::Bus pvbus;
    VirtualEthernetPort eth;
    KDR_TQB2_QXEv8M_QKT_NMS::ValueState_64_EA state;

  private:
    struct EepromImage {
        uint16_t words[64] = {};
        bool present = false;
    };

    pv::Tx_Result read(pv::ReadTransaction tx, bool debug);
    void applyParameters(const tq::Params& params);
    void runPendingAction(uint32_t value);

    pv::BusSlave* slave = nullptr;  // a child
    pv::Device device;
    tq::AsyncSignal packetReceived;
    EepromImage eeprom;
    bool enabled = false;
    uint32_t pendingAction = kActionNone;
    bool macFromParameter = false;
    bool promiscuous = true;
    uint8_t macAddress[6] = {};
    uint32_t cacheSize = kMinCache;
    bool notLan911x = false;
    std::unique_ptr<SMSCcore> core;
    std::unique_ptr<HSIF> hsif_;
    std::unique_ptr<SMSC_SKIV> skiv;
};

class SMSC_Factory : public tq::TVComponentFactory {
  public:
    SMSC_Factory();
    ~SMSC_Factory() override;
    tq::ComponentBase* instantiate(const std::string& instanceName, tq::SimulationContext* context,
                                   const tq::Params& params) override;
};

}  // namespace smsc

// A new factory on each call; the caller owns one reference.
tq::ComponentFactory* SMSC_91C111_GetFactory();

// The base of the power policy units: ports, the twelve configuration parameters, a 64 KiB bus
// window served from a register map, the register-access trace sources, the debug interface and
// reset. A concrete unit creates and maps its registers and implements the three policy hooks;
// it alone drives `irq`, `powerdown` and `ppuhwstat`.
//
// Everything runs on the simulation thread; nothing is locked.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "framework/pv/bus/PVBusPorts.h"
#include "framework/pv/bus/Transactions.h"
#include "framework/pv/bus/TxResult.h"
#include "framework/skiv/SKIVInterface.h"
#include "framework/tq/component/ComponentWithSchedulerAccess.h"
#include "framework/tq/param/Params.h"
#include "framework/tq/port/Signal.h"
#include "framework/tq/port/ValuePort.h"
#include "framework/tq/trace/TraceSourceT.h"
#include "models/power/KitsRegisters.h"

namespace ksnapi {
struct SKIVParameterInfo_t;
}

namespace pv {
class BusSlave;
}

namespace PPUBaseNS {

class PowerPolicyUnitBase;

// Register names reach the trace as C strings; the record keeps at most 63 characters of them.
constexpr uint16_t kRegisterNameSlot = 64;

struct TraceRegRead : trace_source_t<void(uint64_t, uint32_t, const char*)> {
    void describe() override;
};
struct TraceRegWrite : trace_source_t<void(uint64_t, uint32_t, uint32_t, const char*)> {
    void describe() override;
};
struct TraceWriteToReadOnlyRegister : trace_source_t<void(uint64_t)> {
    void describe() override;
};
struct TraceReadToWriteOnlyRegister : trace_source_t<void(uint64_t)> {
    void describe() override;
};
struct TraceAccessToUnimplementedRegister : trace_source_t<void(bool, uint64_t)> {
    void describe() override;
};

// The unit's debug interface: one register group "Default" listing the mapped registers, whose
// reads and writes go through the unit's register dispatch (traces included).
class PPUBase_SKIV : public tv::SKIVInterface {
  public:
    PPUBase_SKIV(PowerPolicyUnitBase* unit, tq::SimulationContext* context);

    void setTargetName(const std::string& name);
    // Lists the registers mapped so far, in offset order; registers mapped later stay unlisted.
    void buildRegisterTable();

    // The register id is the offset; the value travels zero-extended in the first 8 bytes.
    uint32_t readRegister(uint32_t id, void* data, uint64_t argument) override;
    uint32_t writeRegister(uint32_t id, void* data, uint64_t argument) override;

  private:
    PowerPolicyUnitBase* unit_;
};

class PowerPolicyUnitBase : public tq::ComponentWithSchedulerAccess {
  public:
    using RegisterMap = std::map<uint64_t, KitsNS::RegisterBase*>;

    static constexpr uint64_t kWindowSize = 0x10000;
    static constexpr uint32_t kParameterCount = 12;
    // The twelve parameters with ids 0 to 11, in declaration order.
    static const ksnapi::SKIVParameterInfo_t* parameterInfos();

    PowerPolicyUnitBase(const std::string& name, tq::SimulationContext* context,
                        const tq::Params& params);
    ~PowerPolicyUnitBase() override;

    // The first register entered under an offset is the one that answers.
    void mapRegister(uint64_t offset, KitsNS::RegisterBase* reg);
    uint32_t readRegister(uint64_t offset);
    // `secure` is true for a secure access; the base does not use it.
    void writeRegister(uint64_t offset, uint32_t value, bool secure);

    pv::Tx_Result busRead(pv::ReadTransaction tx);
    pv::Tx_Result busWrite(pv::WriteTransaction tx);
    // Resets every register in offset order, then the policy.
    void reset(int level);

    virtual void wakeRequestChanged(tq::Signal::State state) = 0;
    virtual void standbyWfiChanged(tq::Signal::State state) = 0;
    virtual void resetPolicy() = 0;

    const RegisterMap& registerMap() const { return registers_; }
    PPUBase_SKIV* debugInterface() const { return skiv_.get(); }
    pv::BusSlave* busSlave() const { return busSlave_; }

    uint32_t deviceChannels() const { return device_channels; }
    bool defaultPowerStateOn() const { return default_power_state_on; }
    uint32_t funcRet() const { return func_ret; }
    uint32_t memOff() const { return mem_off; }
    uint32_t fullRet() const { return full_ret; }
    uint32_t memRet() const { return mem_ret; }
    bool dynamicOff() const { return dynamic_off; }
    bool dynamicOn() const { return dynamic_on; }
    uint32_t logicRet() const { return logic_ret; }
    bool dynamicWarmReset() const { return dynamic_warm_reset; }
    bool useActiveSignal() const { return use_active_signal; }
    const std::string& revision() const { return revision_; }

    bool offPending() const { return offPending_; }
    bool dynamicEnabled() const { return dynamicEnabled_; }
    bool standbyAsserted() const { return standbyAsserted_; }
    bool smpEnabled() const { return smpEnabled_; }

    pv::Bus& pvbus_s() { return pvbus_s_; }
    tq::Signal& standbywfi() { return standbywfi_; }
    tq::Signal& smpen() { return smpen_; }
    tq::Signal& wakerequest() { return wakerequest_; }
    tq::Signal& irq() { return irq_; }
    tq::Signal& powerdown() { return powerdown_; }
    tq::ValuePort& ppuhwstat() { return ppuhwstat_; }

  protected:
    void setOffPending(bool v) { offPending_ = v; }
    void setDynamicEnabled(bool v) { dynamicEnabled_ = v; }
    void setStandbyAsserted(bool v) { standbyAsserted_ = v; }
    void setSmpEnabled(bool v) { smpEnabled_ = v; }

  private:
    void registerTraceSources();
    void smpenSetValue(tq::Signal::State state);
    void standbywfiSetValue(tq::Signal::State state);
    void wakerequestSetValue(tq::Signal::State state);

    std::unique_ptr<PPUBase_SKIV> skiv_;
    TraceRegRead traceRegRead_;
    TraceRegWrite traceRegWrite_;
    TraceWriteToReadOnlyRegister traceWriteToReadOnly_;
    TraceReadToWriteOnlyRegister traceReadToWriteOnly_;
    TraceAccessToUnimplementedRegister traceUnimplemented_;

    // Destroyed in reverse: `device` first, `pvbus_s` last.
    pv::Bus pvbus_s_;
    tq::Signal standbywfi_, smpen_, wakerequest_, irq_, powerdown_;
    tq::ValuePort ppuhwstat_;
    pv::Device device_;

    pv::BusSlave* busSlave_ = nullptr;  // a child
    RegisterMap registers_;             // the registers belong to the concrete unit

    bool offPending_ = false;
    bool dynamicEnabled_ = false;
    bool standbyAsserted_ = false;
    bool smpEnabled_ = false;

    uint32_t device_channels = 0;
    bool default_power_state_on = false;
    uint32_t func_ret = 0, mem_off = 0, full_ret = 0, mem_ret = 0;
    bool dynamic_off = false, dynamic_on = false;
    uint32_t logic_ret = 0;
    bool dynamic_warm_reset = false, use_active_signal = false;
    std::string revision_ = "r0p0";
};

}  // namespace PPUBaseNS

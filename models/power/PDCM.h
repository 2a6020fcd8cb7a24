// The power dependency control matrix: for every power domain that is on, a dependency register
// names the domains that must be powered too; the matrix asserts the power request of every
// domain named by some domain that is on. Domains report their mode on the hwstate inputs (the
// power policy units' `ppuhwstat`); the requests drive the units' `wakerequest`.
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
#include "framework/tq/component/ComponentFactory.h"
#include "framework/tq/component/ComponentWithSchedulerAccess.h"
#include "framework/tq/param/Params.h"
#include "framework/tq/port/Signal.h"
#include "framework/tq/port/ValuePort.h"

namespace tv {
class SKIVTraceStub;
}  // namespace tv

namespace ksnapi {
struct SKIVTargetInfo_t;
struct SKIVParameterInfo_t;
}  // namespace ksnapi

namespace pv {
class BusSlave;
}

namespace PDCM {

class PDCM : public tq::ComponentWithSchedulerAccess {
  public:
    static constexpr const char* kTargetName = "PDCM";
    static constexpr const char* kDescription = "ZYL Power Dependency Control Matrix (PDCM) model";
    static constexpr uint64_t kWindowSize = 0x1000;
    static constexpr uint32_t kDomainCount = 12;
    // The domain indices, in evaluation order.
    static const uint32_t kDomains[kDomainCount];
    static constexpr uint32_t kParameterCount = 1;
    static const ksnapi::SKIVParameterInfo_t* parameterInfos();

    PDCM(const std::string& name, tq::SimulationContext* context, const tq::Params& params);
    ~PDCM() override;

    pv::Tx_Result busRead(pv::ReadTransaction tx);
    pv::Tx_Result busWrite(pv::WriteTransaction tx);
    void reset(int level);
    // The hwstate input of domain `domain`. Only a change of the domain's on state re-evaluates:
    // a unit woken by a request reports its mode again, and re-driving the requests then would
    // wake it again without end.
    void hwstateSetValue(uint32_t domain, uint32_t value);

    // The register at a window offset, or 0 outside the table.
    uint32_t readRegister(uint64_t offset) const;
    void writeRegister(uint64_t offset, uint32_t value);
    bool domainOn(uint32_t domain) const { return domain < 32 && on_[domain]; }
    // The request last driven for a domain (true: asserted).
    bool requested(uint32_t domain) const;
    uint32_t ppuVersion() const { return ppu_version; }

    pv::Bus& pvbus_s() { return pvbus_s_; }
    tq::ValuePort& hwstate(uint32_t i) { return hwstate_[i]; }
    tq::Signal& powerrequest(uint32_t domain) { return *requests_.at(domain); }

  private:
    struct Register;
    static const Register kRegisters[kDomainCount];
    const Register* find(uint64_t offset) const;
    void reevaluate();

    pv::Bus pvbus_s_;
    pv::Device device_;
    tq::ValuePort hwstate_[8];
    tq::Signal requestSignals_[kDomainCount];
    std::map<uint32_t, tq::Signal*> requests_;
    pv::BusSlave* busSlave_ = nullptr;  // a child

    uint32_t registers_[kDomainCount] = {};
    bool on_[32] = {};
    bool driven_[32] = {};
    uint32_t ppu_version = 0;
    std::unique_ptr<tv::SKIVTraceStub> target_;  // its debug target: identity only
};

// One target: "PDCM", version "unreleased", the one parameter; creates PDCM components.
class PDCMComponentFactory : public tq::TVComponentFactory {
  public:
    static constexpr const char* kVersion = "unreleased";
    static constexpr const char* kComponentType = "Peripheral";

    PDCMComponentFactory();
    ~PDCMComponentFactory() override;
    tq::ComponentBase* instantiate(const std::string& instanceName, tq::SimulationContext* context,
                                   const tq::Params& params) override;

  private:
    std::unique_ptr<ksnapi::SKIVTargetInfo_t> targetInfo_;
};

}  // namespace PDCM

// The power policy unit of register layout version 0: two power modes, OFF (0) and ON (6).
// Software requests a mode through PPU_PWPR; with dynamic transitions enabled `wakerequest`
// powers the domain on; an OFF request can wait for `standbywfi`. The mode is reported on
// `ppuhwstat` as 1 << status (0x01 OFF, 0x40 ON), `powerdown` is asserted while OFF and `irq`
// follows PPU_ISR.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "framework/tq/component/ComponentFactory.h"
#include "models/power/KitsRegisters.h"
#include "models/power/PowerPolicyUnitBase.h"

namespace ksnapi {
struct SKIVTargetInfo_t;
}

namespace PPUv0NS {

class PPUv0;

// The field words of the registers: the bits each one keeps.
using PPU_PWPR_t = KitsNS::BitField<0x00001307>;
using PPU_PWSR_t = KitsNS::BitField<0x00001307>;
using PPU_SCSR_t = KitsNS::BitField<0x1FFF3E0F, 0x0000C100>;
using PPU_DISR_t = KitsNS::BitField<0x00FFFFFF>;
using PPU_MISR_t = KitsNS::BitField<0x00000003>;
using PPU_STSR_t = KitsNS::BitField<0x000000FF>;
using PPU_UNLK_t = KitsNS::BitField<0x00000001>;
using PPU_PWCR_t = KitsNS::BitField<0x0001FFFF>;
using PPU_IMR_t = KitsNS::BitField<0x010000FF>;
using PPU_ISR_t = KitsNS::BitField<0x01FF01FF>;
using PPU_IESR_t = KitsNS::BitField<0x0003FFFF>;

class PPU_PWPR_Reg : public KitsNS::RegisterFieldWithCallback<PPUv0, PPU_PWPR_t> {
  public:
    using RegisterFieldWithCallback::RegisterFieldWithCallback;
    void write(uint32_t v) override;
};
class PPU_ISR_Reg : public KitsNS::RegisterFieldWithCallback<PPUv0, PPU_ISR_t> {
  public:
    using RegisterFieldWithCallback::RegisterFieldWithCallback;
    void write(uint32_t v) override;
};
class PPU_IESR_Reg : public KitsNS::RegisterFieldWithCallback<PPUv0, PPU_IESR_t> {
  public:
    using RegisterFieldWithCallback::RegisterFieldWithCallback;
    void write(uint32_t v) override;
};
using PPU_UNLK_Reg = KitsNS::RegisterFieldWithCallback<PPUv0, PPU_UNLK_t>;
using PPU_PWCR_Reg = KitsNS::RegisterFieldWithCallback<PPUv0, PPU_PWCR_t>;

class PPUv0 : public PPUBaseNS::PowerPolicyUnitBase {
  public:
    static constexpr const char* kTargetName = "PPUv0";
    static constexpr const char* kDescription = "ZYL Power Policy Unit (PPU) architectural model";
    static constexpr uint32_t kOff = 0;
    static constexpr uint32_t kOn = 6;

    PPUv0(const std::string& name, tq::SimulationContext* context, const tq::Params& params);
    ~PPUv0() override;

    void wakeRequestChanged(tq::Signal::State state) override;
    void standbyWfiChanged(tq::Signal::State state) override;
    void resetPolicy() override;

    // The write behaviours of PPU_PWPR, PPU_ISR and PPU_IESR.
    void writePWPR(uint32_t v);
    void writeISR(uint32_t v);
    void writeIESR(uint32_t v);

  private:
    void powerOn(bool report);
    void powerOff();
    uint32_t wakeSensitivity() const { return PPU_IESR.value.field(12, 2); }

    // Construction order; mapped in ascending offset order.
    PPU_PWPR_Reg PPU_PWPR{0, KitsNS::ReadWrite, "PPU_PWPR", ""};
    KitsNS::RegisterField<PPU_PWSR_t> PPU_PWSR{0, KitsNS::ReadOnly, "PPU_PWSR", ""};
    KitsNS::RegisterField<PPU_SCSR_t> PPU_SCSR{0, KitsNS::ReadOnly, "PPU_SCSR", ""};
    KitsNS::RegisterField<PPU_DISR_t> PPU_DISR{0, KitsNS::ReadOnly, "PPU_DISR", ""};
    KitsNS::RegisterField<PPU_MISR_t> PPU_MISR{0, KitsNS::ReadOnly, "PPU_MISR", ""};
    KitsNS::RegisterField<PPU_STSR_t> PPU_STSR{0, KitsNS::ReadOnly, "PPU_STSR", ""};
    PPU_UNLK_Reg PPU_UNLK{0, KitsNS::WriteOnly, "PPU_UNLK", ""};
    PPU_PWCR_Reg PPU_PWCR{0, KitsNS::ReadWrite, "PPU_PWCR", ""};
    KitsNS::RegisterField<PPU_IMR_t> PPU_IMR{0, KitsNS::ReadWrite, "PPU_IMR", ""};
    PPU_ISR_Reg PPU_ISR{0, KitsNS::ReadWrite, "PPU_ISR", ""};
    PPU_IESR_Reg PPU_IESR{0, KitsNS::ReadWrite, "PPU_IESR", ""};
    struct Masked {
        uint64_t offset;
        uint32_t resetValue, mask, access;
        const char* name;
    };
    static const Masked kMasked[21];
    std::unique_ptr<KitsNS::RegisterMasked> masked_[21];
};

// One target: "PPUv0", version "unreleased", the twelve parameters; creates PPUv0 units.
class PPUv0ComponentFactory : public tq::TVComponentFactory {
  public:
    static constexpr const char* kVersion = "unreleased";
    static constexpr const char* kComponentType = "Peripheral";

    PPUv0ComponentFactory();
    ~PPUv0ComponentFactory() override;
    tq::ComponentBase* instantiate(const std::string& instanceName, tq::SimulationContext* context,
                                   const tq::Params& params) override;

  private:
    std::unique_ptr<ksnapi::SKIVTargetInfo_t> targetInfo_;
};

}  // namespace PPUv0NS

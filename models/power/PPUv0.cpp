/*
 * Implements a power policy with two modes, where register writes, wake requests, standby changes
 * and reset decide when the domain switches. The transitions meet in powerOn and powerOff, which
 * update the status register, the one-hot ppuhwstat output, powerdown and the interrupt status. An
 * OFF that is not ready is remembered as pending and finished when standby is asserted. The
 * registers are members of this class but are reached through the base's offset map, so bus and
 * debug accesses take the same path.
 */
#include "models/power/PPUv0.h"

#include "host/SKIVRecords.h"

namespace PPUv0NS {

namespace {

// PPU_PWPR / PPU_PWSR
constexpr unsigned kPolicyLsb = 0, kPolicyBits = 3, kDynamicEnable = 8;
// PPU_IMR
constexpr unsigned kStaticMask = 0, kDynamicMask = 24;
// PPU_ISR
constexpr unsigned kStaticOffDone = 0, kChannelsOff = 16, kWakeEvent = 22, kDynamicOffDone = 24;
// PPU_IESR bits 13:12, the wake-request sensitivity.
constexpr uint32_t kWakeOnAssert = 1, kWakeOnRelease = 2, kWakeOnBoth = 3;

constexpr tq::Signal::State kAsserted = tq::Signal::Set;
constexpr tq::Signal::State kClear = tq::Signal::Clear;

// The test for 32 is needed because shifting a 32-bit value by 32 is undefined. lowBits(3) gives
// 0b111.
uint32_t lowBits(uint32_t n) { return n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1u; }

}  // namespace

using KitsNS::ReadOnly;
using KitsNS::ReadWrite;

// Registers with no behaviour beyond mask and access mode. Row order matters: resetPolicy resets
// the first nine rows by index, so a new row among them shifts that range.
const PPUv0::Masked PPUv0::kMasked[21] = {
    {0x050, 0, 0xFF, ReadWrite, "PPU_FUNRR"},
    {0x054, 0, 0xFF, ReadWrite, "PPU_FULRR"},
    {0x058, 0, 0xFF, ReadWrite, "PPU_MEMRR"},
    {0x060, 0, 0xFFFFFFFF, ReadWrite, "PPU_EDTR0"},
    {0x064, 0, 0xFFFF, ReadWrite, "PPU_EDTR1"},
    {0x070, 0, 0xFFFFFF, ReadWrite, "PPU_DCCR0"},
    {0x074, 0, 0xFFFF, ReadWrite, "PPU_DCCR1"},
    {0xFC8, 0x0B40043B, 0xFFF00FFF, ReadOnly, "PPU_IIDR"},
    {0xFCC, 0, 0xFF, ReadOnly, "PPU_AIDR"},
    {0xFD0, 0x04, 0x0F, ReadOnly, "PERIPH_ID_4"},
    {0xFD4, 0, 0, ReadOnly, "PERIPH_ID_5"},
    {0xFD8, 0, 0, ReadOnly, "PERIPH_ID_6"},
    {0xFDC, 0, 0, ReadOnly, "PERIPH_ID_7"},
    {0xFE0, 0xB4, 0xFF, ReadOnly, "PERIPH_ID_0"},
    {0xFE4, 0xB0, 0xFF, ReadOnly, "PERIPH_ID_1"},
    {0xFE8, 0x07, 0x0F, ReadOnly, "PERIPH_ID_2"},
    {0xFEC, 0, 0, ReadOnly, "PERIPH_ID_3"},
    {0xFF0, 0x0D, 0xFF, ReadOnly, "COMPONENT_ID_0"},
    {0xFF4, 0xF0, 0xFF, ReadOnly, "COMPONENT_ID_1"},
    {0xFF8, 0x05, 0xFF, ReadOnly, "COMPONENT_ID_2"},
    {0xFFC, 0xB1, 0xFF, ReadOnly, "COMPONENT_ID_3"},
};

// With an owner set, the write runs the unit's policy; without one it is a plain masked store.
void PPU_PWPR_Reg::write(uint32_t v) {
    if (owner_)
        owner_->writePWPR(v);
    else
        value = PPU_PWPR_t(v);
}

// Clearing by writing ones exists only through the owner; without one the value is simply stored.
void PPU_ISR_Reg::write(uint32_t v) {
    if (owner_)
        owner_->writeISR(v);
    else
        value = PPU_ISR_t(v);
}

void PPU_IESR_Reg::write(uint32_t v) {
    if (owner_)
        owner_->writeIESR(v);
    else
        value = PPU_IESR_t(v);
}

PPUv0::PPUv0(const std::string& name, tq::SimulationContext* context, const tq::Params& params)
    : PPUBaseNS::PowerPolicyUnitBase(name, context, params) {
    // Created before the mapping below, because the map stores raw pointers to these objects.
    for (size_t i = 0; i < 21; ++i)
        masked_[i] = std::make_unique<KitsNS::RegisterMasked>(
            kMasked[i].resetValue, kMasked[i].mask, kMasked[i].access, kMasked[i].name, "");
    getControlPort().init.bindFunction(this, [](void*) {});
    getControlPort().terminate.bindFunction(this, [](void*) {});

    mapRegister(0x000, &PPU_PWPR);
    mapRegister(0x004, &PPU_PWSR);
    mapRegister(0x008, &PPU_SCSR);
    mapRegister(0x00C, &PPU_DISR);
    mapRegister(0x010, &PPU_MISR);
    mapRegister(0x014, &PPU_STSR);
    mapRegister(0x018, &PPU_UNLK);
    mapRegister(0x020, &PPU_PWCR);
    mapRegister(0x030, &PPU_IMR);
    mapRegister(0x034, &PPU_ISR);
    mapRegister(0x038, &PPU_IESR);
    for (size_t i = 0; i < 21; ++i) mapRegister(kMasked[i].offset, masked_[i].get());

    PPU_PWPR.setOwner(this);
    PPU_IESR.setOwner(this);
    PPU_ISR.setOwner(this);
    debugInterface()->setTargetName(kTargetName);
    // Must follow the last mapRegister call: the table is built from the map as it stands at this
    // moment.
    debugInterface()->buildRegisterTable();
}

PPUv0::~PPUv0() = default;

// `report` decides whether irq is raised here. A software ON passes true; the wake path passes
// false because it drives irq itself afterwards, and reset passes false to stay silent. With a
// wake sensitivity of 0, neither the status bits nor irq are touched.
void PPUv0::powerOn(bool report) {
    // Only the policy field changes, so the dynamic-enable bit in the status survives. The line
    // below then reports 1 << 6 = 0x40.
    PPU_PWSR.value.setField(kPolicyLsb, kPolicyBits, kOn);
    ppuhwstat().setValue(1u << PPU_PWSR.value.field(kPolicyLsb, kPolicyBits));
    // Drops an OFF that was still waiting, so that a later standby assertion cannot switch the
    // domain off.
    setOffPending(false);
    powerdown().setValue(kClear);
    if (wakeSensitivity() != 0) {
        if (report) irq().setValue(kAsserted);
        PPU_ISR.value.setBit(kWakeEvent, true);
        PPU_ISR.value.setBit(kChannelsOff, false);
    }
}

// Callers must have made sure that the policy in PPU_PWPR is OFF, since the status is copied from
// that register whole, dynamic-enable bit included.
void PPUv0::powerOff() {
    PPU_PWSR.write(PPU_PWPR.read());
    // The one-hot form of every other path (0x01 for OFF), so that a listener reading the
    // status after reset reads the same after a later OFF.
    ppuhwstat().setValue(1u << PPU_PWSR.value.field(kPolicyLsb, kPolicyBits));
    setOffPending(false);
    powerdown().setValue(kAsserted);
    if (deviceChannels() != 0) PPU_ISR.value.setBit(kChannelsOff, true);
    PPU_ISR.value.setBit(kWakeEvent, false);
    // Exactly one completion kind is considered, and a set mask bit suppresses both its status bit
    // and the interrupt. With PPU_IMR at 0x0000007A bits 0 and 24 are clear, so both kinds report;
    // 0x0100007A silences the dynamic one.
    if (dynamicEnabled()) {
        if (!PPU_IMR.value.bit(kDynamicMask)) {
            PPU_ISR.value.setBit(kDynamicOffDone, true);
            irq().setValue(kAsserted);
        }
    } else if (!PPU_IMR.value.bit(kStaticMask)) {
        PPU_ISR.value.setBit(kStaticOffDone, true);
        irq().setValue(kAsserted);
    }
}

void PPUv0::writePWPR(uint32_t v) {
    PPU_PWPR.value = PPU_PWPR_t(v);
    // While an OFF is pending the dynamic setting is frozen, so the waiting transition is judged
    // by the mode it was requested in.
    if (!offPending()) {
        const bool dynamic = PPU_PWPR.value.bit(kDynamicEnable);
        setDynamicEnabled(dynamic);
        PPU_PWSR.value.setBit(kDynamicEnable, dynamic);
    }
    const uint32_t policy = PPU_PWPR.value.field(kPolicyLsb, kPolicyBits);
    if (policy == kOn) {
        powerOn(true);
    } else if (policy == kOff) {
        // A dynamic OFF also waits for SMP to be disabled. Writing 0x100 with SMP enabled is not
        // ready: with use_active_signal set it becomes pending, otherwise the domain powers off at
        // once. Policies other than 0 and 6 are stored but switch nothing.
        const bool ready = standbyAsserted() && !(dynamicEnabled() && smpEnabled());
        if (ready || !useActiveSignal())
            powerOff();
        else
            setOffPending(true);
    }
}

void PPUv0::writeISR(uint32_t v) {
    // Ones clear bits. With status 0x00400001, writing 0x00400000 leaves 0x00000001 and irq stays
    // up; writing 1 next empties the status and drops irq.
    PPU_ISR.value = PPU_ISR_t(PPU_ISR.value & ~v);
    if (PPU_ISR.value == 0) irq().setValue(kClear);
}

void PPUv0::writeIESR(uint32_t v) {
    PPU_IESR.value = PPU_IESR_t(v);
    // Turning wake sensitivity off also withdraws a wake event already recorded, and irq falls if
    // nothing else is outstanding.
    if (wakeSensitivity() == 0) {
        PPU_ISR.value.setBit(kWakeEvent, false);
        if (PPU_ISR.value == 0) irq().setValue(kClear);
    }
}

void PPUv0::standbyWfiChanged(tq::Signal::State state) {
    if (state != kAsserted) {
        setStandbyAsserted(false);
        return;
    }
    setStandbyAsserted(true);
    // The policy is checked again because software may have written another value since the OFF
    // became pending. The SMP state is sampled here, not watched: its change alone does not finish
    // a pending OFF.
    if (offPending() && PPU_PWPR.value.field(kPolicyLsb, kPolicyBits) == kOff &&
        !(dynamicEnabled() && smpEnabled()))
        powerOff();
}

void PPUv0::wakeRequestChanged(tq::Signal::State state) {
    const uint32_t sensitivity = wakeSensitivity();
    if (state == kAsserted) {
        if (dynamicEnabled()) {
            // Written to the field directly rather than through writePWPR, so the dynamic-enable
            // bit stays set and software reads ON as the policy.
            PPU_PWPR.value.setField(kPolicyLsb, kPolicyBits, kOn);
            powerOn(false);
        }
        // The event bit is recomputed on each change, not accumulated: with sensitivity 1 an
        // assertion sets it and a release clears it again.
        PPU_ISR.value.setBit(kWakeEvent,
                             sensitivity == kWakeOnAssert || sensitivity == kWakeOnBoth);
    } else {
        // "Both" reports the release as well as the assertion.
        PPU_ISR.value.setBit(kWakeEvent,
                             sensitivity == kWakeOnRelease || sensitivity == kWakeOnBoth);
    }
    if (PPU_ISR.value.bit(kWakeEvent)) irq().setValue(kAsserted);
}

void PPUv0::resetPolicy() {
    setOffPending(false);
    setStandbyAsserted(false);
    // SMP counts as enabled until smpen says otherwise, which holds back a dynamic OFF that waits
    // for readiness.
    setSmpEnabled(true);

    const bool on = defaultPowerStateOn();
    PPU_PWPR.value.setField(kPolicyLsb, kPolicyBits, on ? kOn : kOff);
    powerdown().setValue(on ? kClear : kAsserted);

    // Static configuration from the parameters; the register is not cleared first.
    const uint32_t channels = deviceChannels();
    PPU_SCSR_t& scsr = PPU_SCSR.value;
    scsr.setField(0, 4, channels & 0xF);
    // Bits 9 to 13 say that a mode is supported and 17 to 21 that it is dynamic: mem_ret = 1 sets
    // bit 9 alone, mem_ret = 2 sets bits 9 and 17.
    const struct {
        unsigned bit;
        bool set;
    } configuration[] = {
        {9, memRet() > 0},
        {10, logicRet() > 0 && channels == 0},
        {11, fullRet() > 0},
        {12, memOff() > 0},
        {13, funcRet() > 0},
        {16, dynamicOff()},
        {17, memRet() == 2},
        {18, logicRet() == 2 && channels == 0},  // with bit 10
        {19, fullRet() == 2},
        {20, memOff() == 2},
        {21, funcRet() == 2},
        {22, dynamicOn()},
        {23, dynamicWarmReset() && channels == 0},
    };
    for (const auto& c : configuration)
        if (c.set) scsr.setBit(c.bit, true);

    PPU_DISR.reset();
    PPU_MISR.reset();
    PPU_STSR.reset();

    PPU_PWCR.value.setBit(16, true);
    if (channels == 0) {
        PPU_PWCR.value.setBit(0, true);
        // Moves bits 17 to 23 of PPU_SCSR to bits 1 to 7, so mem_ret = 2 gives bit 1. The mask
        // leaves out bit 0, which is set above.
        PPU_PWCR.write(PPU_PWCR.read() | ((PPU_SCSR.read() >> 16) & 0xFE));
    } else {
        // One bit per channel, then the low byte is repeated in bits 8 to 15. With three channels
        // and a cleared register the result is 0x00010707.
        PPU_PWCR.write(PPU_PWCR.read() | lowBits(channels));
        PPU_PWCR.write(PPU_PWCR.read() | ((PPU_PWCR.read() & 0xFF) << 8));
    }

    PPU_IMR.write(revision() == "r0p8" ? 0x0100007Au : 0x0000007Au);

    PPU_ISR.reset();
    irq().setValue(kClear);

    PPU_IESR.reset();
    for (size_t i = 0; i < 9; ++i) masked_[i]->reset();  // PPU_FUNRR .. PPU_AIDR

    // Comes after PPU_IESR is reset: the sensitivity is then 0, so powering on at reset records no
    // wake event.
    if (on) powerOn(false);
    // Needed for the OFF case, where powerOff is not called and no completion is reported; it
    // outputs 0x01.
    ppuhwstat().setValue(1u << PPU_PWSR.value.field(kPolicyLsb, kPolicyBits));
}

// ---- factory ----

PPUv0ComponentFactory::PPUv0ComponentFactory() {
    using Base = PPUBaseNS::PowerPolicyUnitBase;
    targetInfo_ = std::make_unique<ksnapi::SKIVTargetInfo_t>(0, PPUv0::kTargetName, "", kVersion,
                                                             PPUv0::kDescription, kComponentType,
                                                             Base::kParameterCount);
    tq::TargetInfoEntry entry;
    entry.targetInfo = targetInfo_.get();
    entry.parameterCount = Base::kParameterCount;
    entry.parameters = Base::parameterInfos();
    targetInfos.push_back(entry);
}

PPUv0ComponentFactory::~PPUv0ComponentFactory() = default;

tq::ComponentBase* PPUv0ComponentFactory::instantiate(const std::string& instanceName,
                                                      tq::SimulationContext* context,
                                                      const tq::Params& params) {
    return new PPUv0(instanceName, context, params);
}

}  // namespace PPUv0NS

/*
 * Turns the on states of twelve power domains and their dependency registers into power-request
 * signals. Bus writes change registers_, hwstate inputs change on_, and reset reloads both;
 * reevaluate then recomputes the whole set of requests and drives the signals. kDomains,
 * kRegisters, registers_ and requestSignals_ share one index order, whereas on_, driven_ and the
 * bits of a dependency register go by domain number. Driving a request can re-enter through a
 * hwstate input, so state is stored before a signal is driven.
 */
#include "models/power/PDCM.h"

#include <cstring>

#include "framework/pv/slave/BusSlave.h"
#include "framework/skiv/SKIVTraceStub.h"
#include "framework/tq/param/ParameterGetters.h"
#include "host/SKIVRecords.h"

namespace PDCM {

// One row per domain. A write keeps only the `writable` bits and then ORs in `fixed`, so a fixed
// bit reads as 1 whatever is written. The value differs between construction and reset for sys:
// 0x107F adds bit 0, so after a reset sys also requests itself while it is on.
struct PDCM::Register {
    uint64_t offset;
    uint32_t domain;
    uint32_t writable;
    uint32_t fixed;
    uint32_t atConstruction;
    uint32_t afterReset;
};

// Each number is both a bit position in the dependency registers and an index into on_ and
// driven_, so it must stay below 32.
const uint32_t PDCM::kDomains[kDomainCount] = {0, 1, 2, 3, 4, 5, 6, 12, 16, 17, 18, 19};

// In the order of kDomains.
const PDCM::Register PDCM::kRegisters[kDomainCount] = {
    {0x200, 0, 0x000F0001, 0x0000107E, 0x0000107E, 0x0000107F},  // sys
    {0x204, 1, 0x000F0001, 0, 0, 0},                             // cpu0core
    {0x208, 2, 0x000F0001, 0, 0, 0},                             // cpu1core
    {0x20C, 3, 0x000F000F, 0, 0, 0},                             // sram0
    {0x210, 4, 0x000F0017, 0, 0, 0},                             // sram1
    {0x214, 5, 0x000F0027, 0, 0, 0},                             // sram2
    {0x218, 6, 0x000F0047, 0, 0, 0},                             // sram3
    {0x230, 12, 0, 0, 0, 0},                                     // cc
    {0x240, 16, 0x000F0001, 0, 0, 0},
    {0x244, 17, 0x000F0001, 0, 0, 0},
    {0x248, 18, 0x000F0001, 0, 0, 0},
    {0x24C, 19, 0x000F0001, 0, 0, 0},
};

namespace {

constexpr int32_t kWidth4 = 2;  // log2 of the only served access width

struct Port {
    const char* name;
    uint32_t domain;
};
// The array position is not the domain number: the last entry is position 7 but domain 12. Domains
// 16 to 19 have no input here, so no port can turn them on.
constexpr Port kHwstatePorts[8] = {
    {"pd_sys_hwstate", 0},           {"pd_cpu0core_hwstate", 1},
    {"pd_cpu1core_hwstate", 2},      {"combinedpd_sram0_hwstate", 3},
    {"combinedpd_sram1_hwstate", 4}, {"combinedpd_sram2_hwstate", 5},
    {"combinedpd_sram3_hwstate", 6}, {"pd_zk_hwstate", 12},
};
// The first seven request signals are published; those of 12 and 16 to 19 stay internal.
constexpr const char* kRequestPorts[7] = {
    "pd_sys_powerrequest",   "pd_cpu0core_powerrequest", "pd_cpu1core_powerrequest",
    "pd_sram0_powerrequest", "pd_sram1_powerrequest",    "pd_sram2_powerrequest",
    "pd_sram3_powerrequest",
};

}  // namespace

const ksnapi::SKIVParameterInfo_t* PDCM::parameterInfos() {
    static const ksnapi::SKIVParameterInfo_t infos[kParameterCount] = {
        {0, "ppu_version", ksnapi::SKIV_PARAM_INT,
         "The target PPU version (0: v0.8 based PPU, 1: v1.1 based PPU)", 0, 0, 1, 0, ""},
    };
    return infos;
}

PDCM::PDCM(const std::string& name, tq::SimulationContext* context, const tq::Params& params)
    : tq::ComponentWithSchedulerAccess(name, context) {
    // Only the stored values are set here; no request is driven until the first reevaluate.
    for (uint32_t i = 0; i < kDomainCount; ++i) registers_[i] = kRegisters[i].atConstruction;
    ppu_version = tq::getIntParameter(params, "ppu_version", 0u);

    busSlave_ = pv::BusSlave::create(subcomponentName("pvbus_s"), context, kWindowSize, 3);
    addChild(busSlave_);
    pvbus_s_.connectTo(&busSlave_->pvbus_s());
    busSlave_->device().connectTo(&device_);

    publishSlavePort("pvbus_s", &pvbus_s_);
    for (uint32_t i = 0; i < 8; ++i) publishSlavePort(kHwstatePorts[i].name, &hwstate_[i]);
    for (uint32_t i = 0; i < 7; ++i) publishMasterPort(kRequestPorts[i], &requestSignals_[i]);

    getControlPort().reset.bindMember<&PDCM::reset>(this);
    device_.read.bindMember<&PDCM::busRead>(this);
    device_.write.bindMember<&PDCM::busWrite>(this);
    // Debug accesses share the bus handlers, so a debug write re-drives the requests just as a bus
    // write does.
    device_.debugRead.bindMember<&PDCM::busRead>(this);
    device_.debugWrite.bindMember<&PDCM::busWrite>(this);
    for (uint32_t i = 0; i < 8; ++i)
        hwstate_[i].setValue.bindMemberWithIndex<&PDCM::hwstateSetValue>(kHwstatePorts[i].domain,
                                                                         this);
    // Lets powerrequest look signals up by domain number: domain 12 maps to requestSignals_[7].
    for (uint32_t i = 0; i < kDomainCount; ++i) requests_[kDomains[i]] = &requestSignals_[i];
    target_ =
        std::make_unique<tv::SKIVTraceStub>(context, kTargetName, getHierarchicalName(), this);
}

// Defined here because the header only forward-declares SKIVTraceStub, and unique_ptr needs the
// complete type to delete it.
PDCM::~PDCM() = default;

// The result points into kRegisters itself, which is what lets callers subtract the table's start
// to get the index into registers_.
const PDCM::Register* PDCM::find(uint64_t offset) const {
    for (const Register& r : kRegisters)
        if (r.offset == offset) return &r;
    return nullptr;
}

uint32_t PDCM::readRegister(uint64_t offset) const {
    const Register* r = find(offset);
    return r ? registers_[r - kRegisters] : 0;
}

void PDCM::writeRegister(uint64_t offset, uint32_t value) {
    // Writing 0xFFFFFFFF to 0x200 stores (0xFFFFFFFF & 0x000F0001) | 0x107E = 0x000F107F; writing
    // 0 leaves 0x107E, which names domains 1 to 6 and 12. An offset outside the table stores
    // nothing.
    if (const Register* r = find(offset))
        registers_[r - kRegisters] = (value & r->writable) | r->fixed;
    reevaluate();
}

pv::Tx_Result PDCM::busRead(pv::ReadTransaction tx) {
    // Wrong width or alignment aborts before any register is looked up; an aligned offset outside
    // the table still completes, with value 0.
    if (tx.log2Width() != kWidth4 || (tx.getAddress() & 3) != 0) return pv::Tx_Result::ABORT;
    return tx.completeWithValue32(readRegister(tx.getAddress()));
}

pv::Tx_Result PDCM::busWrite(pv::WriteTransaction tx) {
    if (tx.log2Width() != kWidth4 || (tx.getAddress() & 3) != 0) return pv::Tx_Result::ABORT;
    uint32_t value = 0;
    std::memcpy(&value, tx.data(), sizeof value);
    writeRegister(tx.getAddress(), value);
    return pv::Tx_Result::OK;
}

void PDCM::reset(int level) {
    (void)level;
    for (uint32_t i = 0; i < kDomainCount; ++i) registers_[i] = kRegisters[i].afterReset;
    // Must precede reevaluate: with no domain on, that pass clears all requests. A domain then
    // counts as off until its hwstate input reports the on mode again.
    std::memset(on_, 0, sizeof on_);
    reevaluate();
}

void PDCM::hwstateSetValue(uint32_t domain, uint32_t value) {
    bool on = false;
    // The on mode is compared as a one-hot word: 0x40 is 1 << 6, 0x100 is 1 << 8. Any other word
    // counts as off, and so does every word when ppu_version is neither 0 nor 1.
    if (ppu_version == 0)
        on = value == 0x40;
    else if (ppu_version == 1)
        on = value == 0x100;
    if (on == on_[domain]) return;
    // Stored before the requests are driven, so that a nested report of the same state returns
    // early.
    on_[domain] = on;
    reevaluate();
}

bool PDCM::requested(uint32_t domain) const { return domain < 32 && driven_[domain]; }

void PDCM::reevaluate() {
    // Each request is computed from the state at the time it is driven: a request may change a
    // domain's state (and re-evaluate) before the later requests of this pass are driven.
    for (uint32_t i = 0; i < kDomainCount; ++i) {
        const uint32_t target = kDomains[i];
        bool asserted = false;
        // Asks whether any domain that is on names the target, stopping at the first. With only
        // sys on and its register at 0x107F, targets 0 to 6 and 12 are asserted and 16 to 19 are
        // cleared.
        for (uint32_t j = 0; j < kDomainCount && !asserted; ++j)
            asserted = on_[kDomains[j]] && ((registers_[j] >> target) & 1u);
        // Recorded before the signal is driven, so requested already gives the new answer to code
        // that runs inside setValue.
        driven_[target] = asserted;
        requestSignals_[i].setValue(asserted ? tq::Signal::Set : tq::Signal::Clear);
    }
}

// ---- factory ----

PDCMComponentFactory::PDCMComponentFactory() {
    targetInfo_ = std::make_unique<ksnapi::SKIVTargetInfo_t>(0, PDCM::kTargetName, "", kVersion,
                                                             PDCM::kDescription, kComponentType,
                                                             PDCM::kParameterCount);
    tq::TargetInfoEntry entry;
    entry.targetInfo = targetInfo_.get();
    entry.parameterCount = PDCM::kParameterCount;
    entry.parameters = PDCM::parameterInfos();
    targetInfos.push_back(entry);
}

PDCMComponentFactory::~PDCMComponentFactory() = default;

tq::ComponentBase* PDCMComponentFactory::instantiate(const std::string& instanceName,
                                                     tq::SimulationContext* context,
                                                     const tq::Params& params) {
    return new PDCM(instanceName, context, params);
}

}  // namespace PDCM

/*
 * Supplies what a power policy unit needs around its policy: parameters, ports, a bus window, a
 * debug target, trace events and a map from offset to register. Bus and debug accesses both go
 * through readRegister and writeRegister, which check the access mode, call the register object
 * and fire a trace event. Input signals and the end of reset are handed to the virtual hooks
 * wakeRequestChanged, standbyWfiChanged and resetPolicy. A deriving unit maps its registers in its
 * own constructor and then asks the debug interface to build its table.
 */
#include "models/power/PowerPolicyUnitBase.h"

#include <cstring>

#include "framework/pv/slave/BusSlave.h"
#include "framework/tq/component/SimulationContext.h"
#include "framework/tq/param/ParameterGetters.h"
#include "framework/tq/trace/ComponentTrace.h"
#include "host/SKIVRecords.h"

namespace PPUBaseNS {

namespace {

constexpr int32_t kWidth4 = 2;  // log2 of the only served access width

// Fills the parameter records once. The first member of each record equals its position in the
// array, so the two must be kept in step when entries are added.
struct ParameterTable {
    ParameterTable() {
        constexpr uint32_t S = ksnapi::SKIV_PARAM_STRING, B = ksnapi::SKIV_PARAM_BOOL,
                           I = ksnapi::SKIV_PARAM_INT;
        const char* const kRetention[] = {
            "Functional Retention (0: not supported, 1: static, 2: dynamic)",
            "Memory Off (0: not supported, 1: static, 2: dynamic)",
            "Full Retention (0: not supported, 1: static, 2: dynamic)",
            "Memory Retention (0: not supported, 1: static, 2: dynamic)",
        };
        infos[0] = {0, "device_channels",
                    I, "Number of device channels (0: P-Channel, 1-8: Q-Channels)",
                    0, 0,
                    8, 0,
                    ""};
        infos[1] = {1, "default_power_state_on", B, "Default power state ON", 0, 0, 0, 0, ""};
        infos[2] = {2, "func_ret", I, kRetention[0], 0, 0, 2, 0, ""};
        infos[3] = {3, "mem_off", I, kRetention[1], 0, 0, 2, 0, ""};
        infos[4] = {4, "full_ret", I, kRetention[2], 0, 0, 2, 0, ""};
        infos[5] = {5, "mem_ret", I, kRetention[3], 0, 0, 2, 0, ""};
        infos[6] = {6, "dynamic_off", B, "Dynamic Off", 0, 0, 0, 0, ""};
        infos[7] = {7, "dynamic_on", B, "Dynamic On", 0, 0, 0, 0, ""};
        infos[8] = {8, "logic_ret", I, "Logic Retention (0: not supported, 1: static, 2: dynamic)",
                    0, 0,           2, 0,
                    ""};
        infos[9] = {9, "dynamic_warm_reset", B, "Dynamic Warm Reset", 0, 0, 0, 0, ""};
        infos[10] = {10, "use_active_signal", B, "Use device-active signal", 0, 0, 0, 0, ""};
        infos[11] = {11, "revision", S, "Revision", 0, 0, 0, 0, "r0p0"};
    }
    ksnapi::SKIVParameterInfo_t infos[PowerPolicyUnitBase::kParameterCount];
};

}  // namespace

// ---- trace sources ----

void TraceRegRead::describe() {
    // A name or description that is already set is kept; these are only fallbacks.
    if (!*getName()) setName("PPU_RegRead");
    if (!*getDescription())
        setDescription(
            "DISPLAY PPU Register Offset: %{REG_OFFSET} Value: %{VALUE} RegName: %{REG_NAME}.");
    // The fields are declared in the order in which readRegister passes its arguments to fire:
    // offset, value, name. The two must change together.
    defineField("REG_OFFSET", "The address of the register read.", tq::kFieldUnsigned, 8);
    defineField("VALUE", "Read Value from the register.", tq::kFieldUnsigned, 4);
    defineField("REG_NAME", "The name of the register read.", tq::kFieldString, 0,
                kRegisterNameSlot);
}

void TraceRegWrite::describe() {
    if (!*getName()) setName("PPU_RegWrite");
    if (!*getDescription())
        setDescription(
            "DISPLAY PPU Register Offset: %{REG_OFFSET} Updated: From value %{VALUE} To value "
            "%{UPDATED_VALUE} RegName: %{REG_NAME}.");
    // Matches fire(offset, before, after, name) in writeRegister.
    defineField("REG_OFFSET", "The address of the register updated.", tq::kFieldUnsigned, 8);
    defineField("VALUE", "Old Value in the register.", tq::kFieldUnsigned, 4);
    defineField("UPDATED_VALUE", "New Value in the register.", tq::kFieldUnsigned, 4);
    defineField("REG_NAME", "The name of the register updated.", tq::kFieldString, 0,
                kRegisterNameSlot);
}

void TraceWriteToReadOnlyRegister::describe() {
    if (!*getName()) setName("PPU_WriteToReadOnlyRegister");
    if (!*getDescription())
        setDescription(
            "DISPLAY PPU Register Write to address: %{ADDR} FAILED as the register is read-only.");
    defineField("ADDR", "Address of the accessed register.", tq::kFieldUnsigned, 8);
}

void TraceReadToWriteOnlyRegister::describe() {
    if (!*getName()) setName("PPU_ReadToWriteOnlyRegister");
    if (!*getDescription())
        setDescription(
            "DISPLAY PPU Register Read to address: %{ADDR} FAILED as the register is write-only.");
    defineField("ADDR", "Address of the accessed register.", tq::kFieldUnsigned, 8);
}

void TraceAccessToUnimplementedRegister::describe() {
    if (!*getName()) setName("PPU_AccessToUnimplementedRegister");
    if (!*getDescription())
        setDescription(
            "DISPLAY PPU Register %{READ:(WRITE|READ)} to address: %{ADDR} FAILED as the register "
            "is unimplemented.");
    // The flag comes first and is true for a read, so the description's (WRITE|READ) choice prints
    // WRITE for false and READ for true.
    defineField("READ", "Transaction type is read or write.", tq::kFieldBool, 1);
    defineField("ADDR", "Address of the accessed register.", tq::kFieldUnsigned, 8);
}

// ---- debug interface ----

PPUBase_SKIV::PPUBase_SKIV(PowerPolicyUnitBase* unit, tq::SimulationContext* context)
    : tv::SKIVInterface(unit->getHierarchicalName(),
                        context ? context->getEngineComponent() : nullptr),
      unit_(unit) {}

// Called by the deriving constructor, once the base constructor has created this interface.
void PPUBase_SKIV::setTargetName(const std::string& name) {
    ksnapi::copySKIVText(targetFeatures().targetName, name.c_str());
}

void PPUBase_SKIV::buildRegisterTable() {
    // Works on a copy of the map, so registers mapped later do not appear until the table is built
    // again.
    const PowerPolicyUnitBase::RegisterMap registers = unit_->registerMap();
    setRegisterGroup("Default", {}, {}, false);
    for (const auto& [offset, reg] : registers) {
        // Read-write is the default; the two tests below narrow it.
        uint32_t mode = ksnapi::SKIV_REG_READ_WRITE;
        if (reg->getAccess() == KitsNS::ReadOnly) mode = ksnapi::SKIV_REG_READ_ONLY;
        if (reg->getAccess() == KitsNS::WriteOnly) mode = ksnapi::SKIV_REG_WRITE_ONLY;
        // The register's offset doubles as its debug id. That is why readRegister and
        // writeRegister below can pass the id straight to the unit as an offset.
        addRegister(reg->getName(), static_cast<uint32_t>(offset), 32, reg->getDescription(), mode,
                    false);
    }
}

uint32_t PPUBase_SKIV::readRegister(uint32_t id, void* data, uint64_t) {
    // Takes the unit's normal read path, so a debugger's read also fires trace events, and an
    // unmapped or write-only register yields 0.
    const uint64_t value = unit_->readRegister(id);
    // Copies eight bytes, so the caller's buffer must hold a 64-bit value; the upper half is zero
    // because registers are 32 bits wide.
    std::memcpy(data, &value, sizeof value);
    return 0;
}

uint32_t PPUBase_SKIV::writeRegister(uint32_t id, void* data, uint64_t) {
    // Only four bytes are taken from the buffer, which on a little-endian host are the low half of
    // a 64-bit value.
    uint32_t value = 0;
    std::memcpy(&value, data, sizeof value);
    // Has the full side effects of a bus write: writing a policy register from the debugger can
    // switch the domain. The result is 0 even if the unit drops the write.
    unit_->writeRegister(id, value, true);
    return 0;
}

// ---- unit ----

const ksnapi::SKIVParameterInfo_t* PowerPolicyUnitBase::parameterInfos() {
    // Built on the first call and kept for the rest of the program, so the factories can store the
    // returned pointer.
    static const ParameterTable table;
    return table.infos;
}

PowerPolicyUnitBase::PowerPolicyUnitBase(const std::string& name, tq::SimulationContext* context,
                                         const tq::Params& params)
    : tq::ComponentWithSchedulerAccess(name, context) {
    // Each getter receives the member's current value as its fallback, so a parameter that is not
    // given leaves the member's initial value in place.
    device_channels = tq::getIntParameter(params, "device_channels", device_channels);
    default_power_state_on =
        tq::getBoolParameter(params, "default_power_state_on", default_power_state_on);
    func_ret = tq::getIntParameter(params, "func_ret", func_ret);
    mem_off = tq::getIntParameter(params, "mem_off", mem_off);
    full_ret = tq::getIntParameter(params, "full_ret", full_ret);
    mem_ret = tq::getIntParameter(params, "mem_ret", mem_ret);
    dynamic_off = tq::getBoolParameter(params, "dynamic_off", dynamic_off);
    dynamic_on = tq::getBoolParameter(params, "dynamic_on", dynamic_on);
    logic_ret = tq::getIntParameter(params, "logic_ret", logic_ret);
    dynamic_warm_reset = tq::getBoolParameter(params, "dynamic_warm_reset", dynamic_warm_reset);
    use_active_signal = tq::getBoolParameter(params, "use_active_signal", use_active_signal);
    revision_ = tq::getStringParameter(params, "revision", revision_);

    // The window is 64 KiB whatever the parent asks for.
    tq::Params slaveParams = params.getChildParams("busslave");
    // Set after the parent's child parameters are fetched, so it replaces a size given there.
    slaveParams["size"] = "65536";
    pv::BusSlaveFactory* factory = pv::BusSlave_GetFactory();
    busSlave_ = static_cast<pv::BusSlave*>(
        factory->instantiate(subcomponentName("busslave"), context, slaveParams));
    // The factory is needed only for this one instantiation and is released straight after it.
    factory->release();
    if (busSlave_) addChild(busSlave_);

    // Ports are published even when no bus slave was created; only the connections below depend on
    // it.
    publishSlavePort("pvbus_s", &pvbus_s_);
    publishSlavePort("standbywfi", &standbywfi_);
    publishSlavePort("smpen", &smpen_);
    publishSlavePort("wakerequest", &wakerequest_);
    publishMasterPort("irq", &irq_);
    publishMasterPort("powerdown", &powerdown_);
    publishMasterPort("ppuhwstat", &ppuhwstat_);

    if (busSlave_) {
        // An access enters at pvbus_s_, passes through the bus slave and arrives at device_, whose
        // handlers are bound further down.
        pvbus_s_.connectTo(&busSlave_->pvbus_s());
        busSlave_->device().connectTo(&device_);
    }

    // Has to exist before the target is registered on the next line and before
    // registerTraceSources, which takes its trace object from it.
    skiv_ = std::make_unique<PPUBase_SKIV>(this, context);
    registerSKIVTarget("", skiv_->ObtainInterface("ksnapi.SKIV2", 0, nullptr));

    bindPopulateSKIVMap();
    getControlPort().reset.bindMember<&PowerPolicyUnitBase::reset>(this);
    device_.read.bindMember<&PowerPolicyUnitBase::busRead>(this);
    device_.write.bindMember<&PowerPolicyUnitBase::busWrite>(this);
    // Debug accesses use the ordinary handlers, so they obey the same width check and trigger the
    // same register effects.
    device_.debugRead.bindMember<&PowerPolicyUnitBase::busRead>(this);
    device_.debugWrite.bindMember<&PowerPolicyUnitBase::busWrite>(this);
    standbywfi_.setValue.bindMember<&PowerPolicyUnitBase::standbywfiSetValue>(this);
    smpen_.setValue.bindMember<&PowerPolicyUnitBase::smpenSetValue>(this);
    wakerequest_.setValue.bindMember<&PowerPolicyUnitBase::wakerequestSetValue>(this);

    registerTraceSources();
}

PowerPolicyUnitBase::~PowerPolicyUnitBase() {
    // Uses the same empty name as the registration and comes before the interface is destroyed, so
    // the registry does not keep a pointer to a deleted object.
    unregisterSKIVTarget("");
    skiv_.reset();
}

void PowerPolicyUnitBase::registerTraceSources() {
    tq::ComponentTrace& trace = skiv_->getComponentTrace();
    // A generic lambda because the sources are of different types. Each is described before it is
    // added, so it is registered with its name and fields in place.
    auto add = [&trace](auto& source) {
        source.ensureDescribed();
        trace.addTraceSource(&source);
    };
    add(traceRegRead_);
    add(traceRegWrite_);
    add(traceWriteToReadOnly_);
    add(traceReadToWriteOnly_);
    add(traceUnimplemented_);
}

// Stores the pointer without owning it, so the register must live as long as the map is used. If
// an offset is mapped twice, emplace keeps the first register and ignores the second.
void PowerPolicyUnitBase::mapRegister(uint64_t offset, KitsNS::RegisterBase* reg) {
    registers_.emplace(offset, reg);
}

uint32_t PowerPolicyUnitBase::readRegister(uint64_t offset) {
    auto it = registers_.find(offset);
    if (it == registers_.end()) {
        traceUnimplemented_.fire(true, offset);
        return 0;
    }
    KitsNS::RegisterBase* reg = it->second;
    // The access mode is enforced here, not in the register: a write-only register is never read
    // on this path, and the caller gets 0 with its own trace event.
    if (reg->getAccess() == KitsNS::WriteOnly) {
        traceReadToWriteOnly_.fire(offset);
        return 0;
    }
    const uint32_t value = reg->read();
    traceRegRead_.fire(offset, value, reg->getName().c_str());
    return value;
}

void PowerPolicyUnitBase::writeRegister(uint64_t offset, uint32_t value, bool secure) {
    (void)secure;
    auto it = registers_.find(offset);
    if (it == registers_.end()) {
        traceUnimplemented_.fire(false, offset);
        return;
    }
    KitsNS::RegisterBase* reg = it->second;
    // The write is dropped and traced, but the function returns nothing, so busWrite still answers
    // OK.
    if (reg->getAccess() == KitsNS::ReadOnly) {
        traceWriteToReadOnly_.fire(offset);
        return;
    }
    // Read before the write so that the trace can show both values. For a register cleared by
    // writing ones, holding 0x00400001, a write of 1 is traced as going from 0x00400001 to
    // 0x00400000, not to the value written.
    const uint32_t before = reg->read();
    reg->write(value);
    // What the register kept: masks, write-one-to-clear bits and the unit's side effects.
    const uint32_t after = reg->read();
    traceRegWrite_.fire(offset, before, after, reg->getName().c_str());
}

pv::Tx_Result PowerPolicyUnitBase::busRead(pv::ReadTransaction tx) {
    // Only aligned 32-bit accesses are served; others abort without a trace event, since the check
    // comes before the register lookup.
    if (tx.log2Width() != kWidth4 || (tx.getAddress() & 3) != 0) return pv::Tx_Result::ABORT;
    return tx.completeWithValue32(readRegister(tx.getAddress()));
}

pv::Tx_Result PowerPolicyUnitBase::busWrite(pv::WriteTransaction tx) {
    if (tx.log2Width() != kWidth4 || (tx.getAddress() & 3) != 0) return pv::Tx_Result::ABORT;
    uint32_t value = 0;
    std::memcpy(&value, tx.data(), sizeof value);
    // The security state is passed along, but writeRegister ignores it, so secure and non-secure
    // writes have the same effect.
    writeRegister(tx.getAddress(), value, !tx.getAttributes().isNonSecure());
    return pv::Tx_Result::OK;
}

void PowerPolicyUnitBase::reset(int level) {
    (void)level;
    // Over a copy: a register's reset must not see entries added while the walk runs.
    const RegisterMap registers = registers_;
    for (const auto& entry : registers) entry.second->reset();
    // Must run after the loop: the policy derives register contents from the parameters and drives
    // the outputs, and a later register reset would wipe those contents.
    resetPolicy();
}

void PowerPolicyUnitBase::smpenSetValue(tq::Signal::State state) {
    // Only recorded. Nothing is re-evaluated here, so a policy sees the new state the next time it
    // consults the flag.
    smpEnabled_ = state == tq::Signal::Set;
}

// The port is bound to this fixed member, and the virtual call lets the deriving unit decide what
// the change means.
void PowerPolicyUnitBase::standbywfiSetValue(tq::Signal::State state) { standbyWfiChanged(state); }

void PowerPolicyUnitBase::wakerequestSetValue(tq::Signal::State state) {
    wakeRequestChanged(state);
}

}  // namespace PPUBaseNS

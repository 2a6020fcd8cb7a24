/*
 * Puts the exclusive monitor on a bus as a component: the published slave and master ports belong
 * to an inner one-to-one mapper, which asks this component about accesses through its remap
 * callback. That callback hands the request to the monitor unless the component is disabled. The
 * constructor turns parameters into the monitor's configuration and then builds the mapper, the
 * debug object and the monitor in that order, since the monitor's checkpoint and trace sources are
 * attached to the debug object. Registers are computed from the monitor's table on each read, and
 * each cleared entry is signalled as a pulse on an output port. A factory at the end publishes the
 * same parameter table that the debug object uses.
 */
#include "framework/pv/exclusive/PVBusExclusiveMonitor.h"

#include <cstring>
#include <stdexcept>

#include "framework/skiv/SKIVParameter.h"
#include "framework/tq/component/SimulationContext.h"
#include "framework/tq/param/ParameterGetters.h"
#include "framework/tq/trace/ComponentTrace.h"

namespace pv {

// EXTENT is 12 bits wide so that the largest granule, 2048 bytes, shows as it is.
const PVBusExclusiveMonitor::RegisterDescription PVBusExclusiveMonitor::kRegisters[5] = {
    {"GLOBAL_MONITOR_MASTER_ID", 64, "Global monitor master id"},
    {"GLOBAL_MONITOR_STATE", 1, "Global monitor state"},
    {"GLOBAL_MONITOR_ADDRESS", 64, "Global monitor address"},
    {"GLOBAL_MONITOR_SECURE_STATE", 1, "Global monitor Secure state"},
    {"GLOBAL_MONITOR_EXTENT", 12, "Global monitor extent in bytes"},
};

namespace {

constexpr const char* kCheckpointInterface = "CheckpointInterface0";

// Rows are type, description, minimum, maximum and default after the name. Their order matters:
// the constructor fills its `values` array by position, so a row inserted here needs its value at
// the same place there.
struct ParameterTable {
    ParameterTable() {
        using P = tq::BasicSKIVParameter;
        constexpr uint32_t B = ksnapi::SKIV_PARAM_BOOL, I = ksnapi::SKIV_PARAM_INT;
        const P table[PVBusExclusiveMonitor::kParameterCount] = {
            {"enable_component", B, "Enable component", 0, 0, 1, 1, ""},
            {"number_of_monitors", I, "Number of monitors", 0, 1, 0xFFFFFFFF, 8, ""},
            {"log2_granule_size", I, "log2 of address granule size", 0, 0, 11, 0, ""},
            {"match_access_width", B, "Fail STREX if not the same access width as LDREX", 0, 0, 1,
             0, ""},
            {"monitor_non_excl_stores", B, "Monitor non-exclusive stores from the same master", 0,
             0, 1, 0, ""},
            {"match_secure_state", B, "Treat the secure state like an address bit", 0, 0, 1, 1, ""},
            {"shareability_domain", I,
             "Maximum shareability domain of interest, transactions outside of the domain will "
             "pass through un-monitored (0-non-shared, 1-inner, 2-outer, 3-system)",
             0, 0, 3, 3, ""},
            {"apply_access_width_criteria_to_non_excl_stores", B,
             "Apply the given exclusive store width matching criteria to non-exclusive stores", 0,
             0, 1, 1, ""},
            {"clear_on_strex_address_mismatch", B,
             "Whether monitor is cleared when strex fails due to address mismatch", 0, 0, 1, 1, ""},
        };
        // The id is the row's index, so parameter 2 is log2_granule_size in both the factory's
        // list and the debug object's store.
        for (uint32_t i = 0; i < PVBusExclusiveMonitor::kParameterCount; ++i) {
            infos[i] = table[i].info();
            infos[i].id = i;
        }
    }
    ksnapi::SKIVParameterInfo_t infos[PVBusExclusiveMonitor::kParameterCount];
};

// Both limits are inclusive: with 0..11, a value of 11 is returned and 12 throws. The exception
// leaves the component's constructor before the mapper or the monitor has been made.
uint32_t boundedParameter(const tq::Params& params, const char* name, uint32_t defaultValue,
                          uint32_t minimum, uint32_t maximum) {
    const uint32_t v = tq::getIntParameter(params, name, defaultValue);
    if (v < minimum || v > maximum)
        throw std::invalid_argument(std::string("PVBusExclusiveMonitor: parameter ") + name +
                                    " = " + std::to_string(v) + " is outside " +
                                    std::to_string(minimum) + ".." + std::to_string(maximum));
    return v;
}

}  // namespace

PVBusExclusiveMonitor::PVBusExclusiveMonitor(const std::string& instanceName,
                                             tq::SimulationContext* context,
                                             const tq::Params& params)
    : tq::Component(instanceName, context) {
    // Defaults and limits below repeat those of ParameterTable and have to change together with
    // them. clearOnStrexSuccess and farAtomicClearsOwn have no parameter, so they keep the true
    // that Config gives them.
    ExclusiveMonitor::Config config;
    enable_component = tq::getBoolParameter(params, "enable_component", true);
    config.number_of_monitors = boundedParameter(params, "number_of_monitors", 8, 1, 0xFFFFFFFFu);
    config.log2_granule_size = boundedParameter(params, "log2_granule_size", 0, 0, 11);
    config.match_access_width = tq::getBoolParameter(params, "match_access_width", false);
    config.monitor_non_excl_stores = tq::getBoolParameter(params, "monitor_non_excl_stores", false);
    config.match_secure_state = tq::getBoolParameter(params, "match_secure_state", true);
    config.apply_access_width_criteria_to_non_excl_stores =
        tq::getBoolParameter(params, "apply_access_width_criteria_to_non_excl_stores", true);
    config.clear_on_strex_address_mismatch =
        tq::getBoolParameter(params, "clear_on_strex_address_mismatch", true);
    config.shareability_domain = boundedParameter(params, "shareability_domain", 3, 0, 3);
    numberOfMonitors_ = config.number_of_monitors;
    // The shift is done in 64 bits; a log2 size of 4 gives 16 bytes and the limit of 11 gives
    // 2048.
    granuleBytes_ = uint64_t(1) << config.log2_granule_size;

    // The factory is needed for a single instantiation and is released once the mapper is a child.
    // The cast is unchecked and relies on the factory making a mapper with one slave and one
    // master port.
    PVBusModifierFactory* factory = PVBusModifier_GetFactory();
    mapper_ = static_cast<PVBusMapper<1, 1>*>(
        factory->instantiate(subcomponentName("bus_mapper"), context, tq::Params()));
    addChild(mapper_);
    factory->release();

    // Both bus ports are the mapper's own, so traffic does not pass through a port of this class;
    // remap is where it gets to act on an access.
    publishSlavePort("pvbus_s", &mapper_->slavePort(0));
    publishMasterPort("pvbus_m", &mapper_->masterPort(0));
    publishMasterPort("excl_cleared", &excl_cleared);

    mapper_->controlPort().remap.bindMember<&PVBusExclusiveMonitor::remap>(this);
    getControlPort().reset.bindMember<&PVBusExclusiveMonitor::reset>(this);
    bindPopulateSKIVMap();

    skiv_ = std::make_unique<PVBusExclusiveMonitorSKIV>(instanceName, context, numberOfMonitors_,
                                                        granuleBytes_);
    // Has to come before the calls that follow: without an Impl, getCheckpointInterface answers
    // null. The debug object already exists because it becomes the checkpoint's owner.
    monitor_.create(this, config);
    skiv_->getInterfaceRegistry().RegisterInterface(kCheckpointInterface, 0,
                                                    monitor_.getCheckpointInterface(skiv_.get()));
    skiv_->setDebugInterface(monitor_.getDebugInterface());
    monitor_.defineTraceSources(&skiv_->getComponentTrace());
    // The debug object shows the values in use, as numbers: its store reads no "true"/"false".
    tq::Params inUse;
    // Same order as the rows of ParameterTable, because the loop below pairs values and names by
    // index. The booleans widen to 0 or 1.
    const uint64_t values[kParameterCount] = {enable_component,
                                              config.number_of_monitors,
                                              config.log2_granule_size,
                                              config.match_access_width,
                                              config.monitor_non_excl_stores,
                                              config.match_secure_state,
                                              config.shareability_domain,
                                              config.apply_access_width_criteria_to_non_excl_stores,
                                              config.clear_on_strex_address_mismatch};
    for (uint32_t i = 0; i < kParameterCount; ++i)
        inUse[parameterInfos()[i].name] = std::to_string(values[i]);
    skiv_->installParameterStore(parameterInfos(), kParameterCount, inUse);
    registerSKIVTarget("", skiv_->ObtainInterface("ksnapi.SKIV2", 0, nullptr));

    // The mapper's initial reset: this component has no reset input of its own.
    mapper_->resetPort().setValue(tq::Signal::Set);
    mapper_->resetPort().setValue(tq::Signal::Clear);
}

PVBusExclusiveMonitor::~PVBusExclusiveMonitor() {
    // Withdrawn first, while skiv_, which supplied the registered interface, still exists.
    unregisterSKIVTarget("");
    // The monitor, and with it the checkpoint object, goes before the debug object.
    skiv_->getInterfaceRegistry().UnregisterInterface(kCheckpointInterface);
}

// The table is built on the first call and lives until the program ends, so the factory and the
// debug object can hold the pointer without owning it.
const ksnapi::SKIVParameterInfo_t* PVBusExclusiveMonitor::parameterInfos() {
    static const ParameterTable table;
    return table.infos;
}

// With enable_component false the access goes through without reaching the monitor, so no entry is
// marked or cleared by it. The request is flagged address independent in both cases.
uint32_t PVBusExclusiveMonitor::remap(RemapRequest& request) {
    // The monitor never moves an access: no page change, no narrowing to a page.
    request.addressIndependent = 1;
    if (enable_component) monitor_.remap(request);
    return 0;
}

// The level is ignored, so every call resets the monitor, whichever edge of the signal caused it.
void PVBusExclusiveMonitor::reset(int level) {
    (void)level;
    monitor_.reset();
}

// Called by the monitor through ExternalInterface. The details are dropped: a listener learns that
// some entry was cleared, not which one. Returning the signal to Clear at once lets the next
// cleared entry produce a new edge.
void PVBusExclusiveMonitor::monitorCleared(uint32_t, uint64_t, uint32_t, bool) {
    excl_cleared.setValue(tq::Signal::Set);
    excl_cleared.setValue(tq::Signal::Clear);
}

uint64_t PVBusExclusiveMonitor::readRegister(uint32_t id) const { return skiv_->registerValue(id); }

// Must build the same text as the group name in the debug object's constructor. The index is not
// checked against the number of monitors.
std::string PVBusExclusiveMonitor::registerGroupName(uint32_t monitor) const {
    return "GLOBAL_MONITOR_" + std::to_string(monitor);
}

// ---- debug object ----

PVBusExclusiveMonitorSKIV::PVBusExclusiveMonitorSKIV(const std::string& instanceName,
                                                     tq::SimulationContext* context,
                                                     uint32_t numberOfMonitors,
                                                     uint64_t granuleBytes)
    : tv::SKIVInterface(instanceName, context ? context->getEngineComponent() : nullptr),
      numberOfMonitors_(numberOfMonitors),
      granuleBytes_(granuleBytes) {
    ksnapi::copySKIVText(targetFeatures().targetName, PVBusExclusiveMonitor::kTypeName);
    ksnapi::copySKIVText(targetFeatures().targetVersion, kVersion);
    using R = PVBusExclusiveMonitor;
    const auto& reg = R::kRegisters;
    for (uint32_t i = 0; i < numberOfMonitors; ++i) {
        // Five consecutive ids per monitor, which registerValue undoes by division: monitor 2
        // starts at id 10, and id 13 decodes to monitor 2, register 3.
        const uint32_t id = 5 * i;
        setRegisterGroup("GLOBAL_MONITOR_" + std::to_string(i), {}, {}, false);
        addRegister(reg[R::MASTER_ID].name, id + R::MASTER_ID, reg[R::MASTER_ID].bits,
                    reg[R::MASTER_ID].description, ksnapi::SKIV_REG_READ_WRITE, false);
        addRegister(reg[R::STATE].name, id + R::STATE, reg[R::STATE].bits,
                    reg[R::STATE].description, ksnapi::SKIV_REG_READ_WRITE, false);
        // The call names no register, so it has to follow the addRegister it belongs to. The
        // labels are in value order: 0 is Open and 1 is Exclusive, as registerValue returns them.
        addSymbolicField("STATE", 0, 1, "Global monitor state", "Open,Exclusive", false);
        addRegister(reg[R::ADDRESS].name, id + R::ADDRESS, reg[R::ADDRESS].bits,
                    reg[R::ADDRESS].description, ksnapi::SKIV_REG_READ_WRITE, false);
        addRegister(reg[R::SECURE_STATE].name, id + R::SECURE_STATE, reg[R::SECURE_STATE].bits,
                    reg[R::SECURE_STATE].description, ksnapi::SKIV_REG_READ_WRITE, false);
        addSymbolicField("NS", 0, 1, "Global monitor secure state", "Secure,Non Secure", false);
        addRegister(reg[R::EXTENT].name, id + R::EXTENT, reg[R::EXTENT].bits,
                    reg[R::EXTENT].description, ksnapi::SKIV_REG_READ_WRITE, false);
    }
}

// The one decoder behind both the component's readRegister and the debugger's. It answers 0 before
// setDebugInterface has been called and for ids past the last monitor; with 8 monitors, ids from
// 40 on read as 0.
uint64_t PVBusExclusiveMonitorSKIV::registerValue(uint32_t id) const {
    const uint32_t index = id / 5;
    if (!debug_ || index >= numberOfMonitors_) return 0;
    switch (id % 5) {
        case PVBusExclusiveMonitor::MASTER_ID:
            return debug_->getMasterId(index);
        case PVBusExclusiveMonitor::STATE:
            return debug_->isExclusive(index) ? 1 : 0;
        case PVBusExclusiveMonitor::ADDRESS:
            return debug_->getAddress(index);
        case PVBusExclusiveMonitor::SECURE_STATE:
            return debug_->isNonSecure(index) ? 1 : 0;
        default:
            // The remaining register is the extent. It comes from the configuration, not from an
            // entry, so it reads the same for every monitor, open or exclusive.
            return granuleBytes_;
    }
}

// The base hands a buffer of at least eight bytes.
uint32_t PVBusExclusiveMonitorSKIV::readRegister(uint32_t id, void* data, uint64_t) {
    const uint64_t value = registerValue(id);
    // Copies all eight bytes even for a one-bit register, and memcpy makes no demand on the
    // buffer's alignment.
    std::memcpy(data, &value, sizeof value);
    return 0;
}

// Reports the same 0 as a read but stores nothing: the registers are a view of the table, and
// DebugInterface offers no way to change an entry.
uint32_t PVBusExclusiveMonitorSKIV::writeRegister(uint32_t, void*, uint64_t) { return 0; }

// ---- factory ----

PVBusExclusiveMonitorFactory::PVBusExclusiveMonitorFactory() {
    // Kept as a member because the entry below stores only a bare pointer to it, which must stay
    // valid for as long as targetInfos is in use.
    targetInfo_ = std::make_unique<ksnapi::SKIVTargetInfo_t>(
        0, PVBusExclusiveMonitor::kTypeName, "", kVersion, PVBusExclusiveMonitor::kDescription,
        kComponentType, PVBusExclusiveMonitor::kParameterCount);
    tq::TargetInfoEntry entry;
    entry.targetInfo = targetInfo_.get();
    entry.parameterCount = PVBusExclusiveMonitor::kParameterCount;
    entry.parameters = PVBusExclusiveMonitor::parameterInfos();
    targetInfos.push_back(entry);
}

PVBusExclusiveMonitorFactory::~PVBusExclusiveMonitorFactory() = default;

// Each call allocates a new factory, which then belongs to the caller.
PVBusExclusiveMonitorFactory* PVBusExclusiveMonitor_GetFactory() {
    return new PVBusExclusiveMonitorFactory;
}

}  // namespace pv

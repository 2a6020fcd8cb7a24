#include "framework/pv/PVBusExclusiveMonitor.h"

#include <stdexcept>

#include "framework/pv/SKIVTraceStub.h"
#include "framework/tq/ComponentTrace.h"
#include "framework/tq/ParameterGetters.h"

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
    granuleBytes_ = uint64_t(1) << config.log2_granule_size;

    PVBusModifierFactory* factory = PVBusModifier_GetFactory();
    mapper_ = static_cast<PVBusMapper<1, 1>*>(
        factory->instantiate(subcomponentName("bus_mapper"), context, tq::Params()));
    addChild(mapper_);
    factory->release();

    publishSlavePort("pvbus_s", &mapper_->slavePort(0));
    publishMasterPort("pvbus_m", &mapper_->masterPort(0));
    publishMasterPort("excl_cleared", &excl_cleared);

    mapper_->controlPort().remap.bindMember<&PVBusExclusiveMonitor::remap>(this);
    getControlPort().reset.bindMember<&PVBusExclusiveMonitor::reset>(this);

    monitor_.create(this, config);
    stub_ = std::make_unique<tv::SKIVTraceStub>(context, kTypeName, instanceName, this);
    monitor_.defineTraceSources(&stub_->getComponentTrace());

    // The mapper's initial reset: this component has no reset input of its own.
    mapper_->resetPort().setValue(tq::Signal::Set);
    mapper_->resetPort().setValue(tq::Signal::Clear);
}

PVBusExclusiveMonitor::~PVBusExclusiveMonitor() = default;

uint32_t PVBusExclusiveMonitor::remap(RemapRequest& request) {
    // The monitor never moves an access: no page change, no narrowing to a page.
    request.addressIndependent = 1;
    if (enable_component) monitor_.remap(request);
    return 0;
}

void PVBusExclusiveMonitor::reset(int level) {
    (void)level;
    monitor_.reset();
}

void PVBusExclusiveMonitor::monitorCleared(uint32_t, uint64_t, uint32_t, bool) {
    excl_cleared.setValue(tq::Signal::Set);
    excl_cleared.setValue(tq::Signal::Clear);
}

uint64_t PVBusExclusiveMonitor::readRegister(uint32_t id) const {
    const uint32_t index = id / 5;
    ExclusiveMonitor::Impl* impl = monitor_.impl();
    if (!impl || index >= numberOfMonitors_) return 0;
    switch (id % 5) {
        case MASTER_ID:
            return impl->getMasterId(index);
        case STATE:
            return impl->isExclusive(index) ? 1 : 0;
        case ADDRESS:
            return impl->getAddress(index);
        case SECURE_STATE:
            return impl->isNonSecure(index) ? 1 : 0;
        default:
            return granuleBytes_;
    }
}

std::string PVBusExclusiveMonitor::registerGroupName(uint32_t monitor) const {
    return "GLOBAL_MONITOR_" + std::to_string(monitor);
}

PVBusExclusiveMonitorFactory* PVBusExclusiveMonitor_GetFactory() {
    return new PVBusExclusiveMonitorFactory;
}

}  // namespace pv

// The Orvi side of a bus bridge's statistics: its counters as the registers of the bridge's
// Orvi instance. Kept with the Orvi services, which it installs and uses; the bridges reach it
// through the definer installBusBridgeStatisticsResources() hands the bus framework.
#include "debug/orvi/adapter/BusBridgeStatisticsResources.h"

#include <cstring>

#include "debug/orvi/services/OrviInstanceResource.h"
#include "debug/orvi/services/OrviServiceAddOnCreators.h"
#include "framework/pv/bridge/BusBridgeStatistics.h"
#include "protocol/orvi/OrviInstance.h"
#include "protocol/orvi/OrviInstanceServices.h"

namespace pv {

namespace {

constexpr const char* kTickPeriodName = "tick_period_ms";
constexpr const char* kTickPeriodDescription = "Clock tick period in ms.";

void defineStatistics(PVBusBridgeStatistics& stats, orvi::r0master::OrviInstance& instance) {
    stats.defineResources(instance);
}

}  // namespace

void PVBusBridgeStatistics::defineResources(orvi::r0master::OrviInstance& instance) {
    using namespace orvi::r0master;
    installOrviServiceAddOnCreators();
    OrviInstanceServices& services = instance.getServices();
    services.setDefaultRegisterReadDelegate(
        ResourceReadDelegate::bind<PVBusBridgeStatistics, &PVBusBridgeStatistics::readResource>(
            this));
    services.setDefaultRegisterWriteDelegate(
        ResourceWriteDelegate::bind<PVBusBridgeStatistics, &PVBusBridgeStatistics::writeResource>(
            this));
    services.beginResourceGroup(kGroupName, kGroupDescription, ResourceInfo::kNone, "");
    for (const CounterInfo& c : kCounters) {
        const OrviRegisterHandle h = services.addRegister(c.name, 64, c.description);
        resources_[h.rscId] = &(this->*c.counter);
    }
    const OrviRegisterHandle tick =
        services.addRegister(kTickPeriodName, 64, kTickPeriodDescription);
    tick.info().type = "numericFp";
    resources_[tick.rscId] = &tick_period_ms;
}

int32_t PVBusBridgeStatistics::readResource(const orvi::r0master::ResourceInfo& info,
                                            orvi::r0master::ResourceReadResult& result) {
    auto it = resources_.find(info.rscId);
    uint64_t value = 0;
    if (it != resources_.end()) {
        if (info.bitWidth == 32) {
            uint32_t low;
            std::memcpy(&low, it->second, sizeof low);
            value = low;
        } else if (info.bitWidth == 64) {
            std::memcpy(&value, it->second, sizeof value);
        }
    }
    result.data.push_back(value);
    return orvi::r0master::E_ok;
}

int32_t PVBusBridgeStatistics::writeResource(const orvi::r0master::ResourceInfo& info,
                                             const orvi::r0master::ResourceWriteValue& value) {
    auto it = resources_.find(info.rscId);
    if (it == resources_.end() || !value.data) return orvi::r0master::E_ok;
    if (info.bitWidth == 32) {
        const uint32_t low = static_cast<uint32_t>(value.data[0]);
        std::memcpy(it->second, &low, sizeof low);
    } else if (info.bitWidth == 64) {
        std::memcpy(it->second, value.data, sizeof(uint64_t));
    }
    return orvi::r0master::E_ok;
}

}  // namespace pv

namespace orvi {
namespace r0master {

void installBusBridgeStatisticsResources() {
    pv::setBusBridgeResourcesDefiner(&pv::defineStatistics);
}

}  // namespace r0master
}  // namespace orvi

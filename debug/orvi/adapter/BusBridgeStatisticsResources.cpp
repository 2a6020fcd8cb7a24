// The Orvi side of a bus bridge's statistics: its counters as the registers of the bridge's
// Orvi instance. Kept with the Orvi services, which it installs and uses; the bridges reach it
// through the definer installBusBridgeStatisticsResources() hands the bus framework.
#include "debug/orvi/adapter/BusBridgeStatisticsResources.h"

#include <cstring>
#include <map>
#include <memory>

#include "debug/orvi/services/OrviInstanceResource.h"
#include "debug/orvi/services/OrviServiceAddOnCreators.h"
#include "framework/pv/bridge/BusBridgeStatistics.h"
#include "protocol/orvi/OrviInstance.h"
#include "protocol/orvi/OrviInstanceServices.h"

namespace pv {

namespace {

using namespace orvi::r0master;

constexpr const char* kTickPeriodName = "tick_period_ms";
constexpr const char* kTickPeriodDescription = "Clock tick period in ms.";

// A record's counters as the registers of its bridge's instance: each resource shows one value
// of the record.
class StatisticsResources : public PVBusBridgeStatistics::Attachment {
  public:
    StatisticsResources(PVBusBridgeStatistics& stats, OrviInstance& instance) {
        OrviInstanceServices& services = instance.getServices();
        services.setDefaultRegisterReadDelegate(
            ResourceReadDelegate::bind<StatisticsResources, &StatisticsResources::read>(this));
        services.setDefaultRegisterWriteDelegate(
            ResourceWriteDelegate::bind<StatisticsResources, &StatisticsResources::write>(this));
        services.beginResourceGroup(PVBusBridgeStatistics::kGroupName,
                                    PVBusBridgeStatistics::kGroupDescription, ResourceInfo::kNone,
                                    "");
        for (const PVBusBridgeStatistics::CounterInfo& c : PVBusBridgeStatistics::kCounters) {
            const OrviRegisterHandle h = services.addRegister(c.name, 64, c.description);
            values_[h.rscId] = &(stats.*c.counter);
        }
        const OrviRegisterHandle tick =
            services.addRegister(kTickPeriodName, 64, kTickPeriodDescription);
        tick.info().type = "numericFp";
        values_[tick.rscId] = &stats.tick_period_ms;
    }

  private:
    int32_t read(const ResourceInfo& info, ResourceReadResult& result) {
        auto it = values_.find(info.rscId);
        uint64_t value = 0;
        if (it != values_.end()) {
            if (info.bitWidth == 32) {
                uint32_t low;
                std::memcpy(&low, it->second, sizeof low);
                value = low;
            } else if (info.bitWidth == 64) {
                std::memcpy(&value, it->second, sizeof value);
            }
        }
        result.data.push_back(value);
        return E_ok;
    }

    int32_t write(const ResourceInfo& info, const ResourceWriteValue& value) {
        auto it = values_.find(info.rscId);
        if (it == values_.end() || !value.data) return E_ok;
        if (info.bitWidth == 32) {
            const uint32_t low = static_cast<uint32_t>(value.data[0]);
            std::memcpy(it->second, &low, sizeof low);
        } else if (info.bitWidth == 64) {
            std::memcpy(it->second, value.data, sizeof(uint64_t));
        }
        return E_ok;
    }

    std::map<uint64_t, void*> values_;  // resource id -> the value it shows
};

void defineStatistics(PVBusBridgeStatistics& stats, OrviInstance& instance) {
    installOrviServiceAddOnCreators();
    stats.attach(std::make_unique<StatisticsResources>(stats, instance));
}

}  // namespace

}  // namespace pv

namespace orvi {
namespace r0master {

void installBusBridgeStatisticsResources() {
    pv::setBusBridgeResourcesDefiner(&pv::defineStatistics);
}

}  // namespace r0master
}  // namespace orvi

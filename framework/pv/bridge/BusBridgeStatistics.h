// What a bus bridge counts and how it reports it: the statistics record (counters, the
// report's destination, the tick period), its Orvi resources ("Statistics"), the text report
// written when the bridge goes, and the bridge's trace source BRIDGE_DMI.
//
// Simulation thread only. Time is measured only while the record has an output stream.
#pragma once

#include <cstdint>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>

#include "framework/tq/trace/TraceSourceT.h"

namespace orvi {
namespace r0master {
class OrviInstance;
}  // namespace r0master
}  // namespace orvi

namespace pv {

class PVBusBridgeStatistics {
  public:
    static constexpr const char* kGroupName = "Statistics";
    static constexpr const char* kGroupDescription =
        "Statistics of traffic passing through PVBusBridge.";
    static constexpr const char* kCountersFrom = "Counters from ";

    // One counter: resource name, resource description, report label, shown in milliseconds.
    struct CounterInfo {
        uint64_t PVBusBridgeStatistics::*counter;
        const char* name;
        const char* description;
        const char* label;
        bool ticks;
    };
    static const CounterInfo kCounters[28];

    // name: "PVBusBridge-" and the bridge's instance name; countersFile: "stdout", "stderr",
    // "" or "null" (none), or the stem of a file name.
    PVBusBridgeStatistics(const std::string& name, const std::string& countersFile);
    ~PVBusBridgeStatistics();
    PVBusBridgeStatistics(const PVBusBridgeStatistics&) = delete;
    PVBusBridgeStatistics& operator=(const PVBusBridgeStatistics&) = delete;

    // What another layer keeps for this record (the Orvi services keep its counters'
    // resources, debug/orvi/adapter): it lives as long as the record does.
    struct Attachment {
        virtual ~Attachment() = default;
    };
    void attach(std::unique_ptr<Attachment> attachment) { attachment_ = std::move(attachment); }
    // The report; nothing without an output stream.
    void writeReport();

    bool measuring() const { return out != nullptr; }
    // The performance counter, 0 when it cannot be read.
    static uint64_t now();
    // The number of records created in this process so far.
    static uint32_t recordsCreated();

    const std::string& getName() const { return name; }
    std::ostream* outputStream() const { return out; }
    const std::string& fileName() const { return filePath; }
    double tickPeriodMs() const { return tick_period_ms; }

    std::string name;
    std::ostream* out = nullptr;
    std::ofstream file;
    std::string filePath;

    uint64_t cReadAccess = 0;
    uint64_t cWriteAccess = 0;
    uint64_t cChannelRead = 0;
    uint64_t cChannelReadPrefetch = 0;
    uint64_t cChannelReadBurst = 0;
    uint64_t cCacheHitRead = 0;
    uint64_t cLastCacheRead = 0;
    uint64_t cExclRead = 0;
    uint64_t cDeviceRead = 0;
    uint64_t totDeviceTimeRead = 0;
    uint64_t cChannelWrite = 0;
    uint64_t cChannelWritePrefetch = 0;
    uint64_t cChannelWriteBurst = 0;
    uint64_t cCacheHitWrite = 0;
    uint64_t cLastCacheWrite = 0;
    uint64_t cExclWrite = 0;
    uint64_t cDeviceWrite = 0;
    uint64_t totDeviceTimeWrite = 0;
    uint64_t cRevokeFromDevice = 0;
    uint64_t totRevokeMonTime = 0;
    uint64_t cRevokeReadOnWrite = 0;
    uint64_t cRevokeWriteOnRead = 0;
    uint64_t totRevokeRWTime = 0;
    uint64_t maxReadChannelSize = 0;
    uint64_t maxWriteChannelSize = 0;
    uint64_t maxRevokeRoWSize = 0;
    uint64_t maxReadCacheSize = 0;
    uint64_t maxWriteCacheSize = 0;

    double tick_period_ms = 0.0;

  private:
    uint64_t frequency_ = 0;
    std::unique_ptr<Attachment> attachment_;
};

// What gives a new bridge's Orvi instance its statistics resources (the group "Statistics", the
// 28 counters and "tick_period_ms"). The bus framework sits below the Orvi services that define
// them, so the services install it (the engine does at start-up); without one a bridge's
// instance has no resources. Set before bridges are made.
using BusBridgeResourcesDefiner = void (*)(PVBusBridgeStatistics& stats,
                                           orvi::r0master::OrviInstance& instance);
void setBusBridgeResourcesDefiner(BusBridgeResourcesDefiner definer);
BusBridgeResourcesDefiner busBridgeResourcesDefiner();

namespace PVBusBridgeTrace {

// Op, Access, ADDR, R_START, R_END, R_PTR.
struct dmi_bridge_trace_t
    : trace_source_t<void(char, char, uint64_t, uint64_t, uint64_t, const void*)> {
    static constexpr const char* kName = "BRIDGE_DMI";
    static constexpr const char* kDescription = "DMI information from PVBus to Ovex-PV bridge";
    void describe() override;
};

}  // namespace PVBusBridgeTrace

}  // namespace pv

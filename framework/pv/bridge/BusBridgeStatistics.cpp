#include "framework/pv/bridge/BusBridgeStatistics.h"

#include <atomic>
#include <cstring>
#include <iostream>

#include "framework/tq/component/HostServices.h"

namespace pv {

namespace {

BusBridgeResourcesDefiner g_resourcesDefiner = nullptr;

std::atomic<uint32_t> recordCount{0};

}  // namespace

using S = PVBusBridgeStatistics;

const S::CounterInfo S::kCounters[28] = {
    {&S::cReadAccess, "cReadAccess", "Number of incoming (no Channel) Read transactions.",
     "\tnumber of incoming (no Channel) Read transactions: ", false},
    {&S::cWriteAccess, "cWriteAccess", "Number of incoming (no Channel) Write transactions.",
     "\tnumber of incoming (no Channel) Write transactions: ", false},
    {&S::cChannelRead, "cChannelRead", "Number of Channel Read transactions.",
     "\tnumber of Channel Read transactions: ", false},
    {&S::cChannelReadPrefetch, "cChannelReadPrefetch", "Number of Channel Read prefetch-only.",
     "\tnumber of Channel Read prefetch-only: ", false},
    {&S::cChannelReadBurst, "cChannelReadBurst", "Number of Read burst transactions.",
     "\tnumber of Read burst transactions: ", false},
    {&S::cCacheHitRead, "cCacheHitRead", "Number of Read DMI cache hits.",
     "\tnumber of Read DMI cache hits: ", false},
    {&S::cLastCacheRead, "cLastCacheRead", "Number of Read last DMI cache hits.",
     "\tnumber of Read last DMI cache hits: ", false},
    {&S::cExclRead, "cExclRead", "Number of incoming Exclusive Read calls.",
     "\tnumber of incoming Exclusive Read calls: ", false},
    {&S::cDeviceRead, "cDeviceRead", "Number of Read calls downstream.",
     "\tnumber of Read calls downstream: ", false},
    {&S::totDeviceTimeRead, "totDeviceTimeRead",
     "Total time serving Read transactions downstream (ticks).",
     "\ttotal time serving Read transactions downstream (ms): ", true},
    {&S::cChannelWrite, "cChannelWrite", "Number of Channel Write transactions.",
     "\tnumber of Channel Write transactions: ", false},
    {&S::cChannelWritePrefetch, "cChannelWritePrefetch", "Number of Channel Write prefetch-only.",
     "\tnumber of Channel Write prefetch-only: ", false},
    {&S::cChannelWriteBurst, "cChannelWriteBurst", "Number of Write burst transactions.",
     "\tnumber of Write burst transactions: ", false},
    {&S::cCacheHitWrite, "cCacheHitWrite", "Number of Write DMI cache hits.",
     "\tnumber of Write DMI cache hits: ", false},
    {&S::cLastCacheWrite, "cLastCacheWrite", "number of Write last DMI cache hits.",
     "\tnumber of Write last DMI cache hits: ", false},
    {&S::cExclWrite, "cExclWrite", "Number of incoming Exclusive Write calls.",
     "\tnumber of incoming Exclusive Write calls: ", false},
    {&S::cDeviceWrite, "cDeviceWrite", "Number of Write calls downstream.",
     "\tnumber of Write calls downstream: ", false},
    {&S::totDeviceTimeWrite, "totDeviceTimeWrite",
     "Total time serving Write transactions downstream (ticks).",
     "\ttotal time serving Write transactions downstream (ms): ", true},
    {&S::cRevokeFromDevice, "cRevokeFromDevice", "Number of revokes from downstream.",
     "\tnumber of revokes from downstream: ", false},
    {&S::totRevokeMonTime, "totRevokeMonTime",
     "Total time serving revokes from the exclusive monitor (ticks).",
     "\ttotal time serving revokes from the exclusive monitor: (ms): ", true},
    {&S::cRevokeReadOnWrite, "cRevokeReadOnWrite", "Number of revokes Read on Write.",
     "\tnumber of revokes Read on Write: ", false},
    {&S::cRevokeWriteOnRead, "cRevokeWriteOnRead", "Number of revokes Write on Read.",
     "\tnumber of revokes Write on Read: ", false},
    {&S::totRevokeRWTime, "totRevokeRWTime", "Total time serving Read/Write revokes (ticks).",
     "\ttotal time serving Read/Write revokes: (ms): ", true},
    {&S::maxReadChannelSize, "maxReadChannelSize", "Max number of Read Channels.",
     "\tmax number of Read Channels: ", false},
    {&S::maxWriteChannelSize, "maxWriteChannelSize", "Max number of Write Channels.",
     "\tmax number of Write Channels: ", false},
    {&S::maxRevokeRoWSize, "maxRevokeRoWSize", "Max size of Revoke Read on Write container.",
     "\tmax size of Revoke Read on Write container: ", false},
    {&S::maxReadCacheSize, "maxReadCacheSize", "Max size of Read DMI cache container.",
     "\tmax size of Read DMI cache container: ", false},
    {&S::maxWriteCacheSize, "maxWriteCacheSize", "Max size of Write DMI cache container.",
     "\tmax size of Write DMI cache container: ", false},
};

void setBusBridgeResourcesDefiner(BusBridgeResourcesDefiner definer) {
    g_resourcesDefiner = definer;
}

BusBridgeResourcesDefiner busBridgeResourcesDefiner() { return g_resourcesDefiner; }

PVBusBridgeStatistics::PVBusBridgeStatistics(const std::string& recordName,
                                             const std::string& countersFile)
    : name(recordName) {
    // Every record counts, whatever its destination: the count numbers the files.
    const uint32_t count = ++recordCount;
    if (countersFile == "stdout") {
        out = &std::cout;
    } else if (countersFile == "stderr") {
        out = &std::cerr;
    } else if (!countersFile.empty() && countersFile != "null") {
        filePath = countersFile + "-" + name + "." + std::to_string(count) + ".log";
        file.open(filePath, std::ios::out | std::ios::trunc);
        if (file.is_open()) out = &file;
    }
    if (tq::readPerformanceFrequency(&frequency_) != 0) frequency_ = 0;
    if (frequency_ != 0) tick_period_ms = 1000.0 / static_cast<double>(frequency_);
}

PVBusBridgeStatistics::~PVBusBridgeStatistics() {
    if (file.is_open()) file.close();
}

uint32_t PVBusBridgeStatistics::recordsCreated() { return recordCount.load(); }

uint64_t PVBusBridgeStatistics::now() {
    uint64_t t = 0;
    if (tq::readPerformanceCounter(&t) != 0) return 0;
    return t;
}

void PVBusBridgeStatistics::writeReport() {
    if (!out) return;
    std::ostream& os = *out;
    os << std::endl;
    os << kCountersFrom << name << ": " << std::endl;
    for (const CounterInfo& c : kCounters) {
        const uint64_t v = this->*c.counter;
        if (c.ticks)
            os << c.label << static_cast<double>(v) * tick_period_ms << std::endl;
        else
            os << c.label << v << std::endl;
    }
    os << std::endl;
    const uint64_t resolution = frequency_ ? 1000000000ull / frequency_ : 0;
    os << "\tClock resolution (ns): " << resolution << std::endl;
    // What one measurement costs: 1000 pairs of readings.
    const uint64_t t0 = now();
    for (int i = 0; i < 1000; ++i) {
        (void)now();
        (void)now();
    }
    const uint64_t t1 = now();
    const double cost = (static_cast<double>(t1 - t0) / 1000.0) * tick_period_ms;
    os << "\tCost of measuring time per transaction (ns): " << cost * 1000000.0 << std::endl;
    os << "\tTotal cost of measuring time for "
       << cDeviceRead + cDeviceWrite + cRevokeReadOnWrite + cRevokeWriteOnRead
       << " transactions (ms): " << static_cast<double>(cDeviceRead + cDeviceWrite) * cost
       << std::endl;
    os << std::endl;
}

namespace PVBusBridgeTrace {

void dmi_bridge_trace_t::describe() {
    if (!*getName()) setName(kName);
    if (!*getDescription()) setDescription(kDescription);
    defineField("Op",
                "D = Downstream call, N = New range received, I = Invalidate from downstream, M = "
                "invalidate from upstream monitor",
                tq::kFieldString, 1);
    defineField("Access",
                "R = Read, W = Write, r = Prefetch only read, w = Prefetch only write, I = "
                "Invalidate",
                tq::kFieldString, 1);
    defineField("ADDR", "Address of the operation", tq::kFieldUnsigned, 8);
    defineField("R_START", "Range start", tq::kFieldUnsigned, 8);
    defineField("R_END", "Range end", tq::kFieldUnsigned, 8);
    defineField("R_PTR", "Range pointer", tq::kFieldUnsigned, 8);
}

}  // namespace PVBusBridgeTrace

}  // namespace pv

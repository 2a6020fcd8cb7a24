// The cache's own port protocols: maintenance, the debug RAM and the latency table. Each
// behaviour is a slave connector registered in the order peers see it; an unbound one answers
// the zero value of its result after the framework's undefined-behaviour report.
#pragma once

#include <cstdint>

#include "framework/pv/bus/TransactionAttributes.h"
#include "framework/pv/bus/TxResult.h"
#include "framework/tq/port/ConnectorTemplates.h"
#include "framework/tq/port/Port.h"

namespace tq_deferred_actions {
// A forward declaration is enough because getDeferredActions only returns a pointer; code that
// uses the object needs the full type.
class deferred_actions_t;
}

namespace pv {

// The attributes a maintenance caller gives with an address.
using MemoryAttributes = TransactionAttributes;

// Operations that a peer can ask of the cache, in three groups: maintenance by address, by set and
// way or on the whole cache; lookup and preload; and run-time configuration. Many return void, so
// the caller gets no result to tell whether anything was bound.
class PVCacheMaintenance : public tq::Port {
  public:
    PVCacheMaintenance();
    ~PVCacheMaintenance() override;

    tq::SlaveConnector<void()> clean_all;
    tq::SlaveConnector<void(uint64_t, bool)> clean_by_addr;
    tq::SlaveConnector<void(uint32_t, uint32_t, bool)> clean_by_set_way;
    tq::SlaveConnector<void()> invalidate_all;
    tq::SlaveConnector<void()> clean_and_invalidate_all;
    tq::SlaveConnector<void(uint64_t, bool)> invalidate_by_addr;
    tq::SlaveConnector<void(uint64_t, bool)> clean_and_invalidate_by_addr;
    tq::SlaveConnector<void(uint64_t, bool)> invalidate_by_addr_if_clean;
    tq::SlaveConnector<void(uint32_t, uint32_t, bool)> invalidate_by_set_way;
    tq::SlaveConnector<void(uint32_t, uint32_t, bool)> clean_and_invalidate_by_set_way;
    // The last argument accumulates the preload's latency in ticks.
    tq::SlaveConnector<Tx_Result(const MemoryAttributes&, uint64_t, bool, uint64_t&)> preload;
    tq::SlaveConnector<bool(const MemoryAttributes&, uint64_t)> find_in_cache;
    tq::SlaveConnector<void(uint32_t)> setLockDown;
    tq::SlaveConnector<uint32_t()> getLockDown;
    tq::SlaveConnector<void(bool)> setIsInner;
    tq::SlaveConnector<bool(bool)> getEnabled;
    tq::SlaveConnector<void(bool, bool)> setEnabled;
    tq::SlaveConnector<void(bool)> setCacheStateModelled;
    // False is also the answer when nothing is bound, so it does not prove that a cache replied.
    tq::SlaveConnector<bool()> getCacheStateModelled;
    tq::SlaveConnector<void(uint32_t, bool)> enableUpstreamAcceptsSnoopRequests;
    tq::SlaveConnector<void(uint32_t, bool)> enableUpstreamAcceptsDVM;
    tq::SlaveConnector<void(bool)> enableLocalDVMMessageProcessing;
    tq::SlaveConnector<void(uint32_t, uint32_t, uint32_t)> cacheSizeOverride;
    // One 64-bit word carries at most 64 port flags, so a port numbered 64 or higher cannot be
    // expressed here.
    tq::SlaveConnector<void(uint64_t)> setBitmapOfUpstreamPortsThatTreatNonSharedAsShared;
    tq::SlaveConnector<void(uint64_t)>
        setBitmapOfDownstreamPortsThatIsDomainBoundaryForReallyNonShared;
};

// Filled in by getConfig through a reference. The zero defaults give the caller defined values to
// start from.
struct PVCache_DebugConfig {
    uint32_t number_of_sets = 0;
    uint32_t number_of_ways = 0;
    uint32_t line_length_in_bytes = 0;
    uint32_t line_count = 0;
};

// Says which line peekLine or pokeLine is to act on. The selection is a plain uint32_t, so values
// outside the enum can arrive and the receiver has to allow for them. A default-built filter
// selects by address, with address 0.
struct PVCache_DebugFilter {
    enum Selection : uint32_t { ByAddress = 0, ByIndex = 1, BySetWay = 2 };
    uint32_t selection = ByAddress;
    uint32_t first = 0;
    uint32_t second = 0;
    uint64_t address = 0;
};

// Output of peekLine and input of pokeLine, so one record can be peeked, altered and poked back.
struct PVCache_DebugLine {
    uint32_t index = 0;
    uint32_t set = 0;
    uint32_t way = 0;
    bool valid = false;
    bool unique = false;
    bool dirty = false;
    bool inner_hittable = false;
    bool outer_hittable = false;
    uint32_t shareability = 0;
    bool non_secure = false;
    uint64_t address = 0;
    bool busy = false;
    bool write_back_busy = false;
    bool in_flight = false;
    uint32_t data_size = 0;
    // Raw pointers that this struct neither allocates nor frees, null by default. Copying the
    // record copies the pointers, not the bytes, and the const reference taken by pokeLine does
    // not make the bytes read-only.
    uint8_t* data = nullptr;
    uint8_t* tags = nullptr;
    bool tags_valid = false;
    uint32_t required_size = 0;
    bool size_mismatch_allowed = false;
};

class PVCache_DebugRamPort : public tq::Port {
  public:
    enum Attribute : uint32_t { LinesInUse = 0, EntriesInUse = 1, InflightLines = 2 };

    PVCache_DebugRamPort();
    ~PVCache_DebugRamPort() override;

    tq::SlaveConnector<void(PVCache_DebugConfig&)> getConfig;
    // An unbound connector answers false, so only a true result shows that a peer handled the
    // call.
    tq::SlaveConnector<bool(const PVCache_DebugFilter&, PVCache_DebugLine&)> peekLine;
    tq::SlaveConnector<bool(const PVCache_DebugFilter&, const PVCache_DebugLine&)> pokeLine;
    // Null when unbound, so check the pointer before using it.
    tq::SlaveConnector<tq_deferred_actions::deferred_actions_t*()> getDeferredActions;
    tq::SlaveConnector<uint64_t(Attribute, uint32_t)> getAttribute;
};

class CacheLatencyPort : public tq::Port {
  public:
    // The values run from 0 to 8 without a gap, so a kind can serve directly as an array index.
    enum LatencyKind : uint32_t {
        WriteLatency = 0,
        ReadLatency = 1,
        SnoopDataTransferLatency = 2,
        SnoopIssueLatency = 3,
        CacheMaintenanceLatency = 4,
        WriteAccessLatency = 5,
        ReadAccessLatency = 6,
        MissLatency = 7,
        HitLatency = 8,
    };
    // One more than the last kind (HitLatency, 8). It is not derived from the enum, so adding a
    // kind means raising it by hand.
    static constexpr uint32_t kLatencyKinds = 9;

    CacheLatencyPort();
    ~CacheLatencyPort() override;

    tq::SlaveConnector<void(LatencyKind, uint64_t)> setLatency;
    // Zero may mean a latency of zero or an unbound connector.
    tq::SlaveConnector<uint64_t(LatencyKind)> getLatency;
};

}  // namespace pv

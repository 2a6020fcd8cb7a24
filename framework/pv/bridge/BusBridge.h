// The bus bridge: turns the bus accesses that reach its "pvbus_s" into single calls of its
// "device" port ("Bridge incoming transactions to a PVDevice port."). On the way it
//  - serves accesses from a direct-access cache of the ranges the device granted (at least
//    min-range-to-cache bytes, never below 4096), without calling the device;
//  - keeps every channel that passes it in a handler per 4 KiB page and direction, so that it
//    can revoke channels by range when the device asks ("control".revokePrefetch), on reset,
//    and when a read granted to a request that watches writes meets a write;
//  - counts what passes (PVBusBridgeStatistics) and traces device calls, new ranges and
//    invalidations on BRIDGE_DMI.
//
// Handlers live until the bridge goes; revocation and reset only empty their channel lists.
// Simulation thread only; no locks.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "framework/pv/bridge/BusBridgeControl.h"
#include "framework/pv/bridge/BusBridgeStatistics.h"
#include "framework/pv/bridge/DMICache.h"
#include "framework/pv/bus/BusNode.h"
#include "framework/pv/bus/DownstreamRequestEndpoint.h"
#include "framework/pv/bus/PVBusPorts.h"
#include "framework/pv/slave/BusSlaveTypes.h"
#include "framework/tq/component/Component.h"
#include "framework/tq/component/ComponentFactory.h"
#include "framework/tq/port/Signal.h"

namespace orvi {
namespace r0master {
class OrviInstance;
}
}  // namespace orvi

namespace tv {
class SKIVTraceStub;
}

namespace pv {

template <class CachePolicy>
class PVBusBridgeImpl;

// The channels of one page and direction; its accesses go to the bridge's path of that
// direction.
template <class Access, class CachePolicy>
class BridgeHandlerImpl : public DownstreamRequestEndpoint<Access> {
  public:
    explicit BridgeHandlerImpl(PVBusBridgeImpl<CachePolicy>* owner);
    void handle(Tx_Result& out, DownstreamRequest<Access>* request) override;

  private:
    PVBusBridgeImpl<CachePolicy>* bridge;
    // The bridge's shared cache, one load nearer for the hit path.
    typename CachePolicy::cache_type::switch_type* cacheSwitch;
};

template <class CachePolicy>
class PVBusBridgeImpl : public tq::Component {
  public:
    using Cache = typename CachePolicy::cache_type;
    using ReadHandler = BridgeHandlerImpl<AccessRead, CachePolicy>;
    using WriteHandler = BridgeHandlerImpl<AccessWrite, CachePolicy>;
    using Range = tq::range_t<uint64_t>;

    static constexpr const char* kTypeName = "PVBusBridge";
    static constexpr const char* kLabelPrefix = "PVBusBridge-";
    static constexpr const char* kComponentType = "Bus";
    static constexpr const char* kVersion = "1.0";
    static constexpr const char* kDescription = "Bridge incoming transactions to a PVDevice port.";
    static constexpr uint32_t kMinRangeToCache = 4096;
    // CleanShared..MakeUnique, Evict, MemoryBarrier, SynchronisationBarrier: never looked up.
    static constexpr uint32_t kDatalessOperations = 0x1A07C0;

    PVBusBridgeImpl(const std::string& instanceName, tq::SimulationContext* context,
                    uint32_t minRangeToCache, const std::string& dmiCacheName,
                    const std::string& dmiContainerType, const std::string& countersFileName,
                    const std::string& dumpDmiFileName);
    ~PVBusBridgeImpl() override;

    // ---- pvbus_s ----
    Tx_Result doReadAccess(DownstreamRequest<AccessRead>* request);
    Tx_Result doWriteAccess(DownstreamRequest<AccessWrite>* request);
    // ---- control ----
    void revokePrefetch(uint64_t first, uint64_t last);
    void configure(slave_config_t* config);
    // ---- reset, dump_dmi ----
    void resetSignal(tq::Signal::State state);
    void dumpSignal(tq::Signal::State state);

    // The handlers' hit path: true when the remembered cache range served the access with
    // everything channelRead/channelWrite would have done for it; false, with nothing changed,
    // when the full path must run.
    template <bool IsRead>
    bool servedFromCache(typename Cache::switch_type& cache, Tx_Result& out, uint64_t address,
                         TransactionRecord* request, const TransactionAttributes& attributes);
    // The paths of the handlers: address, request, the channel's attributes.
    Tx_Result channelRead(uint64_t address, TransactionRecord* request,
                          const TransactionAttributes& attributes);
    Tx_Result channelWrite(uint64_t address, TransactionRecord* request,
                           const TransactionAttributes& attributes);
    // Revokes the channels of the handlers over [first, last]; {0, all ones} visits all.
    void revokeReadHandlers(uint64_t first, uint64_t last);
    void revokeWriteHandlers(uint64_t first, uint64_t last);

    Bus& pvbus_s() { return pvbus_s_; }
    Device& device() { return device_; }
    BusBridgeControl& control() { return control_; }
    tq::Signal& reset() { return reset_; }
    tq::Signal& dump_dmi() { return dump_dmi_; }
    PVBusBridgeStatistics& statistics() { return *stats_; }
    Cache& cache() { return *cache_; }
    PVBusBridgeTrace::dmi_bridge_trace_t& trace() { return *trace_; }
    BridgeBusNode& node() { return node_; }
    tv::SKIVTraceStub* debugInterface() const { return stub_.get(); }
    orvi::r0master::OrviInstance* orviInstance() const { return orvi_.get(); }
    uint32_t minRangeToCache() const { return minRangeToCache_; }
    const slave_config_t& config() const { return config_; }
    const std::map<uint64_t, std::unique_ptr<ReadHandler>>& readHandlers() const {
        return readHandlers_;
    }
    const std::map<uint64_t, std::unique_ptr<WriteHandler>>& writeHandlers() const {
        return writeHandlers_;
    }
    const std::map<uint64_t, Range>& revokeReadOnWrite() const { return revokeReadOnWrite_; }

  private:
    template <class Access, class Handlers>
    Tx_Result attach(DownstreamRequest<Access>* request, Handlers& handlers, uint64_t accesses,
                     uint64_t& maximum);
    template <class Handlers>
    void revokeHandlers(Handlers& handlers, uint64_t first, uint64_t last);
    template <bool IsRead>
    Tx_Result deviceBeats(bool debug, uint64_t address, TransactionRecord* request,
                          const TransactionAttributes& attributes);
    void discover();
    void writeOnReadRevocation(uint64_t address, const Range& granted);
    void readOnWriteRevocation(uint64_t address, const TransactionRecord& request);
    bool supported(const TransactionRecord& request, const TransactionAttributes& attributes) const;
    void computeCacheableOperations();
    void emit(char op, char access, uint64_t address, uint64_t first, uint64_t last,
              const void* pointer);

    Bus pvbus_s_;
    Device device_;
    BusBridgeControl control_;
    tq::Signal reset_;
    tq::Signal dump_dmi_;
    std::unique_ptr<PVBusBridgeTrace::dmi_bridge_trace_t> trace_;
    std::unique_ptr<Cache> cache_;

    slave_config_t config_;
    // By shareability code: bit n set when operation n is supported and carries data.
    uint32_t cacheableOperations_[4] = {};
    std::unique_ptr<tv::SKIVTraceStub> stub_;
    BridgeBusNode node_;
    std::map<uint64_t, std::unique_ptr<ReadHandler>> readHandlers_;
    std::map<uint64_t, std::unique_ptr<WriteHandler>> writeHandlers_;
    std::map<uint64_t, Range> revokeReadOnWrite_;  // page base -> granted part of that page
    uint32_t minRangeToCache_;
    std::unique_ptr<PVBusBridgeStatistics> stats_;
    std::unique_ptr<orvi::r0master::OrviInstance> orvi_;
};

extern template class PVBusBridgeImpl<DMICache_ST>;
extern template class BridgeHandlerImpl<AccessRead, DMICache_ST>;
extern template class BridgeHandlerImpl<AccessWrite, DMICache_ST>;

using PVBusBridge = PVBusBridgeImpl<DMICache_ST>;

// Parameters "min-range-to-cache" (C number, default 4096), "dmi-cache-name",
// "dmi-container-type", "counters-file-name", "dump-dmi-file-name" (texts, default empty).
class BusBridgeFactory : public tq::TVComponentFactory {
  public:
    static constexpr const char* kMinRangeToCache = "min-range-to-cache";
    static constexpr const char* kDmiCacheName = "dmi-cache-name";
    static constexpr const char* kDmiContainerType = "dmi-container-type";
    static constexpr const char* kCountersFileName = "counters-file-name";
    static constexpr const char* kDumpDmiFileName = "dump-dmi-file-name";

    tq::ComponentBase* instantiate(const std::string& instanceName, tq::SimulationContext* context,
                                   const tq::Params& params) override;
};

// A new factory holding one reference; the caller releases it.
BusBridgeFactory* BusBridge_GetFactory();

}  // namespace pv

// The exclusive monitor of a cache that does not model its state: exclusive accesses the cache
// routes around itself are judged by a monitor table of its own (48 monitors, one cache line a
// granule) instead of the engine's global monitor tracker.
//
// `cache::CacheModellingOffExclusiveMonitor` is the table with the observers of the framework
// monitor; every clear is told to the cache, which snoops the upstream ports whose exclusive
// reads went around it. `cache::L1CacheModellingOffExclusiveMonitor` (the cache's global monitor
// is enabled) also follows shareable exclusive loads with load trackers of its own, one pair per
// master, and reports every monitor that opens or closes to the cache's GLOBAL_MONITOR trace and
// exclusive_monitor_cleared output.
//
// Simulation thread only; nothing is locked.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "framework/cache/store/EngineExclusiveMonitor.h"
#include "framework/pv/bus/TaggedRange.h"
#include "framework/pv/exclusive/ExclusiveMonitor.h"

namespace cache {

class CacheModellingOffExclusiveMonitor : public pv::ExclusiveMonitor::Impl {
  public:
    static constexpr uint32_t kMonitors = 48;

    // The switches the cache reads from its exclusive_monitor_* parameters.
    struct options {
        bool clear_on_stex_success = true;
        bool clear_on_stex_address_mismatch = true;
        bool clear_on_store_from_same_master = false;
        bool clear_on_atomic_from_same_master = true;
        bool match_access_width = false;
    };
    // 48 monitors over granules of the line length (at most 2 KB a granule).
    static Config make_config(uint32_t line_length, const options& o);

    CacheModellingOffExclusiveMonitor(const Config& config,
                                      pv::ExclusiveMonitor::ExternalInterface* owner)
        : Impl(config, owner) {}

    // Attaches the node that is to see the access of a routing request. `attributes` is the
    // copy the cache routes with; it loses its exclusive mark when the monitor takes the
    // access over.
    virtual void observer_for(pv::RemapRequest& request, pv::TransactionAttributes& attributes);
    // Lines of the range left the cache.
    virtual void lines_invalidated(const tagged_range& range) { (void)range; }
};

class L1CacheModellingOffExclusiveMonitor : public CacheModellingOffExclusiveMonitor,
                                            public pv::ExclusiveMonitor::ExternalInterface {
  public:
    // In the order the monitor counts them.
    struct counters_t {
        uint32_t sets = 0;
        uint32_t clears = 0;
    };

    struct ShadowMonitor {
        // Follows the shareable exclusive loads of one master in one world (1 non-secure): an
        // answered load marks the master's monitor.
        template <int NonSecure>
        class SharedExclusiveLoadTracker : public pv::Channel<pv::AccessRead>::Handler {
          public:
            SharedExclusiveLoadTracker(L1CacheModellingOffExclusiveMonitor* monitor,
                                       uint32_t master)
                : master_id(master), monitor(monitor) {}
            void handle(pv::Tx_Result& out,
                        pv::DownstreamRequest<pv::AccessRead>* request) override;
            void pathExtended(pv::Channel<pv::AccessRead>* channel) override {
                guard.guard(channel);
            }
            bool wantsPageBase() override { return true; }
            // The monitor entry the tracker filled last; null once it was cleared.
            pv::ExclusiveMonitor::MonitorEntry* held() const { return entry; }
            void forget() { entry = nullptr; }

          private:
            pv::ExclusiveMonitor::MonitorEntry* entry = nullptr;
            uint32_t master_id;
            L1CacheModellingOffExclusiveMonitor* monitor;
            // The channels running through the tracker die with it.
            PathGuard<pv::AccessRead> guard;
        };
        struct pair {
            SharedExclusiveLoadTracker<1> non_secure;
            SharedExclusiveLoadTracker<0> secure;
        };
    };

    // `listener` hears of every monitor set and cleared.
    L1CacheModellingOffExclusiveMonitor(const Config& config,
                                        exclusive_monitor_listener_if* listener);
    ~L1CacheModellingOffExclusiveMonitor() override;

    void observer_for(pv::RemapRequest& request, pv::TransactionAttributes& attributes) override;
    // Every tracked monitor of the range's world on a granule of the range is cleared.
    void lines_invalidated(const tagged_range& range) override;
    // A monitor of the table was cleared.
    void monitorCleared(uint32_t master_id, uint64_t granule_address, uint32_t log2_granule_size,
                        bool non_secure) override;

    // A monitor opened (cleared) or closed on the granule of `address`.
    void monitor_changed(uint32_t master_id, bool cleared, uint64_t address, bool non_secure);
    // The master's trackers, made on first use.
    ShadowMonitor::pair& trackers(uint32_t master_id);
    const counters_t& counters() const { return counts; }

  private:
    // Stands in front of the framework monitor's node of a non-shareable exclusive load, so
    // that the monitor it marks is reported too.
    class load_reporter : public pv::Channel<pv::AccessRead>::Handler {
      public:
        load_reporter(L1CacheModellingOffExclusiveMonitor* monitor, Impl::Snooper* snooper)
            : monitor(monitor), snooper(snooper) {}
        void handle(pv::Tx_Result& out, pv::DownstreamRequest<pv::AccessRead>* request) override;
        void pathExtended(pv::Channel<pv::AccessRead>* channel) override {
            snooper->excl.pathExtended(channel);
        }
        bool wantsPageBase() override { return true; }

      private:
        L1CacheModellingOffExclusiveMonitor* monitor;
        Impl::Snooper* snooper;
    };

    exclusive_monitor_listener_if* listener;
    counters_t counts;
    std::unordered_map<uint32_t, std::unique_ptr<ShadowMonitor::pair>> shadow;
    std::unordered_map<uint64_t, std::unique_ptr<load_reporter>> reporters;
};

}  // namespace cache

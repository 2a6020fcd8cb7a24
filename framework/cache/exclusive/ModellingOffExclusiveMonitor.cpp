/*
 * Judges exclusive accesses with a monitor table apart from the cache lines, and tells a listener
 * when its monitors are set or cleared. Routing requests enter through observer_for, which leaves
 * the access to the framework monitor or, in the global-monitor variant, puts a tracker or a
 * reporter on the channel. Those handlers run later, when the load itself comes through. Their
 * marks, the framework's clears and the clears caused by departing lines all end in
 * monitor_changed, which counts them and informs the listener.
 */
#include "framework/cache/exclusive/ModellingOffExclusiveMonitor.h"

#include "framework/cache/records/CacheData.h"

namespace cache {

namespace {

using TA = pv::TransactionAttributes;

constexpr uint64_t kPageMask = ~uint64_t(0xFFF);

// Joins the page from the channel's monitored base with the offset of the access: base 0x80003000
// and address 0x1234 give 0x80003234. Both handlers using it ask for the page base through
// wantsPageBase.
template <class Access>
uint64_t monitored_address(const pv::DownstreamRequest<Access>* request) {
    return (request->channel->monitoredPageBase & kPageMask) | (request->address & 0xFFF);
}

// The kind is a field of several values inside userFlags, so it is masked, shifted and compared as
// a whole.
bool is_far_atomic(const TA& a) {
    return ((a.userFlags & TA::KIND_MASK) >> TA::KIND_SHIFT) == TA::KIND_FAR_ATOMIC;
}

}  // namespace

pv::ExclusiveMonitor::Config CacheModellingOffExclusiveMonitor::make_config(uint32_t line_length,
                                                                            const options& o) {
    Config c;
    c.number_of_monitors = kMonitors;
    // Finds the largest power of two not above the line length, stopping at 11: 64 gives 6, 96
    // also gives 6, 4096 gives 11, and 0 or 1 gives 0.
    uint32_t log2 = 0;
    while (log2 < 11 && (uint64_t(1) << (log2 + 1)) <= line_length) ++log2;
    c.log2_granule_size = log2;
    c.clearOnStrexSuccess = o.clear_on_stex_success;
    c.clear_on_strex_address_mismatch = o.clear_on_stex_address_mismatch;
    c.monitor_non_excl_stores = o.clear_on_store_from_same_master;
    c.farAtomicClearsOwn = o.clear_on_atomic_from_same_master;
    c.match_access_width = o.match_access_width;
    return c;
}

void CacheModellingOffExclusiveMonitor::observer_for(pv::RemapRequest& request,
                                                     pv::TransactionAttributes& attributes) {
    // The framework monitor strips the exclusive mark from the channel's attributes when it
    // takes the access over; the cache writes its own copy back afterwards, so the copy is
    // what it must strip.
    TA* const live = request.liveAttributes;
    if (live) request.liveAttributes = &attributes;
    remap(request);
    // Put back so that the request does not go on pointing at the caller's copy after routing.
    request.liveAttributes = live;
}

// ---- the global-monitor variant ----

L1CacheModellingOffExclusiveMonitor::L1CacheModellingOffExclusiveMonitor(
    const Config& config, exclusive_monitor_listener_if* listener)
    : CacheModellingOffExclusiveMonitor(config, this), listener(listener) {}

L1CacheModellingOffExclusiveMonitor::~L1CacheModellingOffExclusiveMonitor() {
    // The trackers revoke the channels through them as they go; the reporters' channels are
    // guarded by the framework monitor's nodes behind them.
    shadow.clear();
    // The reporters hold plain pointers to the framework's snoopers, which belong to the base and
    // are still alive here.
    reporters.clear();
}

L1CacheModellingOffExclusiveMonitor::ShadowMonitor::pair&
L1CacheModellingOffExclusiveMonitor::trackers(uint32_t master_id) {
    std::unique_ptr<ShadowMonitor::pair>& slot = shadow[master_id];
    // Both worlds are made together and the pair is not replaced afterwards, because channels keep
    // pointing at its trackers.
    if (!slot) slot.reset(new ShadowMonitor::pair{{this, master_id}, {this, master_id}});
    return *slot;
}

void L1CacheModellingOffExclusiveMonitor::observer_for(pv::RemapRequest& request,
                                                       pv::TransactionAttributes& attributes) {
    const TA& a = request.attributes;
    // A shareable exclusive read gets the tracker of its master and world. The framework's remap
    // is not called on this path, so `attributes` keeps its exclusive mark.
    if (request.isReadRequest() && a.isExclusive() && a.shareability() != 0) {
        ShadowMonitor::pair& p = trackers(a.masterId);
        request.readChannelObserver =
            a.isNonSecure() ? static_cast<pv::Channel<pv::AccessRead>::Handler*>(&p.non_secure)
                            : &p.secure;
        return;
    }
    CacheModellingOffExclusiveMonitor::observer_for(request, attributes);
    // A load the framework monitor follows itself: its mark is reported from in front.
    if (!request.isReadRequest() || !request.readChannelObserver || is_far_atomic(a)) return;
    const MonitorAttributes key{a.masterId, a.isNonSecure()};
    Snooper* snooper = findSnooper(key);
    // The reporter steps in only where remap chose this snooper's exclusive node; any other
    // observer stays as the framework set it.
    if (!snooper || request.readChannelObserver != &snooper->excl) return;
    std::unique_ptr<load_reporter>& r = reporters[key.key()];
    // The reporter is bound to the snooper found the first time and reused for the same key, which
    // relies on that key keeping its snooper.
    if (!r) r = std::make_unique<load_reporter>(this, snooper);
    request.readChannelObserver = r.get();
}

void L1CacheModellingOffExclusiveMonitor::load_reporter::handle(
    pv::Tx_Result& out, pv::DownstreamRequest<pv::AccessRead>* request) {
    // The framework's node goes first, since the mark searched for below exists only after it has
    // run. If no entry matches master, world and granule, nothing is reported; a repeated load of
    // a granule already marked is reported again.
    snooper->excl.handle(out, request);
    if (request->transaction->beats == 0) return;
    const uint64_t granule = monitored_address(request) & monitor->granuleMask();
    for (uint32_t i = 0; i < monitor->usedCount(); ++i) {
        const pv::ExclusiveMonitor::MonitorEntry& e = monitor->entry(i);
        if (e.isExclusiveFor(snooper->key.masterId) && e.nonSecure == snooper->key.nonSecure &&
            e.granuleAddress == granule) {
            monitor->monitor_changed(e.masterId, false, granule, e.nonSecure);
            return;
        }
    }
}

template <int NonSecure>
void L1CacheModellingOffExclusiveMonitor::ShadowMonitor::SharedExclusiveLoadTracker<
    NonSecure>::handle(pv::Tx_Result& out, pv::DownstreamRequest<pv::AccessRead>* request) {
    request->passOn(out);
    // Only an answered load sets a monitor; after a failed one the master's earlier monitor
    // stands.
    if (out != pv::Tx_Result::OK) return;
    const bool ns = NonSecure != 0;
    const uint64_t address = monitored_address(request);
    // The entry remembered from the last load may since have passed to another master, so its
    // owner is checked before it is reused.
    if (!entry || !entry->isExclusiveFor(master_id)) entry = monitor->findMonitorSlot(master_id);
    // With 64-byte granules, address 0x80001234 is monitored as 0x80001200.
    const uint64_t granule = address & monitor->granuleMask();
    monitor->markExclusive(entry, master_id, ns, granule, request->transaction->log2Width,
                           request->address, request->channel->targetRange.first);
    monitor->monitor_changed(master_id, false, granule, ns);
}

// The handler's body is visible only here, so both worlds are instantiated for the users of the
// header.
template class L1CacheModellingOffExclusiveMonitor::ShadowMonitor::SharedExclusiveLoadTracker<0>;
template class L1CacheModellingOffExclusiveMonitor::ShadowMonitor::SharedExclusiveLoadTracker<1>;

void L1CacheModellingOffExclusiveMonitor::lines_invalidated(const tagged_range& range) {
    if (range.empty()) return;
    // The world is read from the first tag alone, so a range must lie within one world.
    const bool ns = (range.first & cache_line_tag::NON_SECURE) != 0;
    // A granule the range touches at all: a snoop of part of a line ends its reservation.
    const uint64_t first = range.first & cache_line_tag::ADDRESS_56 & granuleMask();
    // Only the lower end is rounded down, because granule base addresses are what is compared.
    // With 64-byte granules the range 0x1010 to 0x101F becomes 0x1000 to 0x101F: granule 0x1000 is
    // cleared, 0x1040 is not.
    const uint64_t last = range.last & cache_line_tag::ADDRESS_56;
    const auto clear = [&](auto& tracker) {
        pv::ExclusiveMonitor::MonitorEntry* e = tracker.held();
        // An entry already open has no reservation to end, and skipping it avoids reporting a
        // second clear.
        if (!e || e->open || e->nonSecure != ns) return;
        if (e->granuleAddress < first || e->granuleAddress > last) return;
        const uint32_t master = e->masterId;
        e->clear(static_cast<pv::ExclusiveMonitor::Trigger>(10));
        // Without an entry the tracker looks for a slot again at the master's next load.
        tracker.forget();
        monitor_changed(master, true, e->granuleAddress, ns);
    };
    for (auto& [master, p] : shadow) {
        (void)master;
        clear(p->non_secure);
        clear(p->secure);
    }
}

// The granule size passed in goes unused, as monitor_changed takes it from the configuration.
void L1CacheModellingOffExclusiveMonitor::monitorCleared(uint32_t master_id,
                                                         uint64_t granule_address, uint32_t,
                                                         bool non_secure) {
    monitor_changed(master_id, true, granule_address, non_secure);
}

void L1CacheModellingOffExclusiveMonitor::monitor_changed(uint32_t master_id, bool cleared,
                                                          uint64_t address, bool non_secure) {
    const uint64_t size = uint64_t(1) << configuration().log2_granule_size;
    uint64_t granule = address & granuleMask();
    if (granule + (size - 1) < granule) granule = tagged_range{}.first;
    if (cleared) {
        // A clear makes two calls, the trace with 0 and then the cleared notice; a set makes only
        // the trace call, with 1. Without a listener the changes are still counted.
        if (listener) {
            listener->global_monitor(master_id, 0, granule, non_secure, uint32_t(size));
            listener->monitor_cleared(master_id);
        }
        ++counts.clears;
    } else {
        if (listener) listener->global_monitor(master_id, 1, granule, non_secure, uint32_t(size));
        ++counts.sets;
    }
}

}  // namespace cache

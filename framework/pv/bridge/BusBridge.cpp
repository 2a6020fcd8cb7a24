/*
 * Turns bus requests into calls on a device port and remembers the host memory the device grants,
 * so that later accesses can skip the device. New requests are attached to a handler chosen by 4
 * KiB page; accesses that reach a handler try the range served last, then the full path, which
 * looks in the cache, calls the device on a miss and caches what it grants. Revocations from the
 * device take back both the channels and the cached ranges. The handlers, the cache, the
 * statistics and the table of watched reads are shared by all these paths, so a change to one path
 * has to keep the others in step.
 */
#include "framework/pv/bridge/BusBridge.h"

#include <algorithm>
#include <vector>

#include "debug/orvi/core/OrviInstance.h"
#include "framework/pv/bus/BusRequestOperations.h"
#include "framework/skiv/SKIVTraceStub.h"
#include "framework/tq/component/SimulationContext.h"
#include "framework/tq/param/ParameterGetters.h"
#include "framework/tq/plugin/OrviPluginHelpers.h"

namespace pv {

namespace {

// Handlers and watched reads are keyed by 4 KiB page, independent of the smallest range to cache:
// pageOf(0x12345) is 0x12000.
constexpr uint64_t kPageMask = 0xFFF;
constexpr uint64_t kAllOnes = ~uint64_t(0);

uint64_t pageOf(uint64_t address) { return address & ~kPageMask; }

// beats x width, 0 for a request without a width.
uint64_t bytesOf(const TransactionRecord& r) {
    // The bound keeps the shift defined, and a negative width marks a request that moves no data.
    // Four beats with log2Width 3 give 32 bytes; zero beats give 0.
    if (r.log2Width < 0 || r.log2Width >= 32) return 0;
    return uint64_t(r.beats) << r.log2Width;
}

// Nothing of the request's own grant is taken for what this device call grants.
void clearGrants(TransactionRecord& r) {
    // channelRead() and channelWrite() read these fields after the device call to decide what to
    // cache. A pointer left from before the call would be cached as if the device had granted it.
    // Both sides are cleared because either kind of access may be granted both.
    r.readHostPointer = nullptr;
    r.writeHostPointer = nullptr;
    r.readGrantValid = 0;
    r.writeGrantValid = 0;
    r.grantRange.setEmpty();
}

// The length test without wrapping for a grant of the whole space.
bool longEnough(const tq::range_t<uint64_t>& r, uint32_t minimum) {
    // The span is last minus first, one less than the length, hence the minus 1 on the other side.
    // With a minimum of 4096, a grant of 0x1000 to 0x1FFF has span 4095 and passes; one ending at
    // 0x1FFE does not.
    return r.span() >= uint64_t(minimum) - 1;
}

}  // namespace

// ---- handlers ----

template <class Access, class CachePolicy>
BridgeHandlerImpl<Access, CachePolicy>::BridgeHandlerImpl(PVBusBridgeImpl<CachePolicy>* owner)
    : bridge(owner), cacheSwitch(&owner->cache().cache()) {}

// Entry point for accesses on an attached channel. When the quick attempt returns false, out is
// set by the full path, which repeats every test from the start.
template <class Access, class CachePolicy>
void BridgeHandlerImpl<Access, CachePolicy>::handle(Tx_Result& out,
                                                    DownstreamRequest<Access>* request) {
    if (bridge->template servedFromCache<Access::isRead>(*cacheSwitch, out, request->address,
                                                         request->transaction,
                                                         request->channel->attributes))
        return;
    if (Access::isRead)
        out = bridge->channelRead(request->address, request->transaction,
                                  request->channel->attributes);
    else
        out = bridge->channelWrite(request->address, request->transaction,
                                   request->channel->attributes);
}

// ---- construction ----

template <class CachePolicy>
PVBusBridgeImpl<CachePolicy>::PVBusBridgeImpl(
    const std::string& instanceName, tq::SimulationContext* context, uint32_t minRangeToCache,
    const std::string& dmiCacheName, const std::string& dmiContainerType,
    const std::string& countersFileName, const std::string& dumpDmiFileName)
    : tq::Component(instanceName, context), minRangeToCache_(minRangeToCache) {
    // The handlers take a pointer into this cache when they are made, so it must exist before the
    // first request and outlive them.
    cache_ = std::make_unique<Cache>(context, dmiCacheName, dmiContainerType,
                                     kLabelPrefix + instanceName, dumpDmiFileName);
    config_.setDatalessForwarding();
    // Needs config_ to be set up, since the masks are derived from it through supported().
    computeCacheableOperations();
    stats_ = std::make_unique<PVBusBridgeStatistics>(kLabelPrefix + instanceName, countersFileName);
    if (minRangeToCache_ < kMinRangeToCache) minRangeToCache_ = kMinRangeToCache;
    stub_ = std::make_unique<tv::SKIVTraceStub>(context, kTypeName, instanceName, this);

    // All port behaviours are bound before the ports are published below.
    pvbus_s_.doReadAccess.bindMember<&PVBusBridgeImpl::doReadAccess>(this);
    pvbus_s_.doWriteAccess.bindMember<&PVBusBridgeImpl::doWriteAccess>(this);
    control_.revokePrefetch.bindMember<&PVBusBridgeImpl::revokePrefetch>(this);
    control_.configure.bindMember<&PVBusBridgeImpl::configure>(this);
    reset_.setValue.bindMember<&PVBusBridgeImpl::resetSignal>(this);
    dump_dmi_.setValue.bindMember<&PVBusBridgeImpl::dumpSignal>(this);

    publishSlavePort("pvbus_s", &pvbus_s_);
    publishMasterPort("device", &device_);
    publishSlavePort("control", &control_);
    publishSlavePort("reset", &reset_);
    publishSlavePort("dump_dmi", &dump_dmi_);

    trace_ = std::make_unique<PVBusBridgeTrace::dmi_bridge_trace_t>();
    trace_->ensureDescribed();
    stub_->getComponentTrace().addTraceSource(trace_.get());

    // Without a context there is no global interface, and the instance is created with null.
    orvi::r0master::OrviConnectionInterface* global =
        context ? tq::getGlobalOrviInterface(context->getGlobalInterface()) : nullptr;
    orvi_ = std::make_unique<orvi::r0master::OrviInstance>(
        global, "component." + getHierarchicalName(), orvi::r0master::OrviInstance::kThrowOnError);
    orvi_->setProperty("componentName", std::string(kTypeName));
    orvi_->setProperty("componentType", std::string(kComponentType));
    orvi_->setProperty("version", std::string(kVersion));
    orvi_->setProperty("description", std::string(kDescription));
    if (BusBridgeResourcesDefiner define = busBridgeResourcesDefiner()) define(*stats_, *orvi_);
}

template <class CachePolicy>
PVBusBridgeImpl<CachePolicy>::~PVBusBridgeImpl() {
    trace_.reset();
    // Every channel still through the bridge loses its route here.
    readHandlers_.clear();
    writeHandlers_.clear();
    stub_.reset();
    cache_.reset();
    // The report is written from the live counters, so it has to come before they are released.
    stats_->writeReport();
    stats_.reset();
    orvi_.reset();
}

// ---- incoming accesses ----

template <class CachePolicy>
template <class Access, class Handlers>
Tx_Result PVBusBridgeImpl<CachePolicy>::attach(DownstreamRequest<Access>* request,
                                               Handlers& handlers, uint64_t accesses,
                                               uint64_t& maximum) {
    // Finds or creates the handler for the request's page and hands the channel to it. A channel
    // counts as whole-space only if both its range and its target range are whole; such channels
    // sit under key 0 together with those of page 0, which is why revokeHandlers() visits key 0
    // every time.
    const Channel<Access>* channel = request->channel;
    // Whole-space channels share the handler of page 0.
    const uint64_t key =
        channel->range.isWhole() && channel->targetRange.isWhole() ? 0 : pageOf(request->address);
    auto it = handlers.find(key);
    if (it == handlers.end())
        it = handlers
                 .emplace(key, std::make_unique<typename Handlers::mapped_type::element_type>(this))
                 .first;
    // Counting walks every handler, so once the maximum reaches 100 it is repeated only on each
    // 1000th access. The count is taken before the new channel is attached.
    if (stats_->measuring() && (maximum < 100 || accesses % 1000 == 0)) {
        uint64_t n = 0;
        for (const auto& h : handlers) n += h.second->channelCount();
        maximum = std::max(maximum, n);
    }
    Tx_Result out = Tx_Result::Undefined;
    it->second->attachChannel(out, request);
    return out;
}

template <class CachePolicy>
Tx_Result PVBusBridgeImpl<CachePolicy>::doReadAccess(DownstreamRequest<AccessRead>* request) {
    ++stats_->cReadAccess;
    // Bus discovery arrives as a read. It is answered here and gets no handler or channel, though
    // it has already been counted as a read access.
    if (BusDiscovery(&node_)) {
        discover();
        return Tx_Result::OK;
    }
    return attach(request, readHandlers_, stats_->cReadAccess, stats_->maxReadChannelSize);
}

template <class CachePolicy>
Tx_Result PVBusBridgeImpl<CachePolicy>::doWriteAccess(DownstreamRequest<AccessWrite>* request) {
    ++stats_->cWriteAccess;
    return attach(request, writeHandlers_, stats_->cWriteAccess, stats_->maxWriteChannelSize);
}

template <class CachePolicy>
void PVBusBridgeImpl<CachePolicy>::discover() {
    const std::string name = getHierarchicalName();
    // Only when checkBusLoop() returns true does the probe go on to the device, and the traversal
    // is left in either case.
    if (node_.checkBusLoop(!device_.debugRead.isUnbound(), false, name.c_str())) {
        // Discovery goes on behind the device; whatever it answers, discovery is answered OK.
        TransactionRecord probe;
        // The probe has no beats, no width and no data pointer, and is marked as a debug access,
        // so it asks for no data transfer.
        probe.operation = ACE::Default;
        probe.beats = 0;
        probe.log2Width = -1;
        TransactionAttributes attributes;
        attributes.flags = TransactionAttributes::DEBUG;
        attributes.masterId = 0xFFFFFFFF;
        device_.debugRead(ReadTransaction(0, &probe, &attributes));
    }
    node_.leaveTraversal();
    node_.setNames(name.c_str(), "PVBus", "Device");
}

// ---- the paths ----

template <class CachePolicy>
bool PVBusBridgeImpl<CachePolicy>::supported(const TransactionRecord& request,
                                             const TransactionAttributes& attributes) const {
    // The effective operation, inline: this runs on every access.
    uint32_t operation = request.operation;
    // Only codes inside the 24-entry tables are mapped, by whether the access is inner or outer
    // shareable. Codes 24 to 31 are tested against their own bit, and anything from 32 up is
    // refused, which also keeps the shift defined.
    if (operation < ACE::ace_operation_count) {
        const uint32_t shareability =
            (attributes.flags & TransactionAttributes::SHAREABILITY_MASK) >>
            TransactionAttributes::SHAREABILITY_SHIFT;
        const bool shared = shareability == TransactionAttributes::INNER_SHAREABLE ||
                            shareability == TransactionAttributes::OUTER_SHAREABLE;
        operation = effectiveAceOperationTable[shared ? 1 : 0][operation];
    }
    return operation < 32 && ((config_.supported_operations >> operation) & 1u) != 0;
}

template <class CachePolicy>
void PVBusBridgeImpl<CachePolicy>::emit(char op, char access, uint64_t address, uint64_t first,
                                        uint64_t last, const void* pointer) {
    // The activity test comes first, so an idle trace source costs one check.
    if (trace_->isActive()) trace_->fire(op, access, address, first, last, pointer);
}

template <class CachePolicy>
template <bool IsRead>
Tx_Result PVBusBridgeImpl<CachePolicy>::deviceBeats(bool debug, uint64_t address,
                                                    TransactionRecord* request,
                                                    const TransactionAttributes& attributes) {
    // Sends a burst or debug access to the device one beat at a time. A failing beat does not stop
    // the ones after it; the overall result is that of the last beat that was not OK. With zero
    // beats the loop does not run, the device is not called and the result is OK.
    Tx_Result overall = Tx_Result::OK;
    const uint64_t width = request->width();
    while (request->beatsDone < request->beats) {
        Tx_Result x;
        if (IsRead) {
            const ReadTransaction t(address, request, &attributes);
            x = debug ? device_.debugRead(t) : device_.read(t);
        } else {
            const WriteTransaction t(address, request, &attributes);
            x = debug ? device_.debugWrite(t) : device_.write(t);
        }
        if (x != Tx_Result::OK) overall = x;
        // Only this copy of the address advances; the caller still holds the start of the access,
        // which it needs for the revocation steps. completeBeat() has to advance beatsDone, or the
        // loop would not end.
        address += width;
        request->completeBeat(x);
    }
    if (overall != Tx_Result::OK) {
        // A failing access keeps no grant of its side, so nothing of it is cached.
        if (IsRead)
            request->dropReadGrant();
        else
            request->dropWriteGrant();
        // The range is shared by both sides, so it survives a failure only if the other side still
        // has a pointer, a grant was requested and the range is not empty.
        uint8_t* other = IsRead ? request->writeHostPointer : request->readHostPointer;
        if (!(other && request->grantRequested && !request->grantRange.empty()))
            request->grantRange.setEmpty();
    }
    return overall;
}

// The common case kept small enough to inline into the handler: a plain access that the range
// served last holds. Anything the full path would do beyond counting and serving (exclusive and
// dataless operations, write watches, pending read revocations) sends the access there.
template <class CachePolicy>
template <bool IsRead>
inline bool PVBusBridgeImpl<CachePolicy>::servedFromCache(typename Cache::switch_type& cache,
                                                          Tx_Result& out, uint64_t address,
                                                          TransactionRecord* request,
                                                          const TransactionAttributes& attributes) {
    // Cheapest first: with nothing remembered (a device that grants nothing) the full path
    // follows after a few loads. Caches keyed by whole attributes search; they take the full
    // path, which keeps this one free of calls.
    DMICacheAddressMap* const found = cache.securityMapFor(attributes);
    // A null map or an empty memory for this direction is an ordinary miss, and the caller goes on
    // to the full path.
    if (!found || !(IsRead ? found->remembersRead() : found->remembersWrite())) return false;
    DMICacheAddressMap& map = *found;
    const uint32_t operation = request->operation;
    const uint32_t flags = attributes.flags;
    // The operation is checked against 32 before it is used as a shift count. The mask comes from
    // computeCacheableOperations() and must give the same answer as supported() and the dataless
    // test in the full path.
    if (operation >= 32 || (flags & TransactionAttributes::EXCLUSIVE) != 0 ||
        ((cacheableOperations_[(flags & TransactionAttributes::SHAREABILITY_MASK) >>
                               TransactionAttributes::SHAREABILITY_SHIFT] >>
          operation) &
         1u) == 0)
        return false;
    // A read that asks for a write watch must reach writeOnReadRevocation(), and a write must
    // reach readOnWriteRevocation() while any watched read is pending. Serving either from here
    // would skip that step.
    if (IsRead ? request->writeWatchRequested != 0 : !revokeReadOnWrite_.empty()) return false;
    PVBusBridgeStatistics& s = *stats_;
    if (IsRead ? !map.serveRememberedRead(*request, address, s)
               : !map.serveRememberedWrite(*request, address, s))
        return false;
    // Served only as one beat: neither a prefetch nor a burst to count.
    if (IsRead)
        ++s.cChannelRead;
    else
        ++s.cChannelWrite;
    out = Tx_Result::OK;
    return true;
}

template <class CachePolicy>
Tx_Result PVBusBridgeImpl<CachePolicy>::channelRead(uint64_t address, TransactionRecord* request,
                                                    const TransactionAttributes& attributes) {
    PVBusBridgeStatistics& s = *stats_;
    ++s.cChannelRead;
    // An unsupported operation is answered OK without touching the cache, the device or the
    // grants.
    if (!supported(*request, attributes)) return Tx_Result::OK;
    const bool debug = attributes.isDebug();
    const uint32_t beats = request->beats;
    if (beats == 0) ++s.cChannelReadPrefetch;
    const bool burst = beats >= 2;
    if (burst) ++s.cChannelReadBurst;

    Tx_Result result = Tx_Result::Undefined;
    bool hit = false;
    // Exclusive accesses skip the lookup and go to the device each time. Dataless operations skip
    // it too, since cached host memory could only serve data.
    if (attributes.isExclusive()) {
        ++s.cExclRead;
    } else if (request->operation >= 32 ||
               ((kDatalessOperations >> request->operation) & 1u) == 0) {
        hit = cache_->cache().lookupRead({address, request, &attributes}, s) == Tx_Result::OK;
        if (hit) result = Tx_Result::OK;
    }
    if (!hit) {
        // The trace letter is upper case when the request moves data and lower case when it moves
        // none, as for a prefetch with zero beats.
        emit('D', bytesOf(*request) ? 'R' : 'r', address, 0, 0, nullptr);
        ++s.cDeviceRead;
        const uint64_t t0 = s.measuring() ? PVBusBridgeStatistics::now() : 0;
        clearGrants(*request);
        // Debug accesses and bursts are split into beats. Any other access, including one with
        // zero beats, is a single device call whose result is returned unchanged.
        if (debug || burst)
            result = deviceBeats<true>(debug, address, request, attributes);
        else
            result = device_.read(ReadTransaction(address, request, &attributes));
        if (s.measuring()) s.totDeviceTimeRead += PVBusBridgeStatistics::now() - t0;
    }

    const Range granted = request->grantRange;
    uint8_t* const pointer = request->readHostPointer;
    // A hit is not inserted again. On a miss, the grant must have a range, a pointer for this
    // direction and at least the minimum length.
    if (!hit && !granted.empty() && pointer && longEnough(granted, minRangeToCache_)) {
        emit('N', 'R', address, granted.first, granted.last, pointer);
        const size_t n = cache_->cache().insertRead(
            attributes, {pointer, granted.first, granted.last, request->readLatency},
            s.measuring());
        s.maxReadCacheSize = std::max<uint64_t>(s.maxReadCacheSize, n);
        // One device call may grant both directions over the same range. Caching the write side
        // now spares a later write its device call.
        if (uint8_t* const writable = request->writeHostPointer) {
            emit('N', 'W', address, granted.first, granted.last, writable);
            const size_t w = cache_->cache().insertWrite(
                attributes, {writable, granted.first, granted.last, request->writeLatency},
                s.measuring());
            s.maxWriteCacheSize = std::max<uint64_t>(s.maxWriteCacheSize, w);
        }
    }
    // Done after hits as well as misses, because a read served from the cache can also give the
    // requester a range to watch.
    if (request->writeWatchRequested && !granted.empty() && pointer)
        writeOnReadRevocation(address, granted);
    return result;
}

template <class CachePolicy>
Tx_Result PVBusBridgeImpl<CachePolicy>::channelWrite(uint64_t address, TransactionRecord* request,
                                                     const TransactionAttributes& attributes) {
    // Mirrors channelRead() with the directions swapped, except for the last step: instead of
    // setting up a watch, a write triggers those that earlier reads left behind. A change to the
    // lookup or caching rules usually has to be made in both.
    PVBusBridgeStatistics& s = *stats_;
    ++s.cChannelWrite;
    if (!supported(*request, attributes)) return Tx_Result::OK;
    const bool debug = attributes.isDebug();
    const uint32_t beats = request->beats;
    if (beats == 0) ++s.cChannelWritePrefetch;
    const bool burst = beats >= 2;
    if (burst) ++s.cChannelWriteBurst;

    Tx_Result result = Tx_Result::Undefined;
    bool hit = false;
    if (attributes.isExclusive()) {
        ++s.cExclWrite;
    } else if (request->operation >= 32 ||
               ((kDatalessOperations >> request->operation) & 1u) == 0) {
        hit = cache_->cache().lookupWrite({address, request, &attributes}, s) == Tx_Result::OK;
        if (hit) result = Tx_Result::OK;
    }
    if (!hit) {
        emit('D', bytesOf(*request) ? 'W' : 'w', address, 0, 0, nullptr);
        ++s.cDeviceWrite;
        const uint64_t t0 = s.measuring() ? PVBusBridgeStatistics::now() : 0;
        clearGrants(*request);
        if (debug || burst)
            result = deviceBeats<false>(debug, address, request, attributes);
        else
            result = device_.write(WriteTransaction(address, request, &attributes));
        if (s.measuring()) s.totDeviceTimeWrite += PVBusBridgeStatistics::now() - t0;
    }

    const Range granted = request->grantRange;
    uint8_t* const pointer = request->writeHostPointer;
    if (!hit && !granted.empty() && pointer && longEnough(granted, minRangeToCache_)) {
        emit('N', 'W', address, granted.first, granted.last, pointer);
        const size_t n = cache_->cache().insertWrite(
            attributes, {pointer, granted.first, granted.last, request->writeLatency},
            s.measuring());
        s.maxWriteCacheSize = std::max<uint64_t>(s.maxWriteCacheSize, n);
        if (uint8_t* const readable = request->readHostPointer) {
            emit('N', 'R', address, granted.first, granted.last, readable);
            const size_t r = cache_->cache().insertRead(
                attributes, {readable, granted.first, granted.last, request->readLatency},
                s.measuring());
            s.maxReadCacheSize = std::max<uint64_t>(s.maxReadCacheSize, r);
        }
    }
    // Runs after the data has been written, on hits and misses alike.
    readOnWriteRevocation(address, *request);
    return result;
}

// A read granted to a request that watches writes: the write channels of its page go, and the
// page's granted part is remembered until a write meets it.
template <class CachePolicy>
void PVBusBridgeImpl<CachePolicy>::writeOnReadRevocation(uint64_t address, const Range& granted) {
    // Only the part of the grant on the accessed page is watched: a read at 0x5010 granted 0x4000
    // to 0x5FFF leaves 0x5000 to 0x5FFF. Its write channels are revoked so that the next write
    // there comes back through the bridge and can be noticed.
    const Range page(pageOf(address), pageOf(address) | kPageMask);
    const Range x = page.intersect(granted);
    if (x.empty()) return;
    revokeWriteHandlers(x.first, x.last);
    auto it = revokeReadOnWrite_.find(pageOf(x.first));
    if (it == revokeReadOnWrite_.end()) {
        revokeReadOnWrite_.emplace(pageOf(x.first), x);
    } else {
        Range& r = it->second;
        // There is one entry per page, so parts are merged into one span: 0x5000 to 0x50FF and
        // 0x5800 to 0x58FF become 0x5000 to 0x58FF. The gap between them is then watched too,
        // which can cause an extra revocation but does not miss a write to either part.
        if (r.empty())
            r = x;
        else
            r = Range(std::min(r.first, x.first), std::max(r.last, x.last));
    }
    stats_->maxRevokeRoWSize =
        std::max<uint64_t>(stats_->maxRevokeRoWSize, revokeReadOnWrite_.size());
    ++stats_->cRevokeWriteOnRead;
}

// Every remembered page part that the write touches loses its read channels, on every page
// the write reaches.
template <class CachePolicy>
void PVBusBridgeImpl<CachePolicy>::readOnWriteRevocation(uint64_t address,
                                                         const TransactionRecord& request) {
    if (revokeReadOnWrite_.empty()) return;
    const uint64_t bytes = bytesOf(request);
    // A request that moves no data triggers nothing. The second test leaves out an access that
    // would run past the top of the address space, so the sum below cannot wrap.
    if (bytes == 0 || bytes - 1 > kAllOnes - address) return;
    const Range access(address, address + bytes - 1);
    std::vector<Range> hit;
    // Entries are keyed by page and lie within it, so only the pages the write reaches are
    // searched: 32 bytes at 0x1FF0 end at 0x200F and cover pages 0x1000 and 0x2000.
    for (auto it = revokeReadOnWrite_.lower_bound(pageOf(access.first));
         it != revokeReadOnWrite_.end() && it->first <= pageOf(access.last);) {
        if (it->second.overlaps(access)) {
            // Each watch fires once. Entries are copied and erased here and revoked after the
            // walk, so no iterator into the map is in use while channels are being revoked.
            hit.push_back(it->second);
            it = revokeReadOnWrite_.erase(it);
        } else {
            ++it;
        }
    }
    for (const Range& r : hit) {
        revokeReadHandlers(r.first, r.last);
        ++stats_->cRevokeReadOnWrite;
    }
}

// ---- revocation ----

template <class CachePolicy>
template <class Handlers>
void PVBusBridgeImpl<CachePolicy>::revokeHandlers(Handlers& handlers, uint64_t first,
                                                  uint64_t last) {
    const uint64_t t0 = stats_->measuring() ? PVBusBridgeStatistics::now() : 0;
    const Range range(first, last);
    bool visitedZero = false;
    if (first == 0 && last == kAllOnes) {
        for (auto& h : handlers) h.second->revokeChannels(range);
        visitedZero = true;
    } else if (!range.empty()) {
        // Both ends are rounded to their pages, since a range may start or end inside one: 0x1800
        // to 0x3200 visits the handlers of 0x1000, 0x2000 and 0x3000.
        auto end = handlers.upper_bound(pageOf(last));
        for (auto it = handlers.lower_bound(pageOf(first)); it != end; ++it) {
            if (it->first == 0) visitedZero = true;
            it->second->revokeChannels(range);
        }
    }
    // Whole-space channels are kept under key 0 and can overlap any range, so that handler is
    // visited even when page 0 lies outside the range. The flag prevents a second visit.
    if (!visitedZero) {
        auto zero = handlers.find(0);
        if (zero != handlers.end()) zero->second->revokeChannels(range);
    }
    if (stats_->measuring()) stats_->totRevokeRWTime += PVBusBridgeStatistics::now() - t0;
}

template <class CachePolicy>
void PVBusBridgeImpl<CachePolicy>::revokeReadHandlers(uint64_t first, uint64_t last) {
    revokeHandlers(readHandlers_, first, last);
}

template <class CachePolicy>
void PVBusBridgeImpl<CachePolicy>::revokeWriteHandlers(uint64_t first, uint64_t last) {
    revokeHandlers(writeHandlers_, first, last);
}

template <class CachePolicy>
void PVBusBridgeImpl<CachePolicy>::revokePrefetch(uint64_t first, uint64_t last) {
    emit('I', 'I', 0, first, last, nullptr);
    ++stats_->cRevokeFromDevice;
    // Channels and cached ranges both have to go. With only the channels revoked, the next access
    // could still be served from the cache through a host pointer the device has withdrawn.
    revokeReadHandlers(first, last);
    revokeWriteHandlers(first, last);
    cache_->cache().invalidateRead(first, last);
    cache_->cache().invalidateWrite(first, last);
}

template <class CachePolicy>
void PVBusBridgeImpl<CachePolicy>::configure(slave_config_t* config) {
    // A null config keeps the current settings. The masks must be rebuilt after any change to
    // config_, or the quick path would go on serving operations by the old settings.
    if (config) config_ = *config;
    computeCacheableOperations();
}

// What supported() and the data test of the paths decide, per shareability code, for the
// operations below 32.
template <class CachePolicy>
void PVBusBridgeImpl<CachePolicy>::computeCacheableOperations() {
    // The quick path uses the two shareability bits as an unchecked index, so there must be
    // exactly the four codes filled in here.
    static_assert(
        TransactionAttributes::SHAREABILITY_MASK >> TransactionAttributes::SHAREABILITY_SHIFT == 3);
    for (uint32_t code = 0; code < 4; ++code) {
        TransactionAttributes attributes;
        attributes.flags = code << TransactionAttributes::SHAREABILITY_SHIFT;
        TransactionRecord record;
        uint32_t mask = 0;
        for (uint32_t operation = 0; operation < 32; ++operation) {
            record.operation = operation;
            // Bit n of a mask is set when operation n carries data and is supported at that
            // shareability. For example, operation 1 sets 0x2.
            if (((kDatalessOperations >> operation) & 1u) == 0 && supported(record, attributes))
                mask |= 1u << operation;
        }
        cacheableOperations_[code] = mask;
    }
}

template <class CachePolicy>
void PVBusBridgeImpl<CachePolicy>::resetSignal(tq::Signal::State state) {
    // Acts only on the state whose value is 0; other changes of the signal are ignored. Handlers
    // and their channels stay in place, only their reset counts move.
    if (static_cast<int>(state) != 0) return;
    for (auto& h : readHandlers_) h.second->bumpSlaveResetCounts();
    for (auto& h : writeHandlers_) h.second->bumpSlaveResetCounts();
}

template <class CachePolicy>
void PVBusBridgeImpl<CachePolicy>::dumpSignal(tq::Signal::State state) {
    if (static_cast<int>(state) == 0) cache_->dump();
}

// The member templates are defined in this file, so a further cache policy needs its own
// instantiations here to link.
template class PVBusBridgeImpl<DMICache_ST>;
template class BridgeHandlerImpl<AccessRead, DMICache_ST>;
template class BridgeHandlerImpl<AccessWrite, DMICache_ST>;

// ---- factory ----

tq::ComponentBase* BusBridgeFactory::instantiate(const std::string& instanceName,
                                                 tq::SimulationContext* context,
                                                 const tq::Params& params) {
    // An absent smallest range defaults to 4096 bytes, and the constructor raises values below its
    // own lower bound. The caller receives a newly allocated component.
    return new PVBusBridge(instanceName, context,
                           tq::getIntParameter(params, kMinRangeToCache, uint32_t(4096)),
                           tq::getStringParameter(params, kDmiCacheName, ""),
                           tq::getStringParameter(params, kDmiContainerType, ""),
                           tq::getStringParameter(params, kCountersFileName, ""),
                           tq::getStringParameter(params, kDumpDmiFileName, ""));
}

// Each call allocates a new factory, which is handed to the caller.
BusBridgeFactory* BusBridge_GetFactory() { return new BusBridgeFactory; }

}  // namespace pv

#include "framework/pv/master/BusMasterChannels.h"

#include <algorithm>
#include <iterator>
#include <vector>

namespace pv {

// ---- the address map ----

template <class Access>
ChannelAddressMap<Access>::~ChannelAddressMap() {
    channelsLeft();
    for (ChannelType* c : channels_.extractAll()) {
        c->removeObserver(this);
        if (observer_) c->removeMasterObserver(observer_);
        c->release();
    }
}

template <class Access>
typename ChannelAddressMap<Access>::ChannelType* ChannelAddressMap<Access>::search(
    uint64_t address) const {
    const auto* entry = channels_.lowerBound(address);
    if (!entry || entry->value->range.first > address) return nullptr;
    recent_[slotOf(address)] = entry->value;
    return entry->value;
}

template <class Access>
void ChannelAddressMap<Access>::channelsLeft() {
    ++removals_;
    std::fill(std::begin(recent_), std::end(recent_), nullptr);
}

template <class Access>
bool ChannelAddressMap<Access>::insertChannel(ChannelType* channel) {
    // A second channel under a key already taken would be unreachable, never released, and its
    // revocation would erase the entry of the first.
    if (!channels_.insert(channel->range.last, channel)) return false;
    channel->addObserver(this);
    if (observer_) channel->addMasterObserver(observer_);
    return true;
}

template <class Access>
void ChannelAddressMap<Access>::channelRevoked(ChannelType* channel) {
    // The key may have moved (the range was narrowed since): then the entry is found by value.
    if (!channels_.erase(channel->range.last, channel) && !channels_.eraseValue(channel)) return;
    channelsLeft();
    if (observer_) observer_->rangeInvalidated(channel->range);
    channel->release();
}

template <class Access>
void ChannelAddressMap<Access>::drop(ChannelType* channel) {
    channel->acquire();
    channel->notifyRevoked(this);
    channel->makeDead();
    channel->release();
    channel->release();  // the map's reference
}

template <class Access>
void ChannelAddressMap<Access>::invalidateRange(Range range) {
    if (!range.empty()) {
        // The channels whose last address lies in the range, and the one after them when it
        // begins there.
        bool beyondTaken = false;
        const std::vector<ChannelType*> doomed =
            channels_.extractFrom(range.first, [&](const auto& e) {
                if (e.key <= range.last) return true;
                if (beyondTaken || e.value->range.first > range.last) return false;
                beyondTaken = true;
                return true;
            });
        if (!doomed.empty()) channelsLeft();
        for (ChannelType* c : doomed) drop(c);
    }
    if (observer_) observer_->rangeInvalidated(range);
}

template <class Access>
unsigned ChannelAddressMap<Access>::dropWithin(Range range) {
    if (range.empty()) return 0;
    const std::vector<ChannelType*> doomed = channels_.extractFrom(range.first, [&](const auto& e) {
        return e.key <= range.last && e.value->range.first >= range.first;
    });
    if (doomed.empty()) return 0;
    // Only the recent entries of the range's pages can hold channels inside it.
    if (range.last - range.first >= uint64_t(kRecentSlots) << 12) {
        channelsLeft();
    } else {
        ++removals_;
        for (uint64_t page = range.first >> 12; page <= range.last >> 12; ++page)
            recent_[slotOf(page << 12)] = nullptr;
    }
    for (ChannelType* c : doomed) {
        const Range gone = c->range;
        drop(c);
        if (observer_) observer_->rangeInvalidated(gone);
    }
    return unsigned(doomed.size());
}

template <class Access>
void ChannelAddressMap<Access>::markResetOccurred() {
    channels_.forEach([](const auto& entry) { ++entry.value->masterResetCount; });
}

template <class Access>
void ChannelAddressMap<Access>::setObserver(BusMasterObserver* observer) {
    channels_.forEach([&](const auto& entry) {
        if (observer_) entry.value->removeMasterObserver(observer_);
        if (observer) entry.value->addMasterObserver(observer);
    });
    observer_ = observer;
}

// ---- one direction of the cache ----

template <class Access>
MasterChannelCache<Access>::~MasterChannelCache() {
    setObserver(nullptr);
    lastMap_ = nullptr;
    maps_.clear();
}

template <class Access>
typename MasterChannelCache<Access>::Map& MasterChannelCache<Access>::channelMapFor(
    const TransactionAttributes& attributes) {
    if (lastMap_ && attributes == lastAttributes_) return *lastMap_;
    auto it = maps_.find(attributes);
    if (it == maps_.end()) {
        auto map = std::make_unique<Map>();
        map->setObserver(observer_);
        it = maps_.emplace(attributes, std::move(map)).first;
    }
    lastMap_ = it->second.get();
    lastAttributes_ = attributes;
    return *lastMap_;
}

template <class Access>
typename MasterChannelCache<Access>::Outcome MasterChannelCache<Access>::lookupOrOpen(
    Map& map, uint64_t address, TransactionRecord* record,
    const TransactionAttributes& attributes) {
    ++lookups_;
    if (ChannelType* cached = map.find(address)) {
        const uint64_t removals = map.removals();
        cached->acquire();
        const Tx_Result result = accessThrough(cached, address, record);
        // Remembered only while the map still holds it: a channel revoked during the access
        // may lose its last reference below.
        const bool keep = cached->pathState != ChannelType::PATH_OPEN &&
                          (map.removals() == removals || map.find(address) == cached);
        cached->release();
        // Made up here from the two values rather than filled in field by field: returned
        // from memory, the result's narrow store stalls the wide load that returns it.
        return {result, keep ? cached : nullptr};
    }

    Outcome out;
    ChannelType* fresh = ChannelType::create();
    fresh->reset(attributes, master_->forwardHandler<Access>());
    if (cachingSwitch_ == 0) fresh->restrictToPage(address);
    pending_.push_back(fresh);
    fresh->acquire();  // the request's reference
    {
        DownstreamRequest<Access> request(fresh->toTarget(address), record, fresh);
        fresh->access(out.result, &request, false);
    }
    bool stillPending = false;
    for (uint32_t i = 0; i < pending_.size(); ++i)
        if (pending_[i] == fresh) stillPending = true;
    if (stillPending) pending_.removeAll(fresh);

    // The map may be gone if the access replaced the attribute maps; look it up afresh.
    Map& after = channelMapFor(attributes);
    if (ChannelType* other = after.find(address)) {
        fresh->release();
        out.channel = other;
    } else if (fresh->pathState != ChannelType::PATH_OPEN && stillPending &&
               after.insertChannel(fresh)) {
        out.channel = fresh;
    } else {
        fresh->release();
    }
    fresh->release();  // the request's reference, last
    return out;
}

template <class Access>
void MasterChannelCache<Access>::invalidateRange(Range range) {
    for (auto& entry : maps_) entry.second->invalidateRange(range);
    while (!pending_.empty()) {
        ChannelType* c = pending_.takeLast();
        if (!c) break;
        c->acquire();
        c->notifyRevoked();
        c->makeDead();
        c->release();
    }
}

template <class Access>
void MasterChannelCache<Access>::markResetOccurred() {
    for (auto& entry : maps_) entry.second->markResetOccurred();
}

template <class Access>
void MasterChannelCache<Access>::setObserver(BusMasterObserver* observer) {
    observer_ = observer;
    for (auto& entry : maps_) entry.second->setObserver(observer);
}

// ---- the master ----

void ChannelBusMasterUncached::bus_deadlock_trace_t::describe() {
    if (!*getName()) setName("ArchMsg.Warning.BusDeadlockDetected");
    if (!*getDescription()) setDescription("A potential bus deadlock has been detected");
    defineField("MASTER_RESET", "Bus master reset", tq::kFieldBool, 1);
    defineField("INTERCONNECT_RESET", "Bus interconnect reset", tq::kFieldBool, 1);
    defineField("SLAVE_RESET", "Bus slave reset", tq::kFieldBool, 1);
}

ChannelBusMaster::ChannelBusMaster(Bus* bus, int32_t cachingSwitch)
    : ChannelBusMasterUncached(bus),
      readCache(this, cachingSwitch),
      writeCache(this, cachingSwitch) {
    bus->busMapChanged.bindMember<&ChannelBusMaster::busMapChanged>(this);
}

ChannelBusMaster::~ChannelBusMaster() {
    readCache.setObserver(nullptr);
    writeCache.setObserver(nullptr);
}

void ChannelBusMaster::busMapChanged(uint64_t base, uint64_t size) {
    tq::range_t<uint64_t> range;
    const uint64_t last = base + size - 1;
    if (size != 0 && last >= base) range = tq::range_t<uint64_t>(base, last);
    readCache.invalidateRange(range);
    writeCache.invalidateRange(range);
}

void ChannelBusMaster::setObserver(BusMasterObserver* observer) {
    readCache.setObserver(observer);
    writeCache.setObserver(observer);
}

void ChannelBusMaster::markResetOccurred() {
    readCache.markResetOccurred();
    writeCache.markResetOccurred();
}

// ---- stored channels ----

template <class Access>
Tx_Result StoredChannel<Access>::accessThroughCache(uint64_t address, TransactionRecord* record) {
    release();
    MasterChannelCache<Access>& cache = master_->cache<Access>();
    if (!map_) map_ = &cache.channelMapFor(attributes_);
    // A channel of the map: taken from it here, with the count of the map's losses before the
    // access, so that one lost during the access is not remembered.
    if (ChannelType* cached = map_->find(address)) {
        cache.countLookup();
        channel_ = cached;
        removals_ = map_->removals();
        return accessThrough(cached, address, record);
    }
    const auto outcome = cache.lookupOrOpen(*map_, address, record, attributes_);
    channel_ = outcome.channel;
    removals_ = map_->removals();
    return outcome.result;
}

template <class Access>
bool StoredChannel<Access>::askUntouched(const TransactionRecord& record) {
    const uint64_t* const epochOf = channel_->answersUntouched(record);
    if (!epochOf) return false;
    untouchedEpochOf_ = epochOf;
    untouchedEpoch_ = *epochOf;
    untouchedKey_ = untouchedKey(record);
    untouchedResponses_ = record.beatResponses != nullptr;
    untouchedBy_ = channel_->path[0];
    return true;
}

template class ChannelAddressMap<AccessRead>;
template class ChannelAddressMap<AccessWrite>;
template class MasterChannelCache<AccessRead>;
template class MasterChannelCache<AccessWrite>;
template class StoredChannel<AccessRead>;
template class StoredChannel<AccessWrite>;

}  // namespace pv

// The channel caching of a bus master, shared by all of its transaction generators.
//
// Per access direction the master keeps one ChannelAddressMap per distinct attribute set, each
// holding the channels the master has established, keyed by their last address. A generator
// remembers its last channel per direction in a StoredChannel; an access that misses it looks
// the address up in the map, and only a miss there sends a new channel into the interconnect
// through "pvbus_m". A map remembers the channel it found for a page in a small table indexed
// by a hash of the page, emptied whenever a channel leaves the map, so that a master going
// round many slaves finds each channel without a search. Bus map changes drop the overlapping
// channels; resets only advance their master reset count.
//
// Lifetime: a map holds one holder reference on each of its channels and observes them; a
// stored channel holds none and trusts its channel only while the map it came from has lost no
// channel since. Simulation thread only; nothing is locked.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "framework/pv/bus/Channel.h"
#include "framework/pv/bus/ChannelHandler.h"
#include "framework/pv/bus/PVBusPorts.h"
#include "framework/pv/bus/SmallList.h"
#include "framework/pv/master/ChannelIndex.h"
#include "framework/tq/trace/TraceSourceT.h"

namespace pv {

class ChannelBusMaster;

// The cached channels of one attribute set, ordered by their last address.
template <class Access>
class ChannelAddressMap : public Channel<Access>::Observer {
  public:
    using ChannelType = Channel<Access>;
    using Range = tq::range_t<uint64_t>;

    ChannelAddressMap() = default;
    ~ChannelAddressMap() override;
    ChannelAddressMap(const ChannelAddressMap&) = delete;
    ChannelAddressMap& operator=(const ChannelAddressMap&) = delete;

    // The cached channel whose range holds the address, or null.
    ChannelType* find(uint64_t address) const {
        ChannelType* recent = recent_[slotOf(address)];
        if (recent && recent->range.contains(address)) return recent;
        return search(address);
    }
    // Advanced whenever a channel leaves the map: a channel found before is still in the map
    // while the count stands.
    uint64_t removals() const { return removals_; }
    // Takes over one holder reference. False when a channel with the same last address is
    // cached already: then nothing changes and the caller keeps its reference.
    bool insertChannel(ChannelType* channel);
    void channelRevoked(ChannelType* channel) override;
    // Drops every channel overlapping the range and tells the observer (even for none).
    void invalidateRange(Range range);
    // Drops the channels that lie wholly inside the range and tells the observer of each
    // one's range (a master letting go of routes it no longer needs); the number dropped.
    unsigned dropWithin(Range range);
    // Advances the master reset count of every cached channel.
    void markResetOccurred();
    void setObserver(BusMasterObserver* observer);

    BusMasterObserver* observer() const { return observer_; }
    size_t size() const { return channels_.size(); }
    // The cached channel of the lowest last address, or null.
    ChannelType* firstChannel() const {
        const auto* e = channels_.lowerBound(0);
        return e ? e->value : nullptr;
    }

  private:
    static constexpr uint32_t kRecentSlots = 512;
    static uint32_t slotOf(uint64_t address) {
        return static_cast<uint32_t>(((address >> 12) * 0x9E3779B97F4A7C15ull) >> 55);
    }
    ChannelType* search(uint64_t address) const;
    void drop(ChannelType* channel);
    void channelsLeft();

    ChannelIndex<ChannelType> channels_;  // by last address
    BusMasterObserver* observer_ = nullptr;
    uint64_t removals_ = 0;
    // The channel last found for a page of each slot; every entry is in channels_.
    mutable ChannelType* recent_[kRecentSlots] = {};
};

// One direction of the master's cache.
template <class Access>
class MasterChannelCache {
  public:
    using ChannelType = Channel<Access>;
    using Map = ChannelAddressMap<Access>;
    using Range = tq::range_t<uint64_t>;

    struct Outcome {
        Tx_Result result = Tx_Result::Undefined;
        ChannelType* channel = nullptr;  // the channel to remember, or null
    };

    MasterChannelCache(ChannelBusMaster* master, int32_t cachingSwitch)
        : master_(master), cachingSwitch_(cachingSwitch) {}
    ~MasterChannelCache();
    MasterChannelCache(const MasterChannelCache&) = delete;
    MasterChannelCache& operator=(const MasterChannelCache&) = delete;

    // Serves the access through a cached channel, or through a new one that is cached when the
    // interconnect established its route.
    Outcome lookupOrOpen(uint64_t address, TransactionRecord* record,
                         const TransactionAttributes& attributes) {
        return lookupOrOpen(channelMapFor(attributes), address, record, attributes);
    }
    // The same with the map of those attributes already at hand (maps live as long as the
    // cache).
    Outcome lookupOrOpen(Map& map, uint64_t address, TransactionRecord* record,
                         const TransactionAttributes& attributes);
    Map& channelMapFor(const TransactionAttributes& attributes);
    void invalidateRange(Range range);
    void markResetOccurred();
    void setObserver(BusMasterObserver* observer);

    BusMasterObserver* observer() const { return observer_; }
    const std::map<TransactionAttributes, std::unique_ptr<Map>>& maps() const { return maps_; }
    uint32_t pendingCount() const { return pending_.size(); }
    // Accesses that missed their generator's stored channel and came to this cache.
    uint64_t lookups() const { return lookups_; }
    void countLookup() { ++lookups_; }

  private:
    ChannelBusMaster* master_;
    uint64_t lookups_ = 0;
    std::map<TransactionAttributes, std::unique_ptr<Map>> maps_;
    // The map found last and its attributes: a master sending one attribute set after another
    // (a cache's linefills, say) finds it without a search. Maps live as long as the cache.
    Map* lastMap_ = nullptr;
    TransactionAttributes lastAttributes_{};
    BusMasterObserver* observer_ = nullptr;
    int32_t cachingSwitch_;
    SmallList<ChannelType, 4> pending_;  // channels whose first access is still running
};

// The master as first handler of its channels' paths: requests go on through "pvbus_m".
class ChannelBusMasterUncached {
  public:
    // "ArchMsg.Warning.BusDeadlockDetected": an access through one of the master's channels
    // saw a reset.
    struct bus_deadlock_trace_t : trace_source_t<void(bool, bool, bool)> {
        void describe() override;
    };

    explicit ChannelBusMasterUncached(Bus* bus) : bus_(bus), toRead_(bus), toWrite_(bus) {}

    Bus* bus() const { return bus_; }
    template <class Access>
    typename Channel<Access>::Handler* forwardHandler();

    bus_deadlock_trace_t deadlockTrace;

  private:
    Bus* bus_;
    forward_downstream_handler_t<AccessRead> toRead_;
    forward_downstream_handler_t<AccessWrite> toWrite_;
};

template <>
inline Channel<AccessRead>::Handler* ChannelBusMasterUncached::forwardHandler<AccessRead>() {
    return &toRead_;
}
template <>
inline Channel<AccessWrite>::Handler* ChannelBusMasterUncached::forwardHandler<AccessWrite>() {
    return &toWrite_;
}

class ChannelBusMaster : public ChannelBusMasterUncached {
  public:
    // Binds the port's busMapChanged.
    ChannelBusMaster(Bus* bus, int32_t cachingSwitch);
    ~ChannelBusMaster();

    // The range [base, base + size - 1] (empty for size 0 or a wrapping end) leaves both caches.
    void busMapChanged(uint64_t base, uint64_t size);
    void setObserver(BusMasterObserver* observer);
    void markResetOccurred();

    template <class Access>
    MasterChannelCache<Access>& cache();

    MasterChannelCache<AccessRead> readCache;
    MasterChannelCache<AccessWrite> writeCache;
};

template <>
inline MasterChannelCache<AccessRead>& ChannelBusMaster::cache<AccessRead>() {
    return readCache;
}
template <>
inline MasterChannelCache<AccessWrite>& ChannelBusMaster::cache<AccessWrite>() {
    return writeCache;
}

// A generator's last channel of one direction. Holds no reference on it: the channel is one of
// the master's map of the attributes, and it is taken as still there while the map has lost
// no channel since (ChannelAddressMap::removals).
template <class Access>
class StoredChannel {
  public:
    using ChannelType = Channel<Access>;

    explicit StoredChannel(ChannelBusMaster* master) : master_(master) {}
    StoredChannel(const StoredChannel&) = delete;
    StoredChannel& operator=(const StoredChannel&) = delete;

    // Straight through the remembered channel when it covers the address, else through the
    // master's cache of this direction.
    Tx_Result access(uint64_t address, TransactionRecord* record) {
        if (channel_ && map_->removals() == removals_ && channel_->covers(address))
            return accessThrough(channel_, address, record);
        return accessThroughCache(address, record);
    }
    // A request without beats that the remembered channel's endpoint would answer OK leaving
    // everything as it is (a maintenance operation a memory takes no part in): true, and the
    // record as that access would leave it. False, nothing done, for any other.
    [[gnu::always_inline]] bool answerUntouched(uint64_t address, TransactionRecord* record) {
        if (record->beats != 0 || !channel_ || map_->removals() != removals_ ||
            !channel_->covers(address) || !answeredUntouched(*record))
            return false;
        channel_->afterAccess(record);
        return true;
    }
    // The access of a request an interconnect component passes on: answered here when the
    // endpoint would answer it untouched, else as access.
    [[gnu::always_inline]] Tx_Result accessOrAnswer(uint64_t address, TransactionRecord* record) {
        if (answerUntouched(address, record)) return Tx_Result::OK;
        return access(address, record);
    }
    void release() {
        channel_ = nullptr;
        untouchedEpochOf_ = nullptr;
    }
    // A different attribute set forgets the channel.
    void setAttributes(const TransactionAttributes& attributes) {
        if (attributes == attributes_) return;
        release();
        attributes_ = attributes;
        map_ = nullptr;
    }

    ChannelType* channel() const {
        return channel_ && map_->removals() == removals_ ? channel_ : nullptr;
    }
    const TransactionAttributes& attributes() const { return attributes_; }

  private:
    using Handler = typename ChannelType::Handler;

    Tx_Result accessThroughCache(uint64_t address, TransactionRecord* record);
    // What the endpoint's answer for requests without beats depends on besides the attributes:
    // the operation and the width (one word) and whether there are beat responses.
    static uint64_t untouchedKey(const TransactionRecord& record) {
        return uint64_t(record.operation) | uint64_t(uint32_t(record.log2Width)) << 32;
    }
    // The remembered channel's endpoint vouched for requests of this kind while its word stands
    // (the channel and its path unchanged), or it does now, and that is remembered.
    [[gnu::always_inline]] bool answeredUntouched(const TransactionRecord& record) {
        if (untouchedEpochOf_ && untouchedKey(record) == untouchedKey_ &&
            (record.beatResponses != nullptr) == untouchedResponses_ &&
            *untouchedEpochOf_ == untouchedEpoch_ && channel_->path.size() == 1 &&
            channel_->path[0] == untouchedBy_ && !channel_->opcodeMap)
            return true;
        return askUntouched(record);
    }
    [[gnu::noinline]] bool askUntouched(const TransactionRecord& record);

    ChannelBusMaster* master_;
    TransactionAttributes attributes_;
    ChannelType* channel_ = nullptr;
    ChannelAddressMap<Access>* map_ = nullptr;  // the master's map of attributes_, once asked
    uint64_t removals_ = 0;                     // map_->removals() when channel_ was found
    // The endpoint's answer for requests without beats of one kind on channel_: null, none.
    const uint64_t* untouchedEpochOf_ = nullptr;
    uint64_t untouchedEpoch_ = 0;
    uint64_t untouchedKey_ = 0;
    bool untouchedResponses_ = false;
    Handler* untouchedBy_ = nullptr;
};

// One access on a channel, as its holder issues it: a holder reference across the access.
template <class Access>
inline Tx_Result accessThrough(Channel<Access>* channel, uint64_t address,
                               TransactionRecord* record) {
    channel->acquire();
    DownstreamRequest<Access> request(channel->toTarget(address), record, channel);
    Tx_Result out = Tx_Result::Undefined;
    channel->access(out, &request, false);
    channel->release();
    return out;
}

extern template class ChannelAddressMap<AccessRead>;
extern template class ChannelAddressMap<AccessWrite>;
extern template class MasterChannelCache<AccessRead>;
extern template class MasterChannelCache<AccessWrite>;
extern template class StoredChannel<AccessRead>;
extern template class StoredChannel<AccessWrite>;

}  // namespace pv

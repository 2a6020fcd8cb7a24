// The direct-access cache of the bus bridges: ranges of bus addresses that a device granted as
// host memory, looked up by the bridge before it calls the device. Bridges that name the same
// cache share it within one simulation; an unnamed bridge gets one of its own ("inst-<n>").
//
// A cache is a switch between two containers: by security state (the non-secure map "0x800"
// and the secure map "0x0") or by the whole transaction attributes ("FullAttr"). Each address
// map holds read and write ranges keyed by their first address; ranges may overlap, and an
// access is served only by a range that holds all of it.
//
// Simulation thread only; no locks.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <ostream>
#include <string>

#include "framework/pv/bridge/BusBridgeStatistics.h"
#include "framework/pv/bus/SmallCopy.h"
#include "framework/pv/bus/TransactionAttributes.h"
#include "framework/pv/bus/TransactionRecord.h"
#include "framework/pv/bus/TxResult.h"
#include "framework/tq/component/SimulationSingleton.h"

namespace pv {

struct DMICacheRange {
    uint8_t* pointer = nullptr;  // host memory of the byte at first
    uint64_t first = 1;
    uint64_t last = 0;     // inclusive
    uint64_t latency = 0;  // per byte
};

// One access as the cache sees it.
struct DMICacheAccess {
    uint64_t address;
    TransactionRecord* request;
    const TransactionAttributes* attributes;
};

class DMICacheAddressMap {
  public:
    using Ranges = std::map<uint64_t, DMICacheRange>;

    explicit DMICacheAddressMap(std::string label);
    DMICacheAddressMap(const DMICacheAddressMap&) = delete;
    DMICacheAddressMap& operator=(const DMICacheAddressMap&) = delete;

    // OK when served from a range (the data copied, the range granted), Undefined when not.
    Tx_Result lookupRead(const DMICacheAccess& access, PVBusBridgeStatistics& stats);
    Tx_Result lookupWrite(const DMICacheAccess& access, PVBusBridgeStatistics& stats);
    // The hit path for single beats of 1 to 8 bytes: served and counted as lookupRead and
    // lookupWrite serve them when the remembered range holds the access; false, with nothing
    // changed, otherwise.
    bool serveRememberedRead(TransactionRecord& r, uint64_t address, PVBusBridgeStatistics& stats);
    bool remembersRead() const { return currentRead.first <= currentRead.last; }
    bool remembersWrite() const { return currentWrite.first <= currentWrite.last; }
    bool serveRememberedWrite(TransactionRecord& r, uint64_t address, PVBusBridgeStatistics& stats);
    // An existing range with the same first address stays as it is.
    void insertRead(const DMICacheRange& range);
    void insertWrite(const DMICacheRange& range);
    // Removes every range that holds any address of [first, last]; last all ones empties the
    // map; last below first removes nothing.
    void invalidateRead(uint64_t first, uint64_t last);
    void invalidateWrite(uint64_t first, uint64_t last);

    void print(std::ostream& os) const;
    const std::string& label() const { return label_; }
    const Ranges& readRanges() const { return readRanges_; }
    const Ranges& writeRanges() const { return writeRanges_; }

    // "0x" and the attribute flags in lower-case hexadecimal.
    static std::string labelOf(uint32_t flags);

  private:
    // Inline: the remembered entry serves without a search.
    template <bool IsRead>
    Tx_Result lookup(Ranges& ranges, Ranges::iterator& last, DMICacheRange& current,
                     const DMICacheAccess& access, uint64_t& lastHits, uint64_t& hits);
    // The access's last address, false for accesses never served (no width that fits, or a
    // last byte that would wrap); `bytes` 0 for a request without data.
    static bool accessEnd(const TransactionRecord& r, uint64_t address, uint64_t& bytes,
                          uint64_t& end);
    static bool holds(const DMICacheRange& range, uint64_t address, uint64_t end) {
        return range.first <= address && end <= range.last;
    }
    template <bool IsRead>
    static bool serveRemembered(TransactionRecord& r, uint64_t address,
                                const DMICacheRange& current, uint64_t& lastHits, uint64_t& hits);
    // The entry with the greatest first not above the address, when it holds [address, end];
    // `last` is left on it (or on the first entry).
    static bool find(Ranges& ranges, Ranges::iterator& last, uint64_t address, uint64_t end);
    template <bool IsRead>
    static void serve(TransactionRecord& r, const DMICacheRange& range, uint64_t address,
                      uint64_t bytes);
    static void invalidate(Ranges& ranges, Ranges::iterator& last, DMICacheRange& current,
                           uint64_t first, uint64_t lastAddress);

    std::string label_;
    Ranges readRanges_;
    Ranges writeRanges_;
    // Copies of the remembered entries (`lastRead`, `lastWrite`), empty while they are at the
    // end: the hit path reads them without following the iterator.
    DMICacheRange currentRead;
    DMICacheRange currentWrite;
    Ranges::iterator lastRead;
    Ranges::iterator lastWrite;
};

template <bool IsRead>
inline void DMICacheAddressMap::serve(TransactionRecord& r, const DMICacheRange& range,
                                      uint64_t address, uint64_t bytes) {
    if (bytes != 0) {
        uint8_t* host = range.pointer + (address - range.first);
        if (uint8_t* data = r.data) {
            uint8_t* to = IsRead ? data : host;
            const uint8_t* from = IsRead ? host : data;
            copySmall(to, from, bytes);
        }
        r.latency += bytes * range.latency;
        if (r.beats > 1) {
            r.beatsDone = r.beats;
            if (r.beatResponses)
                std::memset(r.beatResponses, static_cast<uint8_t>(Tx_Result::OK), r.beats);
        }
    }
    if (IsRead) {
        r.readGrantValid = 1;
        r.readHostPointer = range.pointer;
        r.readLatency = range.latency;
    } else {
        r.writeGrantValid = 1;
        r.writeHostPointer = range.pointer;
        r.writeLatency = range.latency;
    }
    r.grantRange = TransactionRecord::range(range.first, range.last);
}

inline bool DMICacheAddressMap::accessEnd(const TransactionRecord& r, uint64_t address,
                                          uint64_t& bytes, uint64_t& end) {
    // Widths from none (-1) to 2^31 bytes.
    if (static_cast<uint32_t>(r.log2Width + 1) > 32) return false;
    bytes = r.log2Width < 0 ? 0 : uint64_t(r.beats) << r.log2Width;
    const uint64_t span = bytes ? bytes - 1 : 0;
    // An access whose last byte would wrap is never served.
    if (span > ~uint64_t(0) - address) return false;
    end = address + span;
    return true;
}

template <bool IsRead>
inline Tx_Result DMICacheAddressMap::lookup(Ranges& ranges, Ranges::iterator& last,
                                            DMICacheRange& current, const DMICacheAccess& access,
                                            uint64_t& lastHits, uint64_t& hits) {
    if (ranges.empty()) return Tx_Result::Undefined;
    TransactionRecord& r = *access.request;
    const uint64_t a = access.address;
    uint64_t bytes = 0, end = 0;
    if (!accessEnd(r, a, bytes, end)) return Tx_Result::Undefined;
    if (holds(current, a, end)) {
        ++lastHits;
    } else {
        const bool found = find(ranges, last, a, end);
        current = last != ranges.end() ? last->second : DMICacheRange();
        if (!found) return Tx_Result::Undefined;
    }
    ++hits;
    serve<IsRead>(r, current, a, bytes);
    return Tx_Result::OK;
}

template <bool IsRead>
inline bool DMICacheAddressMap::serveRemembered(TransactionRecord& r, uint64_t address,
                                                const DMICacheRange& current, uint64_t& lastHits,
                                                uint64_t& hits) {
    // One beat of 1, 2, 4 or 8 bytes; everything else takes the general path. No call on the
    // way, so that a caller that inlines this needs no frame for it.
    const uint32_t log2 = static_cast<uint32_t>(r.log2Width);
    if (r.beats != 1 || log2 > 3) return false;
    // The entry in locals before the copy: the copy's store could alias it and would make
    // every field a second load.
    uint8_t* const pointer = current.pointer;
    const uint64_t first = current.first;
    const uint64_t last = current.last;
    const uint64_t latency = current.latency;
    const uint64_t bytes = uint64_t(1) << log2;
    // Held when the offset and the bytes after it fit the span: no sum that could wrap.
    if (first > last) return false;
    const uint64_t span = last - first;
    const uint64_t offset = address - first;
    if (offset > span || span - offset < bytes - 1) return false;
    ++lastHits;
    ++hits;
    uint8_t* host = pointer + (address - first);
    if (uint8_t* data = r.data) {
        uint8_t* to = IsRead ? data : host;
        const uint8_t* from = IsRead ? host : data;
        switch (log2) {
            case 0:
                *to = *from;
                break;
            case 1:
                std::memcpy(to, from, 2);
                break;
            case 2:
                std::memcpy(to, from, 4);
                break;
            default:
                std::memcpy(to, from, 8);
                break;
        }
    }
    r.latency += bytes * latency;
    if (IsRead) {
        r.readGrantValid = 1;
        r.readHostPointer = pointer;
        r.readLatency = latency;
    } else {
        r.writeGrantValid = 1;
        r.writeHostPointer = pointer;
        r.writeLatency = latency;
    }
    r.grantRange = TransactionRecord::range(first, last);
    return true;
}

inline Tx_Result DMICacheAddressMap::lookupRead(const DMICacheAccess& access,
                                                PVBusBridgeStatistics& stats) {
    return lookup<true>(readRanges_, lastRead, currentRead, access, stats.cLastCacheRead,
                        stats.cCacheHitRead);
}

inline Tx_Result DMICacheAddressMap::lookupWrite(const DMICacheAccess& access,
                                                 PVBusBridgeStatistics& stats) {
    return lookup<false>(writeRanges_, lastWrite, currentWrite, access, stats.cLastCacheWrite,
                         stats.cCacheHitWrite);
}

inline bool DMICacheAddressMap::serveRememberedRead(TransactionRecord& r, uint64_t address,
                                                    PVBusBridgeStatistics& stats) {
    return serveRemembered<true>(r, address, currentRead, stats.cLastCacheRead,
                                 stats.cCacheHitRead);
}

inline bool DMICacheAddressMap::serveRememberedWrite(TransactionRecord& r, uint64_t address,
                                                     PVBusBridgeStatistics& stats) {
    return serveRemembered<false>(r, address, currentWrite, stats.cLastCacheWrite,
                                  stats.cCacheHitWrite);
}

// By security state: flag bit 11 chooses the non-secure map.
template <class Map>
class DMICacheTZ {
  public:
    DMICacheTZ() : nonSecure("0x800"), secure("0x0") {}

    Map& addressMapFor(const TransactionAttributes& attributes) {
        return attributes.isNonSecure() ? nonSecure : secure;
    }
    void invalidateRead(uint64_t first, uint64_t last) {
        nonSecure.invalidateRead(first, last);
        secure.invalidateRead(first, last);
    }
    void invalidateWrite(uint64_t first, uint64_t last) {
        nonSecure.invalidateWrite(first, last);
        secure.invalidateWrite(first, last);
    }
    size_t readCount() const { return nonSecure.readRanges().size() + secure.readRanges().size(); }
    size_t writeCount() const {
        return nonSecure.writeRanges().size() + secure.writeRanges().size();
    }
    void print(std::ostream& os) const {
        nonSecure.print(os);
        secure.print(os);
    }

    Map nonSecure;
    Map secure;
};

// By the whole attributes; a map is made on first use and kept.
template <class Map>
class DMICacheAttrMap {
  public:
    // Out of line: the search and the first use's allocation stay off the callers' hit paths.
    [[gnu::noinline]] Map& addressMapFor(const TransactionAttributes& attributes) {
        auto it = maps.find(attributes);
        if (it == maps.end())
            it = maps.emplace(attributes, std::make_unique<Map>(Map::labelOf(attributes.flags)))
                     .first;
        return *it->second;
    }
    void invalidateRead(uint64_t first, uint64_t last) {
        for (auto& m : maps) m.second->invalidateRead(first, last);
    }
    void invalidateWrite(uint64_t first, uint64_t last) {
        for (auto& m : maps) m.second->invalidateWrite(first, last);
    }
    size_t readCount() const {
        size_t n = 0;
        for (const auto& m : maps) n += m.second->readRanges().size();
        return n;
    }
    size_t writeCount() const {
        size_t n = 0;
        for (const auto& m : maps) n += m.second->writeRanges().size();
        return n;
    }
    void print(std::ostream& os) const {
        for (const auto& m : maps) m.second->print(os);
    }

    std::map<TransactionAttributes, std::unique_ptr<Map>> maps;
};

// The shared cache: one of the two containers, chosen by kind.
template <class TZ, class AttrMap>
class DMICacheContainerSwitch {
  public:
    enum Kind : uint32_t { KIND_TZ = 1, KIND_FULL_ATTR = 2 };
    static constexpr const char* kHeader = "Range start, Range end incl, Pointer, Latency";
    static constexpr const char* kHeaderTail = ", R/W, Attributes";

    DMICacheAddressMap& addressMapFor(const TransactionAttributes& attributes) {
        return kind == KIND_FULL_ATTR ? attributeContainer.addressMapFor(attributes)
                                      : tzContainer.addressMapFor(attributes);
    }
    // The map without a search: by security state, null when the cache keys by attributes.
    DMICacheAddressMap* securityMapFor(const TransactionAttributes& attributes) {
        return kind == KIND_FULL_ATTR ? nullptr : &tzContainer.addressMapFor(attributes);
    }
    Tx_Result lookupRead(const DMICacheAccess& access, PVBusBridgeStatistics& stats) {
        return addressMapFor(*access.attributes).lookupRead(access, stats);
    }
    Tx_Result lookupWrite(const DMICacheAccess& access, PVBusBridgeStatistics& stats) {
        return addressMapFor(*access.attributes).lookupWrite(access, stats);
    }
    // The map's entry count, and with it what the record's maximum is raised to.
    size_t insertRead(const TransactionAttributes& attributes, const DMICacheRange& range,
                      bool countAllMaps) {
        DMICacheAddressMap& map = addressMapFor(attributes);
        map.insertRead(range);
        size_t n = map.readRanges().size();
        if (kind != KIND_FULL_ATTR)
            n = std::max(n, tzContainer.readCount());
        else if (countAllMaps)
            n = std::max(n, attributeContainer.readCount());
        return n;
    }
    size_t insertWrite(const TransactionAttributes& attributes, const DMICacheRange& range,
                       bool countAllMaps) {
        DMICacheAddressMap& map = addressMapFor(attributes);
        map.insertWrite(range);
        size_t n = map.writeRanges().size();
        if (kind != KIND_FULL_ATTR)
            n = std::max(n, tzContainer.writeCount());
        else if (countAllMaps)
            n = std::max(n, attributeContainer.writeCount());
        return n;
    }
    // Both containers: whichever bridge set the kind last, nothing revoked stays anywhere.
    void invalidateRead(uint64_t first, uint64_t last) {
        tzContainer.invalidateRead(first, last);
        attributeContainer.invalidateRead(first, last);
    }
    void invalidateWrite(uint64_t first, uint64_t last) {
        tzContainer.invalidateWrite(first, last);
        attributeContainer.invalidateWrite(first, last);
    }
    void print(std::ostream& os) const {
        os << kHeader << kHeaderTail << '\n';
        if (kind == KIND_FULL_ATTR)
            attributeContainer.print(os);
        else
            tzContainer.print(os);
    }

    uint32_t kind = KIND_TZ;
    TZ tzContainer;
    AttrMap attributeContainer;
};

// One bridge's handle of its shared cache.
template <class Switch>
class DMICache {
  public:
    using switch_type = Switch;
    static constexpr const char* kFullAttr = "FullAttr";
    static constexpr const char* kUnnamedPrefix = "inst-";

    // The caches of one simulation, by name.
    class DMICacheInstancesContainer {
      public:
        std::map<std::string, std::unique_ptr<Switch>> caches;
        uint32_t unnamedCount = 0;
    };

    DMICache(tq::SimulationContext* context, const std::string& cacheName,
             const std::string& containerType, const std::string& ownerLabel,
             const std::string& dumpFileName);
    DMICache(const DMICache&) = delete;
    DMICache& operator=(const DMICache&) = delete;

    // The shared switch of that name, made when absent; the empty name gives a new one.
    Switch* getContainer(const std::string& cacheName);
    // The text form of the cache to the dump destination.
    void dump();
    // The dump's file name for a time stamp (empty when the dump goes to no file).
    std::string dumpFilePath(const std::string& stamp) const;

    Switch& cache() const { return *switch_; }
    const std::string& name() const { return name_; }
    const std::string& ownerLabel() const { return ownerLabel_; }
    DMICacheInstancesContainer& instances() const { return *instances_; }

  private:
    tq::SimulationSingleton<DMICacheInstancesContainer> instances_;
    Switch* switch_ = nullptr;
    std::string ownerLabel_;
    std::string dumpFileName_;
    std::string name_;
};

template <class Switch>
std::ostream& operator<<(std::ostream& os, const DMICache<Switch>& cache) {
    cache.cache().print(os);
    return os;
}

using DMICacheSwitch =
    DMICacheContainerSwitch<DMICacheTZ<DMICacheAddressMap>, DMICacheAttrMap<DMICacheAddressMap>>;
extern template class DMICache<DMICacheSwitch>;

// The bridge's cache policy.
struct DMICache_ST {
    using cache_type = DMICache<DMICacheSwitch>;
};

}  // namespace pv

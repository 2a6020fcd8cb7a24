#include "analysis/plugins/DataPrefetchPlugin.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "host/SKIVRecords.h"

DataPrefetchPlugin::DataPrefetchPlugin(std::string name_, ParameterValues values_)
    : name(std::move(name_)), values(std::move(values_)) {
    // Table sizes of 0 or a history of 64 bits would break the prefetcher's arithmetic.
    for (const auto& record : tq::dataPrefetchPluginFactory().parameters()) {
        if (record.dataType != ksnapi::SKIV_PARAM_INT) continue;
        auto it = values.find(record.id);
        if (it == values.end()) continue;
        const int64_t v = it->second.intValue;
        if (v >= record.minValue && v <= record.maxValue) continue;
        const int64_t used = v < record.minValue ? record.minValue : record.maxValue;
        std::fprintf(stderr, "%s: %s=%lld out of %lld..%lld, using %lld\n", name.c_str(),
                     record.name, (long long)v, (long long)record.minValue,
                     (long long)record.maxValue, (long long)used);
        it->second.intValue = used;
    }
}

int64_t DataPrefetchPlugin::integerValue(uint32_t id) const {
    auto it = values.find(id);
    return it == values.end() ? 0 : it->second.intValue;
}

bool DataPrefetchPlugin::BindsToCore(uint32_t cluster, uint32_t subcluster, uint32_t core) {
    return integerValue(kCluster) == int64_t(cluster) &&
           integerValue(kSubcluster) == int64_t(subcluster) &&
           ((uint64_t(integerValue(kCores)) >> (core % 64)) & 1) != 0;
}

DataPrefetchHandlerInterface* DataPrefetchPlugin::CreateHandler(DataPrefetchCacheInterface* cache) {
    if (!cache) return nullptr;
    return new ExampleDataPrefetcher(cache, *this);
}

bool DataPrefetchPlugin::GetIntParameter(uint32_t id, uint32_t& target) const {
    auto it = values.find(id);
    if (it == values.end()) return false;
    target = uint32_t(it->second.intValue);
    return true;
}

bool DataPrefetchPlugin::GetBoolParameter(uint32_t id, bool& target) const {
    uint32_t v = 0;
    if (!GetIntParameter(id, v)) return false;
    target = v != 0;
    return true;
}

DataPrefetchPluginInterface* DataPrefetchPlugin::make(const std::string& name,
                                                      const ParameterValues& values) {
    return new DataPrefetchPlugin(name, values);
}

ExampleDataPrefetcher::ExampleDataPrefetcher(DataPrefetchCacheInterface* cache_,
                                             const DataPrefetchPlugin& plugin)
    : DataPrefetchHandler(cache_) {
    levels = cache->LevelCount();
    plugin.GetIntParameter(DataPrefetchPlugin::kHistoryLength, history_length);
    plugin.GetIntParameter(DataPrefetchPlugin::kHistoryThreshold, history_threshold);
    plugin.GetIntParameter(DataPrefetchPlugin::kLfbEntries, lfb_entries);
    plugin.GetIntParameter(DataPrefetchPlugin::kPfCount, pf_count);
    plugin.GetIntParameter(DataPrefetchPlugin::kMbsExpire, mbs_expire);
    plugin.GetBoolParameter(DataPrefetchPlugin::kPrefetchAllLevels, prefetch_all_levels);
    plugin.GetIntParameter(DataPrefetchPlugin::kPfTrackerCount, pf_tracker_count);
    plugin.GetIntParameter(DataPrefetchPlugin::kPfInitialNumber, pf_initial_number);
    name = plugin.Name();
    // The plug-in clamps values into 1..63; a shift by 64 would be undefined.
    historyMask = history_length >= 64 ? ~uint64_t(0) : (uint64_t(1) << history_length) - 1;
    historyTop = historyMask ^ (historyMask >> 1);
}

void ExampleDataPrefetcher::Release() {
    std::printf("%s: %llu prefetches issued\n", name.c_str(), (unsigned long long)prefetchesIssued);
    std::printf("%s: %llu hits detected on recent prefetches\n", name.c_str(),
                (unsigned long long)prefetchHits);
    std::fflush(stdout);
}

void ExampleDataPrefetcher::Reset() {
    accessStreams.resize(lfb_entries);
    for (auto& e : accessStreams) e.valid = e.strideSeen = 0;
    bucketWords = (accessStreams.size() + 63) / 64;
    pageBuckets.assign(64 * bucketWords, 0);
    expiryFloor = ~uint64_t(0);
    streams.resize(pf_count);
    for (auto& s : streams) s.valid = 0;
    streamNext = 0;
    tracker.resize(pf_tracker_count);
    for (auto& t : tracker) t.valid = 0;
    trackerNext = 0;
    tablesReady = true;
}

namespace {

// rand() modulo the number of entries that pass, counted in ascending index order.
template <typename T, typename Pred>
size_t pickAtRandom(const std::vector<T>& table, size_t matching, Pred pred) {
    size_t k = size_t(std::rand()) % matching;
    for (size_t i = 0; i < table.size(); ++i)
        if (pred(table[i]) && k-- == 0) return i;
    return 0;  // not reached: `matching` entries pass
}

}  // namespace

void ExampleDataPrefetcher::OnAccess(uint32_t, bool, uint64_t address, uint64_t context) {
    if (!tablesReady) return;
    ++accessCount;
    const bool hit = cache->IsLinePresent(address, context, DataPrefetchCacheInterface::kAnyLevel);
    // Looked up only when the slot filter says the address may be a recent prefetch.
    if (hit && recentFilter[filterSlot(address)]) RecordHit(address);
    // The bit shifted out is the mask's top one; the count of misses follows the history.
    historyMisses += (hit ? 0 : 1) - ((history & historyTop) ? 1 : 0);
    history = ((history << 1) & historyMask) | (hit ? 0 : 1);
    if (historyMisses <= history_threshold) IssuePrefetch();
    if (hit) return;
    const uint64_t line = address & ~uint64_t(63);
    // The common miss changes nothing: no entry expires, an entry holds the line and no other
    // of its page is within three lines of it. Looked at without a change first; anything
    // else is the full pass's, from the start.
    if (accessCount <= expiryFloor && OnlySeen(line)) return;
    MissPass(line, context);
}

// Whether a miss at `line` leaves every entry as it is and places none: an entry holds the
// line, and the page's others are more than three lines from it.
inline bool ExampleDataPrefetcher::OnlySeen(uint64_t line) const {
    const AccessStreamEntry* const entries = accessStreams.data();
    const size_t words = bucketWords;
    const uint64_t* const bucket = pageBuckets.data() + pageBucket(line) * words;
    bool seen = false;
    for (size_t w = 0; w < words; ++w) {
        const AccessStreamEntry* const word = entries + w * 64;
        for (uint64_t bits = bucket[w]; bits; bits &= bits - 1) {
            const uint64_t other = word[unsigned(__builtin_ctzll(bits))].line;
            if ((line ^ other) >= 0xFFF) continue;
            if (line == other) {
                seen = true;
            } else if (uint64_t(int64_t(line - other) + 192) <= 384) {
                return false;  // a match: the full pass changes the entry
            }
        }
    }
    return seen;
}

// The expiry, then the match of every valid entry in index order; an entry's expiry and match
// depend on nothing the other entries change, so the entries that expire are found first.
void ExampleDataPrefetcher::MissPass(uint64_t line, uint64_t context) {
    // The count and the expiry in locals: the entries' stores would make the compiler load
    // them again for each entry.
    const uint64_t now = accessCount;
    if (now > expiryFloor) ExpireEntries(now);
    // The tables in locals too (AllocateStream changes neither). Entries outside the bucket
    // are in other pages or not valid: they are skipped.
    AccessStreamEntry* const entries = accessStreams.data();
    const size_t words = bucketWords;
    const uint64_t* const bucket = pageBuckets.data() + pageBucket(line) * words;
    bool known = false;
    for (size_t w = 0; w < words; ++w) {
        for (uint64_t bits = bucket[w]; bits; bits &= bits - 1) {
            auto& e = entries[w * 64 + size_t(__builtin_ctzll(bits))];
            if ((line ^ e.line) >= 0xFFF) continue;
            if (line == e.line) {
                known = true;
                continue;
            }
            const int64_t d = int64_t(line - e.line);
            if (d < -192 || d > 192) continue;
            known = true;
            e.lastTouch = now;
            e.line = line;
            if (e.strideSeen && e.stride == int32_t(d)) {
                AllocateStream(line, int32_t(d), e.context);
            } else if (e.strideSeen) {
                e.strideSeen = 0;
            } else {
                e.strideSeen = 1;
                e.stride = int32_t(d);
                // The one change that can bring an expiry nearer.
                if (now + mbs_expire < expiryFloor) expiryFloor = now + mbs_expire;
            }
        }
    }
    if (!known) PlaceEntry(line, context);
}

// Every valid entry with a stride seen and untouched for more than `mbs_expire` accesses goes;
// the floor becomes the nearest expiry of those that stay.
void ExampleDataPrefetcher::ExpireEntries(uint64_t now) {
    uint64_t floor = ~uint64_t(0);
    for (size_t i = 0; i < accessStreams.size(); ++i) {
        auto& e = accessStreams[i];
        if (!e.valid || !e.strideSeen) continue;
        if (now - e.lastTouch > mbs_expire) {
            Bucket(i, false);
            e.valid = e.strideSeen = 0;
            continue;
        }
        // lastTouch is an earlier count: the sum cannot wrap before the count does.
        if (e.lastTouch + mbs_expire < floor) floor = e.lastTouch + mbs_expire;
    }
    expiryFloor = floor;
}

void ExampleDataPrefetcher::PlaceEntry(uint64_t line, uint64_t context) {
    size_t invalid = 0, unseen = 0;
    for (const auto& e : accessStreams) {
        invalid += !e.valid;
        unseen += !e.strideSeen;
    }
    size_t chosen = 0;
    if (invalid) {
        chosen = pickAtRandom(accessStreams, invalid, [](const auto& e) { return !e.valid; });
    } else if (unseen) {
        bool first = true;
        for (size_t i = 0; i < accessStreams.size(); ++i) {
            const auto& e = accessStreams[i];
            if (e.strideSeen) continue;
            if (first || e.lastTouch < accessStreams[chosen].lastTouch) chosen = i;
            first = false;
        }
    } else {
        chosen =
            pickAtRandom(accessStreams, accessStreams.size(), [](const auto&) { return true; });
    }
    auto& e = accessStreams[chosen];
    if (e.valid) Bucket(chosen, false);
    e.valid = 1;
    e.strideSeen = 0;
    e.line = line;
    e.context = context;
    e.stride = kNoStride;
    e.lastTouch = accessCount;
    Bucket(chosen, true);
}

// Entry `entry` enters or leaves the bucket of its line's page.
void ExampleDataPrefetcher::Bucket(size_t entry, bool set) {
    uint64_t& word = pageBuckets[pageBucket(accessStreams[entry].line) * bucketWords + entry / 64];
    const uint64_t bit = uint64_t(1) << (entry % 64);
    word = set ? word | bit : word & ~bit;
}

void ExampleDataPrefetcher::RecordHit(uint64_t address) {
    auto it = recentPrefetches.find(address);
    if (it == recentPrefetches.end()) return;
    ++streams[it->second].remaining;
    ++prefetchHits;
}

void ExampleDataPrefetcher::IssuePrefetch() {
    const uint32_t n = uint32_t(streams.size());
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t k = (streamNext + i) % n;
        auto& s = streams[k];
        if (!s.valid) continue;
        SendPrefetch(s.next, s.context, k);
        --s.remaining;
        s.next += uint64_t(int64_t(s.stride));
        s.lastUse = accessCount;
        if ((s.next ^ s.start) >= 0x1000 || s.remaining == 0) s.valid = 0;
        break;
    }
    if (++streamNext == n) streamNext = 0;
}

void ExampleDataPrefetcher::AllocateStream(uint64_t start, int32_t stride, uint64_t context) {
    size_t invalid = 0;
    for (const auto& s : streams) invalid += !s.valid;
    size_t chosen = 0;
    if (invalid) {
        chosen = pickAtRandom(streams, invalid, [](const auto& s) { return !s.valid; });
    } else {
        for (size_t i = 1; i < streams.size(); ++i)
            if (streams[i].lastUse < streams[chosen].lastUse) chosen = i;
    }
    auto& s = streams[chosen];
    s.valid = 1;
    s.start = start;
    s.stride = stride;
    s.context = context;
    s.next = start + uint64_t(int64_t(stride));
    s.lastUse = accessCount;
    s.remaining = pf_initial_number;
}

void ExampleDataPrefetcher::SendPrefetch(uint64_t address, uint64_t context, uint32_t stream) {
    ++prefetchesIssued;
    TrackPrefetch(address, stream);
    if (!prefetch_all_levels) {
        cache->PrefetchLine(address, context, DataPrefetchCacheInterface::kAnyLevel);
        return;
    }
    for (uint32_t level = 0; level < levels; ++level) cache->PrefetchLine(address, context, level);
}

void ExampleDataPrefetcher::TrackPrefetch(uint64_t address, uint32_t stream) {
    if (recentPrefetches.count(address)) return;
    auto& slot = tracker[trackerNext];
    if (slot.valid && recentPrefetches.erase(slot.line)) --recentFilter[filterSlot(slot.line)];
    slot.valid = 1;
    slot.line = address;
    recentPrefetches[address] = stream;
    ++recentFilter[filterSlot(address)];
    if (++trackerNext == pf_tracker_count) trackerNext = 0;
}

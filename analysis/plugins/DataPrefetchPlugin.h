// The data prefetch plug-in: binds chosen cores and gives each a stride prefetcher that learns
// strides from the addresses of misses and runs short streams of prefetches within a 4 KiB page
// while the recent miss rate is low.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "framework/tq/plugin/AnalysisPluginInterfaces.h"
#include "framework/tq/plugin/BuiltinPlugins.h"

class DataPrefetchPlugin : public DataPrefetchPluginInterface {
  public:
    using ParameterValues = DataPrefetchFactoryPlugin::ParameterValues;

    enum ParameterId : uint32_t {
        kCluster = 0,
        kSubcluster = 1,
        kCores = 2,
        kHistoryLength = 9973,
        kLfbEntries = 9974,
        kPfCount = 9975,
        kHistoryThreshold = 9976,
        kMbsExpire = 9977,
        kPrefetchAllLevels = 9978,
        kPfTrackerCount = 9979,
        kPfInitialNumber = 9980,
    };

    // Integer values outside their records' ranges are clamped into them, each with one line
    // on stderr.
    DataPrefetchPlugin(std::string name, ParameterValues values);

    bool BindsToCore(uint32_t cluster, uint32_t subcluster, uint32_t core) override;
    DataPrefetchHandlerInterface* CreateHandler(DataPrefetchCacheInterface* cache) override;

    // False when `values` lacks the id; the target is then left as it is.
    bool GetIntParameter(uint32_t id, uint32_t& target) const;
    bool GetBoolParameter(uint32_t id, bool& target) const;

    const std::string& Name() const { return name; }

    // The built-in factory's maker.
    static DataPrefetchPluginInterface* make(const std::string& name,
                                             const ParameterValues& values);

  private:
    int64_t integerValue(uint32_t id) const;

    std::string name;
    ParameterValues values;
};

// A handler that does nothing; Release ends it.
class DataPrefetchHandler : public virtual DataPrefetchHandlerInterface {
  public:
    explicit DataPrefetchHandler(DataPrefetchCacheInterface* cache) : cache(cache) {}
    void Release() override { delete this; }
    void Reset() override {}
    void OnAccess(uint32_t, bool, uint64_t, uint64_t) override {}

  protected:
    DataPrefetchCacheInterface* cache;  // the model's, not owned
};

struct AccessStreamEntry {
    uint64_t line = 0;
    int32_t stride = 0;
    uint8_t valid = 0;
    uint8_t strideSeen = 0;
    uint64_t lastTouch = 0;
    uint64_t context = 0;
};

struct PrefetchStream {
    uint8_t valid = 0;
    uint64_t start = 0;
    uint64_t remaining = 0;
    uint64_t next = 0;
    int32_t stride = 0;
    uint64_t lastUse = 0;
    uint64_t context = 0;
};

struct TrackedPrefetch {
    uint8_t valid = 0;
    uint64_t line = 0;
};

class ExampleDataPrefetcher : public DataPrefetchHandler {
  public:
    static constexpr int32_t kNoStride = 37;  // no difference of lines takes it

    ExampleDataPrefetcher(DataPrefetchCacheInterface* cache, const DataPrefetchPlugin& plugin);

    // Prints the statistics; the handler stays allocated (its owner deletes it).
    void Release() override;
    void Reset() override;
    void OnAccess(uint32_t size, bool isWrite, uint64_t address, uint64_t context) override;

    // Read by tests.
    uint64_t PrefetchesIssued() const { return prefetchesIssued; }
    uint64_t PrefetchHits() const { return prefetchHits; }
    uint32_t TrackerCount() const { return pf_tracker_count; }
    const std::vector<AccessStreamEntry>& AccessStreams() const { return accessStreams; }
    const std::vector<PrefetchStream>& Streams() const { return streams; }
    const std::map<uint64_t, uint32_t>& RecentPrefetches() const { return recentPrefetches; }

  private:
    bool OnlySeen(uint64_t line) const;
    void MissPass(uint64_t line, uint64_t context);
    void Bucket(size_t entry, bool set);
    void ExpireEntries(uint64_t now);
    void PlaceEntry(uint64_t line, uint64_t context);
    void RecordHit(uint64_t address);
    void IssuePrefetch();
    void AllocateStream(uint64_t start, int32_t stride, uint64_t context);
    void SendPrefetch(uint64_t address, uint64_t context, uint32_t stream);
    void TrackPrefetch(uint64_t address, uint32_t stream);

    uint64_t accessCount = 0;
    std::vector<AccessStreamEntry> accessStreams;
    // The valid entries by the 4 KiB page of their line, in 64 buckets of `bucketWords` words:
    // bit i of word i / 64 of a page's bucket for entry i (pages that share a bucket share
    // its words). A miss visits only the entries of its page's bucket.
    static size_t pageBucket(uint64_t line) {
        return size_t(((line >> 12) * 0x9E3779B97F4A7C15ull) >> 58);
    }
    std::vector<uint64_t> pageBuckets;
    size_t bucketWords = 0;
    // No entry expires before the access count passes it: at most the smallest `lastTouch`
    // plus `mbs_expire` of the valid entries with a stride seen (~0: none). Until then a miss
    // skips the expiry test.
    uint64_t expiryFloor = ~uint64_t(0);
    std::vector<TrackedPrefetch> tracker;
    uint32_t trackerNext = 0;
    // Outlives Reset: addresses whose slots a Reset freed stay and keep counting hits.
    std::map<uint64_t, uint32_t> recentPrefetches;
    // How many addresses of recentPrefetches fall on each slot: an access whose slot is empty
    // (nearly all of them) needs no look-up in the map.
    static size_t filterSlot(uint64_t address) {
        return size_t((address * 0x9E3779B97F4A7C15ull) >> 56);
    }
    std::array<uint32_t, 256> recentFilter{};
    uint64_t history = 0;
    uint32_t historyMisses = 0;  // the bits set in history
    uint64_t historyMask = 0;
    uint64_t historyTop = 0;  // the mask's top bit: the one the next access shifts out
    uint32_t history_length = 12;
    uint32_t history_threshold = 3;
    uint32_t lfb_entries = 8;
    uint32_t pf_count = 4;
    uint32_t mbs_expire = 256;
    uint32_t pf_tracker_count = 64;
    uint32_t pf_initial_number = 4;
    bool prefetch_all_levels = false;
    uint32_t levels = 0;
    std::string name;
    std::vector<PrefetchStream> streams;
    uint32_t streamNext = 0;
    uint64_t prefetchesIssued = 0;
    uint64_t prefetchHits = 0;
    bool tablesReady = false;  // the tables exist from the first Reset on
};

// The records a memory bus slave shares with its owners: the configuration record passed to the
// control port's configure, the region record of region iteration, and the slave-wide range maps
// that decide what each address is (access mode per direction, provided storage).
#pragma once

#include <cstdint>
#include <iterator>
#include <map>

#include "framework/pv/bus/PortTypes.h"

namespace pv {

struct slave_config_t {
    // ReadNoSnoop..ReadUnique, WriteNoSnoop..WriteClean, Default, DebugRead, DebugWrite.
    static constexpr uint32_t DEFAULT_SUPPORTED_OPERATIONS = 0x00C5F83F;

    // Bit n: ACE operation n, as normalised by shareability, is served; others answer OK untouched.
    uint32_t supported_operations = DEFAULT_SUPPORTED_OPERATIONS;
    bool extended_kind_support = false;  // far-atomic records and user kinds reach the device
    bool far_atomic_support = false;     // far atomics run on memory-mode regions
    bool dataless_forwarding = false;    // zero-beat requests without a grant still go on
    bool exclusive_support = false;      // exclusives on memory regions go to the device
    bool tracked_memory = false;         // reads of never-written bytes are reported

    void setExtendedKindSupport() { extended_kind_support = true; }
    void setDatalessForwarding() { dataless_forwarding = true; }
    void setExclusiveSupport() { exclusive_support = true; }
};

struct PVBusSlaveRegionInfo {
    uint64_t start = 0;
    uint64_t end = 0;  // exclusive
};

// What provided storage covers a run of addresses.
struct StorageRegion {
    enum Kind : int32_t {
        STORAGE_NONE = 0,
        STORAGE_READ = 1,
        STORAGE_WRITE = 2,
        STORAGE_READ_WRITE = 3,
    };
    int32_t kind = STORAGE_NONE;
    int64_t hostOffset = 0;     // host byte of bus address a is a + hostOffset
    uint64_t readLatency = 0;   // per byte, scheduler ticks
    uint64_t writeLatency = 0;  // per byte, scheduler ticks

    // Latencies do not make regions differ: re-providing the same bytes keeps the run.
    bool sameAs(const StorageRegion& o) const {
        return kind == o.kind && hostOffset == o.hostOffset;
    }
};

// Runs of values over the 64-bit space: a value holds from its key up to the next key. There is
// always a run at 0, so every address has a value; assign keeps the map minimal.
template <class V>
class RangeMap {
  public:
    using Map = std::map<uint64_t, V>;
    using const_iterator = typename Map::const_iterator;

    explicit RangeMap(const V& initial) { runs_.emplace(0, initial); }

    // The run holding the address.
    const_iterator find(uint64_t address) const { return std::prev(runs_.upper_bound(address)); }
    const V& at(uint64_t address) const { return find(address)->second; }
    const_iterator begin() const { return runs_.begin(); }
    const_iterator end() const { return runs_.end(); }
    size_t runCount() const { return runs_.size(); }

    // Sets [first, last] to value; nothing when last < first.
    template <class Same>
    void assign(uint64_t first, uint64_t last, const V& value, Same same) {
        if (last < first) return;
        const V before = at(first);
        if (last == ~uint64_t(0)) {
            runs_.erase(runs_.upper_bound(first), runs_.end());
        } else {
            const V after = at(last + 1);
            runs_.erase(runs_.upper_bound(first), runs_.upper_bound(last + 1));
            if (!same(value, after)) runs_[last + 1] = after;
        }
        if (same(before, value)) return;
        runs_[first] = value;
    }
    void assign(uint64_t first, uint64_t last, const V& value) {
        assign(first, last, value, [](const V& a, const V& b) { return a == b; });
    }

  private:
    Map runs_;
};

}  // namespace pv

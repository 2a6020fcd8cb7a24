// What debuggers and table views read of a cache: its geometry and entries by index, the
// "Cache contents" memory viewer (read only, lines held by the cache only) and the DVM arc
// numbering of its ports.
//
// Used on the simulation thread.
#pragma once

#include <cstdint>
#include <utility>

#include "framework/cache/records/RecordPool.h"
#include "framework/pv/bus/TxResult.h"

namespace pv {
class cache_component;
}

namespace cache {

constexpr uint32_t kNoIndex = 0xFFFFFFFFu;

// The DVM arc of a port: upstream port n is bit n, downstream port m bit 16 + m; ports 16 and
// above of either side have none (0), never an alias of another port's arc.
constexpr uint32_t dvm_arc(bool upstream, uint32_t port) {
    return port < 16 ? 1u << (upstream ? port : 16 + port) : 0u;
}

class cache_debug_view {
  public:
    explicit cache_debug_view(pv::cache_component& cache) : cache(cache) {}

    std::pair<uint32_t, uint32_t> get_sets_and_ways() const;
    uint32_t get_line_length() const;
    bool has_line_storage() const;
    uint32_t get_number_of_entries() const;
    // set x ways + way; kNoIndex for a set or way out of range.
    uint32_t get_entry_index(uint32_t set, uint32_t way) const;
    // Indices beyond the entries answer {kNoIndex, kNoIndex}, tag 0 and the empty view.
    std::pair<uint32_t, uint32_t> get_set_and_way(uint32_t index) const;
    std::pair<uint64_t, uint64_t> get_entry_tag_and_address(uint32_t index) const;
    line_view get_entry_view(uint32_t index) const;
    bool get_cache_state_modelled() const;
    // Whether the flag now has the value asked for (switching modelling off is refused).
    bool set_cache_state_modelled(bool value);

    // The memory viewer: the bytes of a line the cache holds in the given world. An access
    // that the cache holds no line for, or that leaves its line, answers ABORT and leaves the
    // buffer alone; zero beats answer OK. Writing is never possible.
    pv::Tx_Result read(uint64_t address, bool non_secure, uint32_t log2_width, uint32_t beats,
                       uint8_t* buffer) const;
    pv::Tx_Result write(uint64_t, bool, uint32_t, uint32_t, const uint8_t*) const {
        return pv::Tx_Result::ABORT;
    }

  private:
    pv::cache_component& cache;
};

}  // namespace cache

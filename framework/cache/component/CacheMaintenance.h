// The "maintenance" behaviours that work on the cache's own state: invalidation by address, by
// set and way and of everything (dirty data discarded, reported at verbosity 2), the enables,
// the modelling switch and the size override, with the in-reset refusals at verbosity 1.
//
// Every behaviour but cacheSizeOverride runs the engine's deferred actions on the way out, also
// when it leaves by an exception. Used on the simulation thread.
#pragma once

#include <bitset>
#include <cstdint>
#include <string>

#include "framework/cache/ports/CachePorts.h"

namespace pv {
class cache_component;
}  // namespace pv

namespace DVM {
class Message;
}  // namespace DVM

namespace cache {

class gcache_core;

class maintenance_server {
  public:
    static constexpr const char* kInvalidateAllDirty =
        "Invalidate all cache maintenance operation received whilst dirty lines exist in the "
        "cache";
    static constexpr const char* kInvalidateByAddressDirty =
        "Invalidate by address (from local core) hit dirty line";
    // The tail of the by-address and set/way refusals.
    static constexpr const char* kMaybeCleanAndInvalidate =
        "           (NOTE that this might be part of a clean-and-invalidate but the cache can't "
        "tell.)\n\n";

    explicit maintenance_server(pv::cache_component& cache);
    void bind(pv::PVCacheMaintenance& port);

    void clean_all();
    void clean_and_invalidate_all();
    void clean_by_addr(uint64_t address, bool non_secure);
    void clean_and_invalidate_by_addr(uint64_t address, bool non_secure);
    void clean_by_set_way(uint32_t set, uint32_t way, bool non_secure_only);
    void clean_and_invalidate_by_set_way(uint32_t set, uint32_t way, bool non_secure_only);
    void invalidate_all();
    void invalidate_by_addr(uint64_t address, bool non_secure);
    void invalidate_by_addr_if_clean(uint64_t address, bool non_secure);
    void invalidate_by_set_way(uint32_t set, uint32_t way, bool non_secure_only);
    bool find_in_cache(const pv::MemoryAttributes& attributes, uint64_t address);
    void set_is_inner(bool inner);
    bool get_enabled(bool non_secure);
    void set_enabled(bool enable, bool non_secure);
    void set_cache_state_modelled(bool value);
    bool get_cache_state_modelled();
    // Ports of 256 and above are ignored; a change of the refusing set is traced.
    void enable_upstream_accepts_dvm(uint32_t port, bool accepts);
    void enable_upstream_accepts_snoop_requests(uint32_t port, bool accepts);
    // Resizes the engine (every line dropped, its counts given back) after the checks the
    // construction makes; a refused size leaves the cache as it was and says why.
    void cache_size_override(uint32_t line_length, uint32_t sets, uint32_t ways);

    // The instruction-cache invalidation a DVM message asks for (the other kinds change
    // nothing). Virtual addresses, ASIDs and VMIDs are never matched: a by-VA message invalidates
    // every line of its worlds. Dirty lines are kept, their data would be lost, and reported at
    // verbosity 2 or more. Answers 0.
    int32_t invalidate_instruction_lines(const DVM::Message& message);
    // Counts of the instruction-cache invalidations performed, by kind.
    struct dvm_invalidation_counts {
        uint32_t physical = 0;
        uint32_t all_inner_shareable = 0;  // ICIALLUIS
        uint32_t secure_by_asid_and_va = 0;
        uint32_t guest_all = 0;
        uint32_t guest_by_va = 0;
        uint32_t hypervisor_by_va = 0;
    } dvm_invalidations;

    // "\n\n*** ERROR: Cache <name> received <what> whilst it was in reset!\n".
    static std::string in_reset_text(const std::string& name, const std::string& what);
    // " s-" or "ns-" and 16 hexadecimal digits of bits 55:0.
    static std::string address_text(uint64_t address, bool non_secure);
    // "set = <set>, way = <way>".
    static std::string set_way_text(uint32_t set, uint32_t way);

    // The cleaning workers: every line dirty (or, invalidating, valid) of the worlds asked for;
    // the line of an address; the entry of a set and way (traced with its state letter). A
    // failed write-back is an imprecise error and the work goes on.
    void clean_all_worker(bool non_secure_only, bool invalidate);
    void clean_by_addr_worker(uint64_t address, bool non_secure, bool invalidate);
    void clean_by_set_way_worker(uint32_t set, uint32_t way, bool non_secure_only, bool invalidate);

  private:
    // True (after the message at verbosity 1) when the cache is held in reset.
    bool refused_in_reset(const std::string& what, const char* tail);
    bool refused_in_reset(const std::string& text);
    // Invalidates the clean lines of both worlds or of the non-secure world only; the dirty
    // ones stay and are reported under `text` (the invalidate-all report's form). Busy lines are
    // waited for.
    void invalidate_clean_lines(bool non_secure_only, const char* text);
    // Cleans one entry and reports a failed write-back.
    void clean_one(uint32_t entry, bool invalidate);
    // Invalidates the line of an address; a dirty one is reported and dropped, or, with
    // `only_if_clean`, kept (and reported under `kept_dirty_text` when one is given). True when
    // dirty data was dropped.
    bool invalidate_line_at(uint64_t address, bool non_secure, bool only_if_clean,
                            const char* kept_dirty_text = nullptr);

    pv::cache_component& cache;
    gcache_core& engine;
    std::bitset<256> dvm_refusing;
};

}  // namespace cache

/*
 * Precomputes what lookups and allocation checks test: the set mask and shift, and one bit per
 * memory type for each policy decision. Both results stay as they are until the function is run
 * again.
 */
#include "framework/cache/records/CacheData.h"

namespace cache {

void set_way_geometry::configure(uint32_t length, uint32_t set_count, uint32_t way_count) {
    line_length = length;
    ways = way_count;
    sets = set_count;
    line_offset_mask = length - 1;
    set_shift = 0;
    for (uint32_t v = length - 1; v != 0; v >>= 1) ++set_shift;
    uint32_t p_minus_1 = set_count - 1;  // sets a power of two (or 0)
    if ((set_count & (0u - set_count)) != set_count) {
        uint32_t highest = set_count;
        while (highest & (highest - 1)) highest &= highest - 1;
        // With 6 sets, highest is 4 and the mask value 7, so set_of folds indices 6 and 7 onto 0
        // and 1.
        p_minus_1 = 2 * highest - 1;
    }
    // A length of 0 gives a shift of 32, which is undefined on a 32-bit value.
    set_mask = set_shift >= 32 ? 0 : p_minus_1 << set_shift;
}

void attribute_policy_t::update_masks() {
    cacheable_mask = read_allocate_mask = exclusive_read_allocate_mask = write_allocate_mask =
        write_through_mask = 0;
    for (uint32_t t = 0; t < 16; ++t) {
        if ((t & 0xc) == 0) continue;
        const bool wb = is_always_buffered || (t & 1);
        const uint16_t bit = uint16_t(1u << t);
        if ((supports_wb && wb) || (supports_wt && !wb) || is_always_buffered ||
            is_always_write_through) {
            cacheable_mask |= bit;
            if (supports_ra) {
                // Under the default policy type 0xB has bit 2 clear, so only exclusive reads and
                // writes allocate.
                if ((t & 4) || ignore_allocation_hints_for_reads) read_allocate_mask |= bit;
                if (wb || allocate_excl_wt_read) exclusive_read_allocate_mask |= bit;
            }
            if (supports_wa && ((t & 8) || ignore_allocation_hints_for_writes))
                write_allocate_mask |= bit;
        }
        if ((supports_wt && !wb) || is_always_write_through) write_through_mask |= bit;
    }
}

}  // namespace cache

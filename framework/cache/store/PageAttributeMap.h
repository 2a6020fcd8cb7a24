// Per 4 KB page with lines in the cache: the attributes its first line was allocated with and
// the number of its allocated lines, so that an access to the page with other attributes can
// be reported. The NS bit is part of the key: the two worlds' pages are separate.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "framework/pv/bus/TransactionAttributes.h"

namespace cache {

struct page_record {
    uint64_t page = 0;  // tagged page address
    uint32_t attributes = 0;
    uint32_t references = 0;
};

class page_attribute_map {
  public:
    // Both allocate hints of a nibble when either is set, device-type bits only for device
    // memory, and only the bits that describe memory (mask 0x6bff).
    static uint32_t normalised_attributes(uint32_t f) {
        f = (f & 0xcu) ? f | 0xcu : f & ~0xcu;
        f = (f & 0xc0u) ? f | 0xc0u : f & ~0xc0u;
        if ((f & 0xfu) > 1) f &= ~((1u << 13) | (1u << 14));
        return f & 0x6bffu;
    }
    static uint64_t page_of(uint64_t tagged_address) {
        return tagged_address & 0x80fffffffffff000ull;
    }

    // The page's record with one reference more; a new record takes the attributes.
    page_record* add_page_reference(uint64_t tagged_address, uint32_t flags);
    // One reference less; the record goes with its last reference.
    void release_page_reference(page_record* record);
    bool lookup_page(uint64_t tagged_address, uint32_t& references, uint32_t& attributes) const;
    // Whether an access with these attributes differs from the page's lines.
    bool mismatches(uint64_t tagged_address, uint32_t flags) const;
    size_t pages() const { return map.size() - (pending ? 1 : 0); }
    void clear() {
        map.clear();
        pending = nullptr;
    }

  private:
    using map_type = std::map<uint64_t, page_record>;
    map_type map;
    // Nodes of pages that lost their last line, reused for the next new page: a cache that
    // keeps missing into new pages allocates nothing.
    std::vector<map_type::node_type> spare;
    static constexpr size_t kSpareNodes = 16;
    // The record that lost its last reference most recently stays until another one does: a
    // cache that evicts a line of a page and fills another line of it keeps the page's record.
    // A record without references counts as absent.
    page_record* pending = nullptr;
    void drop_pending();
};

}  // namespace cache

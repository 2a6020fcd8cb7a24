// The storage of a cache engine: per entry a tag word, the line bytes, the metadata bytes and a
// side record, plus what the state setters need to keep direct-access grants and the monitor
// bits right.
//
// Tags are a dense array apart from the line data, so set scans touch only tag words.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "framework/cache/records/CacheData.h"

namespace cache {

class engine_exclusive_monitor;

class NumberOfCacheEntries_if {
  public:
    virtual ~NumberOfCacheEntries_if() = default;
    virtual void set_number_of_entries(uint32_t line_length, uint32_t entries, uint32_t ways) = 0;
};

class update_monitor_if {
  public:
    virtual uint32_t update_monitor(uint32_t entry) = 0;
    virtual ~update_monitor_if() = default;
};

// Where revoked direct-access grants go: the upstream port that holds the token.
class upstream_revoke_if {
  public:
    virtual ~upstream_revoke_if() = default;
    virtual void revoke_routing_decision(uint32_t port, uint64_t token,
                                         const tagged_range& line) = 0;
};

class TagAndDataRam : public NumberOfCacheEntries_if, public update_monitor_if {
  public:
    // What a handler reads and modifies an entry through.
    struct entry_view {
        uint64_t* tag;
        uint8_t* data;
        uint8_t* metadata;
        tagged_range range;
        entry_side_record* side;
    };

    // Frees and reallocates everything: every entry invalid, side records at their initial
    // values, metadata and line bytes zero.
    void set_number_of_entries(uint32_t line_length, uint32_t entries, uint32_t ways) override;

    // Installs a line; the monitor bits and the prefetched bit start clear.
    void write_entry_state(uint32_t entry, bool dirty, bool unique, uint64_t tag,
                           const pv::TransactionAttributes& attributes);
    void clear_entry(uint32_t entry);
    void set_dirty_bit(uint32_t entry, bool value);
    void set_unique_bit(uint32_t entry, bool value);
    void set_write_monitored(uint32_t entry);
    uint32_t update_monitor(uint32_t entry) override;
    void revoke_all_routing_decisions(uint32_t entry);
    // Notes a direct-access grant handed to upstream port `port` for a valid line, so that a
    // change that ends it revokes it through that port; a grant for writes lives only while the
    // line is UniqueDirty. Refused (false, nothing noted) for a port without a routing slot (48
    // and above), a null token, an invalid line, while grants are suppressed, and always when they
    // are refused.
    bool record_routing_decision(uint32_t entry, uint32_t port, uint64_t token, bool for_write);
    // Whether record_routing_decision would note the grant.
    bool may_record_routing_decision(uint32_t entry, uint32_t port, uint64_t token) const {
        return port < kRoutingSlots && token != 0 && grant_suppression <= 0 && !grants_refused &&
               valid(entry);
    }

    entry_view view(uint32_t entry);
    tagged_range line_range(uint32_t entry) const {
        return range_of_tag(line_length32 - 1, tags[entry]);
    }

    uint64_t tag(uint32_t entry) const { return tags[entry]; }
    uint64_t& tag_ref(uint32_t entry) { return tags[entry]; }
    bool valid(uint32_t entry) const { return (tags[entry] & cache_line_tag::VALID) != 0; }
    uint8_t* data(uint32_t entry) { return line_data.get() + uint64_t(entry) * line_length64; }
    uint8_t* metadata(uint32_t entry) { return metadata_bytes[entry].data(); }
    entry_side_record& side(uint32_t entry) { return side_records[entry]; }
    uint32_t number_of_entries() const { return entries; }
    uint32_t line_length() const { return line_length32; }

    // Direct-access grants are handed out only while no traced source must see every access.
    int32_t grant_suppression = 0;
    // Set when the cache is built not to allow prefetch responses: no grant is ever handed out.
    bool grants_refused = false;
    // One traced source more (or, untraced, one less); crossing zero either way withdraws every
    // grant that is out.
    void adjust_grant_suppression(bool untraced);
    engine_exclusive_monitor* monitor = nullptr;
    upstream_revoke_if* upstream = nullptr;

  private:
    void revoke_if_write_routing_lost(uint32_t entry);

    std::vector<uint64_t> tags;
    std::unique_ptr<uint8_t[]> line_data;
    std::vector<std::vector<uint8_t>> metadata_bytes;
    std::vector<entry_side_record> side_records;
    uint32_t line_length32 = 0;
    uint64_t line_length64 = 0;
    uint32_t entries = 0;
};

}  // namespace cache

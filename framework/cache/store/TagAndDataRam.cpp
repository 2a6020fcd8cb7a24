/*
 * Stores the tag words, line bytes, metadata and side records of a cache, and couples state
 * changes with the withdrawal of direct-access grants. PREFETCHED in a tag marks an entry with
 * recorded grants; the setters test it and send the tokens back through the upstream port when a
 * change ends them. The monitor bits follow from the side record and the exclusive monitor, so a
 * revocation can lead into update_monitor and the reverse. Entries are indexed without a bounds
 * check, so set_number_of_entries must have run first.
 */
#include "framework/cache/store/TagAndDataRam.h"

#include "framework/cache/store/EngineExclusiveMonitor.h"

namespace cache {

using namespace cache_line_tag;

namespace {
// Cleared from each metadata byte of a line that is installed clean or made clean; the other seven
// bits survive.
constexpr uint8_t kCleanMetadataBit = 0x10;
}

void TagAndDataRam::set_number_of_entries(uint32_t length, uint32_t count, uint32_t) {
    line_length32 = length;
    line_length64 = length;
    entries = count;
    tags.assign(count, 0);
    // Widened before multiplying: 64-byte lines times 67108864 entries is 4294967296, which 32
    // bits would wrap to 0.
    const uint64_t bytes = uint64_t(length) * count;
    // Zeroed: a line never filled shows no bytes of the host.
    line_data.reset(bytes ? new uint8_t[bytes]() : nullptr);
    metadata_bytes.assign(count, std::vector<uint8_t>(length, 0));
    side_records.assign(count, entry_side_record{});
}

void TagAndDataRam::write_entry_state(uint32_t entry, bool dirty, bool unique, uint64_t tag,
                                      const pv::TransactionAttributes& attributes) {
    // Drops the caller's state bits and takes them from the arguments. PREFETCHED goes without a
    // call upstream, so grants on the old line must be withdrawn first, as clear_entry does.
    tags[entry] = (tag & ~(UNIQUE | DIRTY | MONITOR_BITS | PREFETCHED)) | VALID |
                  (dirty ? DIRTY : 0) | (unique ? UNIQUE : 0);
    side_records[entry].install_attributes = attributes;
    if (!dirty)
        for (uint8_t& b : metadata_bytes[entry]) b &= uint8_t(~kCleanMetadataBit);
}

// Revokes first, because the revocation does nothing once VALID is gone.
void TagAndDataRam::clear_entry(uint32_t entry) {
    if (tags[entry] & PREFETCHED) revoke_all_routing_decisions(entry);
    side_records[entry].mismatch_flags = 0;
    tags[entry] &= ~(VALID | MONITOR_BITS | PREFETCHED);
}

// Grants recorded on writes live only while the line is UniqueDirty.
void TagAndDataRam::revoke_if_write_routing_lost(uint32_t entry) {
    const uint64_t t = tags[entry];
    if ((t & PREFETCHED) && side_records[entry].write_routing_recorded &&
        (t & (UNIQUE | DIRTY)) != (UNIQUE | DIRTY))
        revoke_all_routing_decisions(entry);
}

void TagAndDataRam::set_dirty_bit(uint32_t entry, bool value) {
    uint64_t& t = tags[entry];
    t = value ? t | DIRTY : t & ~DIRTY;
    // Only a line handed out by a grant has a routing decision to lose.
    if (t & PREFETCHED) revoke_if_write_routing_lost(entry);
    if (!value)
        for (uint8_t& b : metadata_bytes[entry]) b &= uint8_t(~kCleanMetadataBit);
}

void TagAndDataRam::set_unique_bit(uint32_t entry, bool value) {
    if (value)
        tags[entry] |= UNIQUE;
    else
        tags[entry] &= ~UNIQUE;
    revoke_if_write_routing_lost(entry);
}

void TagAndDataRam::set_write_monitored(uint32_t entry) {
    if ((tags[entry] & PREFETCHED) && side_records[entry].write_routing_recorded)
        revoke_all_routing_decisions(entry);
    // Set last, since the revocation can run update_monitor, which rewrites the monitor bits.
    tags[entry] |= WRITE_MONITORED;
}

// Returns 0 or 2 and stores it from bit 60 up, so 2 sets bit 61. The nested call from a revocation
// finds PREFETCHED already clear, which ends the recursion.
uint32_t TagAndDataRam::update_monitor(uint32_t entry) {
    const auto monitor_bits = [this, entry] {
        const entry_side_record& s = side_records[entry];
        return ((monitor && monitor->holds_entry(entry)) || s.write_permission_granted ||
                s.mismatch_flags)
                   ? 2u
                   : 0u;
    };
    uint32_t bits = monitor_bits();
    if (bits && (tags[entry] & PREFETCHED)) {
        // Revoking a write grant removes one reason for the bit: judge again without it.
        revoke_all_routing_decisions(entry);
        bits = monitor_bits();
    }
    tags[entry] = (tags[entry] & ~MONITOR_BITS) | uint64_t(bits) << 60;
    return bits;
}

bool TagAndDataRam::record_routing_decision(uint32_t entry, uint32_t port, uint64_t token,
                                            bool for_write) {
    if (!may_record_routing_decision(entry, port, token)) return false;
    entry_side_record& s = side_records[entry];
    s.routing_decisions[port] = token;
    if (for_write) {
        s.write_routing_recorded = 1;
        s.write_permission_granted = 1;
    } else {
        s.read_routing_recorded = 1;
    }
    tags[entry] |= PREFETCHED;
    return true;
}

void TagAndDataRam::revoke_all_routing_decisions(uint32_t entry) {
    uint64_t& t = tags[entry];
    if ((t & VALID) == 0 || (t & PREFETCHED) == 0) return;
    t &= ~PREFETCHED;
    entry_side_record& s = side_records[entry];
    const bool had_write_permission = s.write_permission_granted != 0;
    tagged_range line = range_of_tag(line_length32 - 1, t);
    line = {line.first & ADDRESS_56, line.last & ADDRESS_56};
    s.write_permission_granted = s.read_routing_recorded = s.write_routing_recorded = 0;
    for (uint32_t p = 0; p < kRoutingSlots; ++p) {
        const uint64_t token = s.routing_decisions[p];
        // Emptied before the call, so code reached through upstream finds no token to revoke
        // twice.
        s.routing_decisions[p] = 0;
        if (token && upstream) upstream->revoke_routing_decision(p, token, line);
    }
    if (had_write_permission) update_monitor(entry);
}

void TagAndDataRam::adjust_grant_suppression(bool untraced) {
    const bool was_zero = grant_suppression == 0;
    grant_suppression += untraced ? -1 : 1;
    // Going from 0 to 1 sweeps the entries; 1 to 2 is nonzero on both sides and returns.
    if (was_zero == (grant_suppression == 0)) return;
    for (uint32_t i = 0; i < entries; ++i)
        if ((tags[i] & (VALID | PREFETCHED)) == (VALID | PREFETCHED))
            revoke_all_routing_decisions(i);
}

// The pointers hold until set_number_of_entries reallocates; the range is computed now and does
// not follow later tag changes.
TagAndDataRam::entry_view TagAndDataRam::view(uint32_t entry) {
    return {&tags[entry], data(entry), metadata(entry), line_range(entry), &side_records[entry]};
}

}  // namespace cache

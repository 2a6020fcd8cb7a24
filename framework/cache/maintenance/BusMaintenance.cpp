// The engine's bus maintenance operations: CleanShared, CleanInvalid and CleanUnique, with the
// report of the incoherence a CleanUnique finds. The write-backs and the snoops of the peers
// they make are the line traffic's.
#include "framework/cache/maintenance/BusMaintenance.h"

#include <cstring>
#include <ostream>

#include "framework/cache/print/CachePrinters.h"
#include "framework/cache/print/CacheVerbosity.h"
#include "framework/cache/records/TransactionContext.h"
#include "framework/cache/state/EngineHazards.h"
#include "framework/cache/state/EngineWriteBack.h"
#include "framework/cache/store/LineTags.h"
#include "framework/cache/trace/CacheTrace.h"
#include "framework/cache/traffic/LineTraffic.h"
#include "framework/pv/bus/BusRequestOperations.h"
#include "framework/pv/master/RandomContextGenerator.h"
#include "framework/pv/metadata/MetadataOperations.h"

namespace cache {

using namespace cache_line_tag;
using pv::Tx_Result;
using TA = pv::TransactionAttributes;

namespace {

// Bits tested in a snoop's result. PD means a peer's dirty data now sits in the phantom entry and
// has to be written on; WU is taken below as a peer having held the line unique.
constexpr uint8_t PD = 0x04, WU = 0x10;
// Flags a peer's dirty data is written back without: exclusive, debug, maintenance, bit 20 and
// the top byte.
constexpr uint32_t kSnoopedWriteFlags = 0xe1ffff;

// Shifts the field down to bit 0 so that it compares directly with the TA shareability values.
uint32_t shareability_of_tag(uint64_t tag) {
    return uint32_t((tag & SHAREABILITY) >> SHAREABILITY_SHIFT);
}

// The attributes of the write that carries a peer's dirty data downstream.
TA snooped_write_attributes(const TA& request, uint32_t policy, uint32_t peer_flags,
                            bool by_policy) {
    // Without by_policy the masked request flags go out as they are. With it, policy 0 sets the
    // low byte to 0x66, policy 1 takes the peer's flags whole, policy 2 fills the low byte with
    // ones, and another value changes nothing. A masked 0x4F thus becomes 0x66, the peer's flags,
    // 0xFF or stays 0x4F.
    TA a = request;
    a.flags &= kSnoopedWriteFlags;
    if (by_policy) {
        if (policy == 0)
            a.flags = (a.flags & ~0xFFu) | 0x66u;
        else if (policy == 1)
            a.flags = peer_flags;
        else if (policy == 2)
            a.flags |= 0xFFu;
    }
    // Repeated after the mask because policy 1 brings in peer flags that never went through it.
    a.flags &= ~TA::CACHE_MAINTENANCE;
    return a;
}

}  // namespace

// ---- the bus maintenance operations ----

Tx_Result bus_maintenance::clean_shared(transaction_context& c) {
    // The order matters: our own copy is cleaned first, a peer's dirty data is written on next,
    // and the maintenance request follows last, so that it does not overtake data it is meant to
    // push down.
    const bool shareable = shareable_flags(c.attributes.flags);
    const bool snoop = shareable && state.snoop_ports.any();
    bool hit = false, outside_domains = false;
    traffic.lookup_request(c);
    if (c.entry != kNoEntry) {
        traffic.check_hit_attributes(c);
        hit = true;
        const uint32_t share = shareability_of_tag(state.ram.tag(c.entry));
        outside_domains = share == TA::NON_SHAREABLE || share == TA::SYSTEM_SHAREABLE;
        traffic.clean_hit_entry(c, true);
    }
    if (snoop) {
        if (c.guard) c.guard->before_leaving();
        // The phantom entry is the buffer the peers' data lands in. It is reserved before the
        // snoop, so a shortage aborts before a peer is touched and before the request goes
        // downstream.
        phantom_entry_holder holder(state);
        const uint32_t p = state.allocate_phantom_entry(holder);
        if (p == kNoEntry) return Tx_Result::ABORT;
        uint32_t peer_attributes = 0;
        bool tags_taken = false;
        const uint8_t f =
            traffic.snoop_peers_into(c, ACE::CleanShared, p, peer_attributes, &tags_taken);
        if (f & PD) {
            state.install_entry(p, true, false, c.tag, c.attributes);
            // A line held outside the domains was not snooped into: it takes the data too.
            if (hit && outside_domains && state.ram.valid(c.entry)) {
                // Without this copy our line would keep data older than what is written
                // downstream. Metadata takes one byte per 16 data bytes, rounded up: a 64-byte
                // line copies (64 + 15) >> 4 = 4 bytes, and only if the snoop delivered tags.
                std::memcpy(state.ram.data(c.entry), state.ram.data(p), state.geometry.line_length);
                if (tags_taken)
                    std::memcpy(state.ram.metadata(c.entry), state.ram.metadata(p),
                                (state.geometry.line_length + 15) >> 4);
            }
            const TA a = snooped_write_attributes(
                c.attributes, state.cmo_eviction_attributes_policy, peer_attributes, true);
            traffic.write_snooped_line(c, p, ACE::WriteClean, a, tags_taken);
            holder.release();
        }
    }
    return traffic.send_maintenance_downstream(c, false);
}

Tx_Result bus_maintenance::clean_invalid(transaction_context& c) {
    const uint32_t op = c.operation;
    // Every operation other than these three is handled as a CleanUnique, which may skip the
    // snoop, checks for incoherence and ignores the eviction attributes policy.
    const bool clean_unique_type =
        op != ACE::CleanShared && op != ACE::CleanInvalid && op != ACE::MakeInvalid;
    const bool shareable = shareable_flags(c.attributes.flags);
    bool snoop = shareable && state.snoop_ports.any();
    bool hit = false, dirty_at_lookup = false;
    const attribute_policy_t& p = state.attribute_policy;
    const uint32_t flags = c.attributes.flags;
    // One bit per 4-bit memory type, taken from the inner or the outer nibble. With flags 0x4F the
    // inner type 0xF gives bit 15 (0x8000) and the outer type 4 gives bit 4 (0x0010), which is
    // then tested against cacheable_mask.
    const uint16_t type_bit =
        uint16_t(1u << (p.is_inner_cacheable ? flags & 0xF : (flags >> 4) & 0xF));
    if (!clean_unique_type || (p.cacheable_mask & type_bit)) {
        traffic.lookup_request(c);
    } else {
        // A type the mask excludes is not looked up, but the tag is still needed to install a
        // peer's data.
        c.tag = state.geometry.tag_and_entries(c.byte_range.first, flags).first;
        c.entry = kNoEntry;
    }
    if (c.entry != kNoEntry) {
        traffic.check_hit_attributes(c);
        hit = true;
        // The tag is copied before clean_hit_entry works on the entry, because the dirty and
        // unique tests below concern the line as the lookup found it.
        const uint64_t tag = state.ram.tag(c.entry);
        dirty_at_lookup = (tag & DIRTY) != 0;
        traffic.clean_hit_entry(c, false);
        // A unique copy here means no peer holds the line.
        if (clean_unique_type && (tag & UNIQUE)) snoop = false;
    }
    if (snoop) {
        if (c.guard) c.guard->before_leaving();
        phantom_entry_holder holder(state);
        const uint32_t ph = state.allocate_phantom_entry(holder);
        if (ph == kNoEntry) return Tx_Result::ABORT;
        uint32_t peer_attributes = 0;
        bool tags_taken = false;
        // Peers are snooped with CleanInvalid whatever the request was, so dirty data they give up
        // comes back here and is written on.
        const uint8_t f =
            traffic.snoop_peers_into(c, ACE::CleanInvalid, ph, peer_attributes, &tags_taken);
        if (f & PD) {
            state.install_entry(ph, true, op == ACE::CleanInvalid && (f & WU), c.tag, c.attributes);
            // Two dirty copies of one line cannot both be current. The entry is marked at any
            // verbosity; only the report and its count depend on the level.
            if (clean_unique_type && dirty_at_lookup) {
                if (pv_cache_verbosity() >= kReportLevel) {
                    write_clean_unique_report(c, true);
                    ++state.stats.reports;
                }
                traffic.mark_entry_mismatched(c);
            }
            // A CleanUnique type passes false here, so its write keeps the masked request flags
            // and the peer's flags go unused.
            const TA a =
                snooped_write_attributes(c.attributes, state.cmo_eviction_attributes_policy,
                                         peer_attributes, !clean_unique_type);
            traffic.write_snooped_line(c, ph, ACE::WriteBack, a, tags_taken);
            holder.release();
        }
        // A peer's unique copy contradicts our having held one at all. The mismatched test keeps a
        // line already marked, as by the dirty case above, from being reported twice.
        if ((f & WU) && hit && !c.mismatched && clean_unique_type) {
            if (pv_cache_verbosity() >= kReportLevel) {
                write_clean_unique_report(c, false);
                ++state.stats.reports;
            }
            traffic.mark_entry_mismatched(c);
        }
    }
    return traffic.send_maintenance_downstream(c, clean_unique_type);
}

// The line traffic starts the sentence and supplies the stream; this adds the ending for the dirty
// or the unique conflict, and the endl flushes it.
void bus_maintenance::write_clean_unique_report(const transaction_context& c, bool dirty) {
    std::ostream& os = traffic.begin_line_report(c);
    if (dirty)
        os << " claimed that this line was Dirty.\n"
              "However, the upstream system claimed that it also had a Dirty copy.\n"
              "This means that the system's coherent state has been corrupted in some\n"
              "way.  Typically this is by mixed attributes, or by poorly entering and\n"
              "leaving the coherency domain.  Data corruption may occur.";
    else
        os << " claimed that this line was Unique to it.\n"
              "However, we still had a copy and this means that the system's coherent state\n"
              "has been corrupted in some way.  Typically this is by mixed attributes, or\n"
              "by poorly entering and leaving the coherency domain.  Data corruption may "
              "occur.";
    os << std::endl;
}

}  // namespace cache

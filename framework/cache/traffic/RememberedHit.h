// The engine's plainest read hit, inline for the component's read entry: the hit the last such
// hit remembered, and the service every plainest hit gets. Included by the requests' entry and
// the component; everything here is what the requests' entry would do out of line.
#pragma once

#include "framework/cache/state/EngineHazards.h"
#include "framework/cache/trace/CacheTrace.h"
#include "framework/cache/traffic/LineTraffic.h"
#include "framework/pv/ace/AcePrinters.h"
#include "framework/pv/bus/SmallCopy.h"

namespace cache {

inline bool line_traffic::plain_hit_still_allowed(const engine_state& s) {
    return !s.latency.any_set && s.ram.grant_suppression <= 0 &&
           !(s.trace && s.trace->cache_read_hit.active());
}

inline bool line_traffic::plain_hit_allowed(const engine_state& s, uint64_t t) {
    return plain_hit_still_allowed(s) && !s.lines_held[(t & cache_line_tag::NON_SECURE) == 0] &&
           !(t & cache_line_tag::WRITE_MONITORED);
}

inline bool line_traffic::plain_request(const pv::TransactionRecord& r) {
    return !r.grantRequested && !r.metadataOp[1];
}

inline void line_traffic::serve_plain_read_hit(engine_state& s, pv::TransactionRecord& record,
                                               uint32_t entry, uint64_t t, uint32_t offset,
                                               uint64_t bytes, uint32_t op, bool coherent) {
    ++s.stats.operations[op];
    ++s.stats.read_hits;
    if (uint8_t* to = record.data) pv::copySmall(to, s.ram.data(entry) + offset, bytes);
    if (record.beatResponses)
        for (uint32_t i = 0; i < record.beats; ++i)
            record.beatResponses[i] = uint8_t(pv::Tx_Result::OK);
    record.beatsDone = record.beats;
    record.readLatency = 0;
    if (coherent)
        record.snoopResponse = ACE::snoopResponseWord(
            0, ACE::CRRESP_DATA_TRANSFER | ACE::CRRESP_SHARED |
                   ((t & cache_line_tag::UNIQUE) ? ACE::CRRESP_WAS_UNIQUE : 0));
    if (!s.latency.annotated_grant && (record.readHostPointer || record.writeHostPointer) &&
        !record.grantRange.empty())
        s.latency.annotated_grant = true;
}

// The request of the last plainest hit again (the same attributes, operation and beats), within
// the same line, while that entry holds it as it did and no line was installed since (so the
// lookup would find the same entry): what the request checks and the lookup would answer is
// known. What can change without an install is tested again; the lines held, the cacheable
// types, and the component's reset and enables advance the install count when they change.
inline bool line_traffic::serve_remembered_read_hit(engine_state& s, uint64_t address,
                                                    pv::TransactionRecord& record,
                                                    const pv::TransactionAttributes& attributes) {
    const hit_memo& m = last_plain_hit;
    if (m.install_epoch != s.install_epoch || !plain_request(record) ||
        attributes.flags != m.flags || record.operation != m.operation ||
        record.log2Width != m.log2_width || record.beats != m.beats ||
        s.ram.tag(m.entry) != m.tag_word)
        return false;
    const uint32_t offset = uint32_t(address) & m.line_offset_mask;
    if (((tagged_address(address, attributes.flags) ^ m.line) & ~uint64_t(m.line_offset_mask)) ||
        offset + m.bytes > m.line_offset_mask + 1ull || !plain_hit_still_allowed(s) ||
        (s.hazard_checker.enabled() && !hazard_guard::idle(s.hazard_checker)))
        return false;
    serve_plain_read_hit(s, record, m.entry, m.tag_word, offset, m.bytes, m.served_operation,
                         m.coherent);
    return true;
}

}  // namespace cache

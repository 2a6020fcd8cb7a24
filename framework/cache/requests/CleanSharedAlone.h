// The engine's lone CleanShared, inline for the component's read node, its one caller: the
// request of a line held clean or not held, passed on through the downstream port's generator
// as the general path passes it, its hazard records held as the checker's note.
#pragma once

#include <new>

#include "framework/cache/requests/RequestDispatch.h"
#include "framework/cache/state/EngineHazards.h"
#include "framework/pv/bus/EmbeddedMasterPort.h"

namespace cache {

[[gnu::always_inline]] inline bool request_dispatch::serve_clean_shared_alone(
    uint64_t address, pv::TransactionRecord& record, const pv::TransactionAttributes& attributes,
    uint32_t downstream_port, pv::pvbusmaster_t& below, pv::Tx_Result& result, uint32_t& depth,
    bool& sent) {
    using TA = pv::TransactionAttributes;
    if (state.zero_size_engine || state.latency.any_set) return false;
    // Nobody waiting on the checker either: the lone's records are noted, not made.
    if ((shareable_flags(attributes.flags) && state.snoop_ports.any()) ||
        (state.hazard_checker.enabled() && !state.hazard_checker.quiescentWithoutLone()))
        return false;
    const uint32_t flags = (attributes.flags | TA::CACHE_MAINTENANCE) & ~TA::DEBUG;
    const uint64_t tagged = tagged_address(address, flags);
    // The line's key is all find_entry looks at of its tag.
    const uint32_t entry = state.find_entry(tagged & ~uint64_t(state.geometry.line_offset_mask),
                                            state.geometry.entries_of(tagged));
    // A dirty line is written back first: the general path's.
    if (entry != kNoEntry && (state.ram.tag(entry) & cache_line_tag::DIRTY)) return false;
    if (state.domain.ends_here(downstream_port, ACE::CleanShared, flags)) return false;

    // What the general path does for it, less what has no effect here: the line stays as it is
    // (clean), no peer is snooped, no deferred action waits, every latency is 0. The request
    // goes down with the maintenance flag and without the debug flag: the caller's attributes
    // as they are when they say so already.
    ++state.stats.operations[ACE::CleanShared];
    // (Made only when the flags differ.)
    union attributes_copy {
        attributes_copy() {}
        TA value;
    } copy;
    const TA* down = &attributes;
    if (flags != attributes.flags) {
        down = new (&copy.value) TA(attributes);
        copy.value.flags = flags;
    }
    if (below.answerUntouched(down, address, &record)) {
        // Answered below as the memory would answer it, with nothing run: the records the
        // general path would hold meanwhile would come and go unseen.
        result = pv::Tx_Result::OK;
    } else {
        // Noted as the general path registers them before it leaves, with nothing in flight,
        // and given back in its order: the outgoing record, the busy mark, the incoming record.
        lone_hold hold(
            state.hazard_checker,
            widen_to_lines(range_from_start_and_size(tagged, 1), state.geometry.line_offset_mask),
            entry, ACE::CleanShared);
        const uint8_t watch = record.writeWatchRequested;
        record.writeWatchRequested = 0;
        sent = true;
        ++depth;
        result = below.readRequest(down, address, &record);
        --depth;
        record.readHostPointer = record.writeHostPointer = nullptr;
        record.grantRange.setEmpty();
        record.writeWatchRequested = watch;
    }
    record.beatsDone = 0;
    record.readLatency = 0;
    return true;
}

}  // namespace cache

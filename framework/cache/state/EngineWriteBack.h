// The write of an entry's line the engine sends itself, inline for the general write-back and
// the lone write's victim: the line's record with its tags, the outgoing hazard record while
// it is below, the entry's state after it.
#pragma once

#include "framework/cache/state/EngineHazards.h"
#include "framework/cache/state/EngineState.h"
#include "framework/pv/metadata/MetadataOperations.h"

namespace cache {

inline pv::Tx_Result engine_state::write_line_down(uint32_t entry, uint32_t operation,
                                                   uint32_t held_as,
                                                   const pv::TransactionAttributes& attributes,
                                                   uint64_t address, uint32_t port,
                                                   const tagged_range& lines, bool retain) {
    pv::TransactionRecord r;
    uint8_t responses[kMaxLineLength >> kEngineBeatLog2];
    line_record(r, operation, ram.data(entry), geometry.line_length, responses);
    // The line's tags go with it.
    pv::MetaData::details::SetMetaDataOp_t<pv::MetaData::MetaDataElement_t, 1> tags;
    tags.cursor.init(ram.metadata(entry), address);
    pv::MetaData::MetaDataMultipleOp_t<decltype(tags)&> tags_op(tags);
    pv::MetaData::attachMetadataOperation(r, &tags_op);
    pv::Tx_Result result;
    {
        outgoing_hazard hold(hazard_checker, lines, held_as);
        result = downstream->send_downstream(false, port, attributes, address, r);
    }
    // Valid and dirty until the write has returned: a debug access meanwhile sees the data on
    // its way down.
    if (ram.valid(entry) && (ram.tag(entry) & cache_line_tag::DIRTY)) set_entry_dirty(entry, false);
    if (!retain && ram.valid(entry)) invalidate_entry(entry);
    return result;
}

}  // namespace cache

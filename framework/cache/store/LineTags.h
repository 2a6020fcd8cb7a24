// The memory tags of a line moved with its data: one tag byte per 16-byte granule in the
// entry's metadata bytes. An access carrying a memory-tag operation is offered the tags of the
// granules its bytes cover before they move; the engine's own linefills and write-backs attach
// an operation over the whole line's tags.
#pragma once

#include <cstdint>
#include <utility>

#include "framework/cache/records/CacheData.h"
#include "framework/cache/records/TransactionContext.h"
#include "framework/cache/store/TagAndDataRam.h"
#include "framework/pv/metadata/MetadataOperations.h"

namespace cache {

// The entry's tags for the granules `bytes` (inside its line) cover, by 56-bit address.
inline pv::MetaData::TagWindow line_tag_window(TagAndDataRam& ram, uint32_t entry,
                                               const tagged_range& bytes) {
    constexpr uint64_t granule = ~uint64_t(pv::MetaData::kGranuleBytes - 1);
    const uint64_t first = bytes.first & cache_line_tag::ADDRESS_56;
    const uint64_t last = bytes.last & cache_line_tag::ADDRESS_56;
    const uint64_t line = ram.line_range(entry).first & cache_line_tag::ADDRESS_56 & granule;
    return pv::MetaData::windowOver(ram.metadata(entry) + (((first & granule) - line) >> 4), first,
                                    last);
}

// The handler a snoop of a whole line carries to take the tags a peer passes with it into
// `tags` (one byte per granule of the line starting at `line_first`), cleared first: a peer
// without tags leaves them 0, never those of the line that was there. `taken()` tells whether
// a peer moved them.
class line_tags_taker {
  public:
    using Element = pv::MetaData::details::GetMetaDataOp_t<pv::MetaData::MetaDataElement_t, 0>;
    line_tags_taker(uint8_t* tags, uint32_t line_length, uint64_t line_first) : op_(element_) {
        for (uint32_t g = 0, n = (line_length + 15) >> 4; g < n; ++g) tags[g] = 0;
        element_.cursor.init(tags, line_first & cache_line_tag::ADDRESS_56);
    }
    line_tags_taker(const line_tags_taker&) = delete;
    line_tags_taker& operator=(const line_tags_taker&) = delete;
    pv::MetaData::MetaDataOpInterface* handler() { return &op_; }
    bool taken() const { return element_.cursor.state == 1; }

  private:
    Element element_;
    pv::MetaData::MetaDataMultipleOp_t<Element&> op_;
};

// Moves bytes with `move` under the memory-tag operation `op` over the tags of `window`: an
// operation refusing the window leaves everything as it was and the answer is ABORT (`moved`
// false); one going on moves the tags after the data and gives the answer; any other answer
// moves the data alone. Without an operation the data moves alone.
template <class Move>
pv::Tx_Result move_with_window_tags(pv::MetaData::MetaDataOpInterface* op,
                                    const pv::MetaData::TagWindow& window, Move&& move,
                                    bool* moved = nullptr) {
    using pv::MetaData::MetaDataOpInterface;
    if (moved) *moved = true;
    if (!op) {
        move();
        return pv::Tx_Result::OK;
    }
    const uint32_t answer = op->check(window);
    if (answer == MetaDataOpInterface::REFUSE || answer == MetaDataOpInterface::REFUSE_FAULT) {
        if (moved) *moved = false;
        return pv::Tx_Result::ABORT;
    }
    move();
    return answer == MetaDataOpInterface::GO_ON ? op->applyToWindow(window, pv::Tx_Result::OK)
                                                : pv::Tx_Result::OK;
}

// Moves the access's bytes with `move` and, when the access carries a memory-tag operation
// that concerns it, the tags of the granules they cover: an operation refusing the window
// leaves everything as it was and the answer is ABORT; one going on moves the tags after the
// data and gives the answer; any other answer of the operation moves the data alone. An
// access without beats moves nothing and answers OK. `written` tells whether data moved.
template <class Move>
pv::Tx_Result move_with_line_tags(TagAndDataRam& ram, const transaction_context& c, Move&& move,
                                  bool* written = nullptr) {
    using pv::MetaData::MetaDataOpInterface;
    pv::TransactionRecord& r = *c.record;
    if (written) *written = true;
    if (!c.has_beats()) return pv::Tx_Result::OK;
    MetaDataOpInterface* const op = pv::MetaData::metadataOperationOf(r);
    if (!op || !op->appliesTo(r)) {
        move();
        return pv::Tx_Result::OK;
    }
    return move_with_window_tags(op, line_tag_window(ram, c.entry, c.byte_range),
                                 std::forward<Move>(move), written);
}

}  // namespace cache

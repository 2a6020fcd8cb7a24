// Cuts an upstream access into pieces that each lie within one cache line, and serves them one
// after the other through the caller's entry. The request is narrowed in place for each piece
// (beat count, data and response pointers) and restored when all pieces are done; the answer
// is the largest code any piece gave (OK 1 and ABORT 2 give 2).
//
// An access that fits in its first line, or carries no bytes, is one piece and is not changed.
// An exclusive access across a line is refused with EXCLUSIVEABORT on every beat and served
// not at all. A beat that would itself straddle a line boundary (an unaligned access) cannot
// be cut at a beat: the access is refused with ALIGNMENTABORT on every beat. Sizes are worked
// out in 64 bits, so no access size wraps.
#pragma once

#include <cstdint>

#include "framework/pv/bus/TransactionAttributes.h"
#include "framework/pv/bus/TransactionRecord.h"
#include "framework/pv/bus/TxResult.h"

namespace cache {

// Every beat's response byte and the beats-done count of a request refused whole.
inline pv::Tx_Result refuse_every_beat(pv::TransactionRecord& r, pv::Tx_Result result) {
    if (r.beatResponses)
        for (uint32_t i = 0; i < r.beats; ++i) r.beatResponses[i] = uint8_t(result);
    r.beatsDone = r.beats;
    return result;
}

// Whether the request is one piece: it carries no bytes or fits in its first line.
inline bool within_one_line(uint32_t line_length, uint64_t address,
                            const pv::TransactionRecord& r) {
    const uint64_t size = r.width() * r.beats;
    const uint64_t line_mask = uint64_t(line_length) - 1;
    const uint64_t access_last = address + size - 1;
    return size == 0 || access_last < address || line_length == 0 ||
           access_last <= ((address & ~line_mask) + line_mask);
}

// `serve(piece_address)` serves the current piece of the request and answers its result.
template <class Serve>
pv::Tx_Result serve_by_line(uint32_t line_length, uint64_t address, pv::TransactionRecord& r,
                            const pv::TransactionAttributes& attributes, Serve&& serve) {
    const uint64_t width = r.width();
    const uint64_t size = width * r.beats;
    const uint64_t line_mask = uint64_t(line_length) - 1;
    const uint64_t access_last = address + size - 1;
    const bool empty = size == 0 || access_last < address;
    const uint64_t line_first = address & ~line_mask;
    const uint64_t line_last = line_first + line_mask;
    if (empty || line_length == 0 || access_last <= line_last) return serve(address);

    if (attributes.isExclusive()) return refuse_every_beat(r, pv::Tx_Result::EXCLUSIVEABORT);
    // Beats fall on line boundaries only when the access is aligned to its beat width and no
    // wider than a line.
    if ((address & (width - 1)) != 0 || width > line_length)
        return refuse_every_beat(r, pv::Tx_Result::ALIGNMENTABORT);

    uint8_t* const data = r.data;
    uint8_t* const responses = r.beatResponses;
    const uint32_t beats = r.beats;
    const uint32_t log2 = uint32_t(r.log2Width);

    // A grant covering one piece would not describe the whole access.
    r.readHostPointer = r.writeHostPointer = nullptr;
    r.grantRange.setEmpty();
    r.grantRequested = 0;
    r.writeWatchRequested = 0;

    uint32_t merged = 0;
    uint64_t piece_first = address;
    uint64_t piece_last = line_last;
    uint32_t consumed = 0;
    for (;;) {
        const uint32_t piece_beats = uint32_t((piece_last - piece_first + 1) >> log2);
        r.beats = piece_beats;
        r.beatsDone = 0;
        r.data = data + uint64_t(consumed) * width;
        r.beatResponses = responses ? responses + consumed : nullptr;
        const pv::Tx_Result result = serve(piece_first);
        if (r.beatsDone != r.beats) {
            r.beatsDone = r.beats;
            if (r.beatResponses)
                for (uint32_t i = 0; i < piece_beats; ++i) r.beatResponses[i] = uint8_t(result);
        }
        if (uint32_t(result) > merged) merged = uint32_t(result);
        consumed += piece_beats;
        if (piece_last >= access_last) break;
        piece_first = piece_last + 1;
        piece_last = access_last - piece_first > line_mask ? piece_first + line_mask : access_last;
    }

    r.data = data;
    r.beats = beats;
    r.beatResponses = responses;
    r.beatsDone = beats;
    return pv::Tx_Result(merged);
}

}  // namespace cache

// Where a decoded code page's instructions start, for the stores that must drop what they
// write over (inside the core only).
#pragma once

#include <cstdint>
#include <cstring>

#include "coremodel/MemoryPort.h"

namespace coremodel {

// Which 32-byte pieces of a page hold the start of an instruction decoded since the page's
// records were last all dropped (a piece stays marked when only some of them go).
struct CodeChunks {
    // A byte per piece (not a bit): the inline test of a store is two loads and an or.
    static constexpr unsigned kPieces = kPageSize / 32;
    uint8_t pieces[kPieces] = {};
    uint8_t firstMarked = kPieces - 1, lastMarked = 0;  // first > last: none
    void mark(uint32_t offset) {
        const uint32_t k = offset >> 5 & (kPieces - 1);
        pieces[k] = 1;
        if (k < firstMarked) firstMarked = uint8_t(k);
        if (k > lastMarked) lastMarked = uint8_t(k);
    }
    void clearMarks() {
        std::memset(pieces, 0, sizeof pieces);
        firstMarked = kPieces - 1;
        lastMarked = 0;
    }
    bool anyMarked() const { return firstMarked < lastMarked || pieces[firstMarked]; }
    // Whether a store of `bytes` at `offset` (inside the page) may write over a decoded
    // instruction: one starting from 2 bytes before it (at the page's start, one on the page
    // before may end here).
    bool touches(uint32_t offset, uint32_t bytes) const {
        if (offset < 2) return true;
        const uint32_t last = (offset + bytes - 1) >> 5;
        for (uint32_t c = (offset - 2) >> 5; c <= last; ++c)
            if (marked(c)) return true;
        return false;
    }
    // touches() for a store of at most 30 bytes (its pieces, two at most, tested at once):
    // the stores of the fast forms, which test it inline.
    bool touchesNear(uint32_t offset, uint32_t bytes) const {
        // (offset - 2) to (offset + bytes - 1) spans 32 bytes at most: two pieces at most.
        if (offset < 2) return true;
        return (pieces[(offset - 2) >> 5] | pieces[(offset + bytes - 1) >> 5]) != 0;
    }
    bool marked(uint32_t c) const { return pieces[c] != 0; }
};

}  // namespace coremodel

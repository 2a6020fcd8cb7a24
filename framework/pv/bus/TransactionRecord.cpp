/*
 * Moves a transaction's data pointer between beats and keeps its host-memory and tag grants in
 * step. requestGrant empties the host grant before it is filled, translateGrant rebases it from
 * the target's space to the holder's, and grantedRead and grantedWrite report what is usable. Both
 * directions share one grantRange, so the two host pointers have to move together.
 */
#include "framework/pv/bus/TransactionRecord.h"

namespace pv {

// The old beatsDone locates the first beat, so it is overwritten last. With 4-byte beats and 2 of
// 4 done, data steps back 8 bytes, and seekBeat(3) then puts it at offset 12.
void TransactionRecord::seekBeat(uint32_t n) {
    const uint64_t w = width();
    // data is at beat beatsDone, or back at the first beat once all beats are done.
    uint8_t* const firstBeat = beatsDone >= beats ? data : data - uint64_t(beatsDone) * w;
    data = firstBeat + uint64_t(n) * w;
    beatsDone = n;
}

void TransactionRecord::seekBeat(uint32_t n, bool wrapAtEnd) {
    seekBeat(wrapAtEnd && n == beats ? 0 : n);
    // Restores the count after a wrap to beat 0, giving the same state completeBeat leaves after
    // the last beat.
    beatsDone = n;
}

void TransactionRecord::setWidthFromBytes(uint64_t bytes) {
    log2Width = -1;
    for (int32_t n = 0; n <= 4; ++n)
        if (bytes == uint64_t(1) << n) log2Width = n;
}

void TransactionRecord::requestGrant(bool wantGrant, bool wantWriteWatch) {
    grantRequested = wantGrant;
    writeWatchRequested = wantWriteWatch;
    readHostPointer = nullptr;
    writeHostPointer = nullptr;
    grantRange.setEmpty();
}

// Leaves grantRequested as it was; only the answer is dropped, not the request.
void TransactionRecord::clearAllGrants() {
    clearReadGrant();
    clearWriteGrant();
    directionIndependent = 0;
    grantRange.setEmpty();
    tagGrant.setEmpty();
}

GrantedRange TransactionRecord::granted(uint8_t* hostPointer) const {
    GrantedRange result;
    if (!grantRequested) return result;
    const range tagRange(tagGrant.first, tagGrant.last);
    range effective;
    // An empty side sets no limit. Host grant 0x1000..0x1FFF with tags over 0x1800..0x27FF gives
    // 0x1800..0x1FFF and a pointer advanced by 0x800.
    if (tagRange.empty())
        effective = grantRange;
    else if (grantRange.empty())
        effective = tagRange;
    else
        effective = grantRange.intersect(tagRange);
    result.first = effective.first;
    result.last = effective.last;
    // A pointer only where the host grant itself covers the result.
    if (hostPointer && grantRange.contains(effective))
        result.hostPointer = hostPointer + (effective.first - grantRange.first);
    return result;
}

GrantedRange TransactionRecord::grantedRead() const { return granted(readHostPointer); }
GrantedRange TransactionRecord::grantedWrite() const { return granted(writeHostPointer); }

void TransactionRecord::translateGrant(const range& holderRange, const range& targetRange) {
    // Unsigned wraparound lets this offset also move addresses down. With the holder at 0 and
    // target 0x8000..0x8FFF, a grant of 0x7000..0x87FF is clipped to 0x8000..0x87FF, the pointers
    // advance 0x1000 and the range becomes 0..0x7FF.
    const uint64_t toHolder = holderRange.first - targetRange.first;
    if (!grantRange.empty()) {
        const range clipped = grantRange.intersect(targetRange);
        if (clipped.empty()) {
            // Nothing of the grant is reachable through this channel: no pointer survives.
            grantRange.setEmpty();
            readHostPointer = nullptr;
            writeHostPointer = nullptr;
        } else {
            const uint64_t advance = clipped.first - grantRange.first;
            if (readHostPointer) readHostPointer += advance;
            if (writeHostPointer) writeHostPointer += advance;
            grantRange = range(clipped.first + toHolder, clipped.last + toHolder);
        }
    }
    if (tagGrant.tags && !tagGrant.rangeEmpty() && tagGrant.access != 0) {
        const range clipped = range(tagGrant.first, tagGrant.last).intersect(targetRange);
        if (clipped.empty()) {
            tagGrant.setEmpty();
        } else {
            // Subtracts granule numbers, not addresses: going from 0x1008 to 0x1010 is 8 bytes but
            // one tag further. It needs the old first, so it precedes the new bounds.
            tagGrant.tags += (clipped.first >> 4) - (tagGrant.first >> 4);
            tagGrant.first = clipped.first + toHolder;
            tagGrant.last = clipped.last + toHolder;
        }
    }
}

}  // namespace pv

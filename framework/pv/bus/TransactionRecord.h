// One in-flight bus transaction, shared by every hop of its journey and owned by whoever issued
// it (a transaction generator, or a probe on the stack). Hops see it through a
// pv::DownstreamRequest; endpoints serve its beats and may grant direct host-memory access
// through its grant fields.
#pragma once

#include <cstdint>

#include "framework/pv/ace/AceOperation.h"
#include "framework/pv/bus/TxResult.h"
#include "framework/tq/support/Range.h"

namespace pv {

// Select the read or the write instantiation of the channel and request templates.
struct AccessRead {
    static constexpr bool isRead = true;
};
struct AccessWrite {
    static constexpr bool isRead = false;
};

template <class Access>
class Channel;

// An extension carried with a transaction (a far-atomic operation record, a memory-tag operation).
class UserPayloadBase {
  public:
    virtual ~UserPayloadBase() = default;

    uint64_t value = 0;
    uint64_t pointer = 0;
    uint32_t kind = 0;
};

// The memory-tag grant: one tag byte per 16-byte granule over first..last. In `access`, bit 0 of
// each bit pair allows reads, bit 1 writes.
struct TagGrant {
    static constexpr uint64_t READ_BITS = 0x5555555555555555ull;
    static constexpr uint64_t WRITE_BITS = 0xAAAAAAAAAAAAAAAAull;

    uint8_t* tags = nullptr;
    uint64_t first = 1;
    uint64_t last = 0;
    uint64_t access = 0;

    bool rangeEmpty() const { return last < first; }
    void setEmpty() { tags = nullptr, first = 1, last = 0, access = 0; }
};

// A granted host pointer and the range it covers; pointer null and {1, 0} when nothing is granted.
struct GrantedRange {
    uint8_t* hostPointer = nullptr;
    uint64_t first = 1;
    uint64_t last = 0;
};

struct TransactionRecord {
    using range = tq::range_t<uint64_t>;

    uint32_t operation = ACE::Default;  // the channel's opcode map may replace it during an access
    uint32_t reserved0 = 0;
    uint32_t reserved1 = 0;
    uint8_t accessFlags = 0;  // bits 2 and 3 are masked by opcode maps and remaps
    uint8_t* data = nullptr;  // the current beat
    UserPayloadBase* userPayload = nullptr;
    uint8_t* writeHostPointer = nullptr;  // host address of grantRange.first, writable
    uint8_t* readHostPointer = nullptr;   // host address of grantRange.first, readable
    void* grantingEndpoint = nullptr;
    range grantRange;            // in the address space of the current holder
    uint8_t grantRequested = 0;  // the grant fields mean something only while set
    uint8_t writeWatchRequested = 0;
    uint8_t directionIndependent = 0;  // the endpoint's answer holds for both directions
    uint8_t readGrantValid = 0;
    uint8_t writeGrantValid = 0;
    uint64_t metadataOp[2] = {0, 0};
    TagGrant tagGrant{nullptr, 1, 0, 3};
    uint64_t latency = 0;
    uint64_t readLatency = 0;
    uint64_t writeLatency = 0;
    uint32_t beats = 1;                // 0: a probe that carries no data
    uint8_t* beatResponses = nullptr;  // one Tx_Result low byte per beat, or null
    uint32_t beatsDone = 0;
    int32_t log2Width = -1;  // -1: width 0
    // The response word a coherent cache returns to the requester of a read or a dataless
    // request: the attribute flags of dirty data passed with it in bits 0-31 (0 when none), the
    // CRRESP flags (data transfer, error, pass dirty, shared, was unique) in bits 32-39. 0 when
    // no cache on the path answered.
    uint64_t snoopResponse = 0;

    // Beat width in bytes (0 when log2Width is -1).
    uint64_t width() const { return log2Width < 0 ? 0 : uint64_t(1) << log2Width; }

    // Reports the current beat. Returns true while beats remain (data then points at the next
    // one); after the last beat data is back at the first beat and the result is false. With all
    // beats done already, returns false and changes nothing.
    bool completeBeat(Tx_Result response) {
        if (beatsDone == beats) return false;
        const uint64_t w = width();
        if (beatResponses) beatResponses[beatsDone] = static_cast<uint8_t>(response);
        ++beatsDone;
        if (beatsDone < beats) {
            data += w;
            return true;
        }
        data -= uint64_t(beats - 1) * w;
        return false;
    }
    // Points data at beat n and marks n beats done.
    void seekBeat(uint32_t n);
    // As seekBeat(n); with n == beats and wrapAtEnd set, all beats are done and data is back
    // at the first beat.
    void seekBeat(uint32_t n, bool wrapAtEnd);
    // 1, 2, 4, 8, 16 bytes give log2Width 0..4; anything else -1.
    void setWidthFromBytes(uint64_t bytes);

    // Grants.
    void requestGrant(bool wantGrant, bool wantWriteWatch);
    // Before every read.
    void clearReadGrant() {
        dropReadGrant();
        if (!hasWriteGrant()) tagGrant.setEmpty();
    }
    // Before every write.
    void clearWriteGrant() {
        dropWriteGrant();
        if (!hasReadGrant()) tagGrant.setEmpty();
    }
    // The read side only; the tag grant keeps its write bits.
    void dropReadGrant() {
        readHostPointer = nullptr;
        readGrantValid = 0;
        tagGrant.access &= TagGrant::WRITE_BITS;
    }
    // The write side only; the tag grant keeps its read bits.
    void dropWriteGrant() {
        writeHostPointer = nullptr;
        writeGrantValid = 0;
        tagGrant.access &= TagGrant::READ_BITS;
    }
    void clearAllGrants();
    GrantedRange grantedRead() const;
    GrantedRange grantedWrite() const;
    uint8_t* grantedReadHostPointer() const { return readHostPointer; }
    uint8_t* grantedWriteHostPointer() const { return writeHostPointer; }
    // True while a host pointer of that direction is granted over a non-empty range.
    bool hasReadGrant() const { return readHostPointer && grantRequested && !grantRange.empty(); }
    bool hasWriteGrant() const { return writeHostPointer && grantRequested && !grantRange.empty(); }

    // Re-expresses the grant, made in the endpoint's space, in the space of the channel's holder:
    // clipped to the channel's target range, host pointers moved along, then translated.
    template <class Access>
    void translateGrant(const Channel<Access>& channel) {
        translateGrant(channel.range, channel.targetRange);
    }
    void translateGrant(const range& holderRange, const range& targetRange);

  private:
    GrantedRange granted(uint8_t* hostPointer) const;
};

}  // namespace pv

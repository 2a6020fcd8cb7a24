// One 4 KiB page of a memory bus slave: its sub-blocks with their storage pointers, flags and
// access modes, the endpoints (one per direction) through which the page serves requests and
// hands out direct access, and the access engine that serves one request on the page.
//
// A memory has a page record for every page it was asked about, so the record is kept small:
// a direction's endpoint is made when the first channel of that direction reaches the page (the
// first of the two in the record's own room, the second apart), and what only split or tracked
// pages need lives apart as well. A page the processor writes and reads back has one channel,
// its write channel, whose grant carries the read pointer: its read endpoint is never made. A
// page read before it was ever written (it reads the shared fill) has its read endpoint in the
// room; when the first write endpoint or the first write comes and no channel reaches that
// read endpoint any more (a master may let go of its read route when it asks for a write
// grant), it goes, and the write endpoint takes the room.
// Revocation, resets and teardown pass over an endpoint that was never made: no channel has
// reached it.
//
// A page starts as one sub-block and is split, never merged, as finely as the boundaries of the
// slave's mode and storage maps inside it demand. Direct access handed out over a sub-block is
// marked on it, and revocation only visits marked sub-blocks.
//
// An unsplit page remembers, per direction (in its endpoint, when it has one), the grant its
// last memory access computed together with the slave's grant epoch of that moment. Anything
// that could change the answer (a revocation, a map or storage change, a split, a first write, a
// write watch, a new configuration) advances the epoch, so a remembered grant whose epoch is
// current still holds, its sub-block is still marked, and a plain beat of the page is served from
// it directly. An unsplit page whose direction is in device mode remembers that in the same way,
// and a plain beat of it goes straight to the device, past the checks the epoch already vouches for
// (and those that only memory beats need). Simulation thread only; device calls may re-enter the
// slave (its control port), so modes are read again after them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>

#include "framework/pv/bus/DownstreamRequestEndpoint.h"
#include "framework/pv/bus/TransactionAttributes.h"
#include "framework/pv/bus/TransactionRecord.h"
#include "framework/pv/bus/Transactions.h"
#include "framework/pv/slave/BusSlaveTypes.h"

namespace pv {

class BusSlave;
class MemoryPage;

// What a device hands back to revokePrefetch: the page that served its access.
class RevokeTransaction {
  public:
    virtual ~RevokeTransaction() = default;
};

class Page : public RevokeTransaction {
  public:
    ~Page() override = default;
};

struct SubBlock {
    enum Flag : uint16_t {
        SHARED_FILL = 1u << 0,    // readStorage is the slave's fill page
        READ_GRANTED = 1u << 1,   // read access handed out since the last read revocation
        WRITE_GRANTED = 1u << 2,  // likewise for writes
        WRITE_WATCHED = 1u << 3,  // a read grant asked to learn of every write
        // A write grant carried a read pointer along since the last read or write revocation:
        // its holder reads through it and must hear of read revocations too.
        READ_ALONG_WRITE = 1u << 12,
        // The same for a read grant that carried a write pointer: its holder writes through it
        // and must hear of write revocations and write watches too.
        WRITE_ALONG_READ = 1u << 13,
    };
    static constexpr uint16_t READ_MODE_SHIFT = 4;
    static constexpr uint16_t WRITE_MODE_SHIFT = 8;
    static constexpr uint16_t FRESH_FLAGS = 0x0220;  // both modes ACCESSMODE_ABORT

    uint8_t* readStorage = nullptr;
    uint8_t* writeStorage = nullptr;
    uint16_t flags = FRESH_FLAGS;

    bool has(Flag f) const { return (flags & f) != 0; }
    void set(Flag f) { flags |= f; }
    void clear(Flag f) { flags &= static_cast<uint16_t>(~f); }
    uint32_t readMode() const { return (flags >> READ_MODE_SHIFT) & 0xFu; }
    uint32_t writeMode() const { return (flags >> WRITE_MODE_SHIFT) & 0xFu; }
    void setReadMode(uint32_t m) {
        flags = static_cast<uint16_t>((flags & ~0x00F0u) | ((m & 0xFu) << READ_MODE_SHIFT));
    }
    void setWriteMode(uint32_t m) {
        flags = static_cast<uint16_t>((flags & ~0x0F00u) | ((m & 0xFu) << WRITE_MODE_SHIFT));
    }
};

// A grant of a memory access on an unsplit page as the page's engine computed it, with what
// else a plain beat needs, so that serving one from it touches little but the endpoint, the page
// record and the slave. The rest is read where it lives, as it stands while the epoch does: the
// page's base and its one sub-block's storage (this direction's and the other's), the slave's
// width (always), its supported operations and what a device beat may be (until the epoch
// advances). A device-mode page remembers its epoch with the top bit set, which no epoch
// reaches. The latencies take 32 bits, the other direction's top value saying that it was not
// granted along: a grant whose latencies do not fit is left to the engine (no memo).
struct GrantMemo {
    static constexpr uint64_t kDeviceMode = uint64_t(1) << 63;  // in epoch
    static constexpr uint32_t kNotAlong = ~uint32_t(0);         // as otherLatency

    // The slave's grant epoch when computed (with kDeviceMode for a device-mode page); 0:
    // nothing remembered.
    uint64_t epoch = 0;
    uint32_t latency = 0;  // this direction's, per byte
    // The other direction's, when it was granted along; else kNotAlong.
    uint32_t otherLatency = kNotAlong;

    bool withOther() const { return otherLatency != kNotAlong; }
};

// The page's endpoint of one direction: serves a plain beat from its memo while the slave's
// epoch stands, and hands every other request to the page's engine. A page makes its endpoints
// when a channel first reaches them: the first in the page record itself, the other apart
// (MemoryPage::makeEndpoint); both live as long as the page.
template <class Access>
class MemoryPageHandler : public DownstreamRequestEndpoint<Access> {
  public:
    GrantMemo memo;

  protected:
    MemoryPageHandler() = default;
    // The page's slave is given apart: where the endpoint keeps it, it is at hand before the
    // page's record is.
    void serve(MemoryPage& page, const BusSlave& slave, Tx_Result& out,
               DownstreamRequest<Access>* request);
    // Without beats, an operation the slave does not support (while its configuration stands).
    static const uint64_t* untouched(const MemoryPage& page, const TransactionRecord& record,
                                     const TransactionAttributes& attributes);
    static bool answeredUntouched(const TransactionRecord& record,
                                  const TransactionAttributes& attributes, const BusSlave& slave);
};

// Room in a page record for its first endpoint, of either direction.
struct MemoryPageEndpointRoom {
    static constexpr size_t kBytes = sizeof(MemoryPageHandler<AccessRead>);
    static_assert(sizeof(MemoryPageHandler<AccessWrite>) == kBytes, "the room fits either");
    alignas(MemoryPageHandler<AccessRead>) unsigned char bytes[kBytes];
};

class MemoryPage : public Page, private MemoryPageEndpointRoom {
  public:
    using Range = tq::range_t<uint64_t>;
    static constexpr uint64_t kPageSize = 0x1000;
    static constexpr uint64_t kOffsetMask = 0xFFF;

    MemoryPage(uint64_t pageBase, BusSlave* slave);
    ~MemoryPage() override;
    MemoryPage(const MemoryPage&) = delete;
    MemoryPage& operator=(const MemoryPage&) = delete;

    // ---- layout ----
    bool isSplit() const { return subBlockShift < 12; }
    uint64_t subBlockSize() const { return uint64_t(1) << subBlockShift; }
    uint32_t subBlockCount() const { return 1u << (12 - subBlockShift); }
    uint32_t indexOf(uint64_t offset) const {
        return static_cast<uint32_t>((offset & kOffsetMask) >> subBlockShift);
    }
    SubBlock& block(uint32_t i) { return isSplit() ? rare_->subBlocks[i] : inlineSubBlock; }
    const SubBlock& block(uint32_t i) const {
        return isSplit() ? rare_->subBlocks[i] : inlineSubBlock;
    }
    SubBlock& subBlockOf(uint64_t offset) { return block(indexOf(offset)); }
    Range pageRange() const { return Range(base, base + kOffsetMask); }
    Range blockRange(uint32_t i) const {
        const uint64_t first = base + (uint64_t(i) << subBlockShift);
        return Range(first, first + subBlockSize() - 1);
    }

    // ---- storage (offsets are 0..4095 within the page) ----
    uint8_t* readPointer(uint64_t offset) {
        SubBlock& s = subBlockOf(offset);
        return s.readStorage ? s.readStorage + (offset & (subBlockSize() - 1)) : nullptr;
    }
    uint8_t* writePointer(uint64_t offset) {
        SubBlock& s = subBlockOf(offset);
        return s.writeStorage ? s.writeStorage + (offset & (subBlockSize() - 1)) : nullptr;
    }
    void prepareForWrite(uint64_t offset);
    void allocateOnWrite(uint64_t offset);
    const uint8_t* pageReadStorage(uint64_t address, uint64_t* limit);
    uint8_t* pageWriteStorage(uint64_t offset, uint64_t* limit);

    // ---- maps ----
    void splitSubBlocks(uint32_t shift);
    void applyStorageMap(bool isNewPage);
    void applyReadModeMap();
    void applyWriteModeMap();
    // Provided storage over the range is withdrawn (`provided` is the storage map before): the
    // sub-blocks still pointing into it lose their grants and return to the fill pattern.
    void withdrawStorage(Range range, const RangeMap<StorageRegion>& provided);

    // ---- endpoints ----
    // This direction's endpoint, made when first asked for.
    template <class Access>
    MemoryPageHandler<Access>& makeEndpoint();
    // This direction's endpoint; null until a channel has reached it.
    template <class Access>
    MemoryPageHandler<Access>* endpoint() const;
    MemoryPageHandler<AccessRead>* readEndpoint() const { return endpoint<AccessRead>(); }
    MemoryPageHandler<AccessWrite>* writeEndpoint() const { return endpoint<AccessWrite>(); }
    // The page whose record holds the endpoint in its room.
    static MemoryPage& holding(void* endpointInRoom);

    // ---- grants and revocation (ranges in the slave's space) ----
    void markReadGranted(Range range);
    void markWriteGranted(Range range);
    void watchWrites(Range range);
    void revokeRead(Range range);
    void revokeWrite(Range range);

    // ---- the access engine ----
    Tx_Result readAccess(const TransactionAttributes& attributes, TransactionRecord& record,
                         uint64_t address);
    Tx_Result writeAccess(const TransactionAttributes& attributes, TransactionRecord& record,
                          uint64_t address);
    // A plain beat of an unsplit device-mode page whose memo stands: what the engine would do
    // after its checks, the device called without a frame between. The mode is looked at again
    // after the call only when the epoch moved during it (every mode change advances it).
    Tx_Result plainDeviceRead(const TransactionAttributes& attributes, TransactionRecord& record,
                              uint64_t address);
    Tx_Result plainDeviceWrite(const TransactionAttributes& attributes, TransactionRecord& record,
                               uint64_t address);

    uint64_t base;
    BusSlave* owner;
    // Used while the page is one block. The fields after it take its tail padding.
    [[no_unique_address]] SubBlock inlineSubBlock;
    uint8_t subBlockShift = 12;

  private:
    enum : uint8_t { ROOM_EMPTY, ROOM_READ, ROOM_WRITE };
    // What few pages have: the sub-blocks of a split page, the tracked-memory bitmap, an
    // endpoint of the direction the room does not hold (of that direction's handler type:
    // apart_).
    struct Rare {
        std::unique_ptr<SubBlock[]> subBlocks;
        std::unique_ptr<uint8_t[]> unwrittenBytes;  // bit set = byte never written
        void* apart = nullptr;
    };

    uint8_t room_ = ROOM_EMPTY;   // the direction of the endpoint in the record's room
    uint8_t apart_ = ROOM_EMPTY;  // the direction of the endpoint apart (Rare::apart)
    std::unique_ptr<Rare> rare_;

    // At the first write endpoint or write: the read endpoint goes when no channel reaches it
    // (one apart with the rare part when nothing else is in it).
    void dropUnreachedReadEndpoint();

    // makeEndpoint's first time.
    template <class Access>
    MemoryPageHandler<Access>& addEndpoint();
    template <class Access>
    MemoryPageHandler<Access>* inRoom() const {
        return std::launder(reinterpret_cast<MemoryPageHandler<Access>*>(
            const_cast<unsigned char*>(MemoryPageEndpointRoom::bytes)));
    }
    Rare& rare() {
        if (!rare_) rare_ = std::make_unique<Rare>();
        return *rare_;
    }

    // One beat at one hop: the address, the record, the channel's attributes.
    struct Handle {
        uint64_t address;
        TransactionRecord* record;
        const TransactionAttributes* attributes;
    };

    // The sub-block counts of a map over this page (the size rule), then each sub-block's run.
    template <class V, class Apply>
    void applyMap(const RangeMap<V>& map, Apply apply);
    void revoke(Range range, bool read);
    void markGranted(Range range, SubBlock::Flag flag);

    // The memo of the endpoint (when there is one) forgets, then takes the grant just made.
    template <class Access>
    void remember(uint64_t epoch, bool withOther, uint64_t latency, uint64_t otherLatency);
    template <class Access>
    void forgetMemo();
    template <class Access>
    void rememberDevice(uint64_t epoch);
    // The slave's layout or grants may have changed: every remembered grant is stale.
    void forgetGrants();

    bool answeredFirst(bool isRead, const TransactionAttributes& attributes,
                       TransactionRecord& record, uint64_t address, Tx_Result& out);
    Tx_Result widthSplit(bool isRead, const TransactionAttributes& attributes,
                         TransactionRecord& record, uint64_t address);
    Tx_Result splitAtSubBlocks(bool isRead, const TransactionAttributes& attributes,
                               TransactionRecord& record, uint64_t address);
    Tx_Result readBeat(const Handle& h);
    Tx_Result writeBeat(const Handle& h);
    Tx_Result readBeats(bool isDebug, const Handle& h);
    Tx_Result writeBeats(bool isDebug, const Handle& h);
    void grantSide(bool isRead, TransactionRecord& record, const Range& r,
                   const StorageRegion& region);
    Tx_Result exclusiveInMemory(bool isRead, const Handle& h);
    void grantIfNowMemory(bool isRead, const TransactionAttributes& attributes,
                          TransactionRecord& record, uint64_t offset);
    Tx_Result plainDevice(bool isRead, const TransactionAttributes& attributes,
                          TransactionRecord& record, uint64_t address);
    Tx_Result deviceBeat(bool isRead, const Handle& h);
    Tx_Result deviceAccessBeats(bool isRead, bool isDebug, const Handle& h);
    Tx_Result deviceRead(const Handle& h);
    Tx_Result deviceWrite(const Handle& h);
    Tx_Result deviceReadBeats(bool isDebug, const Handle& h);
    Tx_Result deviceWriteBeats(bool isDebug, const Handle& h);
    Tx_Result farAtomicInMemory(const Handle& h);
    bool farAtomicOutsideMemory(const Handle& h, bool ignore);
    // The widest run of sub-blocks around offset that one grant of that side can cover, and
    // whether the other side can be granted over it too.
    std::pair<Range, bool> grantRange(uint64_t offset, bool forWrite);
    void markDeviceGrant(const GrantedRange& grant, SubBlock::Flag flag);
    void checkUnwritten(uint64_t address, uint64_t size);
    void markWritten(uint64_t address, uint64_t size);
    uint8_t* unwrittenBitmap();
    const StorageRegion& regionOf(uint64_t address) const;
    template <class Piece>
    void forEachPiece(uint64_t offset, uint64_t bytes, Piece piece);
    void copyOut(uint64_t offset, uint8_t* to, uint64_t bytes);
    void copyIn(uint64_t offset, const uint8_t* from, uint64_t bytes);
};

template <class Access>
inline MemoryPageHandler<Access>* MemoryPage::endpoint() const {
    constexpr uint8_t mine = Access::isRead ? ROOM_READ : ROOM_WRITE;
    if (room_ == mine) return inRoom<Access>();
    return apart_ == mine ? static_cast<MemoryPageHandler<Access>*>(rare_->apart) : nullptr;
}

template <class Access>
inline MemoryPageHandler<Access>& MemoryPage::makeEndpoint() {
    if (MemoryPageHandler<Access>* e = endpoint<Access>()) return *e;
    return addEndpoint<Access>();
}

inline MemoryPage& MemoryPage::holding(void* endpointInRoom) {
    return static_cast<MemoryPage&>(*static_cast<MemoryPageEndpointRoom*>(endpointInRoom));
}

// The merge of two sub-responses of one beat: the larger code, except that an exclusive abort
// gives way to any other failure.
Tx_Result combineResponses(Tx_Result a, Tx_Result b);

extern template class MemoryPageHandler<AccessRead>;
extern template class MemoryPageHandler<AccessWrite>;

}  // namespace pv

// The access engine of a memory bus slave page: one request on one 4 KiB page, served by the
// access mode of the sub-block it hits (memory, device, abort, ignore), with the direct-access
// grant computed on every memory access, width and sub-block splitting, tracked memory,
// exclusives and far atomics.
#include <algorithm>
#include <cstring>

#include "framework/pv/bus/BusRequestOperations.h"
#include "framework/pv/bus/FarAtomic.h"
#include "framework/pv/bus/SmallCopy.h"
#include "framework/pv/slave/BusSlave.h"
#include "framework/pv/slave/BusSlaveMemoryPage.h"

namespace pv {

namespace {

// CleanShared..MakeUnique, Evict, MemoryBarrier, SynchronisationBarrier.
constexpr uint32_t kDatalessOperations = 0x1A07C0;
// The widest temporary response array a split needs: one byte per byte of a page.
constexpr uint32_t kMaxSplitResponses = 4096;

uint64_t beatSize(const TransactionRecord& r) {
    return r.log2Width >= 0 && r.log2Width <= 4 ? uint64_t(1) << r.log2Width : 0;
}
bool hasDataWidth(const TransactionRecord& r) { return r.log2Width >= 0 && r.log2Width <= 4; }

// The bytes of the access, or more than a page for widths no beat can have.
uint64_t accessBytes(const TransactionRecord& r) {
    if (r.log2Width < 0) return 0;
    if (r.log2Width > 12) return r.beats ? ~uint64_t(0) : 0;
    return uint64_t(r.beats) << r.log2Width;
}

FarAtomicRequest* farAtomicOf(const TransactionRecord& r) { return farAtomicRequestOf(r); }

// One direction's grant in a record, and a sub-block's mode of one direction.
inline uint8_t*& hostPointerOf(TransactionRecord& r, bool isRead) {
    return isRead ? r.readHostPointer : r.writeHostPointer;
}
inline uint8_t& grantValidOf(TransactionRecord& r, bool isRead) {
    return isRead ? r.readGrantValid : r.writeGrantValid;
}
inline uint64_t& latencyOf(TransactionRecord& r, bool isRead) {
    return isRead ? r.readLatency : r.writeLatency;
}
inline uint32_t modeOf(const SubBlock& b, bool isRead) {
    return isRead ? b.readMode() : b.writeMode();
}

// A device access beat by beat from the beats already done (once for a zero-beat request); the
// last answer that was not OK is the access's.
template <class Transaction, class Behaviour, class Attributes>
Tx_Result deviceBeats(Behaviour& behaviour, TransactionRecord& record, uint64_t address,
                      const Attributes& attributes) {
    if (record.beats == 0) return behaviour(Transaction(address, &record, attributes));
    Tx_Result r = Tx_Result::OK;
    const uint64_t size = beatSize(record);
    uint64_t b = address + uint64_t(record.beatsDone) * size;
    bool more = record.beatsDone < record.beats;
    while (more) {
        const Tx_Result x = behaviour(Transaction(b, &record, attributes));
        more = record.completeBeat(x);
        if (x != Tx_Result::OK) r = x;
        b += size;
    }
    return r;
}

}  // namespace

Tx_Result combineResponses(Tx_Result a, Tx_Result b) {
    const Tx_Result m = static_cast<uint32_t>(a) > static_cast<uint32_t>(b) ? a : b;
    if (m != Tx_Result::EXCLUSIVEABORT) return m;
    if (a == Tx_Result::EXCLUSIVEABORT)
        return static_cast<uint32_t>(b) > 1 ? b : Tx_Result::EXCLUSIVEABORT;
    return static_cast<uint32_t>(a) > 1 ? a : Tx_Result::EXCLUSIVEABORT;
}

const StorageRegion& MemoryPage::regionOf(uint64_t address) const {
    return owner->storageMap_.at(address);
}

// The bytes from offset in pieces that each lie in one sub-block, in order: piece(offset, length).
template <class Piece>
[[gnu::always_inline]] inline void MemoryPage::forEachPiece(uint64_t offset, uint64_t bytes,
                                                            Piece piece) {
    while (bytes > 0) {
        const uint64_t inBlock = subBlockSize() - (offset & (subBlockSize() - 1));
        const uint64_t n = std::min(bytes, inBlock);
        piece(offset, n);
        offset += n, bytes -= n;
    }
}

// Copies that cross sub-blocks take each piece from its own sub-block's storage.
void MemoryPage::copyOut(uint64_t offset, uint8_t* to, uint64_t bytes) {
    forEachPiece(offset, bytes, [&](uint64_t at, uint64_t n) {
        if (const uint8_t* from = readPointer(at)) std::memcpy(to, from, n);
        to += n;
    });
}

void MemoryPage::copyIn(uint64_t offset, const uint8_t* from, uint64_t bytes) {
    forEachPiece(offset, bytes, [&](uint64_t at, uint64_t n) {
        if (uint8_t* to = writePointer(at)) std::memcpy(to, from, n);
        from += n;
    });
}

// ---- the remembered grant ----

namespace {

// One beat of at most the slave's width with data, inside the page, of a supported plain
// operation, neither debug nor exclusive, with no atomic and no write watch: what the memo
// may serve (the slave's operations stand while the memo's epoch does).
inline bool isPlainBeat(bool isRead, const BusSlave& slave, const TransactionAttributes& attributes,
                        const TransactionRecord& record, uint64_t offset) {
    constexpr uint32_t kNotPlain = TransactionAttributes::DEBUG | TransactionAttributes::EXCLUSIVE;
    // A negative width fails the unsigned comparison.
    const uint32_t log2Width = static_cast<uint32_t>(record.log2Width);
    if (record.beats != 1 || log2Width > static_cast<uint32_t>(slave.maxLog2Width()) ||
        ((attributes.flags & kNotPlain) | record.writeWatchRequested) != 0 || !record.data ||
        record.userPayload || attributes.kind() != 0 ||
        offset + (uint64_t(1) << log2Width) > MemoryPage::kPageSize)
        return false;
    const uint32_t effective = effectiveAceOperation(record, attributes);
    if (effective >= 32 || ((slave.config().supported_operations >> effective) & 1u) == 0)
        return false;
    const uint32_t op = record.operation;
    return !isRead || op >= 32 || ((kDatalessOperations >> op) & 1u) == 0;
}

// One beat of at most the slave's width inside the page, of an operation the slave supports
// under either shareability, neither debug nor of another kind and without a user payload:
// what a device-mode memo may hand straight to the device (the page's engine would call it with
// the request as it stands; exclusives, write watches, dataless operations and beats without
// data only matter to memory beats).
inline bool isPlainDeviceBeat(const BusSlave& slave, const TransactionAttributes& attributes,
                              const TransactionRecord& record, uint64_t offset) {
    const uint32_t log2Width = static_cast<uint32_t>(record.log2Width);
    const uint32_t op = record.operation;
    return record.beats == 1 && log2Width <= static_cast<uint32_t>(slave.maxLog2Width()) &&
           !(attributes.flags & TransactionAttributes::DEBUG) && attributes.kind() == 0 &&
           !record.userPayload && offset + (uint64_t(1) << log2Width) <= MemoryPage::kPageSize &&
           op < 32 && ((slave.deviceOperations() >> op) & 1u);
}

// The operations a device-mode memo passes on as they are: supported whatever the row of the
// effective operation.
uint32_t deviceOperationsOf(uint32_t supported) {
    uint32_t ops = 0;
    // Non-shareable and inner shareable: the two rows of the effective operations.
    constexpr uint32_t kRows[] = {
        0, TransactionAttributes::INNER_SHAREABLE << TransactionAttributes::SHAREABILITY_SHIFT};
    for (uint32_t op = 0; op < 32; ++op) {
        bool ok = true;
        for (const uint32_t flags : kRows) {
            const uint32_t e = effectiveAceOperation(op, flags);
            ok = ok && e < 32 && ((supported >> e) & 1u);
        }
        if (ok) ops |= 1u << op;
    }
    return ops;
}

// The plain beat served from the memo: what the full path would do. The grant's pointers are
// the page's one sub-block's storage, which stands while the memo's epoch does.
template <bool IsRead>
inline Tx_Result serveFromMemo(const GrantMemo& m, MemoryPage& page, TransactionRecord& record,
                               uint64_t offset) {
    const uint64_t size = uint64_t(1) << record.log2Width;
    const SubBlock& s = page.inlineSubBlock;
    if (record.grantRequested) record.grantingEndpoint = static_cast<RevokeTransaction*>(&page);
    record.grantRange = MemoryPage::Range(page.base, page.base + MemoryPage::kOffsetMask);
    uint8_t* const mine = IsRead ? s.readStorage : s.writeStorage;
    hostPointerOf(record, IsRead) = mine;
    grantValidOf(record, IsRead) = 1;
    latencyOf(record, IsRead) = m.latency;
    if (m.withOther()) {
        hostPointerOf(record, !IsRead) = IsRead ? s.writeStorage : s.readStorage;
        grantValidOf(record, !IsRead) = 1;
        latencyOf(record, !IsRead) = m.otherLatency;
    }
    if (IsRead)
        copySmall(record.data, mine + offset, size);
    else
        copySmall(mine + offset, record.data, size);
    record.latency += size * m.latency;
    record.beatsDone = record.beats;
    return Tx_Result::OK;
}

}  // namespace

template <class Access>
void MemoryPage::forgetMemo() {
    if (MemoryPageHandler<Access>* e = endpoint<Access>()) e->memo.epoch = 0;
}

template <class Access>
void MemoryPage::remember(uint64_t epoch, bool withOther, uint64_t latency, uint64_t otherLatency) {
    MemoryPageHandler<Access>* e = endpoint<Access>();
    if (!e) return;
    if (latency > ~uint32_t(0) || (withOther && otherLatency >= GrantMemo::kNotAlong)) {
        e->memo.epoch = 0;
        return;
    }
    e->memo = GrantMemo{epoch, static_cast<uint32_t>(latency),
                        withOther ? static_cast<uint32_t>(otherLatency) : GrantMemo::kNotAlong};
}

template <class Access>
void MemoryPage::rememberDevice(uint64_t epoch) {
    MemoryPageHandler<Access>* e = endpoint<Access>();
    if (!e) return;
    BusSlave& s = *owner;
    const uint32_t supported = s.config_.supported_operations;
    if (!s.deviceOperationsKnown_ || s.deviceOperationsFor_ != supported) {
        s.deviceOperations_ = deviceOperationsOf(supported);
        s.deviceOperationsFor_ = supported;
        s.deviceOperationsKnown_ = true;
    }
    e->memo = GrantMemo{epoch | GrantMemo::kDeviceMode, 0, GrantMemo::kNotAlong};
}

// ---- entries ----

// Without beats nothing runs past the page and nothing is split by sub-blocks: an operation the
// slave does not support is answered OK untouched, as the engine would (once the width split it
// might take first is ruled out).
template <class Access>
inline bool MemoryPageHandler<Access>::answeredUntouched(const TransactionRecord& record,
                                                         const TransactionAttributes& attributes,
                                                         const BusSlave& slave) {
    const uint32_t op = effectiveAceOperation(record, attributes);
    return record.beats == 0 &&
           (op >= 32 || ((slave.config().supported_operations >> op) & 1u) == 0) &&
           (record.log2Width <= slave.maxLog2Width() || !record.beatResponses);
}

template <class Access>
const uint64_t* MemoryPageHandler<Access>::untouched(const MemoryPage& page,
                                                     const TransactionRecord& record,
                                                     const TransactionAttributes& attributes) {
    const BusSlave& slave = *page.owner;
    return answeredUntouched(record, attributes, slave) ? slave.grantEpochWord() : nullptr;
}

template <class Access>
[[gnu::always_inline]] inline void MemoryPageHandler<Access>::serve(
    MemoryPage& page, const BusSlave& slave, Tx_Result& out, DownstreamRequest<Access>* request) {
    const TransactionAttributes& attributes = request->channel->attributes;
    TransactionRecord& record = *request->transaction;
    const uint64_t offset = request->address & MemoryPage::kOffsetMask;
    if (record.beats == 0 && answeredUntouched(record, attributes, slave)) {
        out = Tx_Result::OK;
        return;
    }
    const uint64_t epoch = slave.grantEpoch();
    if (memo.epoch == epoch) {
        if (isPlainBeat(Access::isRead, slave, attributes, record, offset)) {
            out = serveFromMemo<Access::isRead>(memo, page, record, offset);
            return;
        }
    } else if (memo.epoch == (epoch | GrantMemo::kDeviceMode)) {
        if (isPlainDeviceBeat(slave, attributes, record, offset)) {
            if constexpr (Access::isRead)
                out = page.plainDeviceRead(attributes, record, request->address);
            else
                out = page.plainDeviceWrite(attributes, record, request->address);
            return;
        }
    }
    if constexpr (Access::isRead)
        out = page.readAccess(attributes, record, request->address);
    else
        out = page.writeAccess(attributes, record, request->address);
}

template class MemoryPageHandler<AccessRead>;
template class MemoryPageHandler<AccessWrite>;

namespace {

// The page's first endpoint, in its record: the page is where the endpoint is.
template <class Access>
class InRoomHandler final : public MemoryPageHandler<Access> {
  public:
    void handle(Tx_Result& out, DownstreamRequest<Access>* request) override {
        MemoryPage& page = MemoryPage::holding(this);
        this->serve(page, *page.owner, out, request);
    }
    const uint64_t* answersUntouched(const TransactionRecord& record,
                                     const TransactionAttributes& attributes) override {
        return this->untouched(MemoryPage::holding(this), record, attributes);
    }
};

// The page's other endpoint, on its own. It keeps the slave beside the page: the memo's test
// of the slave's epoch then waits for one load, as in the page's room (the allocator's rounding
// has room for it).
template <class Access>
class ApartHandler final : public MemoryPageHandler<Access> {
  public:
    explicit ApartHandler(MemoryPage* owningPage) : page_(owningPage), slave_(owningPage->owner) {}
    void handle(Tx_Result& out, DownstreamRequest<Access>* request) override {
        this->serve(*page_, *slave_, out, request);
    }
    const uint64_t* answersUntouched(const TransactionRecord& record,
                                     const TransactionAttributes& attributes) override {
        return this->untouched(*page_, record, attributes);
    }

  private:
    MemoryPage* const page_;
    const BusSlave* const slave_;
};

static_assert(sizeof(InRoomHandler<AccessRead>) == MemoryPageEndpointRoom::kBytes &&
                  sizeof(InRoomHandler<AccessWrite>) == MemoryPageEndpointRoom::kBytes,
              "the room holds the endpoint");

}  // namespace

template <class Access>
MemoryPageHandler<Access>& MemoryPage::addEndpoint() {
    // The writes of a page never written whose reads' endpoint, in the room, no channel reaches
    // any more (a master lets go of its read route as it asks for a write grant): that endpoint
    // goes and the writes' takes the room, so that the page costs what one written first does.
    if (!Access::isRead && room_ == ROOM_READ && !isSplit() &&
        inlineSubBlock.has(SubBlock::SHARED_FILL))
        dropUnreachedReadEndpoint();
    if (room_ == ROOM_EMPTY) {
        auto* e = new (MemoryPageEndpointRoom::bytes) InRoomHandler<Access>();
        room_ = Access::isRead ? ROOM_READ : ROOM_WRITE;
        return *e;
    }
    auto* e = new ApartHandler<Access>(this);
    rare().apart = static_cast<MemoryPageHandler<Access>*>(e);
    apart_ = Access::isRead ? ROOM_READ : ROOM_WRITE;
    return *e;
}

void MemoryPage::dropUnreachedReadEndpoint() {
    if (room_ == ROOM_READ) {
        MemoryPageHandler<AccessRead>* const e = inRoom<AccessRead>();
        if (e->channelCount() != 0) return;
        e->~MemoryPageHandler<AccessRead>();
        room_ = ROOM_EMPTY;
        return;
    }
    if (apart_ != ROOM_READ) return;
    MemoryPageHandler<AccessRead>* const e = readEndpoint();
    if (e->channelCount() != 0) return;
    delete e;
    rare_->apart = nullptr;
    apart_ = ROOM_EMPTY;
    if (!rare_->subBlocks && !rare_->unwrittenBytes) rare_.reset();
}

template MemoryPageHandler<AccessRead>& MemoryPage::addEndpoint<AccessRead>();
template MemoryPageHandler<AccessWrite>& MemoryPage::addEndpoint<AccessWrite>();

// What every access meets first, in either direction: the page bound, the width split, the
// sub-block split and the mask of supported operations. True when one of them answered (out).
[[gnu::always_inline]] inline bool MemoryPage::answeredFirst(
    bool isRead, const TransactionAttributes& attributes, TransactionRecord& record,
    uint64_t address, Tx_Result& out) {
    const uint64_t offset = address & kOffsetMask;
    // Nothing runs past the page: its storage ends there.
    if (offset + accessBytes(record) > kPageSize) {
        if (record.beatResponses)
            std::memset(record.beatResponses, static_cast<uint8_t>(Tx_Result::ABORT), record.beats);
        record.beatsDone = record.beats;
        out = Tx_Result::ABORT;
        return true;
    }
    if (record.log2Width > owner->maxLog2Width_ && record.beatResponses) {
        out = widthSplit(isRead, attributes, record, address);
        return true;
    }
    const uint64_t size = beatSize(record);
    if (isSplit() && record.beats != 0 && size != 0 &&
        indexOf(offset) != indexOf(offset + record.beats * size - 1)) {
        out = splitAtSubBlocks(isRead, attributes, record, address);
        return true;
    }
    const uint32_t operation = effectiveAceOperation(record, attributes);
    if (operation >= 32 || ((owner->config_.supported_operations >> operation) & 1u) == 0) {
        out = Tx_Result::OK;
        return true;
    }
    return false;
}

// One side of the page's storage granted over r (a run of sub-blocks of this page).
[[gnu::always_inline]] inline void MemoryPage::grantSide(bool isRead, TransactionRecord& record,
                                                         const Range& r,
                                                         const StorageRegion& region) {
    uint8_t* const p = r.empty() ? nullptr
                       : isRead  ? readPointer(r.first & kOffsetMask)
                                 : writePointer(r.first & kOffsetMask);
    hostPointerOf(record, isRead) = p;
    record.grantRange = r;
    grantValidOf(record, isRead) = p != nullptr;
    latencyOf(record, isRead) = isRead ? region.readLatency : region.writeLatency;
    if (isRead)
        markReadGranted(r);
    else
        markWriteGranted(r);
}

Tx_Result MemoryPage::readAccess(const TransactionAttributes& attributes, TransactionRecord& record,
                                 uint64_t address) {
    Tx_Result answer;
    if (answeredFirst(true, attributes, record, address, answer)) return answer;
    const slave_config_t& config = owner->config_;
    const uint64_t offset = address & kOffsetMask;
    FarAtomicRequest* atomic = farAtomicOf(record);
    if (atomic && !config.extended_kind_support &&
        !(config.far_atomic_support && attributes.kind() == TransactionAttributes::KIND_FAR_ATOMIC))
        return Tx_Result::WONTPREFETCH;
    if (record.grantRequested) record.grantingEndpoint = static_cast<RevokeTransaction*>(this);

    SubBlock& s = subBlockOf(offset);
    if (s.readMode() == ACCESSMODE_MEMORY && !config.tracked_memory) {
        const uint64_t epoch = owner->grantEpoch_;
        const std::pair<Range, bool> grant = grantRange(offset, false);
        const Range& r = grant.first;
        const StorageRegion& region = regionOf(address);
        grantSide(true, record, r, region);
        if (record.writeWatchRequested) watchWrites(r);
        SubBlock& now = subBlockOf(offset);
        const bool alsoWrite = grant.second && !now.has(SubBlock::WRITE_WATCHED) &&
                               now.writeMode() == ACCESSMODE_MEMORY && now.writeStorage;
        if (alsoWrite) {
            grantSide(false, record, r, region);
            markGranted(r, SubBlock::WRITE_ALONG_READ);
        }
        // The memo's pointers are the inline sub-block's, which these are.
        if (!isSplit() && !record.writeWatchRequested && record.readHostPointer)
            remember<AccessRead>(epoch, alsoWrite, region.readLatency, region.writeLatency);
        else
            forgetMemo<AccessRead>();
        if (record.beats == 0 && !atomic) return Tx_Result::OK;
    } else if (record.beats == 0 && !atomic && !config.dataless_forwarding) {
        return Tx_Result::WONTPREFETCH;
    } else if (!isSplit() && s.readMode() == ACCESSMODE_DEVICE) {
        // Taken before the device runs: whatever it changes in the slave advances the epoch.
        rememberDevice<AccessRead>(owner->grantEpoch_);
    }

    const Handle h{address, &record, &attributes};
    if (record.beats >= 2 || attributes.isDebug()) return readBeats(attributes.isDebug(), h);
    return readBeat(h);
}

Tx_Result MemoryPage::writeAccess(const TransactionAttributes& attributes,
                                  TransactionRecord& record, uint64_t address) {
    Tx_Result answer;
    if (answeredFirst(false, attributes, record, address, answer)) return answer;
    const slave_config_t& config = owner->config_;
    const uint64_t offset = address & kOffsetMask;
    if (record.grantRequested) record.grantingEndpoint = static_cast<RevokeTransaction*>(this);

    if (subBlockOf(offset).writeMode() == ACCESSMODE_MEMORY && !config.tracked_memory) {
        pageWriteStorage(offset & ~(subBlockSize() - 1), nullptr);
        const uint64_t epoch = owner->grantEpoch_;
        const std::pair<Range, bool> grant = grantRange(offset, true);
        const Range& r = grant.first;
        const StorageRegion& region = regionOf(address);
        grantSide(false, record, r, region);
        SubBlock& now = subBlockOf(offset);
        const bool alsoRead =
            grant.second && now.readMode() == ACCESSMODE_MEMORY && now.readStorage;
        if (alsoRead) {
            grantSide(true, record, r, region);
            markGranted(r, SubBlock::READ_ALONG_WRITE);
        }
        if (!isSplit() && !now.has(SubBlock::WRITE_WATCHED) && record.writeHostPointer)
            remember<AccessWrite>(epoch, alsoRead, region.writeLatency, region.readLatency);
        else
            forgetMemo<AccessWrite>();
        if (record.beats == 0) return Tx_Result::OK;
    } else if (record.beats == 0 && !config.dataless_forwarding) {
        return Tx_Result::WONTPREFETCH;
    } else if (!isSplit() && subBlockOf(offset).writeMode() == ACCESSMODE_DEVICE) {
        rememberDevice<AccessWrite>(owner->grantEpoch_);
    }

    const Handle h{address, &record, &attributes};
    if (record.beats >= 2 || attributes.isDebug()) return writeBeats(attributes.isDebug(), h);
    return writeBeat(h);
}

// ---- splitting ----

// Beats wider than the slave takes become 2^(difference) sub-beats each; a beat answers the
// largest of OK and its sub-beat responses. The record gets its own shape back afterwards.
Tx_Result MemoryPage::widthSplit(bool isRead, const TransactionAttributes& attributes,
                                 TransactionRecord& record, uint64_t address) {
    const int32_t log2Width = record.log2Width;
    const uint32_t beats = record.beats;
    uint8_t* const responses = record.beatResponses;
    const uint32_t f = 1u << (log2Width - owner->maxLog2Width_);
    // The page bound above keeps beats x width within 4096 bytes.
    uint8_t sub[kMaxSplitResponses];
    std::memset(sub, 0, std::min<uint64_t>(uint64_t(beats) * f, sizeof sub));
    record.log2Width = owner->maxLog2Width_;
    record.beats = beats * f;
    record.beatsDone = 0;
    record.beatResponses = sub;
    const Tx_Result r =
        isRead ? readAccess(attributes, record, address) : writeAccess(attributes, record, address);
    const uint32_t subDone = record.beatsDone;
    for (uint32_t i = 0; i < beats; ++i) {
        uint8_t m = static_cast<uint8_t>(Tx_Result::OK);
        for (uint32_t j = 0; j < f; ++j) m = std::max(m, sub[i * f + j]);
        responses[i] = m;
    }
    record.beatResponses = responses;
    record.beats = beats;
    record.log2Width = log2Width;
    record.beatsDone = subDone >= beats * f ? beats : subDone / f;
    return r;
}

Tx_Result MemoryPage::splitAtSubBlocks(bool isRead, const TransactionAttributes& attributes,
                                       TransactionRecord& record, uint64_t address) {
    uint8_t* const data = record.data;
    const uint32_t beatsDone = record.beatsDone;
    const uint64_t metadata = record.metadataOp[0];
    const int32_t log2Width = record.log2Width;
    const uint32_t beats = record.beats;
    uint8_t* const responses = record.beatResponses;
    const uint64_t size = beatSize(record);
    const uint64_t total = uint64_t(beats) * size;
    const uint64_t last = address + total - 1;

    // A split access obtains no grant.
    record.grantRange.setEmpty();
    record.grantRequested = 0;
    record.writeWatchRequested = 0;
    record.readHostPointer = nullptr;
    record.writeHostPointer = nullptr;

    // Beats that do not line up with the sub-blocks are carried out in bytes.
    const bool inBytes = (address & (size - 1)) != 0 || size > subBlockSize();
    uint8_t byteResponses[kMaxSplitResponses];
    uint8_t* respBase = responses;
    if (inBytes) {
        record.log2Width = 0;
        if (responses) {
            std::memset(byteResponses, 0, total);
            respBase = byteResponses;
        }
    }
    Tx_Result r = Tx_Result::OK;
    uint64_t served = 0;
    bool first = true;
    for (uint64_t at = address; at <= last && at >= address;) {
        const uint64_t chunkLast = std::min(blockRange(indexOf(at)).last, last);
        const uint64_t length = chunkLast - at + 1;
        record.beats = static_cast<uint32_t>(length >> record.log2Width);
        record.beatResponses = respBase ? respBase + served : nullptr;
        // Single memory beats leave their response alone: a served chunk reads OK.
        if (record.beatResponses)
            std::memset(record.beatResponses, uint8_t(Tx_Result::OK), record.beats);
        record.beatsDone = first ? beatsDone : 0;
        record.metadataOp[0] = metadata + (at - address);
        record.data = data ? data + (at - address) : nullptr;
        r = isRead ? readAccess(attributes, record, at) : writeAccess(attributes, record, at);
        served += record.beats;
        first = false;
        if (r != Tx_Result::OK) break;
        at = chunkLast + 1;
    }
    record.data = data;
    record.metadataOp[0] = metadata;
    record.log2Width = log2Width;
    record.beats = beats;
    record.beatResponses = responses;
    record.beatsDone = r == Tx_Result::OK ? beats : beatsDone;
    if (inBytes && responses) {
        for (uint32_t i = 0; i < beats; ++i) {
            Tx_Result m = Tx_Result::OK;
            for (uint64_t j = 0; j < size; ++j)
                m = combineResponses(m, static_cast<Tx_Result>(byteResponses[i * size + j]));
            responses[i] = static_cast<uint8_t>(m);
        }
    }
    return r;
}

// ---- grant ranges ----

std::pair<MemoryPage::Range, bool> MemoryPage::grantRange(uint64_t offset, bool forWrite) {
    // The granted side, and whether the other side can be granted over the same range.
    auto mode = [](const SubBlock& b, bool write) { return write ? b.writeMode() : b.readMode(); };
    auto storage = [](const SubBlock& b, bool write) {
        return write ? b.writeStorage : b.readStorage;
    };
    if (!isSplit()) return {pageRange(), mode(inlineSubBlock, !forWrite) == ACCESSMODE_MEMORY};
    const uint64_t step = subBlockSize();
    // b's storage of that side continues in next's, and that side is plain memory.
    auto joins = [&](const SubBlock& b, const SubBlock& next, bool write) {
        const uint8_t* p = storage(b, write);
        const uint8_t* n = storage(next, write);
        return mode(b, write) == ACCESSMODE_MEMORY && mode(next, write) == ACCESSMODE_MEMORY && p &&
               n && reinterpret_cast<uintptr_t>(n) == reinterpret_cast<uintptr_t>(p) + step;
    };
    const uint32_t i = indexOf(offset);
    bool alsoOther = mode(block(i), !forWrite) == ACCESSMODE_MEMORY;
    uint32_t first = i, last = i;
    for (uint32_t n = i; n-- > 0 && joins(block(n), block(n + 1), forWrite);) {
        first = n;
        alsoOther = alsoOther && joins(block(n), block(n + 1), !forWrite);
    }
    for (uint32_t n = i + 1; n < subBlockCount() && joins(block(n - 1), block(n), forWrite); ++n) {
        last = n;
        alsoOther = alsoOther && joins(block(n - 1), block(n), !forWrite);
    }
    return {Range(blockRange(first).first, blockRange(last).last), alsoOther};
}

// ---- single beats ----

Tx_Result MemoryPage::farAtomicInMemory(const Handle& h) {
    FarAtomicRequest* atomic = farAtomicOf(*h.record);
    const slave_config_t& config = owner->config_;
    const uint64_t offset = h.address & kOffsetMask;
    if (!atomic || h.attributes->kind() != TransactionAttributes::KIND_FAR_ATOMIC ||
        subBlockOf(offset).writeMode() != ACCESSMODE_MEMORY || !config.far_atomic_support)
        return Tx_Result::WONTPREFETCH;
    atomic->service_found = true;
    // The operand must lie in one sub-block's storage.
    const uint64_t inBlock = subBlockSize() - (offset & (subBlockSize() - 1));
    if (atomic->byte_size == 0 || atomic->byte_size > inBlock) {
        atomic->setResponse(Tx_Result::ABORT);
        return Tx_Result::WONTPREFETCH;
    }
    uint8_t* p = pageWriteStorage(offset, nullptr);
    BusSlave::BusSlave_SKIV* skiv = owner->skiv_;
    const bool traced = skiv && skiv->atomicSlaveAccess.isActive();
    atomic->execute(p);
    if (traced && atomic->op != far_atomic::atomic_metadata_op) {
        using Bytes = BusSlave::BusSlave_SKIV::Bytes;
        const int32_t n = atomic->byte_size;
        const bool cas = atomic->op == far_atomic::atomic_compare_and_swap;
        skiv->atomicSlaveAccess.fire(
            h.attributes->masterId, h.address, h.attributes->isNonSecure(), atomic->op, 0u,
            Bytes{n, cas ? atomic->operand + n : atomic->operand},
            cas ? Bytes{n, atomic->operand} : Bytes{0, nullptr},
            atomic->prior_value_valid ? Bytes{n, atomic->prior_value} : Bytes{0, nullptr},
            Bytes{n, p});
    }
    return Tx_Result::WONTPREFETCH;
}

// Abort and ignore regions answer a far atomic themselves; false when the access is none.
bool MemoryPage::farAtomicOutsideMemory(const Handle& h, bool ignore) {
    FarAtomicRequest* atomic = farAtomicOf(*h.record);
    if (!atomic || h.attributes->kind() != TransactionAttributes::KIND_FAR_ATOMIC) return false;
    atomic->service_found = true;
    if (!ignore) {
        atomic->setResponse(Tx_Result::ABORT);
        return true;
    }
    if (atomic->returns_prior_value) {
        std::memset(atomic->prior_value, 0,
                    std::min<size_t>(atomic->byte_size, sizeof atomic->prior_value));
        atomic->prior_value_valid = true;
    }
    atomic->setResponse(Tx_Result::OK);
    return true;
}

// An exclusive beat on memory: the slave's monitor answers it, or it fails.
Tx_Result MemoryPage::exclusiveInMemory(bool isRead, const Handle& h) {
    if (owner->config_.exclusive_support) return isRead ? deviceRead(h) : deviceWrite(h);
    if (owner->skiv_)
        owner->skiv_->unmonitoredExclusiveAccess.fire(h.address, h.attributes->isNonSecure(),
                                                      isRead ? 1u : 0u);
    return Tx_Result::EXCLUSIVEABORT;
}

// A device beat may have mapped memory where it ran: the access then holds that memory's grant
// as a memory beat would (not for tracked memory or an exclusive).
[[gnu::always_inline]] inline void MemoryPage::grantIfNowMemory(
    bool isRead, const TransactionAttributes& attributes, TransactionRecord& record,
    uint64_t offset) {
    if (modeOf(subBlockOf(offset), isRead) == ACCESSMODE_MEMORY && !owner->config_.tracked_memory &&
        !attributes.isExclusive())
        grantValidOf(record, isRead) = 1;
}

Tx_Result MemoryPage::readBeat(const Handle& h) {
    TransactionRecord& record = *h.record;
    const TransactionAttributes& attributes = *h.attributes;
    const slave_config_t& config = owner->config_;
    const uint64_t offset = h.address & kOffsetMask;
    const uint64_t size = beatSize(record);
    switch (subBlockOf(offset).readMode()) {
        case ACCESSMODE_MEMORY:
            if (attributes.kind() != 0) return farAtomicInMemory(h);
            if (attributes.isExclusive()) return exclusiveInMemory(true, h);
            if (record.operation < 32 && ((kDatalessOperations >> record.operation) & 1u))
                return deviceRead(h);
            record.readGrantValid = 1;
            record.latency += size * regionOf(h.address).readLatency;
            if (hasDataWidth(record) && record.data) {
                if (config.tracked_memory) checkUnwritten(h.address, size);
                copyOut(offset, record.data, size);
            }
            record.beatsDone = record.beats;
            return Tx_Result::OK;
        case ACCESSMODE_DEVICE: {
            if (attributes.kind() != 0 && !config.extended_kind_support)
                return Tx_Result::WONTPREFETCH;
            const Tx_Result r = deviceRead(h);
            grantIfNowMemory(true, attributes, record, offset);
            return r;
        }
        case ACCESSMODE_ABORT:
            if (farAtomicOutsideMemory(h, false)) return Tx_Result::WONTPREFETCH;
            if (record.beatResponses) record.beatResponses[0] = uint8_t(Tx_Result::ABORT);
            return Tx_Result::ABORT;
        default:
            if (farAtomicOutsideMemory(h, true)) return Tx_Result::WONTPREFETCH;
            if (hasDataWidth(record) && record.data) std::memset(record.data, 0, size);
            record.beatsDone = record.beats;
            return Tx_Result::OK;
    }
}

Tx_Result MemoryPage::writeBeat(const Handle& h) {
    TransactionRecord& record = *h.record;
    const TransactionAttributes& attributes = *h.attributes;
    const slave_config_t& config = owner->config_;
    const uint64_t offset = h.address & kOffsetMask;
    const uint64_t size = beatSize(record);
    switch (subBlockOf(offset).writeMode()) {
        case ACCESSMODE_MEMORY:
            if (attributes.isExclusive()) return exclusiveInMemory(false, h);
            prepareForWrite(offset);
            if (hasDataWidth(record) && record.data) {
                if (config.tracked_memory) markWritten(h.address, size);
                copyIn(offset, record.data, size);
            }
            record.writeGrantValid = 1;
            record.latency += size * regionOf(h.address).writeLatency;
            record.beatsDone = record.beats;
            return Tx_Result::OK;
        case ACCESSMODE_DEVICE: {
            const Tx_Result r = deviceWrite(h);
            grantIfNowMemory(false, attributes, record, offset);
            return r;
        }
        case ACCESSMODE_ABORT:
            if (record.beatResponses) record.beatResponses[0] = uint8_t(Tx_Result::ABORT);
            return Tx_Result::ABORT;
        default:
            record.beatsDone = record.beats;
            return Tx_Result::OK;
    }
}

// ---- several beats, debug ----

Tx_Result MemoryPage::readBeats(bool isDebug, const Handle& h) {
    TransactionRecord& record = *h.record;
    const TransactionAttributes& attributes = *h.attributes;
    const slave_config_t& config = owner->config_;
    const uint64_t offset = h.address & kOffsetMask;
    const uint64_t size = beatSize(record);
    switch (subBlockOf(offset).readMode()) {
        case ACCESSMODE_MEMORY: {
            if (!attributes.isExclusive()) record.readGrantValid = 1;
            const uint32_t startBeat = record.beatsDone;
            uint64_t b = h.address + uint64_t(startBeat) * size;
            while (record.beatsDone < record.beats) {
                if (hasDataWidth(record) && record.data) {
                    if (config.tracked_memory) checkUnwritten(b, size);
                    copyOut(b & kOffsetMask, record.data, size);
                }
                ++record.beatsDone;
                b += size;
                if (record.data) record.data += size;
            }
            if (record.data) record.data -= size * record.beats;
            if (record.beatResponses)
                std::memset(record.beatResponses, uint8_t(Tx_Result::OK), record.beats);
            record.latency += size * record.beats * regionOf(h.address).readLatency;
            return Tx_Result::OK;
        }
        case ACCESSMODE_DEVICE: {
            const Tx_Result r = deviceReadBeats(isDebug, h);
            grantIfNowMemory(true, attributes, record, offset);
            return r;
        }
        case ACCESSMODE_ABORT: {
            if (farAtomicOutsideMemory(h, false)) return Tx_Result::WONTPREFETCH;
            if (record.beatResponses)
                std::memset(record.beatResponses, uint8_t(Tx_Result::ABORT), record.beats);
            if (record.data) record.data -= uint64_t(record.beatsDone) * size;
            record.beatsDone = record.beats;
            return Tx_Result::ABORT;
        }
        default:
            if (farAtomicOutsideMemory(h, true)) return Tx_Result::WONTPREFETCH;
            while (record.beatsDone < record.beats) {
                if (hasDataWidth(record) && record.data) std::memset(record.data, 0, size);
                ++record.beatsDone;
                if (record.data) record.data += size;
            }
            if (record.data) record.data -= size * record.beats;
            return Tx_Result::OK;
    }
}

Tx_Result MemoryPage::writeBeats(bool isDebug, const Handle& h) {
    TransactionRecord& record = *h.record;
    const TransactionAttributes& attributes = *h.attributes;
    const slave_config_t& config = owner->config_;
    const uint64_t offset = h.address & kOffsetMask;
    const uint64_t size = beatSize(record);
    switch (subBlockOf(offset).writeMode()) {
        case ACCESSMODE_MEMORY: {
            prepareForWrite(offset);
            if (hasDataWidth(record)) {
                uint64_t b = h.address + uint64_t(record.beatsDone) * size;
                bool more = record.beatsDone < record.beats;
                while (more) {
                    if (config.tracked_memory) markWritten(b, size);
                    if (record.data) copyIn(b & kOffsetMask, record.data, size);
                    more = record.completeBeat(Tx_Result::OK);
                    b += size;
                }
            }
            if (!attributes.isExclusive()) record.writeGrantValid = 1;
            record.latency += uint64_t(record.beats) * size * regionOf(h.address).writeLatency;
            return Tx_Result::OK;
        }
        case ACCESSMODE_DEVICE: {
            const Tx_Result r = deviceWriteBeats(isDebug, h);
            grantIfNowMemory(false, attributes, record, offset);
            return r;
        }
        case ACCESSMODE_ABORT:
            while (record.completeBeat(Tx_Result::ABORT)) {
            }
            return Tx_Result::ABORT;
        default:
            while (record.completeBeat(Tx_Result::OK)) {
            }
            return Tx_Result::OK;
    }
}

// ---- device forwarding ----

// One beat, of no other kind (the memo serves plain beats only): readBeat's or writeBeat's
// device case, deviceRead's or deviceWrite's steps.
[[gnu::always_inline]] inline Tx_Result MemoryPage::plainDevice(
    bool isRead, const TransactionAttributes& attributes, TransactionRecord& record,
    uint64_t address) {
    if (record.grantRequested) record.grantingEndpoint = static_cast<RevokeTransaction*>(this);
    const uint64_t epoch = owner->grantEpoch_;
    auto& device = owner->device_;
    const Tx_Result r = isRead ? device.read(ReadTransaction(address, &record, &attributes))
                               : device.write(WriteTransaction(address, &record, &attributes));
    if (record.beatResponses) record.beatResponses[0] = static_cast<uint8_t>(r);
    if (hostPointerOf(record, isRead))
        markDeviceGrant(isRead ? record.grantedRead() : record.grantedWrite(),
                        isRead ? SubBlock::READ_GRANTED : SubBlock::WRITE_GRANTED);
    // Still device mode while the epoch stands.
    if (owner->grantEpoch_ != epoch)
        grantIfNowMemory(isRead, attributes, record, address & kOffsetMask);
    return r;
}

Tx_Result MemoryPage::plainDeviceRead(const TransactionAttributes& attributes,
                                      TransactionRecord& record, uint64_t address) {
    return plainDevice(true, attributes, record, address);
}
Tx_Result MemoryPage::plainDeviceWrite(const TransactionAttributes& attributes,
                                       TransactionRecord& record, uint64_t address) {
    return plainDevice(false, attributes, record, address);
}

[[gnu::always_inline]] inline Tx_Result MemoryPage::deviceBeat(bool isRead, const Handle& h) {
    TransactionRecord& record = *h.record;
    auto& device = owner->device_;
    const Tx_Result r = isRead ? device.read(ReadTransaction(h.address, &record, h.attributes))
                               : device.write(WriteTransaction(h.address, &record, h.attributes));
    if (record.beatResponses && record.beats > 0) record.beatResponses[0] = static_cast<uint8_t>(r);
    // Without a host pointer the device granted nothing.
    if (hostPointerOf(record, isRead))
        markDeviceGrant(isRead ? record.grantedRead() : record.grantedWrite(),
                        isRead ? SubBlock::READ_GRANTED : SubBlock::WRITE_GRANTED);
    return r;
}

Tx_Result MemoryPage::deviceRead(const Handle& h) { return deviceBeat(true, h); }
Tx_Result MemoryPage::deviceWrite(const Handle& h) { return deviceBeat(false, h); }

[[gnu::always_inline]] inline Tx_Result MemoryPage::deviceAccessBeats(bool isRead, bool isDebug,
                                                                      const Handle& h) {
    TransactionRecord& record = *h.record;
    auto& device = owner->device_;
    const Tx_Result r =
        isRead ? deviceBeats<ReadTransaction>(isDebug ? device.debugRead : device.read, record,
                                              h.address, h.attributes)
               : deviceBeats<WriteTransaction>(isDebug ? device.debugWrite : device.write, record,
                                               h.address, h.attributes);
    if (r != Tx_Result::OK) {
        hostPointerOf(record, isRead) = nullptr;
        grantValidOf(record, isRead) = 0;
        record.grantRange.setEmpty();
    } else {
        markDeviceGrant(isRead ? record.grantedRead() : record.grantedWrite(),
                        isRead ? SubBlock::READ_GRANTED : SubBlock::WRITE_GRANTED);
    }
    return r;
}

Tx_Result MemoryPage::deviceReadBeats(bool isDebug, const Handle& h) {
    return deviceAccessBeats(true, isDebug, h);
}
Tx_Result MemoryPage::deviceWriteBeats(bool isDebug, const Handle& h) {
    return deviceAccessBeats(false, isDebug, h);
}

// A device grant over part of a whole page splits the page at the grant's alignment first, so
// that only the granted sub-blocks are marked.
void MemoryPage::markDeviceGrant(const GrantedRange& grant, SubBlock::Flag flag) {
    if (!grant.hostPointer || grant.first > grant.last) return;  // the device granted nothing
    const Range g = Range(grant.first, grant.last).intersect(pageRange());
    if (g.empty()) return;
    if (!isSplit() && g != pageRange()) {
        const uint32_t a = static_cast<uint32_t>(__builtin_ctzll((g.first & kOffsetMask) | 0x1000));
        const uint32_t b =
            static_cast<uint32_t>(__builtin_ctzll(((g.last + 1) & kOffsetMask) | 0x1000));
        splitSubBlocks(std::min(a, b));
    }
    markGranted(g, flag);
}

// ---- tracked memory ----

uint8_t* MemoryPage::unwrittenBitmap() {
    std::unique_ptr<uint8_t[]>& bitmap = rare().unwrittenBytes;
    if (!bitmap) {
        bitmap.reset(new uint8_t[kPageSize / 8]);
        std::memset(bitmap.get(), 0xFF, kPageSize / 8);
    }
    return bitmap.get();
}

namespace {

// The bits of a beat's bytes in the bitmap: {bitmap byte, first bit, bit count}; a 16-byte beat
// takes two whole bytes.
struct BeatBits {
    uint32_t byte;
    uint32_t bit;
    uint32_t count;
};

BeatBits beatBits(uint64_t offset, uint64_t size) {
    switch (size) {
        case 1:
            return {uint32_t(offset >> 3), uint32_t(offset & 7), 1};
        case 2:
            return {uint32_t(offset >> 3), uint32_t(offset & 6), 2};
        case 4:
            return {uint32_t(offset >> 3), uint32_t(offset & 4), 4};
        case 8:
            return {uint32_t(offset >> 3), 0, 8};
        default:
            return {uint32_t((offset & 0xFF0) >> 3), 0, 16};
    }
}

uint64_t widenByteMask(uint32_t byteMask, uint32_t firstByte) {
    uint64_t bits = 0;
    for (uint32_t i = 0; i < 8; ++i)
        if (byteMask & (1u << (firstByte + i))) bits |= uint64_t(0xFF) << (8 * i);
    return bits;
}

}  // namespace

void MemoryPage::checkUnwritten(uint64_t address, uint64_t size) {
    const uint8_t* bitmap = unwrittenBitmap();
    const BeatBits b = beatBits(address & kOffsetMask, size);
    uint32_t mask;
    if (b.count == 16)
        mask = uint32_t(bitmap[b.byte]) | uint32_t(bitmap[b.byte + 1]) << 8;
    else
        mask = (uint32_t(bitmap[b.byte]) >> b.bit) & ((1u << b.count) - 1);
    if (mask == 0 || !owner->skiv_) return;
    owner->skiv_->uninitializedDataRead.fire(address, static_cast<uint8_t>(size * 8),
                                             widenByteMask(mask, 0), widenByteMask(mask, 8));
}

void MemoryPage::markWritten(uint64_t address, uint64_t size) {
    uint8_t* bitmap = unwrittenBitmap();
    const BeatBits b = beatBits(address & kOffsetMask, size);
    if (b.count == 16) {
        bitmap[b.byte] = 0;
        bitmap[b.byte + 1] = 0;
    } else {
        bitmap[b.byte] &= static_cast<uint8_t>(~(((1u << b.count) - 1) << b.bit));
    }
}

}  // namespace pv

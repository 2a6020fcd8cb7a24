#include "framework/pv/mapper/RemapRequest.h"

namespace pv {

namespace {

constexpr uint8_t kKeepBoth = 0xC0;  // both direct-access permission bits kept

}  // namespace

RemapRequest::~RemapRequest() = default;

using namespace ACE;

const uint8_t RemapOperationTables::toNonSnooping[ace_operation_count] = {
    ReadNoSnoop,  ReadNoSnoop,   ReadNoSnoop,
    ReadNoSnoop,  ReadNoSnoop,   ReadNoSnoop,
    CleanShared,  CleanInvalid,  MakeInvalid,
    NoOperation,  NoOperation,   WriteNoSnoop,
    WriteNoSnoop, WriteNoSnoop,  WriteNoSnoop,
    WriteNoSnoop, WriteNoSnoop,  NoOperation,
    Default,      MemoryBarrier, SynchronisationBarrier,
    NoOperation,  DebugRead,     DebugWrite,
};

const uint8_t RemapOperationTables::toOnce[ace_operation_count] = {
    ReadOnce,        ReadOnce,        ReadOnce,
    ReadOnce,        ReadOnce,        ReadOnce,
    CleanShared,     CleanInvalid,    MakeInvalid,
    NoOperation,     NoOperation,     PseudoWriteOnce,
    PseudoWriteOnce, PseudoWriteOnce, PseudoWriteOnce,
    PseudoWriteOnce, PseudoWriteOnce, NoOperation,
    Default,         MemoryBarrier,   SynchronisationBarrier,
    NoOperation,     DebugRead,       DebugWrite,
};

const uint8_t RemapOperationTables::keep[ace_operation_count] = {
    kKeepBoth | ReadNoSnoop,     kKeepBoth | ReadOnce,           kKeepBoth | ReadClean,
    kKeepBoth | ReadShared,      kKeepBoth | ReadNotSharedDirty, kKeepBoth | ReadUnique,
    kKeepBoth | CleanShared,     kKeepBoth | CleanInvalid,
    kKeepBoth | CleanInvalid,  // MakeInvalid would discard data that others still need
    kKeepBoth | CleanUnique,     kKeepBoth | MakeUnique,         kKeepBoth | WriteNoSnoop,
    kKeepBoth | PseudoWriteOnce, kKeepBoth | WriteUnique,        kKeepBoth | WriteLineUnique,
    kKeepBoth | WriteBack,       kKeepBoth | WriteClean,         kKeepBoth | Evict,
    kKeepBoth | Default,         kKeepBoth | MemoryBarrier,      kKeepBoth | SynchronisationBarrier,
    kKeepBoth | NoOperation,     kKeepBoth | DebugRead,          kKeepBoth | DebugWrite,
};

bool isCoherent(const TransactionAttributes& a) {
    const bool allocates = TransactionAttributes::allocateHints(a.innerMemoryType()) != 0 ||
                           TransactionAttributes::allocateHints(a.outerMemoryType()) != 0;
    return a.isInnerShareable() && allocates;
}

const uint8_t* selectOperationTable(const RemapRequest& request) {
    if (request.keepOperations) return RemapOperationTables::keep;
    const bool before = isCoherent(request.attributes);
    const bool after = request.liveAttributes ? isCoherent(*request.liveAttributes) : before;
    if (before && !after) return RemapOperationTables::toNonSnooping;
    if (before && after) return request.onceOperations ? RemapOperationTables::toOnce : nullptr;
    if (!before && after) return RemapOperationTables::toOnce;
    return nullptr;
}

template <class Access>
void applyRemapDecision(const RemapRequest& remap, DownstreamRequest<Access>* request,
                        uint8_t* widen) {
    Channel<Access>* channel = request->channel;
    if (const uint8_t* table = selectOperationTable(remap)) {
        channel->opcodeMap = table;
        // The table also governs the access under way: its operation for the rest of the path
        // and its permissions. The channel puts the operation back when the access ends.
        TransactionRecord* t = request->transaction;
        const uint32_t keep = channel->applyOpcodeMap(t);
        t->accessFlags &= static_cast<uint8_t>(~((~keep & 3u) << 2));
    }
    if (remap.addressIndependent) return;
    const uint64_t from = remap.address & ~uint64_t(0xFFF);
    const uint64_t to = remap.remappedAddress & ~uint64_t(0xFFF);
    ChannelRanges window{from, from + 0xFFF, to, to + 0xFFF};
    if (from + 0xFFF < from) window.first = 1, window.last = 0;
    if (to + 0xFFF < to) window.targetFirst = 1, window.targetLast = 0;
    *widen = 1;
    request->address += to - from;
    channel->restrict(&window);
}

template void applyRemapDecision(const RemapRequest&, DownstreamRequest<AccessRead>*, uint8_t*);
template void applyRemapDecision(const RemapRequest&, DownstreamRequest<AccessWrite>*, uint8_t*);

template <class Access>
SoleTransactionTrackerAndRemapRequest<Access>::SoleTransactionTrackerAndRemapRequest(
    DownstreamRequest<Access>* request, uint32_t port, uint8_t* widenFlag)
    : request_(request), widen_(widenFlag) {
    Channel<Access>* channel = request->channel;
    attributes = channel->attributes;
    address = request->address;
    upstreamPort = port;
    isRead = Access::isRead ? 1 : 0;
    remappedAddress = request->address & ~uint64_t(0xFFF);
    liveAttributes = &channel->attributes;
    zeroBeats = request->transaction->beats == 0;
}

template <class Access>
const RemapTransactionView* SoleTransactionTrackerAndRemapRequest<Access>::takeTransaction() {
    if (disposition == TAKEN) return &view_;
    TransactionRecord* t = request_->transaction;
    const uint8_t flagsBefore = t->accessFlags;
    // The view is the request itself, not an access run down the path to a stand-in end: that
    // would run the path's nodes twice for one access and could leave the stand-in, which lives
    // only with this request, at the end of the channel's path.
    applyRemapDecision(*this, request_, widen_);
    view_.address = request_->address;
    view_.transaction = t;
    view_.attributesCopy = request_->channel->attributes;
    view_.attributes = &view_.attributesCopy;
    disposition = TAKEN;
    // What the rest of the path is to see, whatever the controller does with the record.
    savedOperation_ = t->operation;
    savedPermissions_ = static_cast<uint8_t>(((t->accessFlags | ~flagsBefore) >> 2) & 3u);
    return &view_;
}

template <class Access>
void SoleTransactionTrackerAndRemapRequest<Access>::respond(Tx_Result result) {
    disposition = ANSWERED;
    answer_ = result;
    // Nothing was routed: the channel keeps no route, so the next access is decided again.
    request_->channel->revokeAll();
    request_->channel->makeDead();
}

template class SoleTransactionTrackerAndRemapRequest<AccessRead>;
template class SoleTransactionTrackerAndRemapRequest<AccessWrite>;

}  // namespace pv

/*
 * Asks a bus master's channel cache whether an address can be reached through a direct host
 * pointer, and reports the answer as a DirectAccessInfo. The probe builds a transaction record
 * that requests a grant, runs it through the cache of the chosen direction, and passes the result
 * and the record on to be translated.
 */
#include "framework/pv/bus/DirectAccessProbe.h"

#include "framework/pv/master/BusMasterChannels.h"

namespace pv {

// Returns true only if info holds a usable pointer. The range is written in both cases, so callers
// must check the return value before relying on it.
bool fillDirectAccessInfo(bool isRead, Tx_Result result, const TransactionRecord& record,
                          DirectAccessInfo* info) {
    const GrantedRange granted = isRead ? record.grantedRead() : record.grantedWrite();
    const uint8_t* other =
        isRead ? record.grantedWriteHostPointer() : record.grantedReadHostPointer();
    const uint32_t side = isRead ? DirectAccessInfo::ACCESS_READ : DirectAccessInfo::ACCESS_WRITE;
    info->first = granted.first;
    info->last = granted.last;
    // An OK result alone is not enough: the grant also needs a host pointer and a range that is
    // not empty, so first 0x1000 with last 0xFFF fails.
    const bool ok = result == Tx_Result::OK && granted.hostPointer && granted.first <= granted.last;
    if (ok) {
        info->pointer = granted.hostPointer;
        // Both ways only where the other direction's pointer is this one: the info carries
        // one pointer, and storage read and written apart cannot serve both through it.
        info->access = other == granted.hostPointer ? DirectAccessInfo::ACCESS_READ_WRITE : side;
        info->read_latency = record.readLatency;
        info->write_latency = record.writeLatency;
    } else {
        info->pointer = nullptr;
        // After a failure, access tells which directions the refusal covers: both if the record is
        // direction independent, otherwise just the one probed.
        info->access = record.directionIndependent ? DirectAccessInfo::ACCESS_READ_WRITE : side;
        info->read_latency = 0;
        info->write_latency = 0;
    }
    return ok;
}

bool probeDirectAccess(ChannelBusMaster* master, bool isRead,
                       const TransactionAttributes& attributes, RequestHead* head, uint64_t address,
                       DirectAccessInfo* info, UserPayloadBase* extension) {
    TransactionRecord record;
    record.operation = head->operation;
    record.reserved0 = head->reserved0;
    record.reserved1 = head->reserved1;
    record.accessFlags = head->accessFlags;
    record.userPayload = extension;
    record.grantRequested = 1;
    record.beats = 0;
    const Tx_Result result =
        isRead ? master->readCache.lookupOrOpen(address, &record, attributes).result
               : master->writeCache.lookupOrOpen(address, &record, attributes).result;
    // Copied back whatever the result, because the lookup works on the record and may have changed
    // these fields; the caller's head would otherwise keep the old values.
    head->operation = record.operation;
    head->reserved0 = record.reserved0;
    head->reserved1 = record.reserved1;
    head->accessFlags = record.accessFlags;
    return fillDirectAccessInfo(isRead, result, record, info);
}

}  // namespace pv

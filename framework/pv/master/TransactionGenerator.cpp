#include "framework/pv/master/TransactionGenerator.h"

#include "framework/pv/bus/FarAtomic.h"

namespace pv {

TransactionGeneratorImpl::TransactionGeneratorImpl(TransactionGeneratorOwner* owner,
                                                   ChannelBusMaster* master)
    : owner_(owner), master_(master), readChannel_(master), writeChannel_(master) {}

TransactionGeneratorImpl::~TransactionGeneratorImpl() {
    if (owner_) owner_->generatorDestroyed(this);
    readChannel_.release();
    writeChannel_.release();
}

void TransactionGeneratorImpl::syncStoredChannels() {
    readChannel_.setAttributes(attributes_);
    writeChannel_.setAttributes(attributes_);
}

void TransactionGeneratorImpl::setFlag(uint32_t bit, bool on) {
    attributes_.flags = on ? (attributes_.flags | bit) : (attributes_.flags & ~bit);
    syncStoredChannels();
}

void TransactionGeneratorImpl::setAttributes(const TransactionAttributes& attributes) {
    attributes_ = attributes;
    syncStoredChannels();
}

void TransactionGeneratorImpl::setUserFlags(uint32_t flags) {
    attributes_.userFlags = (attributes_.userFlags & ~uint64_t(0xFFFFFFFF)) | flags;
    syncStoredChannels();
}

void TransactionGeneratorImpl::setMasterId(uint32_t id) {
    attributes_.masterId = id;
    syncStoredChannels();
}

void TransactionGeneratorImpl::resetObserved(uint32_t masterReset, uint32_t interconnectReset,
                                             uint32_t slaveReset) {
    master_->deadlockTrace.fire(masterReset != 0, interconnectReset != 0, slaveReset != 0);
}

bool TransactionGeneratorImpl::read(uint64_t address, int32_t log2Width, void* data, bool debug,
                                    uint8_t* responses) {
    setDebug(debug);
    record_.log2Width = log2Width;
    record_.data = static_cast<uint8_t*>(data);
    record_.beatsDone = 0;
    record_.clearReadGrant();
    record_.beatResponses = responses;
    return readChannel_.access(address, &record_) == Tx_Result::OK;
}

bool TransactionGeneratorImpl::write(uint64_t address, int32_t log2Width, const void* data,
                                     bool debug, uint8_t* responses) {
    setDebug(debug);
    record_.log2Width = log2Width;
    // Write beats are only read from.
    record_.data = static_cast<uint8_t*>(const_cast<void*>(data));
    record_.beatsDone = 0;
    record_.clearWriteGrant();
    record_.beatResponses = responses;
    return writeChannel_.access(address, &record_) == Tx_Result::OK;
}

bool TransactionGeneratorImpl::readBurst(uint64_t address, void* data, int32_t log2Width,
                                         uint32_t beats, bool debug, uint8_t* responses) {
    record_.beats = beats;
    record_.beatsDone = 0;
    const bool ok = read(address, log2Width, data, debug, responses);
    record_.beats = 1;
    return ok;
}

bool TransactionGeneratorImpl::writeBurst(uint64_t address, const void* data, int32_t log2Width,
                                          uint32_t beats, bool debug, uint8_t* responses) {
    record_.beats = beats;
    record_.beatsDone = 0;
    const bool ok = write(address, log2Width, data, debug, responses);
    record_.beats = 1;
    return ok;
}

bool TransactionGeneratorImpl::readWithMetadata(uint64_t address, int32_t log2Width, void* data,
                                                uint8_t* responses, void* metadataOp) {
    setDebug(false);
    record_.metadataOp[0] = 0;
    record_.metadataOp[1] = reinterpret_cast<uintptr_t>(metadataOp);
    uint8_t scratch[16] = {};
    const bool ok = read(address, log2Width, data ? data : scratch, false, responses);
    record_.metadataOp[0] = record_.metadataOp[1] = 0;
    return ok;
}

bool TransactionGeneratorImpl::writeWithMetadata(uint64_t address, int32_t log2Width,
                                                 const void* data, uint8_t* responses,
                                                 void* metadataOp) {
    setDebug(false);
    if (data) {
        record_.metadataOp[0] = 0;
        record_.metadataOp[1] = reinterpret_cast<uintptr_t>(metadataOp);
        const bool ok = write(address, log2Width, data, false, responses);
        record_.metadataOp[0] = record_.metadataOp[1] = 0;
        return ok;
    }
    if (!metadataOp) return false;

    // A tag-only operation travels as a far atomic that changes no data.
    const uint8_t zero = 0;
    FarAtomicRequest atomic;
    atomic.init(far_atomic::atomic_metadata_op, false, false, &zero, 1);
    UserPayloadBase payload;
    payload.value = 64;
    payload.pointer = reinterpret_cast<uintptr_t>(&atomic);
    payload.kind = 2;
    TransactionAttributes attributes = attributes_;
    attributes.flags &= ~TransactionAttributes::NOT_ADDRESS_ROUTED;
    attributes.userFlags =
        (attributes.userFlags & ~TransactionAttributes::KIND_MASK) |
        (uint64_t(TransactionAttributes::KIND_FAR_ATOMIC) << TransactionAttributes::KIND_SHIFT);
    TransactionRecord record;
    record.userPayload = &payload;
    record.grantRequested = 1;
    record.metadataOp[1] = reinterpret_cast<uintptr_t>(metadataOp);
    record.beats = 0;
    master_->readCache.lookupOrOpen(address, &record, attributes);
    return atomic.service_found;
}

bool TransactionGeneratorImpl::getDirectAccess(bool isRead, const TransactionAttributes* attributes,
                                               RequestHead* head, uint64_t address,
                                               DirectAccessInfo* info, UserPayloadBase* payload) {
    return probeDirectAccess(master_, isRead, attributes ? *attributes : attributes_, head, address,
                             info, payload);
}

}  // namespace pv

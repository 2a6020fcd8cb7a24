#include "framework/pv/slave/SingleValueSlave.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "framework/pv/bus/FarAtomic.h"
#include "framework/tq/support/HostMemory.h"

namespace pv {

namespace {

// Operations that carry no data: the cache maintenance and barrier operations, MakeUnique,
// Evict and NoOperation.
constexpr uint32_t kDataLessOperations = 0x1A07C0;

constexpr uint32_t kReadOnly = 1;
constexpr uint32_t kReadWrite = 2;

bool isDataLess(uint32_t operation) {
    return operation < 32 && ((kDataLessOperations >> operation) & 1u) != 0;
}

}  // namespace

std::unique_ptr<SingleValueSlave> SingleValueSlave::create(const Config& config) {
    return std::make_unique<SingleValueSlave>(config);
}

SingleValueSlave::SingleValueSlave(const Config& config)
    : readResponse_(config.readResponse),
      writeResponse_(config.writeResponse),
      grantsDirectAccess_(config.grantsDirectAccess) {
    page_ = static_cast<uint8_t*>(tq::mmap::map(kPageSize, kReadWrite));
    if (!page_) throw std::bad_alloc();
    if (config.pattern.empty()) {
        std::memset(page_, 0, kPageSize);
    } else {
        const size_t n = config.pattern.size();
        for (size_t at = 0; at < kPageSize; at += n)
            std::memcpy(page_ + at, config.pattern.data(), std::min(n, size_t(kPageSize - at)));
    }
    tq::mmap::protect(page_, kPageSize, kReadOnly);

    read.bindMember<&SingleValueSlave::readTransaction>(this);
    debugRead.bindMember<&SingleValueSlave::readTransaction>(this);
    write.bindMember<&SingleValueSlave::writeTransaction>(this);
    debugWrite.bindMember<&SingleValueSlave::writeTransaction>(this);
    doReadAccess.bindMember<&SingleValueSlave::readAccess>(this);
    doWriteAccess.bindMember<&SingleValueSlave::writeAccess>(this);
}

SingleValueSlave::~SingleValueSlave() { tq::mmap::unmap(page_); }

Tx_Result SingleValueSlave::answerFor(int32_t mode) {
    switch (mode) {
        case MODE_OK:
            return Tx_Result::OK;
        case MODE_ABORT:
            return Tx_Result::ABORT;
        case MODE_DECODEABORT:
            return Tx_Result::DECODEABORT;
        default:
            return Tx_Result::Undefined;
    }
}

uint32_t SingleValueSlave::farAtomicResponseFor(int32_t mode) {
    if (mode == MODE_OK) return static_cast<uint32_t>(Tx_Result::OK);
    if (mode == MODE_DECODEABORT) return 6;  // DECERR
    return 2;                                // SLVERR
}

template <class Access>
void SingleValueSlave::Endpoint<Access>::handle(Tx_Result& out,
                                                DownstreamRequest<Access>* request) {
    if constexpr (Access::isRead)
        out =
            owner_->serveRead(request->transaction, request->channel->attributes, request->address);
    else
        out = owner_->serveWrite(request->transaction, request->channel->attributes,
                                 request->address);
}

Tx_Result SingleValueSlave::readAccess(DownstreamRequest<AccessRead>* request) {
    request->channel->restrictToPage(request->address);
    Tx_Result out = Tx_Result::Undefined;
    request->forwardToPath(out, &readEnd_);
    return out;
}

Tx_Result SingleValueSlave::writeAccess(DownstreamRequest<AccessWrite>* request) {
    request->channel->restrictToPage(request->address);
    Tx_Result out = Tx_Result::Undefined;
    request->forwardToPath(out, &writeEnd_);
    return out;
}

Tx_Result SingleValueSlave::readTransaction(ReadTransaction t) {
    return serveRead(t.transaction, *t.attributes, t.address);
}

Tx_Result SingleValueSlave::writeTransaction(WriteTransaction t) {
    return serveWrite(t.transaction, *t.attributes, t.address);
}

bool SingleValueSlave::answerFarAtomic(TransactionRecord* record, uint64_t address) {
    FarAtomicRequest* atomic = farAtomicRequestOf(*record);
    if (!atomic) return false;
    atomic->service_found = true;
    if (readResponse_ != MODE_OK) {
        atomic->response = farAtomicResponseFor(readResponse_);
    } else if (writeResponse_ != MODE_OK) {
        atomic->response = farAtomicResponseFor(writeResponse_);
    } else {
        // The operand may run past the end of the page: those bytes read as zero.
        uint8_t prior[FarAtomicRequest::MAX_BYTE_SIZE] = {};
        const uint64_t offset = address & (kPageSize - 1);
        std::memcpy(prior, page_ + offset, std::min<uint64_t>(sizeof prior, kPageSize - offset));
        atomic->setPriorValueFrom(prior);
    }
    return true;
}

void SingleValueSlave::offerGrant(TransactionRecord* record,
                                  const TransactionAttributes& attributes, uint64_t address,
                                  bool forWrite) {
    const bool plain = !attributes.isExclusive() && !attributes.isCacheMaintenance();
    const uint64_t first = address & ~(kPageSize - 1);
    const TransactionRecord::range page(first, first + (kPageSize - 1));
    uint8_t* const pattern = readResponse_ == MODE_OK && plain ? page_ : nullptr;
    if (record->grantRequested) {
        record->readHostPointer = pattern;
        record->grantRange = page;
        record->writeHostPointer = nullptr;
        record->writeGrantValid = 0;
        record->readGrantValid = !page.empty() && pattern != nullptr;
    } else if (plain && readResponse_ == MODE_OK) {
        record->readGrantValid = 1;
    }
    if (!forWrite || pattern == nullptr) record->directionIndependent = 1;
}

Tx_Result SingleValueSlave::finish(TransactionRecord* record, Tx_Result r) {
    record->beatsDone = record->beats;
    if (record->beatResponses)
        std::memset(record->beatResponses, static_cast<uint8_t>(r), record->beats);
    record->readLatency = 0;
    record->writeLatency = 0;
    return r;
}

Tx_Result SingleValueSlave::serveRead(TransactionRecord* record,
                                      const TransactionAttributes& attributes, uint64_t address) {
    if (attributes.kind() != TransactionAttributes::KIND_ORDINARY) {
        if (attributes.kind() == TransactionAttributes::KIND_FAR_ATOMIC)
            answerFarAtomic(record, address);
        return finish(record, Tx_Result::WONTPREFETCH);
    }
    if (record->beats == 0 && !grantsDirectAccess_) return finish(record, Tx_Result::WONTPREFETCH);
    if (record->beats != 0 && !isDataLess(record->operation) && !attributes.isCacheMaintenance() &&
        record->data) {
        // A burst stops at the end of the pattern page rather than reading beyond it.
        const uint64_t offset = address & (kPageSize - 1);
        const uint64_t wanted = uint64_t(record->beats) * record->width();
        std::memcpy(record->data, page_ + offset, std::min(wanted, kPageSize - offset));
    }
    const Tx_Result r = answerFor(readResponse_);
    if (grantsDirectAccess_) offerGrant(record, attributes, address, false);
    return finish(record, r);
}

Tx_Result SingleValueSlave::serveWrite(TransactionRecord* record,
                                       const TransactionAttributes& attributes, uint64_t address) {
    if (attributes.kind() != TransactionAttributes::KIND_ORDINARY) {
        if (attributes.kind() == TransactionAttributes::KIND_FAR_ATOMIC)
            answerFarAtomic(record, address);
        return finish(record, Tx_Result::WONTPREFETCH);
    }
    if (record->beats == 0 && !grantsDirectAccess_) return finish(record, Tx_Result::WONTPREFETCH);
    const Tx_Result r = answerFor(writeResponse_);
    if (grantsDirectAccess_) offerGrant(record, attributes, address, true);
    return finish(record, r);
}

template class SingleValueSlave::Endpoint<AccessRead>;
template class SingleValueSlave::Endpoint<AccessWrite>;

}  // namespace pv

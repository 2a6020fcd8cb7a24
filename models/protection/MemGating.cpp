#include "models/protection/MemGating.h"

#include <cstring>

namespace KDR_TQB2_QXEv8M_QKT_NMS {

namespace {
constexpr uint32_t kPage = 0x1000;
constexpr uint32_t kNonSecure = pv::TransactionAttributes::NON_SECURE;
}  // namespace

pv::Tx_Result MemGating::completeReadAsZero(pv::TransactionRecord* t, bool isRead) {
    if (isRead && t->data && t->beats) std::memset(t->data, 0, size_t(t->beats) * t->width());
    if (t->beatResponses)
        for (uint32_t b = 0; b < t->beats; ++b)
            t->beatResponses[b] = static_cast<uint8_t>(pv::Tx_Result::OK);
    t->beatsDone = t->beats;
    return pv::Tx_Result::OK;
}

void MemGating::respondRefused(pv::RemapRequest& request, bool error) {
    if (!error) {
        if (const pv::RemapTransactionView* view = request.takeTransaction())
            if (view->transaction) completeReadAsZero(view->transaction, request.isReadRequest());
    }
    request.respond(error ? pv::Tx_Result::ABORT : pv::Tx_Result::OK);
}

MemGating::MemGating() : remappers{{this, false}, {this, true}} {}

MemGating::~MemGating() = default;

bool MemGating::isGatedAddress(uint32_t offset) const {
    if (rangeEnabled && (offset < rangeLow || offset > rangeHigh)) return false;
    if (lutEnabled) {
        const size_t word = offset / lutWordSpan;
        if (word >= lut.size()) return false;
        if (((lut[word] >> ((offset / blockSize) % 32)) & 1u) == 0) return false;
    }
    return lutEnabled || rangeEnabled;
}

bool MemGating::isPageUniform(uint32_t offset) const {
    if (!lutEnabled && !rangeEnabled) return true;
    // A span that is not a whole number of pages spreads one bus page over offsets that are
    // not one page: decide such pages access by access.
    if (addressSpan % kPage != 0) return false;
    const uint32_t first = offset & ~(kPage - 1);
    const uint32_t last = offset | (kPage - 1);
    if (rangeEnabled && last >= rangeLow && first <= rangeHigh &&
        (first < rangeLow || last > rangeHigh))
        return false;
    if (!lutEnabled || blockSize >= kPage) return true;
    const uint32_t blocks = kPage / blockSize;
    const size_t firstWord = first / lutWordSpan;
    const size_t lastWord = last / lutWordSpan;
    if (lastWord >= lut.size()) return false;
    const uint32_t w = lut[firstWord];
    if (blocks >= 32) {
        if (w != 0 && w != 0xFFFFFFFFu) return false;
        for (size_t i = firstWord + 1; i <= lastWord; ++i)
            if (lut[i] != w) return false;
        return true;
    }
    const uint32_t mask = (1u << blocks) - 1u;
    const uint32_t bits = (w >> ((first / blockSize) % 32)) & mask;
    return bits == 0 || bits == mask;
}

uint32_t MemGating::remapDecision(pv::RemapRequest* request, uint32_t address, bool nonSecure,
                                  bool nsRegion) {
    const uint32_t offset = reduce(address);
    const bool gated = isGatedAddress(offset);
    if (isViolation(nonSecure, nsRegion, gated)) {
        const bool error = respondWithError(nonSecure);
        if (request && !error) {
            // A refusal answered OK in place of routing can outlive its revocation (behind a
            // translating decoder window the master keeps the channel): the route gets the
            // remapper instead, which refuses (and records) this access and every later one.
            request->intermediary = &remappers[nsRegion ? 1 : 0];
            request->intermediaryContext = 0;
            return kRoute;
        }
        const pv::TransactionAttributes* attributes = nullptr;
        if (request)
            attributes = request->liveAttributes ? request->liveAttributes : &request->attributes;
        const Access access{attributes, request ? request->address : address};
        recordViolation(request, access, nonSecure, nsRegion, gated);
        // Answered here, never kept as a route: the next access is decided again.
        if (request) respondRefused(*request, true);
        return error ? kAbort : kReadAsZero;
    } else if (isPermitted(nonSecure, nsRegion, gated)) {
        // The gate tells no direction apart: the route holds for reads and writes alike.
        if (request) request->bothDirections = 1;
        if (request && !isPageUniform(offset)) {
            request->intermediary = &remappers[nsRegion ? 1 : 0];
            request->intermediaryContext = 0;
        }
        return kRoute;
    }
    return respondWithError(nonSecure) ? kAbort : kReadAsZero;
}

template <bool IsRead>
pv::Tx_Result MemGating::intercept(uint64_t address, pv::TransactionRecord* t,
                                   pv::RemapContextTransactionGenerator* next, bool nsRegion) {
    const pv::TransactionAttributes& a = next->attributes;
    const bool nonSecure = (a.flags & kNonSecure) != 0;
    const bool gated = isGatedAddress(reduce(address));
    if (isViolation(nonSecure, nsRegion, gated)) {
        recordViolation(nullptr, Access{&a, address}, nonSecure, nsRegion, gated);
    } else if (isPermitted(nonSecure, nsRegion, gated)) {
        pv::Tx_Result out = pv::Tx_Result::Undefined;
        next->issueDownstream(out, address, t, false);
        return out;
    }
    if (respondWithError(nonSecure)) return pv::Tx_Result::ABORT;
    return completeReadAsZero(t, IsRead);
}

pv::Tx_Result MemGating::interceptRead(uint64_t address, pv::TransactionRecord* transaction,
                                       pv::RemapContextTransactionGenerator* next, bool nsRegion) {
    return intercept<true>(address, transaction, next, nsRegion);
}

pv::Tx_Result MemGating::interceptWrite(uint64_t address, pv::TransactionRecord* transaction,
                                        pv::RemapContextTransactionGenerator* next, bool nsRegion) {
    return intercept<false>(address, transaction, next, nsRegion);
}

void MemGating::RemapTransactionIntermediary::read(pv::Tx_Result& out, uint64_t address,
                                                   pv::TransactionRecord* transaction,
                                                   pv::RemapContextTransactionGenerator* next) {
    out = owner_->interceptRead(address, transaction, next, nsRegion_);
}

void MemGating::RemapTransactionIntermediary::write(pv::Tx_Result& out, uint64_t address,
                                                    pv::TransactionRecord* transaction,
                                                    pv::RemapContextTransactionGenerator* next) {
    out = owner_->interceptWrite(address, transaction, next, nsRegion_);
}

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS

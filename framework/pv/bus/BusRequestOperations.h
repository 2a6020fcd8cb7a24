// Small operations on in-flight bus requests shared by the memory slave, the bus bridge and the
// caches: the operation a request really performs once its shareability is taken into account,
// the merge of the results of the parts of a split access, and the names of the results.
#pragma once

#include <cstdint>
#include <iosfwd>

#include "framework/pv/ace/AceOperation.h"
#include "framework/pv/bus/TransactionAttributes.h"
#include "framework/pv/bus/TransactionRecord.h"
#include "framework/pv/bus/TxResult.h"

namespace pv {

// Row 0 serves non-shareable and system-shareable requests, row 1 inner and outer shareable ones;
// the column is the request's operation code.
extern const uint8_t effectiveAceOperationTable[2][ACE::ace_operation_count];

// The operation that applies to `operation` under the shareability of `flags` (bits 9:8). A code
// outside the table is returned as it is.
inline uint32_t effectiveAceOperation(uint32_t operation, uint32_t flags) {
    if (operation >= ACE::ace_operation_count) return operation;
    const uint32_t shareability = (flags & TransactionAttributes::SHAREABILITY_MASK) >>
                                  TransactionAttributes::SHAREABILITY_SHIFT;
    const unsigned row = shareability == TransactionAttributes::INNER_SHAREABLE ||
                                 shareability == TransactionAttributes::OUTER_SHAREABLE
                             ? 1
                             : 0;
    return effectiveAceOperationTable[row][operation];
}
inline uint32_t effectiveAceOperation(const TransactionRecord& request,
                                      const TransactionAttributes& attributes) {
    return effectiveAceOperation(request.operation, attributes.flags);
}

// Merges the results of two parts of one split access: an exclusive abort yields to any real
// failure, Undefined and OK yield to anything.
constexpr Tx_Result combineTxResult(Tx_Result first, Tx_Result second) {
    if (first == Tx_Result::EXCLUSIVEABORT)
        return second == Tx_Result::Undefined || second == Tx_Result::OK ? first : second;
    if (first == Tx_Result::Undefined || first == Tx_Result::OK) return second;
    return first;
}

// "OK", "ABORT", ...; "Unknown" for values that are not results.
const char* txResultName(Tx_Result result);
std::ostream& operator<<(std::ostream& os, Tx_Result result);

}  // namespace pv

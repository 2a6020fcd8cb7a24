/*
 * Rewrites operation codes by shareability and names transaction results. The header's inline
 * lookup indexes the table directly, so its two rows must keep matching the row choice made there.
 */
#include "framework/pv/bus/BusRequestOperations.h"

#include <ostream>

namespace pv {

// Row 1 changes only 0 to 1 and 11 to 12. Row 0 folds 1..5 into 0, 12..16 into 11, and 9, 10 and
// 17 into 21.
const uint8_t effectiveAceOperationTable[2][ACE::ace_operation_count] = {
    {0, 0, 0, 0, 0, 0, 6, 7, 8, 21, 21, 11, 11, 11, 11, 11, 11, 21, 18, 19, 20, 21, 22, 23},
    {1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23},
};

const char* txResultName(Tx_Result result) {
    switch (result) {
        case Tx_Result::Undefined:
            return "Undefined";
        case Tx_Result::OK:
            return "OK";
        case Tx_Result::ABORT:
            return "ABORT";
        case Tx_Result::WAIT:
            return "WAIT";
        case Tx_Result::WONTPREFETCH:
            return "WONTPREFETCH";
        case Tx_Result::DECODEABORT:
            return "DECODEABORT";
        case Tx_Result::EXCLUSIVEABORT:
            return "EXCLUSIVEABORT";
        case Tx_Result::ALIGNMENTABORT:
            return "ALIGNMENTABORT";
        case Tx_Result::RESET_OCCURRED:
            return "RESET_OCCURRED";
    }
    // Reached only by a value outside the listed enumerators, such as one cast from an integer.
    return "Unknown";
}

std::ostream& operator<<(std::ostream& os, Tx_Result result) { return os << txResultName(result); }

}  // namespace pv

// The answer of a bus access. Per-beat responses are stored as the low byte of these codes.
#pragma once

#include <cstdint>

namespace pv {

enum class Tx_Result : uint32_t {
    Undefined = 0,
    OK = 1,
    ABORT = 2,
    WAIT = 3,
    WONTPREFETCH = 5,
    DECODEABORT = 6,
    EXCLUSIVEABORT = 7,
    ALIGNMENTABORT = 8,
    RESET_OCCURRED = 9,
};

}  // namespace pv

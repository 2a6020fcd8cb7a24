// The system control block's registers and the system exceptions' state (exceptions 1 to
// 15) of a core, per security state where the registers are banked: [0] Secure, [1]
// Non-secure. What they do is the exception model's (ThumbSystemExceptions.h).
#pragma once

#include <cstdint>

#include "coremodel/ThumbExceptions.h"

namespace coremodel {

struct SystemControlBlock {
    // The system exceptions per target state; bit n: exception n. The exceptions that are
    // not banked live in the state they target.
    uint32_t pending[2] = {}, active[2] = {};
    uint8_t priority[2][16] = {};
    uint32_t vtor[2] = {}, prigroup[2] = {}, scr[2] = {}, ccr[2] = {exc::kCcrReset, exc::kCcrReset};
    uint32_t shcsr[2] = {}, cfsr[2] = {}, mmfar[2] = {};
    uint32_t hfsr = 0, bfar = 0;  // BusFault status lives in cfsr[0]
    // AIRCR's Secure bits.
    bool bfhfnmins = false, pris = false, sysresetreqs = false;
};

}  // namespace coremodel

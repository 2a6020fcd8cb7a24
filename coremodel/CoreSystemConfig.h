// The settings of a core's exception model; the port layer fills them from the component's
// parameters.
#pragma once

#include <cstdint>

namespace coremodel {

struct CoreSystemConfig {
    unsigned numIrq = 16;              // user interrupts (0 to 496); lines from here up are ignored
    uint32_t initVtor = 0x10000000u;   // Secure vector table at reset
    uint64_t coreClockHz = 100000000;  // core cycles per second (one cycle per instruction)
    uint64_t stclkHz = 0;              // SysTick reference clock; 0: none (CALIB.NOREF)
    uint32_t initVtorNs = 0;           // Non-secure vector table at reset
};

}  // namespace coremodel

// The identification words of the system peripherals (GPIO, system controller, UART, timers,
// watchdog): peripheral ID 4 at 0xFD0, peripheral ID 0 to 3 at 0xFE0-0xFEC and component ID 0 to
// 3 at 0xFF0-0xFFC. They differ only in peripheral ID 0, the part number's low byte.
#pragma once

#include <cstdint>

namespace KDR_TQB2_QXEv8M_QKT_NMS {

// The word at `offset`; `part0` is the byte at 0xFE0. Every other offset reads 0.
uint32_t peripheralIdentification(uint32_t offset, uint32_t part0);
// The same with peripheral ID 1 and 2 of the part's own (0xFE4, 0xFE8).
uint32_t peripheralIdentification(uint32_t offset, uint32_t part0, uint32_t part1, uint32_t part2);

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS

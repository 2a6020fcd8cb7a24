#include "models/system/PeripheralIdentification.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

uint32_t peripheralIdentification(uint32_t offset, uint32_t part0) {
    return peripheralIdentification(offset, part0, 0xB8, 0x1B);
}

uint32_t peripheralIdentification(uint32_t offset, uint32_t part0, uint32_t part1, uint32_t part2) {
    switch (offset) {
        case 0xFD0:
            return 0x04;
        case 0xFE0:
            return part0;
        case 0xFE4:
            return part1;
        case 0xFE8:
            return part2;
        case 0xFF0:
            return 0x0D;
        case 0xFF4:
            return 0xF0;
        case 0xFF8:
            return 0x05;
        case 0xFFC:
            return 0xB1;
        default:
            return 0;
    }
}

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS

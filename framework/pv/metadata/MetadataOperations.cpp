/*
 * Finds the whole-granule window a transaction's bytes touch, empty for no bytes or a wrapping
 * range.
 */
#include "framework/pv/metadata/MetadataOperations.h"

namespace pv {
namespace MetaData {
namespace details {

TagWindow accessWindow(const TransactionRecord& access, uint64_t address) {
    const uint64_t bytes = uint64_t(access.beats) * access.width();
    if (bytes == 0) return {};
    const uint64_t last = address + (bytes - 1);
    if (last < address) return {};
    // Bytes 0x1008 to 0x1017 widen to 0x1000 to 0x101F.
    return windowOver(nullptr, address, last);
}

}  // namespace details
}  // namespace MetaData
}  // namespace pv

#include "framework/pv/slave/HostPages.h"

#include <cstdlib>
#include <limits>

namespace pv {

uint8_t* allocateHostPages(size_t count) {
    if (count == 0 || count > std::numeric_limits<size_t>::max() / kHostPageSize) return nullptr;
    return static_cast<uint8_t*>(std::aligned_alloc(kHostPageSize, count * kHostPageSize));
}

void freeHostPages(void* pages) { std::free(pages); }

}  // namespace pv

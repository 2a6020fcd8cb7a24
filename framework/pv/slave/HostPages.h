// Host memory in whole 4 KiB pages, aligned to 4096: the storage unit of memory bus slaves.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pv {

constexpr size_t kHostPageSize = 4096;

// count x 4096 bytes aligned to 4096, uninitialised; null when count is 0, the size does not fit
// or the host refuses. Released with freeHostPages.
uint8_t* allocateHostPages(size_t count);
void freeHostPages(void* pages);

}  // namespace pv

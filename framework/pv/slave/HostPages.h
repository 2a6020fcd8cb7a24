// Host memory in whole 4 KiB pages, aligned to 4096: the storage unit of memory bus slaves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pv {

constexpr size_t kHostPageSize = 4096;

// count x 4096 bytes aligned to 4096, zero-filled, mapped from the system on their own; null
// when count is 0, the size does not fit or the host refuses. Released with freeHostPages and
// the same count.
uint8_t* allocateHostPages(size_t count);
void freeHostPages(void* pages, size_t count);

// Runs of consecutive host pages handed out one after the other from mappings of a few pages to
// a few hundred, all released together when the pool goes. A run costs the host its pages and
// nothing around them: an aligned block from the C library's heap costs a second page of
// padding, and the heap's bookkeeping in it is written, so it is host memory too. Pages of a
// mapping not handed out yet are address space only. Not thread-safe.
class HostPagePool {
  public:
    HostPagePool() = default;
    ~HostPagePool();
    HostPagePool(const HostPagePool&) = delete;
    HostPagePool& operator=(const HostPagePool&) = delete;

    // count (1 or more) consecutive zero-filled pages, valid until the pool is destroyed; null
    // when the size does not fit or the host refuses.
    uint8_t* take(size_t count);
    // Runs handed out so far.
    size_t runs() const { return runs_; }

  private:
    struct Mapping {
        uint8_t* start;
        size_t pages;
    };

    std::vector<Mapping> mappings_;
    uint8_t* next_ = nullptr;  // the first page not handed out in the newest mapping
    size_t left_ = 0;          // pages after next_ in it
    size_t runs_ = 0;
};

}  // namespace pv

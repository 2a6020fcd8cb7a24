#include "framework/pv/slave/HostPages.h"

#include <sys/mman.h>

#include <algorithm>
#include <limits>

#if defined(__SANITIZE_ADDRESS__)
#define QN_HOST_PAGES_POISON 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QN_HOST_PAGES_POISON 1
#endif
#endif
#if QN_HOST_PAGES_POISON
#include <sanitizer/asan_interface.h>
#endif

namespace pv {

namespace {

// A pool's mappings grow from the first size to the largest, doubling: a slave that keeps a few
// pages maps a few, one that fills megabytes makes a system call every 2 MiB.
constexpr size_t kFirstMappingPages = 16;
constexpr size_t kLargestMappingPages = 512;

#if QN_HOST_PAGES_POISON
// With the address checker, pages not handed out are poisoned and every run is followed by one
// that never is, so that running off the end of a run is reported as it was for a block of the
// heap; the gap is never touched, so it costs address space only.
constexpr size_t kGapPages = 1;
void poison(void* at, size_t bytes) { ASAN_POISON_MEMORY_REGION(at, bytes); }
void unpoison(void* at, size_t bytes) { ASAN_UNPOISON_MEMORY_REGION(at, bytes); }
#else
constexpr size_t kGapPages = 0;
void poison(void*, size_t) {}
void unpoison(void*, size_t) {}
#endif

}  // namespace

uint8_t* allocateHostPages(size_t count) {
    if (count == 0 || count > std::numeric_limits<size_t>::max() / kHostPageSize) return nullptr;
    void* at = mmap(nullptr, count * kHostPageSize, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return at == MAP_FAILED ? nullptr : static_cast<uint8_t*>(at);
}

void freeHostPages(void* pages, size_t count) {
    if (pages) munmap(pages, count * kHostPageSize);
}

HostPagePool::~HostPagePool() {
    for (const Mapping& m : mappings_) {
        unpoison(m.start, m.pages * kHostPageSize);
        freeHostPages(m.start, m.pages);
    }
}

uint8_t* HostPagePool::take(size_t count) {
    if (count == 0 || count > std::numeric_limits<size_t>::max() / kHostPageSize - kGapPages)
        return nullptr;
    const size_t needed = count + kGapPages;
    if (needed > left_) {
        const size_t grown = mappings_.empty()
                                 ? kFirstMappingPages
                                 : std::min(mappings_.back().pages * 2, kLargestMappingPages);
        const size_t pages = std::max(grown, needed);
        uint8_t* start = allocateHostPages(pages);
        if (!start) return nullptr;
        mappings_.push_back({start, pages});
        poison(start, pages * kHostPageSize);
        next_ = start;
        left_ = pages;
    }
    uint8_t* run = next_;
    unpoison(run, count * kHostPageSize);
    next_ += needed * kHostPageSize;
    left_ -= needed;
    ++runs_;
    return run;
}

}  // namespace pv

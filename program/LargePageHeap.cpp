// The optimised program's heap. A board's construction makes some 60 MB of small blocks, which
// the C library's heap takes from the system a few hundred kilobytes at a time, each page of it
// faulted in on first use: some 15,000 faults, a good part of a start. Before anything else the
// program grows the heap once by a reserve of 64 MB and marks it for the kernel's large pages,
// so that where the kernel hands them out on request (transparent huge pages "madvise" or
// "always") the board's blocks fault in 2 MB at a time. Where it does not ("never"), the reserve
// is only address space, taken in ordinary pages as before.
//
// Blocks below 32 MB (the largest the library would come to serve from the heap by itself) come
// from the heap too instead of mappings of their own, so that they share the large pages.
// Only in the optimised build: builds with a sanitizer have an allocator of their own.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QN_LARGE_PAGE_HEAP 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define QN_LARGE_PAGE_HEAP 0
#endif
#endif
#if !defined(QN_LARGE_PAGE_HEAP) && defined(NDEBUG) && defined(__GLIBC__) && defined(__linux__)
#define QN_LARGE_PAGE_HEAP 1
#endif

#if QN_LARGE_PAGE_HEAP
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr std::size_t kReserve = std::size_t(64) << 20;
constexpr std::size_t kHeapBlockLimit = std::size_t(32) << 20;
constexpr std::uintptr_t kLargePage = std::uintptr_t(2) << 20;

// Before the program's other constructors: the board's blocks come after.
__attribute__((constructor(101))) void growHeapOnce() {
    if (mallopt(M_MMAP_THRESHOLD, static_cast<int>(kHeapBlockLimit)) != 1) return;
    // Every growth of the heap takes the reserve with it (and a trim keeps it).
    if (mallopt(M_TOP_PAD, static_cast<int>(kReserve)) != 1) return;
    const auto before = reinterpret_cast<std::uintptr_t>(sbrk(0));
    // Larger than what is left at the top: the heap grows now, by the reserve. Through a
    // volatile, or the compiler drops the unused block and the heap grows later, unmarked.
    void* volatile probe = std::malloc(std::size_t(1) << 20);
    std::free(probe);
    const auto after = reinterpret_cast<std::uintptr_t>(sbrk(0));
    const std::uintptr_t from = (before + kLargePage - 1) & ~(kLargePage - 1);
    if (after > from) (void)madvise(reinterpret_cast<void*>(from), after - from, MADV_HUGEPAGE);
}

}  // namespace
#endif

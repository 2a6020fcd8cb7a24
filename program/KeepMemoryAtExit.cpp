// The simulator's operator delete: blocks deleted after the platform's teardown has begun stay
// with the process, which ends right after (host/ExitMemory.h). The C++ library's operator new
// takes its blocks from malloc, so until then they go back with free. Every form is replaced, so
// that no block is freed by one form and kept by another. Only in the optimised build: builds
// with a sanitizer replace operator delete themselves, and their leak checks see every block.
#include <cstdlib>
#include <new>

#include "host/ExitMemory.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QN_KEEP_MEMORY_AT_EXIT 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define QN_KEEP_MEMORY_AT_EXIT 0
#endif
#endif
#if !defined(QN_KEEP_MEMORY_AT_EXIT) && defined(NDEBUG)
#define QN_KEEP_MEMORY_AT_EXIT 1
#endif

#if QN_KEEP_MEMORY_AT_EXIT
namespace {
inline void release(void* block) noexcept {
    if (!qnhost::memoryReuseEnded()) std::free(block);
}
}  // namespace

void operator delete(void* block) noexcept { release(block); }
void operator delete[](void* block) noexcept { release(block); }
void operator delete(void* block, std::size_t) noexcept { release(block); }
void operator delete[](void* block, std::size_t) noexcept { release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { release(block); }
void operator delete(void* block, std::align_val_t) noexcept { release(block); }
void operator delete[](void* block, std::align_val_t) noexcept { release(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { release(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { release(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept {
    release(block);
}
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept {
    release(block);
}
#endif

#include "framework/tq/support/HostMemory.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "framework/tq/component/HostServices.h"

namespace tq {
namespace mmap {

namespace {

// The page before every reservation records its size: munmap needs it, and the module that
// releases is not always the one that mapped.
struct ReservationHeader {
    uint64_t magic;
    uint64_t bytes;  // the caller's pages, without this header page
};
constexpr uint64_t kReservationMagic = 0x716e2d6d6d61702dULL;

std::atomic<uint64_t> flushes{0};

ReservationHeader* headerOf(const void* address) {
    if (!address) return nullptr;
    const uintptr_t a = reinterpret_cast<uintptr_t>(address);
    if (a % getPageSize() != 0) return nullptr;
    auto* header = reinterpret_cast<ReservationHeader*>(a - getPageSize());
    return header;
}

// Whether the page holding `address` is readable and writable now.
bool wasReadWrite(const void* address) {
    FILE* maps = std::fopen("/proc/self/maps", "r");
    if (!maps) return false;
    const uintptr_t a = reinterpret_cast<uintptr_t>(address);
    char line[512];
    bool result = false;
    while (std::fgets(line, sizeof line, maps)) {
        unsigned long start = 0, end = 0;
        char perms[8] = {};
        if (std::sscanf(line, "%lx-%lx %7s", &start, &end, perms) != 3) continue;
        if (a >= start && a < end) {
            result = perms[0] == 'r' && perms[1] == 'w';
            break;
        }
    }
    std::fclose(maps);
    return result;
}

}  // namespace

void* map(uint64_t size, uint32_t kind) {
    if (size == 0) return nullptr;
    const uint64_t page = getPageSize();
    const uint64_t bytes = alignToPageSize(size);
    if (bytes < size || bytes + page < bytes) return nullptr;
    void* base =
        ::mmap(nullptr, bytes + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) return nullptr;
    auto* header = static_cast<ReservationHeader*>(base);
    header->magic = kReservationMagic;
    header->bytes = bytes;
    ::mprotect(base, page, PROT_READ);
    void* user = static_cast<char*>(base) + page;
    if (::mprotect(user, bytes, protectionFlags(kind)) != 0) {
        ::munmap(base, bytes + page);
        return nullptr;
    }
    return user;
}

bool protect(void* address, uint64_t size, uint32_t kind) {
    if (!address || size == 0) return false;
    const bool flush = (kind == 3 || kind == 4) && wasReadWrite(address);
    if (::mprotect(address, alignToPageSize(size), protectionFlags(kind)) != 0) return false;
    if (flush) {
        __builtin___clear_cache(static_cast<char*>(address), static_cast<char*>(address) + size);
        flushes.fetch_add(1, std::memory_order_relaxed);
    }
    return true;
}

uint64_t reservedSize(const void* address) {
    ReservationHeader* header = headerOf(address);
    if (!header) return 0;
    // Only a mapped header page may be read.
    unsigned char resident;
    if (::mincore(header, getPageSize(), &resident) != 0) return 0;
    return header->magic == kReservationMagic ? header->bytes : 0;
}

bool unmap(void* address) {
    const uint64_t bytes = reservedSize(address);
    if (bytes == 0) return false;
    return ::munmap(reinterpret_cast<char*>(headerOf(address)), bytes + getPageSize()) == 0;
}

uint64_t instructionCacheFlushes() { return flushes.load(std::memory_order_relaxed); }

}  // namespace mmap
}  // namespace tq

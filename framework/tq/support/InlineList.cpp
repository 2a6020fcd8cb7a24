#include "framework/tq/support/InlineList.h"

#include <new>

namespace tq::inline_list {

void* grownBlock(const void* from, std::size_t size, std::size_t capacity, std::size_t bytesEach,
                 void* oldBlock) {
    const std::size_t bytes = capacity * bytesEach;
    void* block = ::operator new(bytes);
    if (size) std::memcpy(block, from, size * bytesEach);
    if (oldBlock) ::operator delete(oldBlock);
    return block;
}

void freeBlock(void* block) { ::operator delete(block); }

}  // namespace tq::inline_list

// Whole-page memory with an access kind (1 read-only, 2 read-write, 3 execute only,
// 4 execute and read, other: no access). A reservation can be released from any module of
// the process by its start address alone.
#pragma once

#include <cstdint>

namespace tq {
namespace mmap {

// Null on failure.
void* map(uint64_t size, uint32_t kind);
// Changes the pages' access; from read-write to kind 3 or 4 the instruction cache is flushed
// for the range. False when the change (or the flush) failed.
bool protect(void* address, uint64_t size, uint32_t kind);
// Releases the whole reservation that starts at `address`.
bool unmap(void* address);
// Bytes of the reservation that starts at `address` (0 when it is not one).
uint64_t reservedSize(const void* address);
// Instruction-cache flushes made by protect() in this module.
uint64_t instructionCacheFlushes();

}  // namespace mmap
}  // namespace tq

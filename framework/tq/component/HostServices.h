// Small host services of the framework: fatal host-call reports, process identity and
// liveness, the user name, pages, bit counts, atomic compare-and-swap and a shared random
// number generator.
#pragma once

#include <cstdint>
#include <string>

namespace tq {

constexpr const char* kFatalHostCallFormat = "FATAL ERROR: call to %s() failed ";

// Prints "FATAL ERROR: call to <operation>() failed [<errno> - <text>]" on standard error and
// ends the process with status 1.
[[noreturn]] void fatalHostError(const char* operation);
// As above with an explicit error number.
[[noreturn]] void fatalHostError(const char* operation, int error);

uint32_t getProcessId();
// The process's start time as a 64-bit file time (100 ns units since 1601).
uint64_t getProcessCreationTime();
// The login name of the effective user (at most 256 characters).
std::string getUserName();
// True when no process `pid` exists any more.
bool processHasEnded(uint32_t pid);
uint32_t getPageSize();
uint64_t alignToPageSize(uint64_t size);
uint64_t getTotalPhysicalMemory();
// Access kinds: 1 read-only, 2 read-write, 3 execute, 4 execute and read, other: no access.
int protectionFlags(uint32_t kind);
int getLastHostError();

uint32_t popCount8(uint32_t value);
uint32_t popCount16(uint32_t value);
uint32_t popCount32(uint32_t value);

// Compare-and-swap on 8 to 128 bits, in three forms:
//   atomicCompareAndSwap: whether it swapped;
//   atomicCompareExchange: whether it swapped, with the value found written into `expected`;
//   atomicCompareAndSwapValue: the value found.
template <class T>
inline bool atomicCompareAndSwap(volatile T* location, T expected, T desired) {
    return __atomic_compare_exchange_n(location, &expected, desired, false, __ATOMIC_SEQ_CST,
                                       __ATOMIC_SEQ_CST);
}
template <class T>
inline bool atomicCompareExchange(volatile T* location, T& expected, T desired) {
    return __atomic_compare_exchange_n(location, &expected, desired, false, __ATOMIC_SEQ_CST,
                                       __ATOMIC_SEQ_CST);
}
template <class T>
inline T atomicCompareAndSwapValue(volatile T* location, T expected, T desired) {
    __atomic_compare_exchange_n(location, &expected, desired, false, __ATOMIC_SEQ_CST,
                                __ATOMIC_SEQ_CST);
    return expected;
}
template <class T>
inline T atomicLoad(const volatile T* location) {
    return __atomic_load_n(location, __ATOMIC_SEQ_CST);
}
inline uint64_t atomicExchange64(volatile uint64_t* location, uint64_t value) {
    uint64_t old = atomicLoad(location);
    while (!atomicCompareExchange(location, old, value)) {
    }
    return old;
}

using uint128_t = unsigned __int128;
// The location must be 16-byte aligned.
bool atomicCompareExchange128(volatile uint128_t* location, uint128_t& expected, uint128_t desired);
inline bool atomicCompareAndSwap128(volatile uint128_t* location, uint128_t expected,
                                    uint128_t desired) {
    return atomicCompareExchange128(location, expected, desired);
}
inline uint128_t atomicCompareAndSwapValue128(volatile uint128_t* location, uint128_t expected,
                                              uint128_t desired) {
    atomicCompareExchange128(location, expected, desired);
    return expected;
}
// A compare-and-swap of 0 with 0.
inline uint128_t atomicLoad128(volatile uint128_t* location) {
    return atomicCompareAndSwapValue128(location, 0, 0);
}

// xorshift64* over a state shared between threads.
uint64_t sharedRandom(volatile uint64_t* state);

// Each returns 0 or the host's error number.
int readPerformanceCounter(uint64_t* out);
int readPerformanceFrequency(uint64_t* out);
int readNanosecondsPerTick(uint64_t* out);

}  // namespace tq

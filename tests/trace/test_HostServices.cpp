// ctest-labels: threads
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "framework/tq/component/HostServices.h"
#include "framework/tq/support/HostMemory.h"

TEST(HostServices, ProcessIdentityAndLiveness) {
    EXPECT_EQ(tq::getProcessId(), static_cast<uint32_t>(getpid()));
    const uint64_t created = tq::getProcessCreationTime();
    EXPECT_EQ(created, tq::getProcessCreationTime());
    // After 2020 and not in the future (file time: 100 ns units since 1601).
    const uint64_t now = (static_cast<uint64_t>(time(nullptr)) + 11644473600ULL) * 10000000ULL;
    EXPECT_GT(created, (1577836800ULL + 11644473600ULL) * 10000000ULL);
    EXPECT_LE(created, now + 10000000ULL);
    EXPECT_FALSE(tq::getUserName().empty());

    EXPECT_FALSE(tq::processHasEnded(tq::getProcessId()));
    EXPECT_FALSE(tq::processHasEnded(1));
    const pid_t child = fork();
    if (child == 0) _exit(0);
    ASSERT_GT(child, 0);
    waitpid(child, nullptr, 0);
    EXPECT_TRUE(tq::processHasEnded(static_cast<uint32_t>(child)));
}

TEST(HostServices, PagesAndBitCounts) {
    const uint64_t page = tq::getPageSize();
    EXPECT_EQ(page, static_cast<uint64_t>(sysconf(_SC_PAGESIZE)));
    EXPECT_EQ(tq::alignToPageSize(0), 0u);
    EXPECT_EQ(tq::alignToPageSize(1), page);
    EXPECT_EQ(tq::alignToPageSize(page), page);
    EXPECT_EQ(tq::alignToPageSize(page + 1), 2 * page);
    EXPECT_GT(tq::getTotalPhysicalMemory(), 0u);
    EXPECT_EQ(tq::protectionFlags(1), PROT_READ);
    EXPECT_EQ(tq::protectionFlags(2), PROT_READ | PROT_WRITE);
    EXPECT_EQ(tq::protectionFlags(3), PROT_EXEC);
    EXPECT_EQ(tq::protectionFlags(4), PROT_EXEC | PROT_READ);
    EXPECT_EQ(tq::protectionFlags(9), PROT_NONE);
    for (uint32_t v : {0u, 1u, 0x80u, 0xFFu, 0x1234u, 0xFFFFu, 0xDEADBEEFu, 0xFFFFFFFFu}) {
        EXPECT_EQ(tq::popCount8(v), static_cast<uint32_t>(__builtin_popcount(v & 0xFF))) << v;
        EXPECT_EQ(tq::popCount16(v), static_cast<uint32_t>(__builtin_popcount(v & 0xFFFF))) << v;
        EXPECT_EQ(tq::popCount32(v), static_cast<uint32_t>(__builtin_popcount(v))) << v;
    }
}

TEST(HostServices, CompareAndSwapForms) {
    uint8_t b = 1;
    EXPECT_TRUE(tq::atomicCompareAndSwap<uint8_t>(&b, 1, 2));
    EXPECT_FALSE(tq::atomicCompareAndSwap<uint8_t>(&b, 1, 3));
    uint16_t h = 5;
    uint16_t expected = 4;
    EXPECT_FALSE(tq::atomicCompareExchange<uint16_t>(&h, expected, 9));
    EXPECT_EQ(expected, 5);
    uint64_t w = 10;
    EXPECT_EQ(tq::atomicCompareAndSwapValue<uint64_t>(&w, 10, 11), 10u);
    EXPECT_EQ(w, 11u);
    EXPECT_EQ(tq::atomicExchange64(&w, 99), 11u);
    EXPECT_EQ(tq::atomicLoad(&w), 99u);

    alignas(16) tq::uint128_t q = (static_cast<tq::uint128_t>(1) << 100) | 7;
    tq::uint128_t e = 7;
    EXPECT_FALSE(tq::atomicCompareExchange128(&q, e, 1));
    EXPECT_EQ(e, q);
    EXPECT_TRUE(tq::atomicCompareAndSwap128(&q, e, 3));
    EXPECT_EQ(tq::atomicLoad128(&q), static_cast<tq::uint128_t>(3));
    EXPECT_EQ(tq::atomicCompareAndSwapValue128(&q, 3, 4), static_cast<tq::uint128_t>(3));
    EXPECT_EQ(q, static_cast<tq::uint128_t>(4));
}

TEST(HostServices, SharedRandomIsXorshiftStarAndSafeAcrossThreads) {
    uint64_t state = 1;
    uint64_t x = 1;
    x ^= x >> 12;
    x ^= x << 25;
    x ^= x >> 27;
    EXPECT_EQ(tq::sharedRandom(&state), x * 0x2545F4914F6CDD1DULL);
    EXPECT_EQ(state, x);

    // Every thread's draw advances the shared state exactly once: no two draws are equal.
    volatile uint64_t shared = 88172645463325252ULL;
    std::vector<std::vector<uint64_t>> draws(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) draws[t].push_back(tq::sharedRandom(&shared));
        });
    for (auto& t : threads) t.join();
    std::set<uint64_t> all;
    for (auto& d : draws) all.insert(d.begin(), d.end());
    EXPECT_EQ(all.size(), 8000u);
}

TEST(HostServices, PerformanceCounter) {
    uint64_t a = 0, b = 0, f = 0, ns = 0;
    EXPECT_EQ(tq::readPerformanceCounter(&a), 0);
    EXPECT_EQ(tq::readPerformanceCounter(&b), 0);
    EXPECT_GE(b, a);
    EXPECT_EQ(tq::readPerformanceFrequency(&f), 0);
    EXPECT_EQ(tq::readNanosecondsPerTick(&ns), 0);
    EXPECT_EQ(ns, 1000000000ULL / f);
}

TEST(HostMemory, PagesWithAccessKindsAreReleasedByAddress) {
    const uint64_t page = tq::getPageSize();
    auto* p = static_cast<unsigned char*>(tq::mmap::map(100, 2));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % page, 0u);
    EXPECT_EQ(tq::mmap::reservedSize(p), page);
    std::memset(p, 0xAB, page);
    EXPECT_EQ(p[page - 1], 0xAB);
    EXPECT_EQ(tq::mmap::reservedSize(p + page), 0u);  // not the start of a reservation
    EXPECT_FALSE(tq::mmap::unmap(p + 1));
    EXPECT_TRUE(tq::mmap::unmap(p));
    EXPECT_EQ(tq::mmap::map(0, 2), nullptr);
    EXPECT_FALSE(tq::mmap::unmap(nullptr));

    void* big = tq::mmap::map(3 * page + 1, 1);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(tq::mmap::reservedSize(big), 4 * page);
    EXPECT_TRUE(tq::mmap::protect(big, 4 * page, 2));
    static_cast<char*>(big)[4 * page - 1] = 1;
    EXPECT_TRUE(tq::mmap::unmap(big));
}

TEST(HostMemory, ProtectFlushesTheInstructionCacheOnlyFromReadWrite) {
    const uint64_t page = tq::getPageSize();
    void* rw = tq::mmap::map(page, 2);
    void* ro = tq::mmap::map(page, 1);
    ASSERT_TRUE(rw && ro);
    const uint64_t before = tq::mmap::instructionCacheFlushes();
    EXPECT_TRUE(tq::mmap::protect(rw, page, 4));
    EXPECT_EQ(tq::mmap::instructionCacheFlushes(), before + 1);
    EXPECT_TRUE(tq::mmap::protect(ro, page, 4));
    EXPECT_EQ(tq::mmap::instructionCacheFlushes(), before + 1);
    EXPECT_TRUE(tq::mmap::protect(rw, page, 2));
    EXPECT_TRUE(tq::mmap::protect(rw, page, 3));
    EXPECT_EQ(tq::mmap::instructionCacheFlushes(), before + 2);
    EXPECT_FALSE(tq::mmap::protect(nullptr, page, 2));
    EXPECT_TRUE(tq::mmap::unmap(rw));
    EXPECT_TRUE(tq::mmap::unmap(ro));
}

// ctest-labels: threads
// FastRAM shared by masters on two threads: slab creation, page registration, notices and
// stores race only through FastRAM's own locks and atomics.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "framework/pv/slave/FastRAM.h"
#include "tests/pv_fastram/FastRamFixture.h"

namespace fastram_threads_test {

using fastram_fixture::ConfigDir;
using fastram_fixture::load;

class ThreadMaster : public FastRAM::DMI::Master {
  public:
    void invalidateDmi(uint64_t, uint64_t) override { invalidations.fetch_add(1); }
    void pageClaimed(uint64_t, uint64_t) override { claims.fetch_add(1); }
    std::atomic<int> invalidations{0}, claims{0};
};

TEST(FastRamThreads, TwoMastersShareSlabsAndPages) {
    ConfigDir dir;
    auto l = load(dir, "A\n+ 0 10000000\n= 40000000 48000000 4000000\nM ALL\n");
    ASSERT_TRUE(l.fastRam->usable()) << l.err;
    FastRAM::BusMaster* fastRam = l.fastRam.get();
    constexpr int kRounds = 2000;
    std::atomic<int> failures{0};

    auto run = [&](int self, ThreadMaster* me) {
        for (int i = 0; i < kRounds; ++i) {
            // Every slab is first touched by whichever thread comes first.
            const uint64_t slab = uint64_t(i % 4) << FastRAM::kSlabShift;
            const uint64_t a = slab + uint64_t(i % 8) * 0x1000 + self * 8;
            const uint64_t aliased = (i & 1 ? 0x40000000 : 0x48000000) + (i % 8) * 0x1000;
            uint64_t value = uint64_t(self) << 32 | uint32_t(i);
            if (!fastRam->fastRamWrite(a, 8, &value, me)) failures.fetch_add(1);
            uint64_t back = 0;
            if (!fastRam->fastRamRead(a, 8, &back, me) || back != value) failures.fetch_add(1);
            FastRAM::GrantRecord g;
            g.master = me;
            g.watch = 1;
            if (!fastRam->fastRamReadTracked(aliased, 8, &back, &g)) failures.fetch_add(1);
            if (!fastRam->fastRamWrite(aliased + 64 + self * 8, 8, &value, me))
                failures.fetch_add(1);
            // Leave the page so the next round may register elsewhere.
            if (FastRAM::Slab* s = fastRam->getFastRamDmi(aliased, me)) s->unlink(me);
        }
    };
    ThreadMaster m0, m1;
    std::thread t0(run, 0, &m0), t1(run, 1, &m1);
    t0.join();
    t1.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(fastRam->slabAt(0x40000000 >> FastRAM::kSlabShift),
              fastRam->slabAt(0x48000000 >> FastRAM::kSlabShift));
    for (uint64_t i = 0; i < 4; ++i) EXPECT_NE(fastRam->slabAt(i), nullptr);
    // The aliased pages were watched by one thread and written by the other.
    EXPECT_GT(m0.invalidations.load() + m1.invalidations.load(), 0);
}

}  // namespace fastram_threads_test

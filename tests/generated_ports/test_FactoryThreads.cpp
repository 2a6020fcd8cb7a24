// ctest-labels: threads
// A factory's list is built once when two threads ask for it at the same time.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/generated_ports/PortFixtures.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {
namespace factory_threads {

TEST(FactoryThreads, TwoThreadsQueryingAFreshFactorySeeOneList) {
    for (int round = 0; round < 50; ++round) {
        tq::ComponentFactory* factory = TestGateBank_GetFactory();
        std::atomic<bool> go{false};
        uint32_t counts[2] = {};
        const tq::TargetInfoEntry* right[2] = {};
        auto ask = [&](int i) {
            while (!go.load()) std::this_thread::yield();
            counts[i] = factory->getTargetInfoCount();
            right[i] = factory->findTargetInfo("right");
        };
        std::thread a(ask, 0), b(ask, 1);
        go = true;
        a.join();
        b.join();
        EXPECT_EQ(counts[0], 4u);
        EXPECT_EQ(counts[1], 4u);
        ASSERT_NE(right[0], nullptr);
        EXPECT_EQ(right[0], right[1]);
        factory->release();
    }
}

}  // namespace factory_threads
}  // namespace KDR_TQB2_QXEv8M_QKT_NMS

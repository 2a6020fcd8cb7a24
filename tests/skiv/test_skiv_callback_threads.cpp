// Notifications raised on several threads while debuggers come and go: deliveries are one at
// a time, none reaches a callback object after it was removed or destroyed.
// ctest-labels: threads
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "SKIVTestBench.h"

using namespace skivtest;

namespace {

struct CountingCallback : RecordingCallback, SKIVCallbackRegistrations {
    std::atomic<int> inside{0}, overlaps{0}, strings{0};
    CountingCallback() : RecordingCallback("c", nullptr) {}
    ~CountingCallback() override { withdrawAll(); }
    void doString(const char*) override {
        if (inside.fetch_add(1) != 0) ++overlaps;
        ++strings;
        inside.fetch_sub(1);
    }
};

TEST(SKIVCallbackThreads, ConcurrentNotificationsAndRegistrations) {
    SKIVBase base("t", nullptr);
    auto& cb = base.getCallbackObj();
    CountingCallback steady;
    base.SKIVXfaceAddCallback(&steady, flags({SKIV_CB_String}).data());
    std::atomic<bool> stop{false};
    std::atomic<int> sent{0};
    auto sender = [&] {
        while (!stop) {
            cb.doString("x");
            ++sent;
        }
    };
    std::thread s1(sender), s2(sender);
    std::thread churn([&] {
        for (int i = 0; i < 200; ++i) {
            std::unique_ptr<CountingCallback> passing(new CountingCallback);
            base.SKIVXfaceAddCallback(passing.get(), flags({SKIV_CB_String}).data());
            std::this_thread::yield();
            if (i % 2) base.SKIVXfaceRemoveCallback(passing.get());
            // Odd ones were removed; even ones go away registered and withdraw themselves.
        }
        stop = true;
    });
    churn.join();
    s1.join();
    s2.join();
    EXPECT_EQ(cb.registrationCount(), 1u);
    EXPECT_EQ(steady.strings.load(), sent.load());
    EXPECT_EQ(steady.overlaps.load(), 0);
}

}  // namespace

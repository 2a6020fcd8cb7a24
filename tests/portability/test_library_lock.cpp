// ctest-labels: threads
// Library loads hold the process-wide library lock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "host/HostPortability.h"
#include "host/ProcessSingletonRegistry.h"

TEST(LibraryLock, LoadWaitsWhileAnotherThreadHoldsTheLibraryLock) {
    HostMutex& dlMutex = *getOrCreateProcessSingleton<DlMutex>();
    std::atomic<bool> loaded{false};
    ModuleHandle library = nullptr;

    dlMutex.lock();
    std::thread loader([&] {
        library = loadLibraryLocked(QN_TEST_MODULE_DIR "/qn_test_anchor.so");
        loaded = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(loaded.load());
    dlMutex.unlock();
    loader.join();

    EXPECT_TRUE(loaded.load());
    ASSERT_NE(library, nullptr);
    EXPECT_TRUE(unloadDynamicLibrary(library));
}

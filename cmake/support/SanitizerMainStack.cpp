// Linked into every program of the AddressSanitizer build.
//
// SystemC tells the address sanitizer of each coroutine switch, but its switch back to the main
// coroutine passes no stack, and the switch out of a thread process that ends passes none either:
// the sanitizer's record of the main thread's stack can then keep the bounds of an ended
// process's stack, unmapped when the process was deleted. The leak check at exit scans that record
// as the main thread's stack and faults wherever the range has been partly mapped again.
//
// At start-up, on the main thread and before any coroutine runs, this reads the bounds the
// sanitizer itself recorded for the main thread. An exit-time step, registered after the
// sanitizer's own (so it runs before the leak check), records them again when exit runs on the
// main thread's own stack. An exit from inside a coroutine keeps the coroutine's record.
#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" {
void __sanitizer_start_switch_fiber(void** fake_stack_save, const void* bottom, size_t size);
void __sanitizer_finish_switch_fiber(void* fake_stack_save, const void** bottom_old,
                                     size_t* size_old);
}

namespace {

const void* g_mainStackBottom = nullptr;
size_t g_mainStackSize = 0;
pthread_t g_mainThread;

// A switch onto the given stack from the stack the thread is on: the sanitizer then records the
// given bounds as the thread's stack. Returns the bounds it recorded before.
void recordStack(const void* bottom, size_t size, const void** oldBottom, size_t* oldSize) {
    void* fakeStack = nullptr;
    __sanitizer_start_switch_fiber(&fakeStack, bottom, size);
    __sanitizer_finish_switch_fiber(fakeStack, oldBottom, oldSize);
}

bool onMainStack() {
    char here;
    auto sp = reinterpret_cast<uintptr_t>(&here);
    auto bottom = reinterpret_cast<uintptr_t>(g_mainStackBottom);
    return sp >= bottom && sp - bottom < g_mainStackSize;
}

void rerecordMainStack() {
    if (g_mainStackSize == 0 || !pthread_equal(pthread_self(), g_mainThread) || !onMainStack())
        return;
    recordStack(g_mainStackBottom, g_mainStackSize, nullptr, nullptr);
}

struct MainStackAtExit {
    MainStackAtExit() {
        g_mainThread = pthread_self();
        // Read the sanitizer's record by switching to an empty range and back to what it held.
        const void* bottom = nullptr;
        size_t size = 0;
        char here;
        recordStack(&here, 1, &bottom, &size);
        recordStack(bottom, size, nullptr, nullptr);
        g_mainStackBottom = bottom;
        g_mainStackSize = size;
        if (size != 0 && onMainStack())
            std::atexit(rerecordMainStack);
        else
            g_mainStackSize = 0;
    }
};

// Runs during static initialisation of the program, on the main thread.
MainStackAtExit g_mainStackAtExit;

}  // namespace

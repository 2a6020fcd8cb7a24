#include "host/ConsoleLineGate.h"

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

struct Gate {
    std::mutex mutex;
    // A device's line has begun on standard output and not ended, and the thread writing it.
    bool lineOpen = false;
    std::thread::id writer;
    // Lines held back meanwhile, and when the first of them came.
    std::string held;
    Clock::time_point heldSince;
    // Wakes the thread that prints what was held too long.
    std::condition_variable heldChanged;
    bool flusherStarted = false;

    // Under the mutex.
    void printHeld() {
        if (held.empty()) return;
        std::fwrite(held.data(), 1, held.size(), stdout);
        std::fflush(stdout);
        held.clear();
        heldChanged.notify_all();
    }
};

// Never destroyed: lines are printed during static destruction too.
Gate& gate() {
    static Gate* g = new Gate;
    return *g;
}

void printHeldAtExit() {
    Gate& g = gate();
    std::lock_guard<std::mutex> guard(g.mutex);
    g.printHeld();
}

// Prints what has been held for kMaxHold while the device's line has not ended. Runs for the
// process's life once something was held; waits without a time limit while nothing is.
void flushHeldForEver() {
    Gate& g = gate();
    std::unique_lock<std::mutex> lock(g.mutex);
    for (;;) {
        if (g.held.empty()) {
            g.heldChanged.wait(lock);
            continue;
        }
        const Clock::time_point due = g.heldSince + ConsoleLineGate::kMaxHold;
        if (Clock::now() >= due)
            g.printHeld();
        else
            g.heldChanged.wait_until(lock, due);
    }
}

}  // namespace

void ConsoleLineGate::deviceWrite(std::FILE* file, const char* bytes, size_t count, bool flush) {
    if (file != stdout) {
        std::fwrite(bytes, 1, count, file);
        if (flush) std::fflush(file);
        return;
    }
    Gate& g = gate();
    std::lock_guard<std::mutex> guard(g.mutex);
    std::fwrite(bytes, 1, count, file);
    if (count == 0) {
        if (flush) std::fflush(file);
        return;
    }
    g.lineOpen = bytes[count - 1] != '\n';
    g.writer = std::this_thread::get_id();
    if (!g.lineOpen && !g.held.empty())
        g.printHeld();
    else if (flush)
        std::fflush(file);
}

void ConsoleLineGate::printLines(const std::string& text) {
    Gate& g = gate();
    std::lock_guard<std::mutex> guard(g.mutex);
    // The thread that writes the device's line cannot wait for its end: its line goes out in
    // the order it was written, after what was held.
    if (!g.lineOpen || g.writer == std::this_thread::get_id()) {
        g.printHeld();
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
        return;
    }
    if (g.held.empty()) g.heldSince = Clock::now();
    g.held += text;
    if (!g.flusherStarted) {
        try {
            std::thread(flushHeldForEver).detach();
        } catch (const std::system_error&) {
            // No thread for it: printed now rather than held without a bound.
            g.printHeld();
            return;
        }
        g.flusherStarted = true;
        std::atexit(printHeldAtExit);
    }
    g.heldChanged.notify_all();
}

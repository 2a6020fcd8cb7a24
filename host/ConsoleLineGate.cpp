#include "host/ConsoleLineGate.h"

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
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
    // The error that failed a write to standard output, 0 while none has.
    int outputError = 0;

    // Under the mutex. Whole lines to standard output, flushed.
    void printText(const char* text, size_t count) {
        if (outputError) return;
        errno = 0;
        std::fwrite(text, 1, count, stdout);
        std::fflush(stdout);
        noteOutputError();
    }
    void printHeld() {
        if (held.empty()) return;
        printText(held.data(), held.size());
        held.clear();
        heldChanged.notify_all();
    }
    // After a write to standard output: its first failure is said, once.
    void noteOutputError() {
        if (outputError || !std::ferror(stdout)) return;
        outputError = errno ? errno : EIO;
        std::fprintf(stderr, ConsoleLineGate::kStandardOutputLost, std::strerror(outputError));
        std::fflush(stderr);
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

int ConsoleLineGate::deviceWrite(std::FILE* file, const char* bytes, size_t count, bool flush) {
    if (file != stdout) {
        errno = 0;
        std::fwrite(bytes, 1, count, file);
        if (flush) std::fflush(file);
        return std::ferror(file) ? (errno ? errno : EIO) : 0;
    }
    Gate& g = gate();
    std::lock_guard<std::mutex> guard(g.mutex);
    if (g.outputError) return g.outputError;
    errno = 0;
    std::fwrite(bytes, 1, count, file);
    if (count == 0) {
        if (flush) std::fflush(file);
    } else {
        g.lineOpen = bytes[count - 1] != '\n';
        g.writer = std::this_thread::get_id();
        if (!g.lineOpen && !g.held.empty())
            g.printHeld();
        else if (flush)
            std::fflush(file);
    }
    g.noteOutputError();
    return g.outputError;
}

void ConsoleLineGate::printLines(const std::string& text) {
    Gate& g = gate();
    std::lock_guard<std::mutex> guard(g.mutex);
    // The thread that writes the device's line cannot wait for its end: its line goes out in
    // the order it was written, after what was held.
    if (!g.lineOpen || g.writer == std::this_thread::get_id()) {
        g.printHeld();
        g.printText(text.data(), text.size());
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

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
    // A device's line has begun on standard output and not ended, and the thread writing it;
    // the device's last write, and how far the line has grown since lines last went.
    bool lineOpen = false;
    std::thread::id writer;
    Clock::time_point lastWrite;
    size_t lineBytes = 0;
    // Lines held back meanwhile.
    std::string held;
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
    // Under the mutex. The device has left its line without a byte for the hold's length.
    bool lineIdle(Clock::time_point now) const {
        return now - lastWrite >= ConsoleLineGate::kMaxHold;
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

// Prints what is held once the device has written nothing for kMaxHold in its unfinished line.
// Runs for the process's life once something was held; waits without a time limit while
// nothing is. A device's write moves the time it waits for on (it looks again then).
void flushHeldForEver() {
    Gate& g = gate();
    std::unique_lock<std::mutex> lock(g.mutex);
    for (;;) {
        if (g.held.empty()) {
            g.heldChanged.wait(lock);
            continue;
        }
        if (g.lineIdle(Clock::now()))
            g.printHeld();
        else
            g.heldChanged.wait_until(lock, g.lastWrite + ConsoleLineGate::kMaxHold);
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
        g.lastWrite = Clock::now();
        g.writer = std::this_thread::get_id();
        // The bytes after the chunk's last line end belong to the line under way.
        const void* end = ::memrchr(bytes, '\n', count);
        const size_t tail = end ? count - 1 - size_t(static_cast<const char*>(end) - bytes) : count;
        g.lineBytes = end || !g.lineOpen ? tail : g.lineBytes + tail;
        g.lineOpen = tail > 0;
        if (!g.held.empty() && (!g.lineOpen || g.lineBytes >= kMaxLineBytes)) {
            g.lineBytes = 0;
            g.printHeld();
        } else if (flush) {
            std::fflush(file);
        }
    }
    g.noteOutputError();
    return g.outputError;
}

void ConsoleLineGate::printLines(const std::string& text) {
    Gate& g = gate();
    std::lock_guard<std::mutex> guard(g.mutex);
    // The thread that writes the device's line cannot wait for its end: its line goes out in
    // the order it was written, after what was held.
    if (!g.lineOpen || g.writer == std::this_thread::get_id() || g.lineIdle(Clock::now())) {
        g.printHeld();
        g.printText(text.data(), text.size());
        return;
    }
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

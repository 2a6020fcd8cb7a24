#include "host/ConsoleLineGate.h"

#include <condition_variable>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

struct Gate {
    std::mutex mutex;
    std::condition_variable lineEnded;
    // A device's line has begun on standard output and not ended; who writes it, and when it
    // last grew.
    bool lineOpen = false;
    std::thread::id writer;
    Clock::time_point lastByte;
};

// Never destroyed: lines are printed during static destruction too.
Gate& gate() {
    static Gate* g = new Gate;
    return *g;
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
    if (flush) std::fflush(file);
    if (count == 0) return;
    g.lastByte = Clock::now();
    g.writer = std::this_thread::get_id();
    const bool ended = bytes[count - 1] == '\n';
    if (ended && g.lineOpen) g.lineEnded.notify_all();
    g.lineOpen = !ended;
}

ConsoleLineGate::Line::Line() : lock_(gate().mutex) {
    Gate& g = gate();
    const Clock::time_point giveUp = Clock::now() + kMaxHold;
    while (g.lineOpen && g.writer != std::this_thread::get_id()) {
        const Clock::time_point stale = g.lastByte + kStaleLine;
        const Clock::time_point now = Clock::now();
        if (now >= stale || now >= giveUp) break;
        g.lineEnded.wait_until(lock_, stale < giveUp ? stale : giveUp);
    }
}

ConsoleLineGate::Line::~Line() = default;

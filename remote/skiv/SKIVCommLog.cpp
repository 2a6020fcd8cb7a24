#include "remote/skiv/SKIVCommLog.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "remote/skiv/ServerLines.h"

namespace {
std::atomic<int> g_level{0};

std::mutex& logMutex() {
    static std::mutex m;
    return m;
}

// The text as the log keeps it: at most kMaxText characters.
void format(char (&text)[CommLog::kMaxText + 1], const char* fmt, va_list args) {
    int n = std::vsnprintf(text, sizeof text, fmt, args);
    if (n < 0) text[0] = 0;
}
}  // namespace

void CommLog::setLevel(int level) { g_level = level; }
int CommLog::level() { return g_level.load(); }

void CommLog::writeInfo(const char* fmt, va_list args) {
    char text[kMaxText + 1];
    format(text, fmt, args);
    std::lock_guard<std::mutex> guard(logMutex());
    ksnapi::printServerLines("%s%s\n", kPrefix, text);
}

void CommLog::writeError(int hostError, const char* fmt, va_list args) {
    char text[kMaxText + 1];
    format(text, fmt, args);
    std::lock_guard<std::mutex> guard(logMutex());
    std::fprintf(stderr, "%s%s, GetLastError = %u\n", kPrefix, text, unsigned(hostError));
    std::fflush(stderr);
}

void CommLog::info(const char* text) { info(0, "%s", text); }

void CommLog::info(int lineLevel, const char* fmt, ...) {
    if (!shows(lineLevel)) return;
    va_list args;
    va_start(args, fmt);
    writeInfo(fmt, args);
    va_end(args);
}

void CommLog::error(int lineLevel, const char* fmt, ...) {
    const int hostError = errno;
    if (!shows(lineLevel)) return;
    va_list args;
    va_start(args, fmt);
    writeError(hostError, fmt, args);
    va_end(args);
}

void CommLog::errorCode(int hostError, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    writeError(hostError, fmt, args);
    va_end(args);
}

void CommLog::errorCode(int lineLevel, int hostError, const char* fmt, ...) {
    if (!shows(lineLevel)) return;
    va_list args;
    va_start(args, fmt);
    writeError(hostError, fmt, args);
    va_end(args);
}

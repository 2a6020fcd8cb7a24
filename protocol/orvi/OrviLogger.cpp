#include "protocol/orvi/OrviLogger.h"

#include <cstdarg>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <new>
#include <string>
#include <system_error>

#include "host/ConsoleLineGate.h"

namespace orvi {
namespace r0master {

namespace {
std::mutex gCreationMutex;
// Created once and never destroyed, so that loggers used during static destruction still
// find it. It lives in static storage, not on the heap: a plug-in library holding a copy of
// this code would otherwise leak it each time it is unloaded.
std::mutex* gOutputMutex = nullptr;
alignas(std::mutex) unsigned char gOutputMutexStorage[sizeof(std::mutex)];

void ensureOutputMutex() {
    try {
        std::lock_guard<std::mutex> guard(gCreationMutex);
        if (!gOutputMutex) gOutputMutex = new (gOutputMutexStorage) std::mutex;
    } catch (const std::system_error& e) {
        std::cerr << "ERROR: exception caugth while creating lock!" << std::endl;
        std::cerr << "error code: " << e.code().category().name() << ":" << e.code().value()
                  << std::endl;
        std::cerr << "which means: " << e.code().message() << std::endl;
    }
}

std::mutex* outputMutex() {
    std::lock_guard<std::mutex> guard(gCreationMutex);
    return gOutputMutex;
}

void logLine(const char* prefix, const std::string& name, const char* format, va_list args) {
    std::mutex* m = outputMutex();
    // Without a mutex (its creation failed) the text is still printed, unguarded.
    std::unique_lock<std::mutex> lock;
    if (m) lock = std::unique_lock<std::mutex>(*m);
    std::string text = std::string(prefix) + name + " ";
    va_list measure;
    va_copy(measure, args);
    const int n = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (n > 0) {
        const size_t at = text.size();
        text.resize(at + size_t(n) + 1);
        std::vsnprintf(&text[at], size_t(n) + 1, format, args);
        text.resize(at + size_t(n));
    }
    // Not into the middle of a line a device is writing to standard output.
    ConsoleLineGate::printLines(text);
}
}  // namespace

OrviLogger::OrviLogger(const std::string& name) : name_(name) { ensureOutputMutex(); }

#define QN_ORVI_LOG_BODY(prefix)          \
    va_list args;                         \
    va_start(args, format);               \
    logLine(prefix, name_, format, args); \
    va_end(args);

void OrviLogger::orviLogError(const char* format, ...) const { QN_ORVI_LOG_BODY("orviLogError: ") }
void OrviLogger::orviLogInfo(const char* format, ...) const { QN_ORVI_LOG_BODY("orviLogInfo: ") }
void OrviLogger::orviLogWarning(const char* format, ...) const {
    QN_ORVI_LOG_BODY("orviLogWarning: ")
}

#undef QN_ORVI_LOG_BODY

}  // namespace r0master
}  // namespace orvi

// The comm log of the remote SKIV transport: one process-wide level and lock. Info lines go to
// standard output (flushed after each line), error lines to standard error with the host error
// code appended. Every line is "server:SKIVComm: " and the text, written whole under the lock.
#pragma once

#include <cerrno>
#include <cstdarg>

class CommLog {
  public:
    static constexpr const char* kPrefix = "server:SKIVComm: ";
    // Formatted texts are cut to this many characters.
    static constexpr int kMaxText = 499;

    static void setLevel(int level);
    static int level();
    // Whether a line of that level shows (0: always; 3 shows what 2 shows).
    static bool shows(int lineLevel) { return lineLevel <= 0 || level() >= lineLevel; }

    static void info(const char* text);
    static void error(const char* text) { errorCode(errno, "%s", text); }

    // The leveled, formatted forms the transport writes; nothing is formatted when the line
    // does not show.
    static void info(int lineLevel, const char* format, ...) __attribute__((format(printf, 2, 3)));
    static void error(int lineLevel, const char* format, ...) __attribute__((format(printf, 2, 3)));
    // An error line with the host error code given (a socket's last failed call).
    static void errorCode(int hostError, const char* format, ...)
        __attribute__((format(printf, 2, 3)));
    static void errorCode(int lineLevel, int hostError, const char* format, ...)
        __attribute__((format(printf, 3, 4)));

  private:
    static void writeInfo(const char* format, va_list args);
    static void writeError(int hostError, const char* format, va_list args);
};

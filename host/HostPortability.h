// The thin layer through which the system reaches host services: calendar time, bounded
// formatting, dynamic libraries (loaded next to the module that asks), symbol names of code
// addresses, and process CPU and wall-clock times. Nothing here throws; failures come back as
// host error codes (errno numbers) or null results.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <ctime>
#include <ostream>
#include <string>

// Error codes this layer produces itself.
constexpr int kHostErrorInvalidHandle = 6;
constexpr int kHostErrorNotEnoughMemory = 8;

// The text given when the host has no message for an error code.
extern const char* const kFailedToTranslateError;

// ---- Dynamic libraries and modules ----

// A loaded library or module: what the host's loader returns; null for none.
using ModuleHandle = void*;

// Loads a library by path while the process-wide DlMutex is held (every module of the process
// shares that lock). Null for an empty path or a failed load; lastErrorText() then says why.
ModuleHandle loadLibraryLocked(const std::string& path);

// Loads `fileName` from the directory of the module holding `anchor` (an address in the
// caller's code), else from the executable's directory, else by the bare name through the
// host's search. When all three fail, writes the three error texts (one line each; an attempt
// that could not be made gives an empty line) to `diagnostics` and returns null.
ModuleHandle loadDynamicLibrary(const void* anchor, const std::string& fileName,
                                std::ostream& diagnostics);

// False for a null handle, else whether the host released the library.
bool unloadDynamicLibrary(ModuleHandle library);
void* getProcAddress(ModuleHandle library, const std::string& name);
// An entry point exported by the executable itself (linked with -rdynamic), or null.
void* getProcAddressInExecutable(const std::string& name);

// The host's text for the calling thread's last error of this layer (a loader failure, or the
// errno of a failed call).
std::string lastErrorText();
// The host's message text for an error number, or "Failed to translate error".
std::string windowsErrorText(int code);

// Each returns 0 or a host error code and writes the full text into `out` on success.
int moduleFileName(ModuleHandle module, std::string& out);  // null: the executable
int moduleFileNameOfAddress(const void* address, std::string& out);
int executableFileName(std::string& out);
// Directory forms end in the separator.
int executableDirectory(std::string& out);
int moduleDirectoryOfAddress(const void* address, std::string& out);
inline int getModuleDirectory(const void* address, std::string& out) {
    return moduleDirectoryOfAddress(address, out);
}

// The (demangled) name of the exported symbol that holds `address`, and the distance of the
// address from the symbol's start. False when the host knows no symbol there.
bool symbolNameForAddress(const void* address, std::string& name, std::uint64_t& displacement);

// ---- Time and formatting ----

// Characters written (the terminating NUL not counted), or -1 when the text does not fit with
// its terminator or cannot be formatted. The buffer is always NUL-terminated when size > 0.
int boundedFormat(char* buffer, std::size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
int boundedFormatList(char* buffer, std::size_t size, const char* format, va_list args)
    __attribute__((format(printf, 3, 0)));

std::int64_t currentTimeSeconds(std::int64_t* out = nullptr);
std::int64_t utcTimeToSeconds(const std::tm& utc);
// The host's shared storage: valid until the next call of this or the host's gmtime.
std::tm* utcTimeOf(std::int64_t seconds);
int utcTimeInto(std::tm& out, std::int64_t seconds);
int localTimeInto(std::tm& out, std::int64_t seconds);
bool tryUtcTime(std::int64_t seconds, std::tm& out);
bool tryLocalTime(std::int64_t seconds, std::tm& out);

struct CpuTimesMicros {
    std::uint64_t user = 0;
    std::uint64_t kernel = 0;
};
int processCpuTimesMicros(CpuTimesMicros& out);

// Seconds from 1 January 1601 to 1 January 1970 (UTC).
constexpr std::uint64_t kWallClockEpochOffsetSeconds = 11644473600ULL;
// Always 0; `out` is the wall-clock time in microseconds since 1 January 1601 (UTC).
int wallClockMicros(std::uint64_t& out);
// The same count for a time given in the host's form (seconds and nanoseconds since 1970).
std::uint64_t wallClockMicrosOf(const std::timespec& sinceUnixEpoch);

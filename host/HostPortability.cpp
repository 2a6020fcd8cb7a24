#include "host/HostPortability.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <link.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "host/FilePaths.h"
#include "host/ProcessSingletonRegistry.h"

const char* const kFailedToTranslateError = "Failed to translate error";

namespace {

// The calling thread's last failure in this layer: the loader's own text (the loader has no
// error numbers) or an errno value.
struct LastError {
    bool isLoaderText = false;
    std::string loaderText;
    int code = 0;
};
thread_local LastError lastError;

void recordErrno(int code) {
    lastError.isLoaderText = false;
    lastError.code = code;
}

void recordLoaderError() {
    const char* text = ::dlerror();
    lastError.isLoaderText = true;
    lastError.loaderText = text ? text : "";
}

// The main program's link map (its name is empty there).
const link_map* mainProgramMap() {
    static const link_map* map = [] {
        link_map* lm = nullptr;
        if (void* self = ::dlopen(nullptr, RTLD_NOW)) {
            if (::dlinfo(self, RTLD_DI_LINKMAP, &lm) != 0) lm = nullptr;
            ::dlclose(self);
        }
        return lm;
    }();
    return map;
}

// Reads the executable's path, growing the buffer by 256 bytes while the host fills it.
int readExecutablePath(std::string& out) {
    constexpr size_t kStep = 256;
    std::vector<char> buf;
    for (size_t size = kStep;; size += kStep) {
        try {
            buf.resize(size);
        } catch (const std::bad_alloc&) {
            recordErrno(kHostErrorNotEnoughMemory);
            return kHostErrorNotEnoughMemory;
        }
        const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0) {
            const int code = errno;
            recordErrno(code);
            return code;
        }
        if (static_cast<size_t>(n) < buf.size()) {
            out.assign(buf.data(), static_cast<size_t>(n));
            return 0;
        }
    }
}

int fileNameOfMap(const link_map* lm, std::string& out) {
    if (!lm || !lm->l_name || !*lm->l_name || lm == mainProgramMap())
        return readExecutablePath(out);
    out = lm->l_name;
    return 0;
}

// The drive-less host's form: everything up to and including the last separator.
std::string directoryOf(const std::string& fileName) {
    const size_t sep = fileName.rfind('/');
    return sep == std::string::npos ? std::string() : fileName.substr(0, sep + 1);
}

std::string joinDirectory(const std::string& directory, const std::string& fileName) {
    if (!directory.empty() && directory.back() == '/') return directory + fileName;
    return directory + pathSeparator + fileName;
}

const link_map* mapOfAddress(const void* address) {
#ifdef DLFO_STRUCT_HAS_EH_DBASE
    // The loader's own index of the mapped ranges. dladdr would scan the symbol table of the
    // module for the nearest symbol as well: the program exports some 20,000 (-rdynamic).
    dl_find_object found;
    if (::_dl_find_object(const_cast<void*>(address), &found) == 0) return found.dlfo_link_map;
#endif
    Dl_info info;
    link_map* lm = nullptr;
    if (::dladdr1(address, &info, reinterpret_cast<void**>(&lm), RTLD_DL_LINKMAP) == 0)
        return nullptr;
    return lm;
}

}  // namespace

// ---- Dynamic libraries and modules ----

ModuleHandle loadLibraryLocked(const std::string& path) {
    if (path.empty()) {
        recordErrno(ENOENT);
        return nullptr;
    }
    LabelledLock lock(*getOrCreateProcessSingleton<DlMutex>(), "loadLibraryLocked");
    void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) recordLoaderError();
    return library;
}

ModuleHandle loadDynamicLibrary(const void* anchor, const std::string& fileName,
                                std::ostream& diagnostics) {
    std::string firstError, secondError;
    std::string directory;
    if (moduleDirectoryOfAddress(anchor, directory) == 0) {
        if (ModuleHandle library = loadLibraryLocked(joinDirectory(directory, fileName)))
            return library;
        firstError = lastErrorText();
    }
    directory.clear();
    if (executableDirectory(directory) == 0) {
        if (ModuleHandle library = loadLibraryLocked(joinDirectory(directory, fileName)))
            return library;
        secondError = lastErrorText();
    }
    if (ModuleHandle library = loadLibraryLocked(fileName)) return library;
    diagnostics << firstError << '\n' << secondError << '\n' << lastErrorText() << '\n';
    return nullptr;
}

bool unloadDynamicLibrary(ModuleHandle library) {
    if (!library) return false;
    if (::dlclose(library) == 0) return true;
    recordLoaderError();
    return false;
}

void* getProcAddress(ModuleHandle library, const std::string& name) {
    // A null handle would mean "search everything" to the host's lookup.
    if (!library) {
        recordErrno(kHostErrorInvalidHandle);
        return nullptr;
    }
    ::dlerror();
    void* address = ::dlsym(library, name.c_str());
    if (!address) recordLoaderError();
    return address;
}

void* getProcAddressInExecutable(const std::string& name) {
    void* self = ::dlopen(nullptr, RTLD_NOW);
    if (!self) {
        recordLoaderError();
        return nullptr;
    }
    ::dlerror();
    void* address = ::dlsym(self, name.c_str());
    if (!address) recordLoaderError();
    ::dlclose(self);
    // The program's handle searches its libraries too; only the executable's own exports count.
    if (address && mapOfAddress(address) != mainProgramMap()) {
        recordErrno(ENOENT);
        return nullptr;
    }
    return address;
}

std::string lastErrorText() {
    if (lastError.isLoaderText)
        return lastError.loaderText.empty() ? kFailedToTranslateError : lastError.loaderText;
    return windowsErrorText(lastError.code);
}

std::string windowsErrorText(int code) {
    char buf[256];
    const char* text = ::strerror_r(code, buf, sizeof buf);
    if (!text || !*text || std::strncmp(text, "Unknown error", 13) == 0)
        return kFailedToTranslateError;
    return text;
}

int moduleFileName(ModuleHandle module, std::string& out) {
    if (!module) return readExecutablePath(out);
    link_map* lm = nullptr;
    if (::dlinfo(module, RTLD_DI_LINKMAP, &lm) != 0) {
        recordLoaderError();
        return kHostErrorInvalidHandle;
    }
    return fileNameOfMap(lm, out);
}

int moduleFileNameOfAddress(const void* address, std::string& out) {
    if (!address) {
        recordErrno(kHostErrorInvalidHandle);
        return kHostErrorInvalidHandle;
    }
    const link_map* lm = mapOfAddress(address);
    if (!lm) {
        recordErrno(EFAULT);
        return EFAULT;
    }
    return fileNameOfMap(lm, out);
}

int executableFileName(std::string& out) { return moduleFileName(nullptr, out); }

int executableDirectory(std::string& out) {
    std::string name;
    if (int rc = executableFileName(name)) return rc;
    out = directoryOf(name);
    return 0;
}

int moduleDirectoryOfAddress(const void* address, std::string& out) {
    std::string name;
    if (int rc = moduleFileNameOfAddress(address, name)) return rc;
    out = directoryOf(name);
    return 0;
}

bool symbolNameForAddress(const void* address, std::string& name, std::uint64_t& displacement) {
    Dl_info info;
    if (!address || ::dladdr(address, &info) == 0 || !info.dli_sname) return false;
    int status = -1;
    std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status), std::free);
    name = status == 0 && demangled ? demangled.get() : info.dli_sname;
    displacement = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(address) -
                                              reinterpret_cast<std::uintptr_t>(info.dli_saddr));
    return true;
}

// ---- Time and formatting ----

int boundedFormatList(char* buffer, std::size_t size, const char* format, va_list args) {
    if (!buffer || size == 0 || !format) return -1;
    const int n = std::vsnprintf(buffer, size, format, args);
    // A text that fills the buffer exactly leaves no room for the terminator: it does not fit.
    if (n < 0 || static_cast<std::size_t>(n) >= size) return -1;
    return n;
}

int boundedFormat(char* buffer, std::size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = boundedFormatList(buffer, size, format, args);
    va_end(args);
    return n;
}

std::int64_t currentTimeSeconds(std::int64_t* out) {
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    if (out) *out = now;
    return now;
}

std::int64_t utcTimeToSeconds(const std::tm& utc) {
    std::tm copy = utc;
    return static_cast<std::int64_t>(::timegm(&copy));
}

std::tm* utcTimeOf(std::int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    return std::gmtime(&t);
}

int utcTimeInto(std::tm& out, std::int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    errno = 0;
    if (::gmtime_r(&t, &out)) return 0;
    return errno ? errno : EINVAL;
}

int localTimeInto(std::tm& out, std::int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    errno = 0;
    if (::localtime_r(&t, &out)) return 0;
    return errno ? errno : EINVAL;
}

bool tryUtcTime(std::int64_t seconds, std::tm& out) { return utcTimeInto(out, seconds) == 0; }
bool tryLocalTime(std::int64_t seconds, std::tm& out) { return localTimeInto(out, seconds) == 0; }

int processCpuTimesMicros(CpuTimesMicros& out) {
    rusage usage;
    if (::getrusage(RUSAGE_SELF, &usage) != 0) {
        const int code = errno;
        recordErrno(code);
        return code;
    }
    auto micros = [](const timeval& tv) {
        return static_cast<std::uint64_t>(tv.tv_sec) * 1000000u +
               static_cast<std::uint64_t>(tv.tv_usec);
    };
    out.user = micros(usage.ru_utime);
    out.kernel = micros(usage.ru_stime);
    return 0;
}

std::uint64_t wallClockMicrosOf(const std::timespec& sinceUnixEpoch) {
    const auto seconds =
        static_cast<std::uint64_t>(static_cast<std::int64_t>(sinceUnixEpoch.tv_sec) +
                                   static_cast<std::int64_t>(kWallClockEpochOffsetSeconds));
    return seconds * 1000000u + static_cast<std::uint64_t>(sinceUnixEpoch.tv_nsec) / 1000u;
}

int wallClockMicros(std::uint64_t& out) {
    std::timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    out = wallClockMicrosOf(now);
    return 0;
}

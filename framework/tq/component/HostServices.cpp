#include "framework/tq/component/HostServices.h"

#include <pwd.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <vector>

namespace tq {

void fatalHostError(const char* operation, int error) {
    std::fprintf(stderr, kFatalHostCallFormat, operation);
    const char* text = error ? std::strerror(error) : nullptr;
    if (text && *text)
        std::fprintf(stderr, "[%u - %s]\n", static_cast<unsigned>(error), text);
    else
        std::fprintf(stderr, "[%u]\n", static_cast<unsigned>(error));
    std::fflush(stderr);
    std::exit(1);
}

void fatalHostError(const char* operation) { fatalHostError(operation, errno); }

uint32_t getProcessId() { return static_cast<uint32_t>(getpid()); }

namespace {

// Field `index` (1-based, as proc(5) counts) of /proc/self/stat.
bool procSelfStatField(int index, unsigned long long& out) {
    std::ifstream in("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');  // the command name may hold spaces and parentheses
    if (close == std::string::npos) return false;
    std::istringstream rest(text.substr(close + 1));
    std::string field;
    for (int i = 3; i <= index; ++i) {
        if (!(rest >> field)) return false;
    }
    char* end = nullptr;
    out = std::strtoull(field.c_str(), &end, 10);
    return end && *end == 0;
}

bool bootTimeSeconds(unsigned long long& out) {
    std::ifstream in("/proc/stat");
    std::string key;
    while (in >> key) {
        if (key == "btime") return static_cast<bool>(in >> out);
        in.ignore(1 << 20, '\n');
    }
    return false;
}

}  // namespace

uint64_t getProcessCreationTime() {
    unsigned long long startTicks = 0, boot = 0;
    const long hz = sysconf(_SC_CLK_TCK);
    if (!procSelfStatField(22, startTicks) || !bootTimeSeconds(boot) || hz <= 0)
        fatalHostError("GetProcessTimes", errno ? errno : ENOENT);
    const uint64_t seconds = boot + startTicks / hz + 11644473600ULL;
    return seconds * 10000000ULL + (startTicks % hz) * 10000000ULL / hz;
}

std::string getUserName() {
    long bufferSize = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(bufferSize > 0 ? bufferSize : 16384);
    passwd entry{};
    passwd* found = nullptr;
    const int error = getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found);
    if (error != 0 || !found || !found->pw_name)
        fatalHostError("GetUserName", error ? error : ENOENT);
    std::string name = found->pw_name;
    if (name.size() > 256) name.resize(256);
    return name;
}

bool processHasEnded(uint32_t pid) {
    if (pid == 0 || pid > 0x7FFFFFFFu) return true;
    if (kill(static_cast<pid_t>(pid), 0) == 0) return false;
    return errno == ESRCH;  // EPERM: it exists under another user
}

uint32_t getPageSize() {
    static const uint32_t size = static_cast<uint32_t>(sysconf(_SC_PAGESIZE));
    return size;
}

uint64_t alignToPageSize(uint64_t size) {
    const uint64_t page = getPageSize();
    return (size + page - 1) / page * page;
}

uint64_t getTotalPhysicalMemory() {
    return static_cast<uint64_t>(sysconf(_SC_PHYS_PAGES)) *
           static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

int protectionFlags(uint32_t kind) {
    switch (kind) {
        case 1:
            return PROT_READ;
        case 2:
            return PROT_READ | PROT_WRITE;
        case 3:
            return PROT_EXEC;
        case 4:
            return PROT_EXEC | PROT_READ;
        default:
            return PROT_NONE;
    }
}

int getLastHostError() { return errno; }

namespace {
struct BitCounts {
    uint8_t count[256];
    constexpr BitCounts() : count() {
        for (int i = 0; i < 256; ++i) count[i] = static_cast<uint8_t>((i & 1) + count[i / 2]);
    }
};
constexpr BitCounts kBitCounts;
}  // namespace

uint32_t popCount8(uint32_t v) { return kBitCounts.count[v & 0xFF]; }
uint32_t popCount16(uint32_t v) { return popCount8(v) + popCount8(v >> 8); }
uint32_t popCount32(uint32_t v) { return popCount16(v) + popCount16(v >> 16); }

bool atomicCompareExchange128(volatile uint128_t* location, uint128_t& expected,
                              uint128_t desired) {
#if defined(__x86_64__)
    uint64_t expectedLow = static_cast<uint64_t>(expected),
             expectedHigh = static_cast<uint64_t>(expected >> 64);
    const uint64_t desiredLow = static_cast<uint64_t>(desired),
                   desiredHigh = static_cast<uint64_t>(desired >> 64);
    bool swapped;
    __asm__ __volatile__("lock cmpxchg16b %1"
                         : "=@ccz"(swapped), "+m"(*location), "+a"(expectedLow), "+d"(expectedHigh)
                         : "b"(desiredLow), "c"(desiredHigh)
                         : "memory");
    expected = (static_cast<uint128_t>(expectedHigh) << 64) | expectedLow;
    return swapped;
#else
    return __atomic_compare_exchange_n(location, &expected, desired, false, __ATOMIC_SEQ_CST,
                                       __ATOMIC_SEQ_CST);
#endif
}

uint64_t sharedRandom(volatile uint64_t* state) {
    uint64_t old = atomicLoad(state);
    uint64_t x;
    do {
        x = old;
        x ^= x >> 12;
        x ^= x << 25;
        x ^= x >> 27;
    } while (!atomicCompareExchange(state, old, x));
    return x * 0x2545F4914F6CDD1DULL;
}

int readPerformanceCounter(uint64_t* out) {
    timespec now{};
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) return errno;
    *out = static_cast<uint64_t>(now.tv_sec) * 1000000000ULL + static_cast<uint64_t>(now.tv_nsec);
    return 0;
}

int readPerformanceFrequency(uint64_t* out) {
    *out = 1000000000ULL;
    return 0;
}

int readNanosecondsPerTick(uint64_t* out) {
    uint64_t frequency = 0;
    if (int error = readPerformanceFrequency(&frequency)) return error;
    *out = 1000000000ULL / frequency;
    return 0;
}

}  // namespace tq

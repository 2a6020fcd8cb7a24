#include "framework/tq/support/WriteSnooper.h"

#include <malloc.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>

#include "framework/tq/component/HostServices.h"
#include "framework/tq/plugin/StartupObjects.h"
#include "framework/tq/support/HostMemory.h"
#include "host/EnvironmentVariables.h"
#include "host/ProcessSingletonRegistry.h"

namespace tq {
namespace WriteSnooper_MT_AS {

namespace {

constexpr const char* kSwitchVariable = "TARVEX_WRITE_SNOOPER";
constexpr const char* kNoWarnVariable = "TARVEX_WRITE_SNOOPER_NO_WARN";
constexpr const char* kSizeVariable = "TARVEX_WRITE_SNOOPER_LOG2_SIZE_IN_BYTES";
constexpr uint32_t kMaxMode = 3;

constexpr const char* kAddHandlerFailed = "AddVectoredExceptionHandler() failed";
constexpr const char* kRemoveHandlerFailed = "RemoveVectoredExceptionHandler() failed";
constexpr const char* kProtectReadWriteFailed = "tq:mmap::protect(READ_WRITE) failed";
constexpr const char* kProtectReadFailed = "tq:mmap::protect(READ) failed";
constexpr const char* kTableAllocationFailed =
    "Failed to allocate enough memory for WriteSnooper.\n"
    "You can control the size through the environment variable:-\n"
    "    TARVEX_WRITE_SNOOPER_LOG2_SIZE_IN_BYTES\n";

constexpr const char* kDebuggerWarning[] = {
    "\n",
    "WARNING: The WriteSnooper signal handler is enabled. It is recommended\n",
    "         that signal handling in the attached debugger is reconfigured.\n",
    "         In Visual Studio ensure that the Win32 exception 0xC0000005\n",
    "         AccessViolation is not set to break when an exception is thrown\n",
    "         in the Debug -> Exceptions dialog.\n",
    "\n",
    "         NOTE: The WriteSnooper can be disabled by setting the environment\n",
    "         variable TARVEX_WRITE_SNOOPER=0. This warning can be hidden\n",
    "         by setting the environment variable TARVEX_WRITE_SNOOPER_NO_WARN=1\n",
    "\n",
};

// The start-up objects register the state under this key; every module uses the same one.
using RegisteredState = vov::WriteSnooperSingleton;
static_assert(sizeof(RegisteredState) == sizeof(WriteSnooperSingleton), "state layout");
static_assert(offsetof(RegisteredState, magic) == offsetof(WriteSnooperSingleton, generatorState),
              "state layout");
static_assert(offsetof(RegisteredState, handlers) == offsetof(WriteSnooperSingleton, slotTable),
              "state layout");
static_assert(offsetof(RegisteredState, pageMask) == offsetof(WriteSnooperSingleton, slotMask),
              "state layout");
static_assert(offsetof(RegisteredState, count) == offsetof(WriteSnooperSingleton, handlerHandle),
              "state layout");

// What the installed handler needs, reachable without a lock: made once by the module that
// installs the handler and never freed (the handler may stay in the chain under a later one).
struct HandlerRecord {
    struct sigaction previous;
    std::atomic<bool> active{true};
    WriteSnooperSingleton* snooper = nullptr;
    // Write faults on pages that no slot watches: 0, or a page with a 12-bit count.
    std::atomic<uint64_t> retryRecords[kRetryRecordCount] = {};
};

// Module-local: this module's view of the state, and the record of the handler it installed.
QN_MODULE_LOCAL std::atomic<WriteSnooperSingleton*> moduleState{nullptr};
QN_MODULE_LOCAL std::atomic<HandlerRecord*> moduleHandler{nullptr};
QN_MODULE_LOCAL std::mutex moduleLock;

// The table's mapping: the slots, then the rest of the last page.
uint64_t tableBytes(uint64_t mask) {
    return ((mask + 1) * sizeof(PageSlot) + 4095) & ~uint64_t(4095);
}

// Printed from any thread, also from the fault handler: this path ends the process, so it
// need not be async-signal-safe.
[[noreturn]] void fatal(const char* message, int error) {
    std::fprintf(stderr, "ERROR - WriteSnooper: %s", message);
    std::fprintf(stderr, " [GetLastError()=%u]", static_cast<unsigned>(error));
    std::fprintf(stderr, "\n");
    std::fflush(stderr);
    std::abort();
}

WriteSnooperSingleton* state() {
    if (WriteSnooperSingleton* s = moduleState.load(std::memory_order_acquire)) return s;
    std::lock_guard<std::mutex> module(moduleLock);
    if (WriteSnooperSingleton* s = moduleState.load(std::memory_order_acquire)) return s;
    // Under the registry's (re-entrant) lock, so two modules never both create it.
    LabelledLock registry(ProcessSingletonRegistry::instance()->mutex, "WriteSnooper");
    const char* key = processSingletonKey<RegisteredState>();
    auto* s = static_cast<WriteSnooperSingleton*>(lookupProcessSingleton(key, true));
    if (!s) {
        s = new WriteSnooperSingleton();
        registerProcessSingleton(key, s);
    }
    moduleState.store(s, std::memory_order_release);
    return s;
}

// Slot values as 128-bit words: the sequence word is the low half (it comes first).
using Value = uint128_t;
inline Value pack(uint64_t seq, uint64_t page) { return (Value(page) << 64) | seq; }
inline uint64_t seqOf(Value v) { return static_cast<uint64_t>(v); }
inline uint64_t pageWordOf(Value v) { return static_cast<uint64_t>(v >> 64); }
inline bool isBusy(Value v) { return (seqOf(v) & kBusyMark) != 0; }
inline uint64_t pageOf(Value v) { return pageWordOf(v) & kPageAddressMask; }
inline uint64_t countOf(Value v) { return pageWordOf(v) & kReferenceCountMask; }

inline volatile Value* cellOf(PageSlot* slot) { return reinterpret_cast<volatile Value*>(slot); }
inline Value load(PageSlot* slot) { return atomicLoad128(cellOf(slot)); }
inline bool exchange(PageSlot* slot, Value& expected, Value desired) {
    return atomicCompareExchange128(cellOf(slot), expected, desired);
}

inline void spinPause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Ordinary operations: wait for a busy slot by giving the processor away.
Value readIdle(PageSlot* slot) {
    Value v = load(slot);
    while (isBusy(v)) {
        sched_yield();
        v = load(slot);
    }
    return v;
}

// Locks the slot from the value `v` it holds (false: it changed; `v` holds the new value).
// The holder keeps `copy` alive until it unlocks.
inline bool lockSlot(PageSlot* slot, Value& v, PageSlot& copy) {
    copy.seq_id = seqOf(v);
    copy.page = pageWordOf(v);
    return exchange(slot, v, pack(seqOf(v) | kBusyMark, reinterpret_cast<uint64_t>(&copy)));
}

inline void unlockSlot(PageSlot* slot, const PageSlot& copy, Value desired) {
    Value busy = pack(copy.seq_id | kBusyMark, reinterpret_cast<uint64_t>(&copy));
    // Nobody else changes a busy slot; the loop only guards against a spurious failure.
    while (!exchange(slot, busy, desired)) {
        busy = pack(copy.seq_id | kBusyMark, reinterpret_cast<uint64_t>(&copy));
    }
}

// Async-signal-safe: mprotect is a plain system call.
inline bool protectPage(uint64_t page, int protection) {
    return ::mprotect(reinterpret_cast<void*>(page), kHostPageSize, protection) == 0;
}

HandlerRecord* handlerOf(WriteSnooperSingleton* s) {
    return static_cast<HandlerRecord*>(s->handlerHandle.load(std::memory_order_acquire));
}

PageSlot* tableOf(WriteSnooperSingleton* s) { return s->slotTable.load(std::memory_order_acquire); }

uint64_t hashPage(uint64_t p) {
    uint64_t x = (p ^ (p >> 17)) * 0x1870FF448B6FB45DULL;
    x ^= x >> 23;
    x ^= __builtin_bswap64(x);
    x = (x ^ (x >> 37)) * 0xD3E855CF4C8B1CD9ULL;
    return x;
}

inline PageSlot* slotOf(WriteSnooperSingleton* s, PageSlot* table, uint64_t page) {
    return &table[hashPage(page >> 12) & s->slotMask.load(std::memory_order_relaxed)];
}

bool isTableSlot(WriteSnooperSingleton* s, const PageSlot* slot) {
    const PageSlot* table = tableOf(s);
    return table && slot >= table && slot <= table + s->slotMask.load(std::memory_order_relaxed);
}

void clearRetryRecordOf(WriteSnooperSingleton* s, uint64_t page) {
    HandlerRecord* h = handlerOf(s);
    if (!h) return;
    for (auto& record : h->retryRecords) {
        uint64_t r = record.load(std::memory_order_relaxed);
        if ((r & kPageAddressMask) == page) {
            (void)record.compare_exchange_strong(r, 0);
            return;
        }
    }
}

std::atomic<uint64_t>& randomRecord(HandlerRecord* h) {
    return h->retryRecords[sharedRandom(&h->snooper->generatorState) % kRetryRecordCount];
}

void storeInRandomRecord(HandlerRecord* h, uint64_t value) {
    std::atomic<uint64_t>& record = randomRecord(h);
    uint64_t old = record.load(std::memory_order_relaxed);
    while (!record.compare_exchange_weak(old, value)) {
    }
}

// A write fault on `page` that no slot watches: true runs the write again, false passes the
// fault on. The 26th fault in a row on one page is passed on.
bool consultRetryRecords(HandlerRecord* h, uint64_t page) {
    for (auto& record : h->retryRecords) {
        uint64_t r = record.load(std::memory_order_acquire);
        if ((r & kPageAddressMask) != page) continue;
        for (;;) {
            const uint64_t count = r & kReferenceCountMask;
            if (count >= kMaxWriteRetries) {
                (void)record.compare_exchange_strong(r, 0);
                return false;
            }
            const uint64_t next = page | (count + 1);
            if (record.compare_exchange_strong(r, next)) return true;
            if ((r & kPageAddressMask) != page) {
                storeInRandomRecord(h, next);
                return true;
            }
        }
    }
    storeInRandomRecord(h, page | 1);
    return true;
}

// Runs in signal context: lock-free, spins rather than yielding, calls nothing that is not
// async-signal-safe except on the aborting path.
bool onWriteFault(HandlerRecord* h, PageSlot* slot, uint64_t page) {
    for (;;) {
        Value v = load(slot);
        while (isBusy(v)) {
            spinPause();
            v = load(slot);
        }
        PageSlot copy;
        if (!lockSlot(slot, v, copy)) continue;
        if (pageOf(v) == page) {
            if (!protectPage(page, PROT_READ | PROT_WRITE)) fatal(kProtectReadWriteFailed, errno);
            unlockSlot(slot, copy, pack(seqOf(v) + 1, 0));
            return true;
        }
        // Made writable or taken over while the fault was on its way, or not ours.
        const bool retry = consultRetryRecords(h, page);
        unlockSlot(slot, copy, v);
        return retry;
    }
}

bool isWriteAccessFault(const siginfo_t* info, const void* context) {
    if (info->si_code != SEGV_ACCERR) return false;
#if defined(__x86_64__)
    const auto* uc = static_cast<const ucontext_t*>(context);
    return (uc->uc_mcontext.gregs[REG_ERR] & 2) != 0;  // page-fault error code: write
#else
    (void)context;
    return true;
#endif
}

void passOn(HandlerRecord* h, int signal, siginfo_t* info, void* context) {
    if (h) {
        const struct sigaction& previous = h->previous;
        if (previous.sa_flags & SA_SIGINFO) {
            if (previous.sa_sigaction) {
                previous.sa_sigaction(signal, info, context);
                return;
            }
        } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
            previous.sa_handler(signal);
            return;
        }
    }
    // The default action: the faulting instruction runs again and the fault ends the process.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
}

void vectoredHandler(int signal, siginfo_t* info, void* context) {
    const int savedErrno = errno;
    HandlerRecord* h = moduleHandler.load(std::memory_order_acquire);
    if (h && h->active.load(std::memory_order_acquire) && signal == SIGSEGV &&
        isWriteAccessFault(info, context)) {
        const uint64_t address = reinterpret_cast<uint64_t>(info->si_addr);
        WriteSnooperSingleton* s = h->snooper;
        PageSlot* table = tableOf(s);
        if (address >= kHostPageSize && table) {
            const uint64_t page = address & kPageAddressMask;
            if (onWriteFault(h, slotOf(s, table, page), page)) {
                errno = savedErrno;
                return;
            }
        }
    }
    errno = savedErrno;
    passOn(h, signal, info, context);
}

// First use by isEnabled, mode, beginQuery and renewQuery: read the environment once.
WriteSnooperSingleton* configured() {
    WriteSnooperSingleton* s = state();
    if (s->configured.load(std::memory_order_acquire)) return s;
    // The environment lock is taken inside: the registry's lock must not be held here.
    std::lock_guard<std::mutex> module(moduleLock);
    if (!s->configured.load(std::memory_order_acquire) && !s->enabled.load())
        WriteSnooper::configureFromEnvironment();
    s->configured.store(true, std::memory_order_release);
    return s;
}

void ensureHandler(WriteSnooperSingleton* s) {
    if (!s->handlerInstalled.load(std::memory_order_acquire)) WriteSnooper::installHandler();
}

// An unsigned number in C notation (decimal, 0x hexadecimal, leading-zero octal) and nothing
// else; false for anything other.
bool parseUnsigned(const std::string& text, uint64_t& out) {
    if (text.empty() || text[0] < '0' || text[0] > '9') return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    if (errno == ERANGE || *end != '\0') return false;
    out = v;
    return true;
}

bool debuggerAttached() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, 10, "TracerPid:") == 0)
            return std::strtol(line.c_str() + 10, nullptr, 10) != 0;
    }
    return false;
}

WriteQuery acquireSlot(WriteSnooperSingleton* s, PageSlot* slot, uint64_t page) {
    Value v = readIdle(slot);
    for (;;) {
        if (isBusy(v)) {
            v = readIdle(slot);
            continue;
        }
        if (pageOf(v) == page) {
            if (countOf(v) < kMaxReferences && !exchange(slot, v, v + (Value(1) << 64))) continue;
            return WriteQuery{seqOf(v), page, slot};
        }
        PageSlot copy;
        if (!lockSlot(slot, v, copy)) continue;
        clearRetryRecordOf(s, page);
        if (const uint64_t evicted = pageOf(v)) {
            if (!mmap::protect(reinterpret_cast<void*>(evicted), kHostPageSize, 2))
                fatal(kProtectReadWriteFailed, errno);
        }
        if (!mmap::protect(reinterpret_cast<void*>(page), kHostPageSize, 1))
            fatal(kProtectReadFailed, errno);
        const uint64_t seq = seqOf(v) + 1;
        unlockSlot(slot, copy, pack(seq, page | 1));
        return WriteQuery{seq, page, slot};
    }
}

void releaseSlot(PageSlot* slot, uint64_t page) {
    Value v = readIdle(slot);
    for (;;) {
        if (isBusy(v)) {
            v = readIdle(slot);
            continue;
        }
        if (pageOf(v) != page) return;  // the reference is void already
        if (countOf(v) > 1) {
            if (exchange(slot, v, v - (Value(1) << 64))) return;
            continue;
        }
        PageSlot copy;
        if (!lockSlot(slot, v, copy)) continue;
        (void)mmap::protect(reinterpret_cast<void*>(page), kHostPageSize, 2);
        unlockSlot(slot, copy, pack(seqOf(v) + 1, 0));
        return;
    }
}

void clearSlot(PageSlot* slot) {
    // Untouched slots are never written, so the table's untouched pages stay uncommitted.
    const auto* words = reinterpret_cast<const uint64_t*>(slot);
    if (__atomic_load_n(&words[0], __ATOMIC_ACQUIRE) == 0 &&
        __atomic_load_n(&words[1], __ATOMIC_ACQUIRE) == 0)
        return;
    Value v = readIdle(slot);
    for (;;) {
        if (isBusy(v)) {
            v = readIdle(slot);
            continue;
        }
        if (pageOf(v) == 0) return;
        PageSlot copy;
        if (!lockSlot(slot, v, copy)) continue;
        (void)mmap::protect(reinterpret_cast<void*>(pageOf(v)), kHostPageSize, 2);
        unlockSlot(slot, copy, pack(seqOf(v) + 1, 0));
        return;
    }
}

// Pages about to be given back must not stay watched: memory mapped there later would count
// as watched without being protected.
void unwatchBlock(void* block, uint64_t bytes) {
    WriteSnooperSingleton* s = state();
    PageSlot* table = tableOf(s);
    if (!table) return;
    const uint64_t first = reinterpret_cast<uint64_t>(block);
    for (uint64_t page = first; page < first + bytes; page += kHostPageSize) {
        PageSlot* slot = slotOf(s, table, page);
        Value v = readIdle(slot);
        if (pageOf(v) == page) clearSlot(slot);
    }
}

void appendHex(std::string& out, uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%016" PRIx64, value);
    out += text;
}

}  // namespace

WriteSnooperSingleton::WriteSnooperSingleton()
    : warningsEnabled(false),
      enabled(false),
      configured(false),
      handlerInstalled(false),
      mode(0),
      generatorState(kInitialGeneratorState),
      slotTable(nullptr),
      slotMask(kDefaultSlotMask),
      handlerHandle(nullptr) {}

void WriteSnooper::configureFromEnvironment() {
    WriteSnooperSingleton* s = state();
    s->warningsEnabled = true;
    std::string value;
    if (QNEnvironmentVariables::try_get_env(kNoWarnVariable, value, true))
        s->warningsEnabled = value != "1";

    uint32_t accepted = 0;
    if (QNEnvironmentVariables::try_get_env(kSwitchVariable, value, true)) {
        uint64_t number = 0;
        if (!parseUnsigned(value, number) || number > kMaxMode) {
            std::fprintf(stderr, "WARNING: Environment variable '%s' set to '%s'\n",
                         kSwitchVariable, value.c_str());
            std::fprintf(stderr, "This value is unsupported.  Values 0..%u are supported.\n",
                         kMaxMode);
        } else {
            accepted = static_cast<uint32_t>(number);
            if (s->warningsEnabled) {
                std::fprintf(stderr, "WARNING: Environment variable '%s' set to '%s'\n",
                             kSwitchVariable, value.c_str());
                std::fprintf(stderr, "The functionality this enables is deprecated.\n");
            }
        }
        std::fflush(stderr);
    }

    if (QNEnvironmentVariables::try_get_env(kSizeVariable, value, true) && !value.empty()) {
        uint64_t log2 = 0;
        if (parseUnsigned(value, log2) && log2 >= 4 && log2 <= 27 && !tableOf(s))
            s->slotMask = (uint64_t(1) << (log2 - 4)) - 1;
    }
    if (accepted != 0) (void)enable(accepted);
}

bool WriteSnooper::enable(uint32_t mode) {
    WriteSnooperSingleton* s = state();
    if (!s->enabled && s->configured) return false;
    s->mode = mode;
    if (!tableOf(s)) {
        const uint64_t bytes = tableBytes(s->slotMask);
        // Zero-filled by the host, committed only where slots are written.
        void* table =
            ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (table == MAP_FAILED) fatal(kTableAllocationFailed, errno);
        s->slotTable.store(static_cast<PageSlot*>(table), std::memory_order_release);
    }
    s->enabled.store(true, std::memory_order_release);
    if (s->warningsEnabled && debuggerAttached()) {
        for (const char* line : kDebuggerWarning) std::fputs(line, stderr);
        std::fflush(stderr);
    }
    return true;
}

void WriteSnooper::installHandler() {
    WriteSnooperSingleton* s = state();
    std::lock_guard<std::mutex> module(moduleLock);
    LabelledLock registry(ProcessSingletonRegistry::instance()->mutex, "WriteSnooper");
    if (s->handlerInstalled.load(std::memory_order_acquire)) return;
    auto* h = new HandlerRecord();
    h->snooper = s;
    if (::sigaction(SIGSEGV, nullptr, &h->previous) != 0) fatal(kAddHandlerFailed, errno);
    moduleHandler.store(h, std::memory_order_release);
    struct sigaction action {};
    action.sa_sigaction = vectoredHandler;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
    sigemptyset(&action.sa_mask);
    if (::sigaction(SIGSEGV, &action, nullptr) != 0) fatal(kAddHandlerFailed, errno);
    s->handlerHandle.store(h, std::memory_order_release);
    s->handlerInstalled.store(true, std::memory_order_release);
}

void WriteSnooper::removeHandler() {
    WriteSnooperSingleton* s = state();
    HandlerRecord* h = handlerOf(s);
    if (!h) return;
    h->active.store(false, std::memory_order_release);
    // Only the top of the chain can be taken out; under a later handler ours stays and passes
    // every fault on.
    struct sigaction current {};
    if (::sigaction(SIGSEGV, nullptr, &current) != 0) fatal(kRemoveHandlerFailed, errno);
    if ((current.sa_flags & SA_SIGINFO) && current.sa_sigaction == vectoredHandler &&
        ::sigaction(SIGSEGV, &h->previous, nullptr) != 0)
        fatal(kRemoveHandlerFailed, errno);
}

bool WriteSnooper::isEnabled() { return configured()->enabled.load(std::memory_order_acquire); }

uint32_t WriteSnooper::mode() { return configured()->mode.load(std::memory_order_relaxed); }

WriteQuery WriteSnooper::beginQuery(uint64_t address) {
    WriteSnooperSingleton* s = configured();
    const uint64_t page = address & kPageAddressMask;
    PageSlot* table = tableOf(s);
    if (!s->enabled.load(std::memory_order_acquire) || !table)
        return WriteQuery::makeUntracked(page);
    ensureHandler(s);
    return acquireSlot(s, slotOf(s, table, page), page);
}

void WriteSnooper::renewQuery(WriteQuery& query, uint64_t address) {
    WriteSnooperSingleton* s = configured();
    const uint64_t page = address & kPageAddressMask;
    PageSlot* table = tableOf(s);
    if (!s->enabled.load(std::memory_order_acquire) || !table) {
        query = WriteQuery::makeUntracked(page);
        return;
    }
    ensureHandler(s);
    // Only a tracked, unchanged query holds a reference; a cell or a changed slot holds none.
    const bool tracked = query.page != 0 && isTableSlot(s, query.slot);
    const bool holds = tracked && !query.hasChanged();
    if (!tracked) {
        query = page ? acquireSlot(s, slotOf(s, table, page), page) : WriteQuery::makeEmpty(0);
        return;
    }
    if (page == 0) {
        if (holds) releaseSlot(const_cast<PageSlot*>(query.slot), query.page);
        query = WriteQuery::makeEmpty(0);
        return;
    }
    PageSlot* slot = slotOf(s, table, page);
    if (slot != query.slot) {
        if (holds) releaseSlot(const_cast<PageSlot*>(query.slot), query.page);
        query = acquireSlot(s, slot, page);
        return;
    }
    if (holds && page == query.page) return;
    // Changed, or another page of the same slot: taking it over voids the old reference.
    query = acquireSlot(s, slot, page);
}

void WriteSnooper::releasePage(uint64_t page) {
    WriteSnooperSingleton* s = state();
    PageSlot* table = tableOf(s);
    if (!table || page == 0) return;
    page &= kPageAddressMask;
    releaseSlot(slotOf(s, table, page), page);
}

void WriteSnooper::shutdown() {
    WriteSnooperSingleton* s = state();
    if (s->handlerInstalled.exchange(false)) removeHandler();
    if (PageSlot* table = tableOf(s)) {
        const uint64_t slots = s->slotMask + 1;
        for (uint64_t i = 0; i < slots; ++i) clearSlot(&table[i]);
        s->slotTable.store(nullptr, std::memory_order_release);
        // Queries still point into the table: its memory goes back to the host, its addresses
        // stay readable (as zeros, which no query's sequence number equals).
        const uint64_t bytes = tableBytes(s->slotMask);
        (void)::madvise(table, bytes, MADV_DONTNEED);
        (void)::mprotect(table, bytes, PROT_READ);
    }
    s->enabled.store(false, std::memory_order_release);
}

void* WriteSnooper::allocatePages(uint64_t count) {
    if (count == 0 || count > (UINT64_MAX / kHostPageSize)) return nullptr;
    void* block = nullptr;
    if (posix_memalign(&block, kHostPageSize, count * kHostPageSize) != 0) return nullptr;
    return block;
}

void* WriteSnooper::allocatePageBytes(uint64_t bytes) {
    if (bytes > UINT64_MAX - (kHostPageSize - 1)) return nullptr;
    return allocatePages((bytes + kHostPageSize - 1) / kHostPageSize);
}

void WriteSnooper::freePages(void* block) {
    if (!block) return;
    unwatchBlock(block, malloc_usable_size(block) & kPageAddressMask);
    std::free(block);
}

uint64_t WriteSnooper::slotFor(uint64_t address) {
    return hashPage(address >> 12) & state()->slotMask.load(std::memory_order_relaxed);
}

uint64_t WriteSnooper::slotCount() { return state()->slotMask.load() + 1; }

PageSlot WriteSnooper::slotValue(uint64_t index) {
    WriteSnooperSingleton* s = state();
    PageSlot* table = tableOf(s);
    if (!table || index > s->slotMask) return PageSlot{0, 0};
    const Value v = load(&table[index]);
    return PageSlot{seqOf(v), pageWordOf(v)};
}

std::string seqIdText(uint64_t seq_id) {
    std::string out = "seq_id:";
    appendHex(out, seq_id);
    return out;
}

std::string pageText(uint64_t page) {
    std::string out = "page:";
    appendHex(out, page);
    return out;
}

std::string retryRecordText(uint64_t record) {
    std::string out = "retry_record:";
    appendHex(out, record);
    return out;
}

std::string toString(const PageSlot& slot) {
    std::string out;
    if (slot.seq_id & kBusyMark) {
        out = "<*BUSY*:";
        appendHex(out, slot.seq_id);
        out += ", ";
    } else if (slot.seq_id == BIG) {
        out = "<BIG,                       ";
    } else {
        out = "<" + seqIdText(slot.seq_id) + ", ";
    }
    appendHex(out, slot.page);
    out += ">";
    return out;
}

std::string toString(const WriteQuery& query) {
    return "WriteQuery[" + seqIdText(query.seq_id) + ", " + pageText(query.page) + "]";
}

}  // namespace WriteSnooper_MT_AS
}  // namespace tq

// Helper process of the write snooper tests: each run reads the snooper's switches afresh
// (arguments NAME=VALUE are set in the environment first, empty values included) and drives
// one scenario, printing what it saw on standard output.
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <systemc>  // sc_main's C linkage

#include "framework/tq/support/WriteSnooper.h"

namespace ws = tq::WriteSnooper_MT_AS;
using ws::WriteQuery;
using ws::WriteSnooper;

namespace {

// Pages of the scenarios, given back at exit.
struct Held {
    char* pages[8] = {};
    int used = 0;
    ~Held() {
        for (int i = 0; i < used; ++i) WriteSnooper::freePages(pages[i]);
    }
} held;
char* allocate(uint64_t count) {
    auto* p = static_cast<char*>(WriteSnooper::allocatePages(count));
    std::memset(p, 0, count * 4096);
    held.pages[held.used++] = p;
    return p;
}

// The handler chain the scenarios build: the fixer below the snooper, the counter above it.
volatile sig_atomic_t faults = 0;
volatile sig_atomic_t passedOn = 0;
struct sigaction belowCounter;
sigjmp_buf escape;
bool fixerJumps = false;

void counter(int signal, siginfo_t* info, void* context) {
    ++faults;
    if (faults > 1000) _exit(3);  // a loop that never ends
    belowCounter.sa_sigaction(signal, info, context);
}

void fixer(int, siginfo_t* info, void*) {
    ++passedOn;
    if (fixerJumps) siglongjmp(escape, 1);
    const uintptr_t page = reinterpret_cast<uintptr_t>(info->si_addr) & ~uintptr_t(4095);
    mprotect(reinterpret_cast<void*>(page), 4096, PROT_READ | PROT_WRITE);
}

void install(void (*handler)(int, siginfo_t*, void*), struct sigaction* previous) {
    struct sigaction action {};
    action.sa_sigaction = handler;
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    sigaction(SIGSEGV, &action, previous);
}

// fixer <- snooper <- counter. The snooper's handler goes in with its first query.
char* chainAroundSnooper() {
    install(fixer, nullptr);
    auto* watched = allocate(1);
    (void)WriteSnooper::beginQuery(watched);
    install(counter, &belowCounter);
    return watched;
}

// The SIGSEGV handler in place (a sanitizer may have put its own there before us).
void* currentHandler() {
    struct sigaction current {};
    sigaction(SIGSEGV, nullptr, &current);
    return reinterpret_cast<void*>(current.sa_sigaction);
}

int state() {
    void* const before = currentHandler();
    const bool enabled = WriteSnooper::isEnabled();
    std::printf("enabled=%d mode=%u slots=%llu", enabled ? 1 : 0, WriteSnooper::mode(),
                static_cast<unsigned long long>(WriteSnooper::slotCount()));
    auto* page = allocate(1);
    const WriteQuery q = WriteSnooper::beginQuery(page);
    std::printf(" changed=%d handler=%d\n", q.hasChanged() ? 1 : 0,
                currentHandler() != before ? 1 : 0);
    return 0;
}

// One slot: every new page takes it over.
int evict() {
    auto* pages = allocate(2);
    WriteQuery a = WriteSnooper::beginQuery(pages);
    const WriteQuery b = WriteSnooper::beginQuery(pages + 4096);
    std::printf("a=%d b=%d", a.hasChanged() ? 1 : 0, b.hasChanged() ? 1 : 0);
    pages[0] = 1;  // writable again: no fault reaches the snooper
    std::printf(" b=%d", b.hasChanged() ? 1 : 0);
    pages[4096] = 1;
    std::printf(" b=%d", b.hasChanged() ? 1 : 0);
    WriteSnooper::renewQuery(a, pages);
    std::printf(" a=%d %s\n", a.hasChanged() ? 1 : 0,
                ws::seqIdText(WriteSnooper::slotValue(0).seq_id).c_str());
    return 0;
}

// Writes to a read-only page that no slot watches, twice; then to a watched page.
int retries() {
    char* watched = chainAroundSnooper();
    auto* stray = static_cast<volatile char*>(allocate(1));
    for (int round = 0; round < 2; ++round) {
        mprotect(const_cast<char*>(stray), 4096, PROT_READ);
        faults = passedOn = 0;
        stray[round] = 7;
        std::printf("faults=%d passed=%d value=%d\n", static_cast<int>(faults),
                    static_cast<int>(passedOn), stray[round]);
    }
    faults = passedOn = 0;
    const WriteQuery q = WriteSnooper::beginQuery(watched);
    watched[5] = 9;
    std::printf("faults=%d passed=%d value=%d changed=%d\n", static_cast<int>(faults),
                static_cast<int>(passedOn), watched[5], q.hasChanged() ? 1 : 0);
    return 0;
}

// Faults the snooper must not take: a write near address 0, a read of a page without access.
int passOn() {
    (void)chainAroundSnooper();
    fixerJumps = true;
    auto* none = allocate(1);
    mprotect(none, 4096, PROT_NONE);
    struct Case {
        const char* name;
        volatile char* address;
        bool write;
    } cases[] = {{"low", reinterpret_cast<volatile char*>(uintptr_t(0x10)), true},
                 {"read", none, false}};
    for (const Case& k : cases) {
        faults = passedOn = 0;
        if (sigsetjmp(escape, 1) == 0) {
            if (k.write)
                *k.address = 1;
            else
                (void)*k.address;
        }
        std::printf("%s: faults=%d passed=%d\n", k.name, static_cast<int>(faults),
                    static_cast<int>(passedOn));
    }
    mprotect(none, 4096, PROT_READ | PROT_WRITE);
    return 0;
}

// Nothing below the snooper: the 26th fault ends the process.
int unhandled() {
    auto* watched = allocate(1);
    (void)WriteSnooper::beginQuery(watched);
    auto* stray = static_cast<volatile char*>(allocate(1));
    mprotect(const_cast<char*>(stray), 4096, PROT_READ);
    std::fflush(stdout);
    stray[0] = 1;
    std::printf("survived\n");
    return 0;
}

// Shut down with a query out: the query stays safe to check and reports a change, the page
// is writable, the handler gone, new queries untracked.
int shutdown() {
    void* const before = currentHandler();
    char* page = allocate(1);
    const WriteQuery q = WriteSnooper::beginQuery(page);
    WriteSnooper::shutdown();
    page[0] = 1;  // no fault handler needed any more
    const WriteQuery after = WriteSnooper::beginQuery(page);
    std::printf("changed=%d enabled=%d handler=%d after=%d\n", q.hasChanged() ? 1 : 0,
                WriteSnooper::isEnabled() ? 1 : 0, currentHandler() != before ? 1 : 0,
                after.slot == &ws::kUntrackedCell ? 1 : 0);
    return 0;
}

// Enabled under a tracer.
int traced() {
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(77);
        (void)WriteSnooper::isEnabled();
        std::fflush(stderr);
        _exit(0);  // no exit handlers: a leak check would try to trace the traced child
    }
    int status = 0;
    while (waitpid(child, &status, 0) == child && WIFSTOPPED(status))
        ptrace(PTRACE_CONT, child, nullptr, reinterpret_cast<void*>(uintptr_t(WSTOPSIG(status))));
    return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
}

}  // namespace

int sc_main(int argc, char** argv) {
    if (argc < 2) return 2;
    for (int i = 2; i < argc; ++i) {
        const char* eq = std::strchr(argv[i], '=');
        if (!eq) return 2;
        setenv(std::string(argv[i], static_cast<size_t>(eq - argv[i])).c_str(), eq + 1, 1);
    }
    const std::string mode = argv[1];
    if (mode == "state") return state();
    if (mode == "evict") return evict();
    if (mode == "retries") return retries();
    if (mode == "passon") return passOn();
    if (mode == "unhandled") return unhandled();
    if (mode == "traced") return traced();
    if (mode == "shutdown") return shutdown();
    return 2;
}

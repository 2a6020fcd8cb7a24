// Runs SystemC thread processes to their end and exits through the normal path, so that the
// last switch into the main coroutine before exit comes from an ending process. With "leak" the
// first of the processes also loses 48 bytes, which the leak check at exit must report. (The
// first: the sanitizer takes an allocation whose stack it cannot walk for one made on a stack it
// does not know, and counts it as reachable; SystemC's records of the later processes' stacks
// do not let it walk theirs.)
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <systemc>
#include <vector>

extern "C" {
void __sanitizer_start_switch_fiber(void** fake_stack_save, const void* bottom, size_t size);
void __sanitizer_finish_switch_fiber(void* fake_stack_save, const void** bottom_old,
                                     size_t* size_old);
}

namespace {

bool g_leak = false;
int* volatile g_lost = nullptr;

struct Worker : sc_core::sc_module {
    SC_HAS_PROCESS(Worker);
    Worker(sc_core::sc_module_name name, bool leaks) : sc_core::sc_module(name), leaks(leaks) {
        SC_THREAD(run);
    }

    void run() {
        wait(10, sc_core::SC_NS);
        if (leaks) {
            g_lost = new int[12];
            g_lost = nullptr;
        }
    }

    bool leaks;
};

// The bounds the address sanitizer has recorded as the running thread's stack (read by a switch
// to a one-byte range and back to what it held).
void recordedStack(uintptr_t& bottom, size_t& size) {
    const void* old = nullptr;
    char here;
    void* fake = nullptr;
    __sanitizer_start_switch_fiber(&fake, &here, 1);
    __sanitizer_finish_switch_fiber(fake, &old, &size);
    __sanitizer_start_switch_fiber(&fake, old, size);
    __sanitizer_finish_switch_fiber(fake, nullptr, nullptr);
    bottom = reinterpret_cast<uintptr_t>(old);
}

// Where the record does not hold the stack the thread is on, maps one page again inside the
// recorded range where nothing is mapped, as the later allocations of a longer program do: such
// a record then covers mapped and unmapped pages, on any memory layout.
void mapAPageInAStaleRecord() {
    uintptr_t bottom = 0;
    size_t size = 0;
    recordedStack(bottom, size);
    char here;
    auto sp = reinterpret_cast<uintptr_t>(&here);
    if (size < 3 * 4096 || (sp >= bottom && sp - bottom < size)) return;
    auto page = reinterpret_cast<void*>((bottom + size / 2) & ~uintptr_t(4095));
    if (msync(page, 4096, MS_ASYNC) == 0) return;  // mapped already
    mmap(page, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1,
         0);
}

}  // namespace

int sc_main(int argc, char** argv) {
    g_leak = argc > 1 && std::strcmp(argv[1], "leak") == 0;
    std::vector<Worker*> workers;
    for (int i = 0; i < 4; ++i) {
        std::string name = "worker" + std::to_string(i);
        workers.push_back(new Worker(name.c_str(), g_leak && i == 0));
    }
    sc_core::sc_start();
    for (Worker* w : workers) delete w;
    mapAPageInAStaleRecord();
    return 0;
}

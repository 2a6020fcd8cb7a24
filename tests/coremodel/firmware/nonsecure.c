// The Non-secure image of the two-state test: prints, calls the Secure image through its entry
// veneer, prints again, then branches into Secure memory that is not non-secure callable.
#include <stdint.h>

#define OUT (*(volatile uint32_t*)0x40000000u)

extern void s_called(void);  // the Secure image's veneer
extern char __stack_top[];

static void put(const char* s) {
    while (*s) OUT = (uint32_t)*s++;
}

__attribute__((noreturn)) void ns_reset(void) {
    put("ns: hello\n");
    s_called();
    put("ns: done\n");
    // Secure code outside the veneers: a SecureFault (INVEP), taken by the Secure image.
    void (*secure)(void) = (void (*)(void))0x10000101u;
    secure();
    put("ns: still here\n");
    for (;;) {
    }
}

static void ns_fault(void) {
    put("ns: fault\n");
    for (;;) {
    }
}

#define V(x) ((void*)(x))
__attribute__((section(".vectors"), used)) static void* const vectors[16] = {
    __stack_top, V(ns_reset), V(ns_fault), V(ns_fault), V(ns_fault), V(ns_fault), V(ns_fault), 0, 0,
    0,           0,           V(ns_fault), 0,           0,           V(ns_fault), V(ns_fault)};

// The Non-secure image of the two-state test: prints, calls the Secure image through its entry
// veneer, prints again, then branches into Secure memory that is not non-secure callable.
// Built WITH_FP, it first calls the Secure floating-point entry and reports every Secure value
// it could see in its floating-point registers.
#include <stdint.h>

#define OUT (*(volatile uint32_t*)0x40000000u)

extern void s_called(void);  // the Secure image's veneer
extern char __stack_top[];

static void put(const char* s) {
    while (*s) OUT = (uint32_t)*s++;
}

#ifdef WITH_FP
extern uint32_t s_fp_secret(void (*callback)(void));  // the Secure image's veneer

static unsigned secrets(void) {
    uint32_t regs[32];
    __asm__ volatile("vstm %0, {s0-s31}" : : "r"(regs) : "memory");
    unsigned found = 0;
    for (unsigned k = 0; k < 32; ++k) found += (regs[k] & 0xFFFF0000u) == 0x5EC00000u;
    return found;
}

static void putNumber(unsigned v) {
    char text[12];
    int n = 0;
    do text[n++] = (char)('0' + v % 10);
    while ((v /= 10) != 0);
    while (n) OUT = (uint32_t)text[--n];
}

static unsigned in_callback;
static void callback(void) { in_callback = secrets(); }

// Non-secure code's own values in S16-S31 over the call, and every register seen in the
// callback and after the return.
static void fp_calls(void) {
    register float own __asm__("s20");
    __asm__ volatile("movw r0, #0x4E50\n\tlsls r0, r0, #16\n\tvmov s20, r0" : "=t"(own) : : "r0");
    const uint32_t r = s_fp_secret(callback);
    const unsigned after = secrets();
    uint32_t ownBits;
    __asm__ volatile("vmov %0, s20" : "=r"(ownBits) : "t"(own));
    put("ns: fp secrets seen in the callback ");
    putNumber(in_callback);
    put(", after the return ");
    putNumber(after);
    put(ownBits == 0x4E500000u ? ", own kept" : ", own lost");
    put(r ? "\n" : " (no result)\n");
}
#endif

__attribute__((noreturn)) void ns_reset(void) {
    put("ns: hello\n");
#ifdef WITH_FP
    fp_calls();
#endif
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

// Start-up of the firmware that uses exceptions: a full vector table, handlers that call
// the program's on_* functions, stack, zeroed .bss, main, exit.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "sysregs.h"

// Boots the firmware and routes exceptions to the program. On reset the core loads SP and PC from
// the first two vectors, and _start branches to start_c, which zeroes .bss, runs the constructors,
// then main, and ends the run with main's result. Every other filled vector leads to exc_entry,
// which passes SP and LR to exc_c, and that picks on_exception or on_irq by number.
extern char __stack_top[], __bss_start__[], __bss_end__[];
extern int main(void);
extern void __libc_init_array(void);

void _start(void);
void irq_entry(void);
void exc_entry(void);

// Weak, so a program that defines its own on_exception replaces this one; otherwise the run ends
// with status 90, against 91 for an interrupt.
__attribute__((weak)) void on_exception(unsigned exc, uint32_t sp, uint32_t lr) {
    (void)sp;
    (void)lr;
    printf("unexpected exception %u\n", exc);
    _exit(90);
}
__attribute__((weak)) void on_irq(unsigned n, uint32_t sp, uint32_t lr) {
    (void)sp;
    (void)lr;
    printf("unexpected irq %u\n", n);
    _exit(91);
}

// Called by the entry stubs with the SP and LR the exception was entered with.
__attribute__((used)) void exc_c(uint32_t sp, uint32_t lr) {
    unsigned exc = read_ipsr();
    // Numbers below 16 are system exceptions and the rest external interrupts counted from 0: 15
    // (SysTick) goes to on_exception(15), 19 to on_irq(3).
    if (exc >= 16)
        on_irq(exc - 16, sp, lr);
    else
        on_exception(exc, sp, lr);
}

// One stub for every exception: it records SP and LR before anything is pushed.
__attribute__((naked)) void exc_entry(void) {
    // A plain branch leaves the EXC_RETURN value in LR, so exc_c's own return ends the exception.
    // Overwriting r0 and r1 is harmless because the hardware has already stacked them.
    __asm__ volatile("mov r0, sp\n\tmov r1, lr\n\tb exc_c");
}

#define V(x) ((void*)(x))
// The index is the exception number: 16 system entries, with 0 in the reserved slots, then 64
// interrupts as eight groups of E8.
__attribute__((section(".vectors"), used)) static void* const vectors[16 + 64] = {__stack_top,
                                                                                  V(_start),
                                                                                  V(exc_entry),
                                                                                  V(exc_entry),
                                                                                  V(exc_entry),
                                                                                  V(exc_entry),
                                                                                  V(exc_entry),
                                                                                  0,
                                                                                  0,
                                                                                  0,
                                                                                  0,
                                                                                  V(exc_entry),
                                                                                  V(exc_entry),
                                                                                  0,
                                                                                  V(exc_entry),
                                                                                  V(exc_entry),
#define E8                                                                              \
    V(exc_entry), V(exc_entry), V(exc_entry), V(exc_entry), V(exc_entry), V(exc_entry), \
        V(exc_entry), V(exc_entry)
                                                                                  E8,
                                                                                  E8,
                                                                                  E8,
                                                                                  E8,
                                                                                  E8,
                                                                                  E8,
                                                                                  E8,
                                                                                  E8};

__attribute__((noreturn, used)) static void start_c(void) {
    // Must precede the constructors, whose writes to .bss it would otherwise wipe.
    memset(__bss_start__, 0, (size_t)(__bss_end__ - __bss_start__));
    __libc_init_array();
    // Goes straight to _exit, so atexit functions and destructors do not run.
    _exit(main());
}

__attribute__((naked, noreturn, section(".text.start"))) void _start(void) {
    __asm__ volatile("b start_c");
}

// The C library's init and fini array routines refer to these two, so they exist but have nothing
// to do.
void _init(void) {}
void _fini(void) {}

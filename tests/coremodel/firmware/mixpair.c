// The mixed workload on two processors at once, each on a state of its own: the first to take a
// ticket clears .bss and lets the second go; the last to finish prints both reports, and the exit
// status is the number of wrong answers of both.
#include <stdint.h>
#include <string.h>

#include "mix_kernels.h"

#ifndef MIX_ROUNDS
#define MIX_ROUNDS 1
#endif

#define WORDS ((volatile uint32_t*)0x00090000u)  // ticket, started, finished, wrong

extern char __stack_top[], __bss_start__[], __bss_end__[];
extern void __libc_init_array(void);
extern void _exit(int) __attribute__((noreturn));

void _start(void);
__attribute__((section(".vectors"), used)) static void* const vectors[2] = {__stack_top,
                                                                            (void*)_start};

// Pages of their own, away from the code: each processor's stores stay off the other's code.
static struct mix_state states[2] __attribute__((aligned(4096)));
static char reports[2][512] __attribute__((aligned(4096)));

__attribute__((noreturn, used)) static void pair_main(uint32_t ticket) {
    const unsigned me = ticket & 1;
    if (me == 0) {
        memset(__bss_start__, 0, (size_t)(__bss_end__ - __bss_start__));
        __libc_init_array();
        __atomic_store_n(&WORDS[1], 1, __ATOMIC_SEQ_CST);
    } else {
        while (!__atomic_load_n(&WORDS[1], __ATOMIC_SEQ_CST)) {
        }
    }
    const int wrong = mix_run(&states[me], MIX_ROUNDS, reports[me], sizeof reports[me]);
    __atomic_add_fetch(&WORDS[3], (uint32_t)wrong, __ATOMIC_SEQ_CST);
    if (__atomic_add_fetch(&WORDS[2], 1, __ATOMIC_SEQ_CST) == 2) {
        fputs(reports[0], stdout);
        fputs(reports[1], stdout);
        fflush(stdout);
        _exit((int)__atomic_load_n(&WORDS[3], __ATOMIC_SEQ_CST));
    }
    for (;;) {
    }
}

__attribute__((naked, noreturn, section(".text.start"))) void _start(void) {
    __asm__ volatile(
        "ldr r0, =0x00090000\n"
        "1: ldrex r1, [r0]\n\tadds r2, r1, #1\n\tstrex r3, r2, [r0]\n\tcmp r3, #0\n\tbne 1b\n\t"
        "ldr r0, =__stack_top\n\tlsls r2, r1, #14\n\tsubs r0, r0, r2\n\tmov sp, r0\n\t"
        "mov r0, r1\n\tb pair_main\n\t.ltorg");
}

void _init(void) {}
void _fini(void) {}

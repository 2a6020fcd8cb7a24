// Run by two processors at once: each adds 1 to a shared counter 100000 times with exclusive
// loads and stores, then the last to finish prints the counter. Each takes a ticket at
// start for a stack of its own (no start-up code shares one).
#include <stdint.h>
#include <stdio.h>

#define WORDS ((uint32_t*)0x00090000u)  // counter, finished, ticket
extern char __stack_top[];
extern void _exit(int) __attribute__((noreturn));

void _start(void);
__attribute__((section(".vectors"), used)) static void* const vectors[2] = {__stack_top,
                                                                            (void*)_start};

__attribute__((noreturn, used)) static void counter_main(void) {
    for (int i = 0; i < 100000; ++i) __atomic_fetch_add(&WORDS[0], 1, __ATOMIC_RELAXED);
    if (__atomic_add_fetch(&WORDS[1], 1, __ATOMIC_SEQ_CST) == 2) {
        printf("count %lu\n", (unsigned long)__atomic_load_n(&WORDS[0], __ATOMIC_SEQ_CST));
        _exit(0);
    }
    for (;;) {
    }
}

__attribute__((naked, noreturn, section(".text.start"))) void _start(void) {
    __asm__ volatile(
        "ldr r0, =0x00090008\n"
        "1: ldrex r1, [r0]\n\tadds r2, r1, #1\n\tstrex r3, r2, [r0]\n\tcmp r3, #0\n\tbne 1b\n\t"
        "ldr r0, =__stack_top\n\tlsls r1, r1, #14\n\tsubs r0, r0, r1\n\tmov sp, r0\n\t"
        "b counter_main\n\t.ltorg");
}

void _init(void) {}
void _fini(void) {}

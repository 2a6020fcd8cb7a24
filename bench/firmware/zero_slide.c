// New code met instruction by instruction, as when a program jumps into memory it never
// wrote: 192 pages of zeros (each halfword a "movs r0, r0", one straight run a page), run once
// from their start to a return at their end, every instruction decoded as it is first
// reached, on a page never run before.
#define KERNEL_NAME "zeroslide"
#ifndef KERNEL_ROUNDS
#define KERNEL_ROUNDS 1
#endif
#define KERNEL_ANSWER 0x00000007u
#include <string.h>

#include "kernel_main.h"

#define HALFWORDS (192u * 2048u)

static uint16_t code[HALFWORDS] __attribute__((aligned(4096)));

typedef uint32_t (*Code)(uint32_t);

static int kernel_check(void) {
    // The start-up code cleared them.
    for (unsigned i = 0; i < HALFWORDS; i += 997)
        if (code[i] != 0) return 0;
    return 1;
}

static uint32_t kernel_run(unsigned rounds) {
    code[HALFWORDS - 1] = 0x4770;  // bx lr
    uint32_t x = 7;
#ifndef KERNEL_HOST
    __asm__ volatile("dsb\n\tisb" ::: "memory");
    for (unsigned r = 0; r < rounds; ++r) x = ((Code)((uintptr_t)code | 1))(x);
#endif
    return x;
}

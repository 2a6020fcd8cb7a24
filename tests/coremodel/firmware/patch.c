// Code that another master rewrites while it runs. The first processor to take a ticket calls
// value() in a loop until it answers 2; value() starts as "return 1". The second processor
// (when there is one) waits until the loop has run a while and then patches value()'s first
// instruction; a debugger may do the same at patch_point(). Each start takes a stack of its own.
#include <stdint.h>
#include <stdio.h>

#define WORDS ((volatile uint32_t*)0x00090000u)  // ticket, passes, patched at, done
#define PASSES_BEFORE_PATCH 1000u
#define PASSES_MAX 2000000u

extern char __stack_top[];
extern void _exit(int) __attribute__((noreturn));

void _start(void);
__attribute__((section(".vectors"), used)) static void* const vectors[2] = {__stack_top,
                                                                            (void*)_start};

// On a page of its own: nothing else the loop runs is decoded with it.
__attribute__((naked, noinline, aligned(4096), section(".text.value"))) uint32_t value(void) {
    __asm__ volatile("movs r0, #1\n\tbx lr\n\t.balign 4096");
}

// Where a debugger stops to patch value().
__attribute__((noinline, used)) void patch_point(void) { __asm__ volatile("" ::: "memory"); }

__attribute__((noreturn)) static void runner(void) {
    uint32_t passes = 0;
    while (value() != 2) {
        WORDS[1] = ++passes;
        if (passes == PASSES_BEFORE_PATCH) patch_point();
        if (passes >= PASSES_MAX) {
            printf("patch not seen after %lu passes\n", (unsigned long)passes);
            _exit(1);
        }
    }
    // The patcher noted the pass it saw last; the next few passes may still be in flight.
    printf("patch seen\n");
    _exit(0);
}

__attribute__((noreturn)) static void patcher(void) {
    while (WORDS[1] < PASSES_BEFORE_PATCH) {
    }
    uint16_t* insn = (uint16_t*)(uintptr_t)((uint32_t)value & ~1u);
    *insn = 0x2002;  // movs r0, #2
    WORDS[2] = WORDS[1];
    for (;;) __asm__ volatile("wfi");
}

__attribute__((noreturn, used)) static void patch_main(uint32_t ticket) {
    if (ticket == 0) runner();
    patcher();
}

__attribute__((naked, noreturn, section(".text.start"))) void _start(void) {
    __asm__ volatile(
        "ldr r0, =0x00090000\n"
        "1: ldrex r1, [r0]\n\tadds r2, r1, #1\n\tstrex r3, r2, [r0]\n\tcmp r3, #0\n\tbne 1b\n\t"
        "ldr r0, =__stack_top\n\tlsls r2, r1, #14\n\tsubs r0, r0, r2\n\tmov sp, r0\n\t"
        "mov r0, r1\n\tb patch_main\n\t.ltorg");
}

void _init(void) {}
void _fini(void) {}

// The ways a firmware ends, one per build (END_EXIT=N, END_RETURN=N, END_UNMAPPED_STORE,
// END_UNDEFINED, END_DIVIDE, END_MPU, END_PROCESS_STACK, END_STACK_OVERFLOW, END_ASSERT,
// END_SYSTICK, END_IRQ, END_BAD_STACK): by exit
// or by main's return with a status, or by a fault that the start-up code's default handler
// reports. The faulting code is plain C where it can be, in functions of their own so that the test
// finds the faulting instruction by its symbol.
#include <assert.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "board.h"

// The processor's memory protection unit, as a firmware of its own would name it.
#define MPU_CTRL (*(volatile uint32_t*)0xE000ED94u)
#define MPU_RNR (*(volatile uint32_t*)0xE000ED98u)
#define MPU_RBAR (*(volatile uint32_t*)0xE000ED9Cu)
#define MPU_RLAR (*(volatile uint32_t*)0xE000EDA0u)
#define MPU_MAIR0 (*(volatile uint32_t*)0xE000EDC0u)

// A variable of a 32-byte block of its own, which the MPU makes read-only.
__attribute__((aligned(32))) volatile uint32_t guarded[8];

__attribute__((noinline)) void poke(volatile uint32_t* where, uint32_t value) { *where = value; }

__attribute__((noinline)) int divide(int a, int b) { return a / b; }

static volatile int zero;

// Recursion that never ends, each level with a buffer of its own.
__attribute__((noinline)) int deep(int n) {
    volatile char buffer[64];
    buffer[0] = (char)n;
    if (n == zero - 1) return 0;  // never: zero is 0
    return deep(n + 1) + buffer[0];
}

#if defined(END_PROCESS_STACK)
// The thread's own stack once it runs on the process stack, as an RTOS task does.
__attribute__((aligned(8))) static uint32_t task_stack[256];
#endif

int main(void) {
    printf("before the end\n");
#if defined(END_EXIT)
    exit(END_EXIT);
#elif defined(END_RETURN)
    return END_RETURN;
#elif defined(END_ASSERT)
    assert(zero == 1);
#elif defined(END_SYSTICK)
    BOARD_SYST_RVR = 99;
    BOARD_SYST_CVR = 0;
    BOARD_SYST_CSR = BOARD_SYST_ENABLE | BOARD_SYST_TICKINT;
    for (;;) board_wait_for_interrupt();
#elif defined(END_IRQ)
    // Line 7, which no peripheral drives, enabled and made pending.
    board_irq_enable(7);
    *(volatile uint32_t*)0xE000E200u = 1u << 7;
    __asm volatile("dsb\n\tisb" ::: "memory");
#elif defined(END_UNMAPPED_STORE)
    poke((volatile uint32_t*)0x90000000u, 1);
#elif defined(END_UNDEFINED)
    __asm volatile(".global undefined_insn\nundefined_insn: udf #0");
#elif defined(END_DIVIDE)
    BOARD_CCR |= BOARD_CCR_DIV_0_TRP;
    printf("%d\n", divide(1, zero));
#elif defined(END_MPU)
    // Region 0: guarded, read-only for privileged code, never executed; the rest as without
    // the MPU. The fault is taken as a MemManage fault of its own.
    BOARD_SHCSR |= BOARD_SHCSR_MEMFAULTENA;
    MPU_MAIR0 = 0xFF;
    MPU_RNR = 0;
    MPU_RBAR = (uint32_t)guarded | 4u | 1u;
    MPU_RLAR = ((uint32_t)guarded + sizeof guarded - 32u) | 1u;
    MPU_CTRL = 5u;  // enabled, the default map for privileged code elsewhere
    __asm volatile("dsb\n\tisb" ::: "memory");
    poke(guarded, 1);
#elif defined(END_PROCESS_STACK)
    __asm volatile(
        "msr psp, %0\n\t"
        "msr control, %1\n\t"
        "isb" ::"r"(task_stack + 256),
        "r"(2u)
        : "memory");
    poke((volatile uint32_t*)0x90000000u, 1);
#elif defined(END_BAD_STACK)
    // A stack pointer gone astray, into memory that is not there: the push faults, and so does
    // the stacking of the fault's frame.
    __asm volatile("mov sp, %0\n\tpush {r0-r3}" ::"r"(0x90000010u) : "memory");
#elif defined(END_STACK_OVERFLOW)
    // The main stack may take 4 KiB below where main's is now.
    uint32_t sp;
    __asm volatile("mov %0, sp" : "=r"(sp));
    __asm volatile("msr msplim, %0" ::"r"(sp - 4096u));
    printf("%d\n", deep(0));
#endif
    printf("after the fault\n");
    return 0;
}

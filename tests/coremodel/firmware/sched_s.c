// The Secure side of the two-state scheduler: it opens the Non-secure image, its device and
// the entry veneers, and enters the Non-secure image. Its service keeps a Secure stack per
// Non-secure thread; the Non-secure PendSV handler switches them through s_switch, which
// sets PSP_S and PSPLIM_S and (built SPSEL_IN_HANDLER) selects PSP_S for Secure Thread mode
// from Handler mode. Without SPSEL_IN_HANDLER the selection is made once, in Thread mode,
// before the Non-secure image starts. s_work runs long on the caller's Secure stack and
// checks that it is that thread's; s_tick counts the Non-secure ticks.
#include "sched_work.h"
#include "secure_side.h"

#define OUT REG(0x40000000u)
#define SFSR REG(0xE000EDE4u)
#define CFSR REG(0xE000ED28u)
#define HFSR REG(0xE000ED2Cu)

#define STACK_WORDS 256u

static uint32_t stacks[SCHED_THREADS][STACK_WORDS] __attribute__((aligned(8)));
static uint32_t boot_stack[64] __attribute__((aligned(8)));
static uint32_t saved_psp[SCHED_THREADS];
static volatile uint32_t inside[SCHED_THREADS];  // the thread is in s_work
static uint32_t current = SCHED_THREADS;
static volatile uint32_t ticks, switches_inside, errors;

static void put(const char* s) {
    while (*s) OUT = (uint32_t)*s++;
}

static void put_hex(uint32_t v) {
    for (int i = 28; i >= 0; i -= 4) OUT = (uint32_t) "0123456789abcdef"[(v >> i) & 15];
}

static uint32_t read_control(void) {
    uint32_t v;
    __asm__ volatile("mrs %0, control" : "=r"(v));
    return v;
}

static uint32_t read_sp(void) {
    uint32_t v;
    __asm__ volatile("mov %0, sp" : "=r"(v));
    return v;
}

// From the Non-secure PendSV handler: the Secure stack of thread `from` is kept, that of
// `to` becomes the one Secure Thread mode runs on.
void __attribute__((cmse_nonsecure_entry)) s_switch(uint32_t from, uint32_t to) {
    if (to >= SCHED_THREADS) {
        ++errors;
        return;
    }
    if (from < SCHED_THREADS) {
        __asm__ volatile("mrs %0, psp" : "=r"(saved_psp[from]));
        if (inside[from]) ++switches_inside;
    }
    const uint32_t sp = saved_psp[to];
    __asm__ volatile("msr psplim, %0\n\tmsr psp, %1" ::"r"((uint32_t)stacks[to]), "r"(sp));
#ifdef SPSEL_IN_HANDLER
    __asm__ volatile("msr control, %0\n\tisb" ::"r"(read_control() | 2u));
    if (!(read_control() & 2u)) ++errors;
#endif
    current = to;
}

// Long work on the Secure stack of the calling thread.
uint32_t __attribute__((cmse_nonsecure_entry))
s_work(uint32_t thread, uint32_t seed, uint32_t rounds) {
    if (thread >= SCHED_THREADS) return 0;
    const uint32_t sp = read_sp();
    if (thread != current || sp <= (uint32_t)stacks[thread] ||
        sp > (uint32_t)(stacks[thread] + STACK_WORDS) || !(read_control() & 2u)) {
        ++errors;
        put("s: thread ");
        put_hex(thread);
        put(" on sp ");
        put_hex(sp);
        put("\n");
    }
    inside[thread] = 1;
    const uint32_t v = sched_work(seed, rounds);
    inside[thread] = 0;
    return v;
}

// Reached by a tail call from the Non-secure SysTick handler: returns from that handler.
void __attribute__((cmse_nonsecure_entry)) s_tick(void) { ++ticks; }

uint32_t __attribute__((cmse_nonsecure_entry)) s_count(uint32_t which) {
    return which == 0 ? ticks : which == 1 ? switches_inside : errors;
}

__attribute__((noreturn)) void s_reset(void) {
    open_non_secure();
    SHCSR |= 0xFu << 16;  // MemManage, BusFault, UsageFault, SecureFault
    fp_for_both_states();
    for (uint32_t k = 0; k < SCHED_THREADS; ++k) saved_psp[k] = (uint32_t)(stacks[k] + STACK_WORDS);
#ifndef SPSEL_IN_HANDLER
    // Secure Thread mode on the process stack from here on (the BLXNS frame goes there).
    __asm__ volatile("msr psp, %0\n\tmsr control, %1\n\tisb" ::"r"((uint32_t)(boot_stack + 64)),
                     "r"(read_control() | 2u));
#else
    (void)boot_stack;
#endif
    enter_non_secure();
    put("s: Non-secure image returned\n");
    EXIT = 2;
    for (;;) {
    }
}

static void s_fault(void) {
    uint32_t ipsr;
    __asm__ volatile("mrs %0, ipsr" : "=r"(ipsr));
    put("s: fault ");
    put_hex(ipsr);
    put(" sfsr ");
    put_hex(SFSR);
    put(" cfsr ");
    put_hex(CFSR);
    put(" hfsr ");
    put_hex(HFSR);
    put("\n");
    EXIT = 4;
    for (;;) {
    }
}

SECURE_VECTORS(s_reset, s_fault);

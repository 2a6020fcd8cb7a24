// The Non-secure side of the two-state scheduler: threads on their own process stacks,
// switched by PendSV, which SysTick pends. Each thread calls the Secure service s_work, long
// enough for ticks and switches to come inside it, and checks its answer and its own
// floating-point values around it. Built:
//   TICK_CALLS_SECURE  the SysTick handler ends with a tail call of the Secure s_tick
//   THREADS            the threads and their switches (else only the ticks are counted)
//   WITH_MPU           unprivileged threads, a region per thread for its stack (at the end
//                      thread 0 reads thread 1's stack, the word below its own and the word
//                      past it: three MemManage faults, each skipped)
//   SMALL_STACKS       stacks of 1 KiB from 0x120 into their page (the regions then begin
//                      and end inside it), else of 2 KiB from its start
//   WITH_FP            floating point in every thread (stacked lazily)
//   TICKS              how many ticks the run lasts
#include <stdint.h>

#include "sched_work.h"

#define REG(a) (*(volatile uint32_t*)(a))
#define OUT REG(0x40000000u)
#define EXIT REG(0x40000004u)
#define SYST_CSR REG(0xE000E010u)
#define SYST_RVR REG(0xE000E014u)
#define SYST_CVR REG(0xE000E018u)
#define ICSR REG(0xE000ED04u)
#define SHCSR REG(0xE000ED24u)
#define SHPR3 REG(0xE000ED20u)
#define CFSR REG(0xE000ED28u)
#define HFSR REG(0xE000ED2Cu)
#define MMFAR REG(0xE000ED34u)
#define MPU_CTRL REG(0xE000ED94u)
#define MPU_RNR REG(0xE000ED98u)
#define MPU_RBAR REG(0xE000ED9Cu)
#define MPU_RLAR REG(0xE000EDA0u)
#define MPU_MAIR0 REG(0xE000EDC0u)

#ifndef TICKS
#define TICKS 200u
#endif
#define TICK_CYCLES 5000u
#define ROUNDS 150u
#ifdef SMALL_STACKS
#define STACK_WORDS 256u
#define STACK_GAP_WORDS 72u
#else
#define STACK_WORDS 512u
#define STACK_GAP_WORDS 0u
#endif

extern void s_switch(uint32_t from, uint32_t to);  // the Secure image's veneers
extern uint32_t s_work(uint32_t thread, uint32_t seed, uint32_t rounds);
extern void s_tick(void);
extern uint32_t s_count(uint32_t which);
extern char __stack_top[];

static struct {
    uint32_t gap[STACK_GAP_WORDS];
    uint32_t stacks[SCHED_THREADS][STACK_WORDS];
} stack_block __attribute__((aligned(32), section(".stacks")));
#define stacks (stack_block.stacks)
#ifdef THREADS
static uint32_t boot_psp[64] __attribute__((aligned(8)));
#endif
static uint32_t* saved_sp[SCHED_THREADS + 1];
static uint32_t current = SCHED_THREADS;  // the boot context until the first switch
static volatile uint32_t ticks, switches, errors, rounds_done[SCHED_THREADS];
static volatile uint32_t fp_frames, secure_frames;     // what the switches interrupted
static volatile uint32_t probe_address, probe_faults;  // a read of another thread's stack

// The compiler's own calls for the clearing loops (there is no C library here).
void* memset(void* to, int c, unsigned n) {
    volatile unsigned char* p = to;
    while (n--) *p++ = (unsigned char)c;
    return to;
}

static void put(const char* s) {
    while (*s) OUT = (uint32_t)*s++;
}

static void put_number(uint32_t v) {
    char text[12];
    int n = 0;
    do text[n++] = (char)('0' + v % 10);
    while ((v /= 10) != 0);
    while (n) OUT = (uint32_t)text[--n];
}

static void put_hex(uint32_t v) {
    for (int i = 28; i >= 0; i -= 4) OUT = (uint32_t) "0123456789abcdef"[(v >> i) & 15];
}

void SysTick_Handler(void) {
    ++ticks;
#ifdef THREADS
    ICSR = 1u << 28;  // PENDSVSET
#endif
#ifdef TICK_CALLS_SECURE
    s_tick();  // the last thing done: a tail call, whose BXNS returns from this handler
#endif
}

#ifdef WITH_MPU
// Region 2 is the stack of the thread that runs.
static void mpu_thread(uint32_t k) {
    MPU_RNR = 2;
    MPU_RBAR = (uint32_t)stacks[k] | 1u << 1 | 1u;  // RW at any privilege, execute-never
    MPU_RLAR = (((uint32_t)(stacks[k] + STACK_WORDS) - 1) & ~31u) | 1u;
}

static void mpu_setup(void) {
    extern char __text_start[], __ram_end[];
    MPU_MAIR0 = 0xFFu | 0x00u << 8;  // attribute 0: normal write-back, 1: Device-nGnRnE
    MPU_RNR = 0;                     // the image: run and read-write at any privilege
    MPU_RBAR = (uint32_t)__text_start | 1u << 1;
    MPU_RLAR = (((uint32_t)__ram_end - 1) & ~31u) | 1u;
    MPU_RNR = 1;  // the test device
    MPU_RBAR = 0x40000000u | 1u << 1 | 1u;
    MPU_RLAR = 0x40000FE0u | 1u << 1 | 1u;
    MPU_RNR = 3;  // the Secure image's entry veneers (their SG runs as Non-secure code)
    MPU_RBAR = 0x10030000u | 3u << 1;
    MPU_RLAR = 0x10030FE0u | 1u;
    mpu_thread(0);
    MPU_CTRL = 1u | 1u << 2;  // on, the default map for privileged accesses
    __asm__ volatile("dsb\n\tisb");
}
#endif

// Called by PendSV with the stack pointer of the thread it interrupted (below its callee
// registers and EXC_RETURN); answers the one of the thread to run.
uint32_t* ns_schedule(uint32_t* sp) {
    saved_sp[current] = sp;
    if (current < SCHED_THREADS) {
        const uint32_t excReturn = sp[8];
        if (!(excReturn & 0x10u)) ++fp_frames;   // a thread with floating-point context
        if (excReturn & 0x40u) ++secure_frames;  // a thread inside a Secure call
    }
    const uint32_t next = current >= SCHED_THREADS - 1 ? 0 : current + 1;
    s_switch(current, next);
#ifdef WITH_MPU
    mpu_thread(next);
    uint32_t control;
    __asm__ volatile("mrs %0, control" : "=r"(control));
    __asm__ volatile("msr control, %0" ::"r"(control | 1u));  // threads run unprivileged
#endif
    __asm__ volatile("msr psplim, %0" ::"r"((uint32_t)stacks[next]));
    ++switches;
    current = next;
    return saved_sp[next];
}

__attribute__((naked)) void PendSV_Handler(void) {
    __asm__ volatile(
        "mrs r0, psp\n\t"
#ifdef WITH_FP
        "tst lr, #0x10\n\t"
        "it eq\n\t"
        "vstmdbeq r0!, {s16-s31}\n\t"
#endif
        "stmdb r0!, {r4-r11, lr}\n\t"
        "bl ns_schedule\n\t"
        "ldmia r0!, {r4-r11, lr}\n\t"
#ifdef WITH_FP
        "tst lr, #0x10\n\t"
        "it eq\n\t"
        "vldmiaeq r0!, {s16-s31}\n\t"
#endif
        "msr psp, r0\n\t"
        "bx lr\n\t");
}

static void finish(void);

#ifdef THREADS
static void thread(uint32_t k) {
    uint32_t seed = 0x1234u + k;
#ifdef WITH_FP
    float own = 0.0f, reference = 0.0f;
#endif
    for (uint32_t n = 0;; ++n) {
#ifdef WITH_FP
        // The same sum every round: a value kept in a callee-saved register over the call
        // and the switches must come back as it was.
        float x = (float)(k + 1) * 0.75f;
        own = 0.0f;
        for (int i = 0; i < 24; ++i) own = own * 0.5f + x;
        if (n == 0) reference = own;
        const float kept = own * 3.0f;
#endif
        const uint32_t got = s_work(k, seed, ROUNDS);
        if (got != sched_work(seed, ROUNDS)) {
            ++errors;
            put("ns: thread ");
            put_number(k);
            put(" got ");
            put_hex(got);
            put("\n");
        }
#ifdef WITH_FP
        if (own != reference || kept != own * 3.0f) {
            ++errors;
            put("ns: thread ");
            put_number(k);
            put(" floating-point values lost\n");
        }
#endif
        seed = seed * 69069u + 1u;
        ++rounds_done[k];
        if (k == 0 && ticks >= TICKS) finish();
    }
}
#endif

static void finish(void) {
#ifdef WITH_MPU
    // The other thread's stack, the word below this thread's own and the word past it are
    // outside this thread's regions: each read faults.
    const uint32_t probes[3] = {(uint32_t)&stacks[1][STACK_WORDS / 2], (uint32_t)stacks[0] - 4,
                                (uint32_t)(stacks[0] + STACK_WORDS)};
    for (uint32_t k = 0; k < 3; ++k) {
        probe_address = probes[k];
        uint32_t seen = 0;
        __asm__ volatile("ldr.w %0, [%1]" : "=r"(seen) : "r"(probe_address) : "memory");
        if (probe_faults != k + 1) ++errors;
        (void)seen;
    }
#endif
    const uint32_t s_ticks = s_count(0), inside = s_count(1), s_errors = s_count(2);
    put("ticks ");
    put_number(ticks);
#ifdef TICK_CALLS_SECURE
    put(" secure ticks ");
    put_number(s_ticks);
    if (s_ticks != ticks) ++errors;
#endif
#ifdef THREADS
    put(" switches ");
    put_number(switches);
    put(" inside ");
    put_number(inside);
    put(" secure frames ");
    put_number(secure_frames);
    if (secure_frames != inside) ++errors;
    put(" rounds");
    for (uint32_t k = 0; k < SCHED_THREADS; ++k) {
        put(" ");
        put_number(rounds_done[k]);
        if (rounds_done[k] < 2) ++errors;
    }
    if (inside < 4) ++errors;  // switches must come inside the Secure call
#endif
#ifdef WITH_MPU
    put(" probe faults ");
    put_number(probe_faults);
#endif
#ifdef WITH_FP
    put(" fp frames ");
    put_number(fp_frames);
    if (fp_frames == 0) ++errors;
#endif
    put(" errors ");
    put_number(errors + s_errors);
    put("\n");
    (void)s_ticks;
    (void)inside;
    put(errors + s_errors == 0 ? "sched ok\n" : "sched failed\n");
    EXIT = errors + s_errors == 0 ? 0 : 1;
    for (;;) {
    }
}

#ifdef THREADS
static void thread_exit(void) {
    put("ns: a thread returned\n");
    EXIT = 5;
    for (;;) {
    }
}

// A thread's first context: EXC_RETURN, the callee registers and the frame that enters it.
static void start_context(uint32_t k) {
    uint32_t* sp = stacks[k] + STACK_WORDS - 16 - 9;
    sp[0] = sp[1] = sp[2] = sp[3] = sp[4] = sp[5] = sp[6] = sp[7] = 0;  // r4-r11
    sp[8] = 0xFFFFFFBCu;  // Non-secure, Thread mode on PSP, no floating-point frame
    uint32_t* frame = sp + 9;
    for (int i = 0; i < 8; ++i) frame[i] = 0;
    frame[0] = k;
    frame[5] = (uint32_t)thread_exit;
    frame[6] = (uint32_t)thread & ~1u;
    frame[7] = 1u << 24;
    saved_sp[k] = sp;
}
#endif

__attribute__((noreturn)) void ns_reset(void) {
    extern char __bss_start__[], __bss_end__[];
    for (char* p = __bss_start__; p < __bss_end__; ++p) *p = 0;
    current = SCHED_THREADS;
    SHCSR |= 7u << 16;                  // MemManage, BusFault, UsageFault
    SHPR3 = 0xC0u << 24 | 0xE0u << 16;  // SysTick above PendSV, both below the rest
#ifdef THREADS
    for (uint32_t k = 0; k < SCHED_THREADS; ++k) start_context(k);
#ifdef WITH_MPU
    mpu_setup();
#endif
    __asm__ volatile("msr psp, %0" ::"r"((uint32_t)(boot_psp + 64)));
#endif
    SYST_RVR = TICK_CYCLES - 1;
    SYST_CVR = 0;
    SYST_CSR = 7;  // the processor clock, interrupt, on
    for (;;) {
#ifndef THREADS
        if (ticks >= TICKS) finish();
#endif
    }
}

static void ns_fault(void) {
    uint32_t ipsr;
    __asm__ volatile("mrs %0, ipsr" : "=r"(ipsr));
    put("ns: fault ");
    put_number(ipsr);
    put(" cfsr ");
    put_hex(CFSR);
    put(" hfsr ");
    put_hex(HFSR);
    put(" mmfar ");
    put_hex(MMFAR);
    put("\n");
    EXIT = 3;
    for (;;) {
    }
}

// The probe's MemManage fault (an unprivileged data access refused, at its address) is
// counted and its load skipped; any other fault ends the run.
static void ns_memmanage(void) {
    if (probe_address && (CFSR & 0x82u) == 0x82u && MMFAR == probe_address) {
        CFSR = 0x82u;
        uint32_t* frame;
        __asm__ volatile("mrs %0, psp" : "=r"(frame));
        frame[6] += 4;
        ++probe_faults;
        return;
    }
    ns_fault();
}

#define V(x) ((void*)(x))
__attribute__((section(".vectors"), used)) static void* const vectors[16] = {__stack_top,
                                                                             V(ns_reset),
                                                                             V(ns_fault),
                                                                             V(ns_fault),
                                                                             V(ns_memmanage),
                                                                             V(ns_fault),
                                                                             V(ns_fault),
                                                                             0,
                                                                             0,
                                                                             0,
                                                                             0,
                                                                             V(ns_fault),
                                                                             0,
                                                                             0,
                                                                             V(PendSV_Handler),
                                                                             V(SysTick_Handler)};

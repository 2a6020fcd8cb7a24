// The MPU port benchmark's workload: two unprivileged tasks on stacks of their own, switched
// every thousand instructions or so by a supervisor call whose handler updates the MPU as an
// RTOS's MPU port does: the task's registers saved on its stack, MPU_CTRL read and written with
// ENABLE clear (a DMB before), MAIR0 written, RNR = 4 and the next task's four RBAR/RLAR pairs
// stored through the alias registers by one STM (with MPU_REGIONS=16 the same again for RNR = 8
// and 12), MPU_CTRL written with ENABLE set again (a DSB and an ISB after), and the next task's
// registers restored. Built twice: aimed at the MPU, and (SWITCH_TO_SRAM) at a block of RAM laid
// out as the MPU's registers, the same stores otherwise (there the MPU keeps both tasks' pages
// open from the start).
//
// What it shows, checked by itself: every round a task finds itself unprivileged in Thread
// mode; every 32nd round it reads the other task's buffer, which the MPU refuses (MemManage,
// counted and skipped) when the switch really gave the MPU the running task's regions and
// turned it on again; the switches are counted; at the end the MPU holds the running task's
// regions and is on. The exit status is a checksum of both tasks' work, or bit 31 set and the
// failed checks below it.
#include <stdint.h>
#include <stdio.h>
#include <unistd.h>

#include "probe_fault.h"

#ifndef MPU_REGIONS
#define MPU_REGIONS 8
#endif
#if MPU_REGIONS != 8 && MPU_REGIONS != 16
#error "MPU_REGIONS is 8 or 16"
#endif
#define TASK_REGIONS (MPU_REGIONS - 4)  // regions 4 and up are the task's
#define EXTRA_PAGES (TASK_REGIONS - 4)  // beyond its buffer, stack, messages and the shared page
#define ROUNDS 10000u                   // each task's; task 0 ends the run after its last
#define PROBE_EVERY 32u

#define RW_ANY_XN 0x3u  // RBAR: AP read-write at any privilege, execute-never
#define RO_ANY 0x6u     // RBAR: AP read-only at any privilege
#define ENABLE 0x1u     // RLAR
#define CTRL_ON 0x5u    // MPU_CTRL: ENABLE | PRIVDEFENA
#define MAIR_NORMAL 0xFFu

#define MPU_CTRL (*(volatile uint32_t*)0xE000ED94u)
#define MPU_RNR (*(volatile uint32_t*)0xE000ED98u)
#define MPU_RBAR (*(volatile uint32_t*)0xE000ED9Cu)
#define MPU_RLAR (*(volatile uint32_t*)0xE000EDA0u)
#define MPU_MAIR0 (*(volatile uint32_t*)0xE000EDC0u)
#define VTOR (*(volatile uint32_t*)0xE000ED08u)
#define SHCSR (*(volatile uint32_t*)0xE000ED24u)

// Each region a page of its own: the loop measures the switches, not accesses that regions
// inside a page split.
struct task {
    uint8_t buffer[4096] __attribute__((aligned(4096)));
    uint8_t stack[4096] __attribute__((aligned(4096)));
    uint8_t messages[4096] __attribute__((aligned(4096)));
#if EXTRA_PAGES
    uint8_t extra[EXTRA_PAGES][4096] __attribute__((aligned(4096)));
#endif
};

// What the handler knows of a task (its offsets are the handler's): the saved stack pointer,
// the next task, its MAIR0 and its regions' RBAR/RLAR pairs from region 4 on.
struct tcb {
    uint32_t sp;
    struct tcb* next;
    uint32_t mair0;
    uint32_t regions[2 * TASK_REGIONS];
};

static struct task tasks[2] __attribute__((aligned(4096)));
uint8_t shared[4096] __attribute__((aligned(4096)));
// The kernel's own data, privileged only (the background map).
static struct tcb tcbs[2];
struct tcb* current_tcb;
uint32_t switch_count, probe_faults;
#ifdef SWITCH_TO_SRAM
// MPU_CTRL's place and what follows it, to MAIR0 (0xE000ED94 to 0xE000EDC0).
uint32_t mpu_block[12] __attribute__((aligned(64)));
#endif
// In the shared page, which both tasks reach: the request to end, and each task's counts.
#define FINISH (*(volatile uint32_t*)(shared + 4092))
#define PROBES(k) (*(volatile uint32_t*)(shared + 4080 + 4 * (k)))
#define NOT_UNPRIVILEGED(k) (*(volatile uint32_t*)(shared + 4072 + 4 * (k)))

void finish(void);

// The switch. r1 walks the register block: MPU_CTRL, then RBAR (+8), MAIR0 at +0x2C.
__asm__(
    "    .syntax unified\n"
    "    .thumb\n"
    "    .global svc_handler\n"
    "    .type svc_handler, %function\n"
    "    .thumb_func\n"
    "svc_handler:\n"
    "    ldr r0, =shared + 4092\n"
    "    ldr r0, [r0]\n"
    "    cbz r0, 1f\n"
    "    b finish\n"
    "1:  mrs r0, psp\n"
    "    stmdb r0!, {r4-r11}\n"
    "    ldr r3, =current_tcb\n"
    "    ldr r2, [r3]\n"
    "    str r0, [r2]\n"
    "    ldr r2, [r2, #4]\n"
    "    str r2, [r3]\n"
    "    ldr r3, =switch_count\n"
    "    ldr r0, [r3]\n"
    "    adds r0, #1\n"
    "    str r0, [r3]\n"
    "    dmb\n"
#ifdef SWITCH_TO_SRAM
    "    ldr r1, =mpu_block\n"
#else
    "    ldr r1, =0xE000ED94\n"
#endif
    "    ldr r0, [r1]\n"
    "    bic r0, r0, #1\n"
    "    str r0, [r1]\n"
    "    ldr r3, [r2, #8]\n"
    "    str r3, [r1, #0x2C]\n"
    "    movs r3, #4\n"
    "    str r3, [r1, #4]\n"
    "    add r12, r2, #12\n"
    "    adds r1, #8\n"
    "    ldmia r12!, {r4-r11}\n"
    "    stmia r1, {r4-r11}\n"
#if MPU_REGIONS == 16
    "    movs r3, #8\n"
    "    str r3, [r1, #-4]\n"
    "    ldmia r12!, {r4-r11}\n"
    "    stmia r1, {r4-r11}\n"
    "    movs r3, #12\n"
    "    str r3, [r1, #-4]\n"
    "    ldmia r12!, {r4-r11}\n"
    "    stmia r1, {r4-r11}\n"
#endif
    "    subs r1, #8\n"
    "    orr r0, r0, #1\n"
    "    str r0, [r1]\n"
    "    dsb\n"
    "    isb\n"
    "    ldr r0, [r2]\n"
    "    ldmia r0!, {r4-r11}\n"
    "    msr psp, r0\n"
    "    bx lr\n"
    "    .ltorg\n"
    // A task's read of the other's buffer refused: counted, and the (16-bit) load skipped.
    PROBE_FAULT_HANDLER);

void svc_handler(void);
void memmanage_handler(void);
static void other_fault(void) { _exit(0x7F000000 | 1); }

static void (*const vectors[16])(void) __attribute__((aligned(512))) = {
    [2] = other_fault, [3] = other_fault,  [4] = memmanage_handler, [5] = other_fault,
    [6] = other_fault, [11] = svc_handler, [14] = other_fault,      [15] = other_fault};

// About a thousand instructions of the task's own work on its pages; its CRC is kept in its
// message area.
static void work(struct task* t, unsigned round) {
    uint32_t* crc = (uint32_t*)t->messages;
    uint32_t c = *crc;
    for (unsigned i = 0; i < 100; ++i) {
        c = (c >> 1) ^ (-(c & 1u) & 0xEDB88320u) ^ t->buffer[(i * 9u + round) & 4095u];
        t->buffer[(i * 7u) & 4095u] = (uint8_t)c;
        t->stack[(i * 5u) & 2047u] ^= (uint8_t)(c >> 8);
    }
#if EXTRA_PAGES
    t->extra[round % EXTRA_PAGES][round & 4095u] ^= (uint8_t)c;
#endif
    t->messages[8 + (round & 4087u)] = (uint8_t)c;
    shared[round & 2047u] ^= (uint8_t)(c >> 16);
    *crc = c;
}

static void task_body(unsigned k) {
    struct task* t = &tasks[k];
    const struct task* other = &tasks[k ^ 1u];
    for (unsigned round = 1;; ++round) {
        work(t, round);
        uint32_t control, ipsr;
        __asm__ volatile("mrs %0, control\n\tmrs %1, ipsr" : "=r"(control), "=r"(ipsr));
        if (!(control & 1u) || ipsr != 0) NOT_UNPRIVILEGED(k) += 1;
        if (round % PROBE_EVERY == 0) {
            register const uint8_t* p __asm__("r1") = other->buffer;
            __asm__ volatile("ldr r0, [r1]" ::"r"(p) : "r0", "memory");
            PROBES(k) += 1;
        }
        if (k == 0 && round == ROUNDS) FINISH = 1;
        __asm__ volatile("svc #0" ::: "memory");
    }
}

static void task1_entry(void) { task_body(1); }

static void set_region(unsigned n, uint32_t first, uint32_t last, uint32_t ap) {
    MPU_RNR = n;
    MPU_RBAR = (first & ~31u) | ap;
    MPU_RLAR = (last & ~31u) | ENABLE;
}

static uint32_t page(const void* p) { return (uint32_t)(uintptr_t)p; }

extern char __stack_top[], __fini_array_end[];
void _start(void);

// At what would be the last switch, privileged (the handler branches here): the checks, then
// the end of the run.
void finish(void) {
    const struct tcb* cur = current_tcb;
    uint32_t failed = 0;
#ifdef SWITCH_TO_SRAM
    // The MPU kept the first task's regions; the block got the last STM of the running task's.
    const struct tcb* inMpu = &tcbs[0];
    for (unsigned n = 0; n < 8; ++n)
        if (mpu_block[2 + n] != cur->regions[2 * (TASK_REGIONS - 4) + n]) failed |= 1u << 4;
#else
    const struct tcb* inMpu = cur;
#endif
    for (unsigned r = 4; r < MPU_REGIONS; ++r) {
        MPU_RNR = r;
        if (MPU_RBAR != inMpu->regions[2 * (r - 4)] || MPU_RLAR != inMpu->regions[2 * (r - 4) + 1])
            failed |= 1u << 0;
    }
    if (MPU_CTRL != CTRL_ON) failed |= 1u << 1;
    if (switch_count != 2 * ROUNDS - 2) failed |= 1u << 2;
    if (NOT_UNPRIVILEGED(0) || NOT_UNPRIVILEGED(1)) failed |= 1u << 3;
    const uint32_t probes = PROBES(0) + PROBES(1);
#ifdef SWITCH_TO_SRAM
    const uint32_t refused = 0;
#else
    const uint32_t refused = probes;
#endif
    if (probes != ROUNDS / PROBE_EVERY + (ROUNDS - 1) / PROBE_EVERY || probe_faults != refused)
        failed |= 1u << 5;
    const uint32_t sum = *(uint32_t*)tasks[0].messages ^ *(uint32_t*)tasks[1].messages ^ shared[7] ^
                         (uint32_t)shared[100] << 8;
    printf("mpuport: %lu switches, %lu probes, %lu refused, checks %s\n",
           (unsigned long)switch_count, (unsigned long)probes, (unsigned long)probe_faults,
           failed ? "FAILED" : "held");
    _exit(failed ? (int)(0x80000000u | failed) : (int)(sum & 0x7FFFFFFFu));
}

int main(void) {
    for (unsigned k = 0; k < 2; ++k) {
        struct task* t = &tasks[k];
        struct tcb* b = &tcbs[k];
        uint32_t pages[TASK_REGIONS] = {page(t->buffer), page(t->stack), page(t->messages),
                                        page(shared)};
#if EXTRA_PAGES
        for (unsigned n = 0; n < EXTRA_PAGES; ++n) pages[4 + n] = page(t->extra[n]);
#endif
        for (unsigned n = 0; n < TASK_REGIONS; ++n) {
            b->regions[2 * n] = pages[n] | RW_ANY_XN;
            b->regions[2 * n + 1] = ((pages[n] + 4095u) & ~31u) | ENABLE;
        }
        // The tasks' MAIR0 differ in an attribute no region uses.
        b->mair0 = MAIR_NORMAL | (k ? 0x440000u : 0u);
        b->next = &tcbs[k ^ 1u];
        *(uint32_t*)t->messages = 0xFFFFFFFFu - k;
        for (unsigned i = 0; i < sizeof t->buffer; ++i) t->buffer[i] = (uint8_t)(i * 131u + k);
    }
    // Task 1 starts from a frame as the handler leaves one: r4-r11, then what exception entry
    // stacks (r0-r3, r12, LR, the PC and xPSR with the Thumb bit).
    uint32_t* sp = (uint32_t*)(tasks[1].stack + sizeof tasks[1].stack) - 16;
    for (unsigned n = 0; n < 16; ++n) sp[n] = 0;
    sp[8 + 6] = (uint32_t)(uintptr_t)task1_entry & ~1u;
    sp[8 + 7] = 0x01000000u;
    tcbs[1].sp = (uint32_t)(uintptr_t)sp;
    current_tcb = &tcbs[0];

    // What the tasks run from: the code (read-only, executable) and the main stack; then
    // task 0's regions, and task 1's pages as well where the switch does not reach the MPU.
    // (Up to the last 32 bytes of code the data after it may share: the tasks do not run
    // there.)
    const uint32_t code = (uint32_t)(uintptr_t)_start & ~0xFFFu;
    set_region(0, code, (uint32_t)(uintptr_t)__fini_array_end - 32u, RO_ANY);
    set_region(1, (uint32_t)(uintptr_t)__stack_top - 0x1000, (uint32_t)(uintptr_t)__stack_top - 1,
               RW_ANY_XN);
    MPU_MAIR0 = tcbs[0].mair0;
    for (unsigned n = 0; n < TASK_REGIONS; ++n) {
        MPU_RNR = 4 + n;
        MPU_RBAR = tcbs[0].regions[2 * n];
        MPU_RLAR = tcbs[0].regions[2 * n + 1];
    }
#ifdef SWITCH_TO_SRAM
    set_region(2, page(&tasks[1]), page(&tasks[1]) + sizeof tasks[1] - 1, RW_ANY_XN);
    mpu_block[0] = CTRL_ON;
#endif
    VTOR = (uint32_t)(uintptr_t)vectors;
    SHCSR |= 1u << 16;  // MemManage enabled
    __asm__ volatile("dsb" ::: "memory");
    MPU_CTRL = CTRL_ON;
    __asm__ volatile("dsb\n\tisb" ::: "memory");
    // Task 0 from here on: unprivileged, on its own stack.
    __asm__ volatile(
        "msr psp, %0\n\t"
        "movs r0, #3\n\t"
        "msr control, r0\n\t"
        "isb" ::"r"(tasks[0].stack + sizeof tasks[0].stack)
        : "r0", "memory");
    task_body(0);
    return 0;
}

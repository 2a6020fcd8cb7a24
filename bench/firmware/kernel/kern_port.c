// The port: critical sections by BASEPRI, the context switch in PendSV (with KERN_MPU the next
// task's regions 4 to 7 and its CONTROL.nPRIV written there), the first task's start and the
// privilege raise by SVC, SysTick as the kernel's tick.
#include "kern.h"

KERN_PAGE_START(kern_port)

static uint32_t nesting;

void crit_enter(void) {
    __asm__ volatile("msr basepri, %0\n\tdsb\n\tisb" ::"r"(KERN_BASEPRI) : "memory");
    ++nesting;
}

void crit_exit(void) {
    if (--nesting == 0) __asm__ volatile("msr basepri, %0" ::"r"(0u) : "memory");
}

uint32_t crit_enter_isr(void) {
    uint32_t saved;
    __asm__ volatile("mrs %0, basepri\n\tmsr basepri, %1\n\tdsb\n\tisb"
                     : "=&r"(saved)
                     : "r"(KERN_BASEPRI)
                     : "memory");
    return saved;
}

void crit_exit_isr(uint32_t saved) { __asm__ volatile("msr basepri, %0" ::"r"(saved) : "memory"); }

void port_pend_switch(void) {
    ICSR = 1u << 28;  // PENDSVSET
    __asm__ volatile("dsb\n\tisb" ::: "memory");
}

static void task_returned(void) {
    for (;;) {
    }
}

// Thread mode on the process stack, no floating-point frame, in the state the kernel runs in.
#ifdef KERN_NONSECURE
#define EXC_RETURN_THREAD_PSP 0xFFFFFFBCu
#else
#define EXC_RETURN_THREAD_PSP 0xFFFFFFFDu
#endif

// The frame the switch restores: r4-r11, EXC_RETURN, then what exception entry stacks.
void port_init_frame(struct kern_task* t, void (*entry)(void*), void* arg, uint32_t* top) {
    uint32_t* sp = top - 17;
    for (unsigned n = 0; n < 17; ++n) sp[n] = 0;
    sp[8] = EXC_RETURN_THREAD_PSP;
    sp[9] = (uint32_t)(uintptr_t)arg;
    sp[9 + 5] = (uint32_t)(uintptr_t)task_returned;
    sp[9 + 6] = (uint32_t)(uintptr_t)entry & ~1u;
    sp[9 + 7] = 0x01000000u;
    t->sp = sp;
}

void port_start_timer(uint32_t cycles) {
    SHPR3 = (KERN_LOWEST_PRIO << 16) | (KERN_LOWEST_PRIO << 24);  // PendSV, SysTick
    SYST_RVR = cycles - 1;
    SYST_CVR = 0;
    SYST_CSR = 7;
}

void port_start_first(void) {
    __asm__ volatile("cpsie i\n\tsvc #0" ::: "memory");
    for (;;) {
    }
}

#ifdef KERN_MPU
#define SWITCH_REGIONS          \
    "    ldr r1, =0xE000ED94\n" \
    "    ldr r0, [r1]\n"        \
    "    bic r0, r0, #1\n"      \
    "    dmb\n"                 \
    "    str r0, [r1]\n"        \
    "    movs r3, #4\n"         \
    "    str r3, [r1, #4]\n"    \
    "    add r3, r2, #4\n"      \
    "    ldmia r3!, {r4-r11}\n" \
    "    adds r1, #8\n"         \
    "    stmia r1, {r4-r11}\n"  \
    "    subs r1, #8\n"         \
    "    orr r0, r0, #1\n"      \
    "    str r0, [r1]\n"        \
    "    dsb\n"                 \
    "    isb\n"                 \
    "    ldr r0, [r3]\n"        \
    "    msr control, r0\n"     \
    "    isb\n"
// The task's CONTROL kept: a switch inside a kernel call finds it privileged.
#define SAVE_CONTROL        \
    "    mrs r1, control\n" \
    "    str r1, [r2, #36]\n"
#else
#define SWITCH_REGIONS
#define SAVE_CONTROL
#endif

// r2: the task to restore. Its regions (and CONTROL), then its registers; returns from the
// exception into it.
#define RESTORE_TASK                \
    SWITCH_REGIONS                  \
    "    ldr r0, [r2]\n"            \
    "    ldmia r0!, {r4-r11, lr}\n" \
    "    msr psp, r0\n"             \
    "    isb\n"                     \
    "    bx lr\n"

__asm__(
    "    .syntax unified\n"
    "    .thumb\n"
    "    .global pendsv_handler\n"
    "    .type pendsv_handler, %function\n"
    "    .thumb_func\n"
    "pendsv_handler:\n"
    "    mrs r0, psp\n"
    "    isb\n"
    "    ldr r3, =kern_current\n"
    "    ldr r2, [r3]\n"
    "    stmdb r0!, {r4-r11, lr}\n"
    "    str r0, [r2]\n" SAVE_CONTROL
    "    mov r0, #0x20\n"
    "    msr basepri, r0\n"
    "    dsb\n"
    "    isb\n"
    "    bl sched_switch\n"
    "    mov r0, #0\n"
    "    msr basepri, r0\n"
    "    ldr r3, =kern_current\n"
    "    ldr r2, [r3]\n" RESTORE_TASK
    "    .ltorg\n"
    // SVC 0 starts the first task; SVC 1 (KERN_MPU) raises the caller's privilege.
    "    .global svc_handler\n"
    "    .type svc_handler, %function\n"
    "    .thumb_func\n"
    "svc_handler:\n"
    "    tst lr, #4\n"
    "    ite eq\n"
    "    mrseq r0, msp\n"
    "    mrsne r0, psp\n"
    "    ldr r1, [r0, #24]\n"
    "    ldrb r1, [r1, #-2]\n"
    "    cbz r1, 1f\n"
    "    mrs r0, control\n"
    "    bic r0, r0, #1\n"
    "    msr control, r0\n"
    "    isb\n"
    "    bx lr\n"
    "1:  ldr r3, =kern_current\n"
    "    ldr r2, [r3]\n"
    "    ldr r0, =__stack_top\n"
    "    msr msp, r0\n" RESTORE_TASK "    .ltorg\n");

extern void kern_app_device(void);

void systick_handler(void) {
    const uint32_t saved = crit_enter_isr();
    if (sched_tick()) port_pend_switch();
    crit_exit_isr(saved);
    if ((kern_ticks & 3u) == 0) NVIC_ISPR0 = 1u;  // the device's interrupt, every fourth tick
}

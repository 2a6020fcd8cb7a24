// The board's start-up code: the vector table (16 system exceptions and the 64 interrupt lines
// the processors are built with), the reset handler that copies the initialised data from the
// image to RAM, clears .bss, runs the C library's constructors, starts the console UART and
// calls main, and the default handlers.
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "board.h"

extern char __stack_top[], __data_load__[], __data_start__[], __data_end__[], __bss_start__[],
    __bss_end__[];
extern int main(void);
extern void __libc_init_array(void);

void _start(void);
void board_exception_entry(void);
void board_fault_entry(void);

// The C library's start-up calls these around the constructor lists; nothing more to do here.
void _init(void) {}
void _fini(void) {}

// The fault registers' bits that name a cause; the valid bits of MMFAR, BFAR and SFAR show as
// the address being printed.
typedef struct {
    uint32_t mask;
    const char* name;
} bit_name_t;

static const bit_name_t hfsr_bits[] = {
    {.mask = BOARD_HFSR_VECTTBL, .name = "VECTTBL"},
    {.mask = BOARD_HFSR_FORCED, .name = "FORCED"},
    {.mask = BOARD_HFSR_DEBUGEVT, .name = "DEBUGEVT"},
};
static const bit_name_t cfsr_bits[] = {
    {.mask = BOARD_CFSR_IACCVIOL, .name = "IACCVIOL"},
    {.mask = BOARD_CFSR_DACCVIOL, .name = "DACCVIOL"},
    {.mask = BOARD_CFSR_MUNSTKERR, .name = "MUNSTKERR"},
    {.mask = BOARD_CFSR_MSTKERR, .name = "MSTKERR"},
    {.mask = BOARD_CFSR_MLSPERR, .name = "MLSPERR"},
    {.mask = BOARD_CFSR_IBUSERR, .name = "IBUSERR"},
    {.mask = BOARD_CFSR_PRECISERR, .name = "PRECISERR"},
    {.mask = BOARD_CFSR_IMPRECISERR, .name = "IMPRECISERR"},
    {.mask = BOARD_CFSR_UNSTKERR, .name = "UNSTKERR"},
    {.mask = BOARD_CFSR_STKERR, .name = "STKERR"},
    {.mask = BOARD_CFSR_LSPERR, .name = "LSPERR"},
    {.mask = BOARD_CFSR_UNDEFINSTR, .name = "UNDEFINSTR"},
    {.mask = BOARD_CFSR_INVSTATE, .name = "INVSTATE"},
    {.mask = BOARD_CFSR_INVPC, .name = "INVPC"},
    {.mask = BOARD_CFSR_NOCP, .name = "NOCP"},
    {.mask = BOARD_CFSR_STKOF, .name = "STKOF"},
    {.mask = BOARD_CFSR_UNALIGNED, .name = "UNALIGNED"},
    {.mask = BOARD_CFSR_DIVBYZERO, .name = "DIVBYZERO"},
};
#ifndef BOARD_NONSECURE
static const bit_name_t sfsr_bits[] = {
    {.mask = BOARD_SFSR_INVEP, .name = "INVEP"},     {.mask = BOARD_SFSR_INVIS, .name = "INVIS"},
    {.mask = BOARD_SFSR_INVER, .name = "INVER"},     {.mask = BOARD_SFSR_AUVIOL, .name = "AUVIOL"},
    {.mask = BOARD_SFSR_INVTRAN, .name = "INVTRAN"}, {.mask = BOARD_SFSR_LSPERR, .name = "LSPERR"},
    {.mask = BOARD_SFSR_LSERR, .name = "LSERR"},
};
#endif

// " NAME 0x... (BIT BIT)" when the register holds anything.
static void print_status(const char* name, uint32_t value, const bit_name_t* bits, unsigned n) {
    if (!value) return;
    printf(" %s 0x%08lx", name, (unsigned long)value);
    unsigned named = 0;
    for (unsigned i = 0; i < n; ++i)
        if (value & bits[i].mask) printf(named++ ? " %s" : " (%s", bits[i].name);
    if (named) printf(")");
}

#define COUNT(table) (sizeof table / sizeof table[0])

// The stack errors: the frame was not stacked (or not unstacked), and the stack the exception
// came on may have failed.
#define STACK_ERRORS                                                                       \
    (BOARD_CFSR_MUNSTKERR | BOARD_CFSR_MSTKERR | BOARD_CFSR_UNSTKERR | BOARD_CFSR_STKERR | \
     BOARD_CFSR_STKOF)

// The default report of an exception: its number, then where it happened (the stacked PC and
// LR; the frame pointer alone when the frame is not there) and the fault registers that hold
// anything.
__attribute__((noreturn, used)) static void report_exception(unsigned exc, const uint32_t* frame,
                                                             uint32_t lr) {
    printf("unexpected exception %u\n", exc);
    const uint32_t cfsr = BOARD_CFSR, hfsr = BOARD_HFSR;
    if (cfsr & STACK_ERRORS) {
        printf("sp 0x%08lx", (unsigned long)frame);
    } else {
        // Without DCRS (bit 5) the callee-saved registers and the integrity signature come
        // first (10 words).
        if (!(lr & 0x20u)) frame += 10;
        printf("pc 0x%08lx lr 0x%08lx", (unsigned long)frame[6], (unsigned long)frame[5]);
    }
    print_status("HFSR", hfsr, hfsr_bits, COUNT(hfsr_bits));
    print_status("CFSR", cfsr, cfsr_bits, COUNT(cfsr_bits));
    if (cfsr & BOARD_CFSR_MMARVALID) printf(" MMFAR 0x%08lx", (unsigned long)BOARD_MMFAR);
    if (cfsr & BOARD_CFSR_BFARVALID) printf(" BFAR 0x%08lx", (unsigned long)BOARD_BFAR);
#ifndef BOARD_NONSECURE
    const uint32_t sfsr = BOARD_SFSR;
    print_status("SFSR", sfsr, sfsr_bits, COUNT(sfsr_bits));
    if (sfsr & BOARD_SFSR_SFARVALID) printf(" SFAR 0x%08lx", (unsigned long)BOARD_SFAR);
#endif
    printf("\n");
    _exit(90);
}

// After a stack error, before anything is pushed, the report goes on from the top of the main
// stack (nothing returns from here); otherwise on the stack it came on, below the frame.
__attribute__((weak, naked)) void board_on_exception(unsigned exc, uint32_t sp, uint32_t lr) {
    (void)exc;
    (void)sp;
    (void)lr;
    __asm__ volatile(
        "movw r3, #:lower16:0xE000ED28\n\t"
        "movt r3, #:upper16:0xE000ED28\n\t"
        "ldr r3, [r3]\n\t"
        "movw ip, #:lower16:%c0\n\t"
        "movt ip, #:upper16:%c0\n\t"
        "tst r3, ip\n\t"
        "beq 1f\n\t"
        "movw r3, #:lower16:__stack_top\n\t"
        "movt r3, #:upper16:__stack_top\n\t"
        "mov sp, r3\n"
        "1:\n\t"
        "b report_exception" ::"i"(STACK_ERRORS));
}
__attribute__((weak)) void board_on_irq(unsigned line) {
    printf("unexpected interrupt %u\n", line);
    _exit(91);
}
__attribute__((weak)) void board_on_systick(void) {
    printf("unexpected exception 15\n");
    _exit(92);
}

static inline unsigned current_exception(void) {
    unsigned ipsr;
    __asm__ volatile("mrs %0, ipsr" : "=r"(ipsr));
    return ipsr & 0x1FF;
}

// Called by the entry stub with the SP and LR the exception was entered with.
__attribute__((used)) void board_exception_dispatch(uint32_t sp, uint32_t lr) {
    const unsigned exc = current_exception();
    if (exc >= 16)
        board_on_irq(exc - 16);
    else if (exc == 15)
        board_on_systick();
    else
        board_on_exception(exc, sp, lr);
}

// The stub of SysTick and the interrupt lines: it records SP and LR before anything is pushed.
__attribute__((naked)) void board_exception_entry(void) {
    __asm__ volatile("mov r0, sp\n\tmov r1, lr\n\tb board_exception_dispatch");
}

// The stub of the other exceptions (the faults, NMI, SVCall, PendSV), which pushes nothing: a
// handler that reports a stack fault must find the stack as the fault left it. It hands
// board_on_exception the exception number, the stack pointer of the stack the frame went to
// (the process stack when SPSEL, bit 2 of EXC_RETURN, is set; on the secure side, the
// non-secure one for an exception taken from non-secure code: ES, bit 0, set and S, bit 6,
// clear) and EXC_RETURN, which it returns with.
__attribute__((naked)) void board_fault_entry(void) {
    __asm__ volatile(
#ifndef BOARD_NONSECURE
        "movs r0, #0x41\n\t"
        "ands r0, lr\n\t"
        "cmp r0, #1\n\t"
        "bne 1f\n\t"
        "tst lr, #4\n\t"
        "ite eq\n\t"
        "mrseq r1, msp_ns\n\t"
        "mrsne r1, psp_ns\n\t"
        "b 2f\n"
        "1:\n\t"
#endif
        "tst lr, #4\n\t"
        "ite eq\n\t"
        "mrseq r1, msp\n\t"
        "mrsne r1, psp\n"
        "2:\n\t"
        "mov r2, lr\n\t"
        "mrs r0, ipsr\n\t"
        "ubfx r0, r0, #0, #9\n\t"
        "b board_on_exception");
}

#define E (void*)board_exception_entry
#define F (void*)board_fault_entry
#define E8 E, E, E, E, E, E, E, E
__attribute__((section(".vectors"), used)) static void* const vectors[16 + 64] = {
    __stack_top, (void*)_start,
    F,           F,
    F,           F,
    F,           F,
    0,           0,
    0,           F,
    F,           0,
    F,           E,
    E8,          E8,
    E8,          E8,
    E8,          E8,
    E8,          E8};

__attribute__((noreturn, used)) static void start_c(void) {
#if defined(__ARM_FP)
    // An image built for the floating-point unit turns it on (full access to CP10 and CP11)
    // before the first floating-point instruction.
    *(volatile uint32_t*)0xE000ED88u |= 0xFu << 20;
    __asm__ volatile("dsb\n\tisb" ::: "memory");
#endif
    memcpy(__data_start__, __data_load__, (size_t)(__data_end__ - __data_start__));
    memset(__bss_start__, 0, (size_t)(__bss_end__ - __bss_start__));
    __libc_init_array();
    board_uart_init(BOARD_UART0);
    _exit(main());
}

__attribute__((naked, noreturn, section(".text.start"))) void _start(void) {
    __asm__ volatile("b start_c");
}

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

// The fault registers' bits that name a cause, by number; the valid bits of MMFAR, BFAR and
// SFAR show as the address being printed.
typedef struct {
    uint8_t bit;
    char name[12];
} bit_name_t;

#define BIT(mask, text) \
    { .bit = __builtin_ctz(mask), .name = text }

static const bit_name_t hfsr_bits[] = {
    BIT(BOARD_HFSR_VECTTBL, "VECTTBL"),
    BIT(BOARD_HFSR_FORCED, "FORCED"),
    BIT(BOARD_HFSR_DEBUGEVT, "DEBUGEVT"),
};
static const bit_name_t cfsr_bits[] = {
    BIT(BOARD_CFSR_IACCVIOL, "IACCVIOL"),   BIT(BOARD_CFSR_DACCVIOL, "DACCVIOL"),
    BIT(BOARD_CFSR_MUNSTKERR, "MUNSTKERR"), BIT(BOARD_CFSR_MSTKERR, "MSTKERR"),
    BIT(BOARD_CFSR_MLSPERR, "MLSPERR"),     BIT(BOARD_CFSR_IBUSERR, "IBUSERR"),
    BIT(BOARD_CFSR_PRECISERR, "PRECISERR"), BIT(BOARD_CFSR_IMPRECISERR, "IMPRECISERR"),
    BIT(BOARD_CFSR_UNSTKERR, "UNSTKERR"),   BIT(BOARD_CFSR_STKERR, "STKERR"),
    BIT(BOARD_CFSR_LSPERR, "LSPERR"),       BIT(BOARD_CFSR_UNDEFINSTR, "UNDEFINSTR"),
    BIT(BOARD_CFSR_INVSTATE, "INVSTATE"),   BIT(BOARD_CFSR_INVPC, "INVPC"),
    BIT(BOARD_CFSR_NOCP, "NOCP"),           BIT(BOARD_CFSR_STKOF, "STKOF"),
    BIT(BOARD_CFSR_UNALIGNED, "UNALIGNED"), BIT(BOARD_CFSR_DIVBYZERO, "DIVBYZERO"),
};
#ifndef BOARD_NONSECURE
static const bit_name_t sfsr_bits[] = {
    BIT(BOARD_SFSR_INVEP, "INVEP"),     BIT(BOARD_SFSR_INVIS, "INVIS"),
    BIT(BOARD_SFSR_INVER, "INVER"),     BIT(BOARD_SFSR_AUVIOL, "AUVIOL"),
    BIT(BOARD_SFSR_INVTRAN, "INVTRAN"), BIT(BOARD_SFSR_LSPERR, "LSPERR"),
    BIT(BOARD_SFSR_LSERR, "LSERR"),
};
#endif

#define COUNT(table) (sizeof table / sizeof table[0])

static char* add_text(char* at, const char* text) {
    while (*text) *at++ = *text++;
    return at;
}

// " NAME 0x12345678".
static char* add_register(char* at, const char* name, uint32_t value) {
    at = add_text(add_text(at, " "), name);
    at = add_text(at, " 0x");
    for (int shift = 28; shift >= 0; shift -= 4) *at++ = "0123456789abcdef"[value >> shift & 15];
    return at;
}

// " NAME 0x... (BIT BIT)" when the register holds anything.
static char* add_status(char* at, const char* name, uint32_t value, const bit_name_t* bits,
                        unsigned n) {
    if (!value) return at;
    at = add_register(at, name, value);
    unsigned named = 0;
    for (unsigned i = 0; i < n; ++i)
        if (value >> bits[i].bit & 1)
            at = add_text(add_text(at, named++ ? " " : " ("), bits[i].name);
    return named ? add_text(at, ")") : at;
}

// The stack errors: the frame was not stacked (or not unstacked), and the stack the exception
// came on may have failed.
#define STACK_ERRORS                                                                       \
    (BOARD_CFSR_MUNSTKERR | BOARD_CFSR_MSTKERR | BOARD_CFSR_UNSTKERR | BOARD_CFSR_STKERR | \
     BOARD_CFSR_STKOF)

// The default report of an exception: its number, then where it happened (the stacked PC and
// LR when `framed`; otherwise `at` is the frame pointer, the frame not being there) and the
// fault registers that hold anything. The second line is made up in place and printed with the
// first, which keeps the code small.
__attribute__((noreturn, used)) static void report_exception(unsigned exc, uint32_t at, uint32_t lr,
                                                             int framed) {
    char line[384];  // room for every register with every bit named
    const uint32_t cfsr = BOARD_CFSR;
    char* end = framed ? add_register(add_register(line, "pc", at), "lr", lr)
                       : add_register(line, "sp", at);
    end = add_status(end, "HFSR", BOARD_HFSR, hfsr_bits, COUNT(hfsr_bits));
    end = add_status(end, "CFSR", cfsr, cfsr_bits, COUNT(cfsr_bits));
    if (cfsr & BOARD_CFSR_MMARVALID) end = add_register(end, "MMFAR", BOARD_MMFAR);
    if (cfsr & BOARD_CFSR_BFARVALID) end = add_register(end, "BFAR", BOARD_BFAR);
#ifndef BOARD_NONSECURE
    const uint32_t sfsr = BOARD_SFSR;
    end = add_status(end, "SFSR", sfsr, sfsr_bits, COUNT(sfsr_bits));
    if (sfsr & BOARD_SFSR_SFARVALID) end = add_register(end, "SFAR", BOARD_SFAR);
#endif
    *end = 0;
    printf("unexpected exception %u\n%s\n", exc, line + 1);
    _exit(90);
}

// Nothing returns from the default, and the stack the exception came on may be what failed:
// before anything is pushed it takes the stacked PC and LR from the frame (unless a stack error
// says there is none; without DCRS, bit 5 of EXC_RETURN, the callee-saved registers and the
// integrity signature come first, ten words), then reports from the top of the main stack.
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
        "bne 1f\n\t"
        "tst r2, #0x20\n\t"
        "it eq\n\t"
        "addeq r1, r1, #40\n\t"
        "ldr r2, [r1, #20]\n\t"
        "ldr r1, [r1, #24]\n\t"
        "movs r3, #1\n\t"
        "b 2f\n"
        "1:\n\t"
        "movs r3, #0\n"
        "2:\n\t"
        "movw ip, #:lower16:__stack_top\n\t"
        "movt ip, #:upper16:__stack_top\n\t"
        "mov sp, ip\n\t"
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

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

// The C library's start-up calls these around the constructor lists; nothing more to do here.
void _init(void) {}
void _fini(void) {}

__attribute__((weak)) void board_on_exception(unsigned exc, uint32_t sp, uint32_t lr) {
    (void)sp;
    (void)lr;
    printf("unexpected exception %u\n", exc);
    _exit(90);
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

// One stub for every exception: it records SP and LR before anything is pushed.
__attribute__((naked)) void board_exception_entry(void) {
    __asm__ volatile("mov r0, sp\n\tmov r1, lr\n\tb board_exception_dispatch");
}

#define E (void*)board_exception_entry
#define E8 E, E, E, E, E, E, E, E
__attribute__((section(".vectors"), used)) static void* const vectors[16 + 64] = {
    __stack_top, (void*)_start,
    E,           E,
    E,           E,
    E,           E,
    0,           0,
    0,           E,
    E,           0,
    E,           E,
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

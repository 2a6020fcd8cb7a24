// Linked beside the CRC loop (with -Wl,--wrap=board_uart_init,--wrap=printf): the serial ports
// a driver enables once and leaves on, enabled when the start-up code has set the console up
// (UART_PORTS: 1 UART0, 6 UART1 and UART2, 0 none; UART_BAUDDIV their divisor), transmitter and
// receiver; the C library's output keeps them on. The loop's one line of output is preceded
// by what the ports' registers say after the loop, for the benchmark to check that they were on
// (or, in the image that enables none, off) while it ran.
#include <stdarg.h>
#include <stdio.h>

#include "board.h"

#ifndef UART_PORTS
#define UART_PORTS 1
#endif
#ifndef UART_BAUDDIV
#define UART_BAUDDIV 16
#endif

#define UART2 ((board_uart_t*)BOARD_ALIAS(0x40006000u))

extern void __real_board_uart_init(board_uart_t* uart);
extern int __real_printf(const char* format, ...);

static board_uart_t* port(unsigned n) {
    return n == 0 ? BOARD_UART0 : n == 1 ? BOARD_UART1 : UART2;
}

void __wrap_board_uart_init(board_uart_t* uart) {
    __real_board_uart_init(uart);
    for (unsigned n = 0; n < 3; ++n) {
        if (!(UART_PORTS & (1u << n))) continue;
        port(n)->bauddiv = UART_BAUDDIV;
        port(n)->ctrl = BOARD_UART_TX_ENABLE | BOARD_UART_RX_ENABLE;
    }
}

int __wrap_printf(const char* format, ...) {
    unsigned long ctrl[3], div[3];
    for (unsigned n = 0; n < 3; ++n) {
        ctrl[n] = port(n)->ctrl;
        div[n] = port(n)->bauddiv;
    }
    // The lines go out at the console's own rate in every image, so that the images differ
    // only while the loop runs: at BaudDiv 217 the console would wait thirteen times as long
    // for each character (and the processor read State all that while).
    BOARD_UART0->bauddiv = 16;
    __real_printf("uarts %02lx/%lu %02lx/%lu %02lx/%lu\n", ctrl[0], div[0], ctrl[1], div[1],
                  ctrl[2], div[2]);
    va_list args;
    va_start(args, format);
    const int n = vprintf(format, args);
    va_end(args);
    return n;
}

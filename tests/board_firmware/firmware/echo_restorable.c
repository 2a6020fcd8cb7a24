// The serial echo of echo.c with a driver that carries on after a checkpoint restore. A restore
// brings back the processor and the memories but leaves the UART at reset, its transmitter and
// receiver off: every wait of the driver looks at the enables and sets the UART up again when
// it finds them off. A line "end" ends the program.
#include <stdint.h>

#include "board.h"

#define UART_RX_FULL 2u
#define UART_ON (BOARD_UART_TX_ENABLE | BOARD_UART_RX_ENABLE)

static void uart_setup(board_uart_t* uart) {
    uart->bauddiv = 16;
    uart->ctrl = UART_ON;
}

// Off only after a restore (the program never turns it off).
static void uart_check(board_uart_t* uart) {
    if ((uart->ctrl & UART_ON) != UART_ON) uart_setup(uart);
}

static void put(board_uart_t* uart, char c) {
    do {
        uart_check(uart);
    } while (uart->state & BOARD_UART_TX_FULL);
    uart->data = (uint8_t)c;
}

static char get(board_uart_t* uart) {
    do {
        uart_check(uart);
    } while (!(uart->state & UART_RX_FULL));
    return (char)uart->data;
}

int main(void) {
    board_uart_t* uart = BOARD_UART0;
    uart_setup(uart);
    for (const char* s = "echo ready\n"; *s; ++s) put(uart, *s);
    char line[4];
    unsigned length = 0;
    for (;;) {
        const char c = get(uart);
        put(uart, c);
        if (c == '\n' || c == '\r') {
            if (length == 3 && line[0] == 'e' && line[1] == 'n' && line[2] == 'd') break;
            length = 0;
        } else if (length < sizeof line) {
            line[length++] = c;
        }
    }
    while (uart->state & BOARD_UART_TX_FULL) {
    }
    return 0;
}

// A console that answers each line it receives as an interpreter does: "ok: " at once, then some
// work, then the line itself. A line that begins with '=' is answered the same, but after the
// work, in one piece: what the work alone costs. A line "end" ends the program (and the run, on
// the end-of-transmission byte the C library sends at the end).
#include <stdint.h>

#include "board.h"

// About 50,000 instructions: far longer on the host than the terminal gathers bytes for.
#define WORK_LOOPS 10000u

static void work(void) {
    for (volatile uint32_t i = 0; i < WORK_LOOPS; ++i) {
    }
}

static void put(board_uart_t* uart, char c) {
    while (uart->state & BOARD_UART_TX_FULL) {
    }
    uart->data = (uint8_t)c;
}

static void puts_uart(board_uart_t* uart, const char* s) {
    for (; *s; ++s) put(uart, *s);
}

int main(void) {
    board_uart_t* uart = BOARD_UART0;
    uart->ctrl = BOARD_UART_TX_ENABLE | BOARD_UART_RX_ENABLE;
    puts_uart(uart, "answer ready\n");
    char line[80];
    unsigned length = 0;
    for (;;) {
        while (!(uart->state & BOARD_UART_RX_FULL)) {
        }
        const char c = (char)uart->data;
        if (c != '\n') {
            if (length < sizeof line - 1) line[length++] = c;
            continue;
        }
        line[length] = 0;
        length = 0;
        if (line[0] == 'e' && line[1] == 'n' && line[2] == 'd' && line[3] == 0) break;
        const int whole = line[0] == '=';
        if (whole) work();
        puts_uart(uart, "ok: ");
        if (!whole) work();
        puts_uart(uart, line);
        put(uart, '\n');
    }
    while (uart->state & BOARD_UART_TX_FULL) {
    }
    return 0;
}

// Sends back every character UART0 receives, polling its registers as a simple driver does,
// after a first line "echo ready". A line "end" ends the program (and the run, on the
// end-of-transmission byte the C library sends at the end).
#include <stdint.h>

#include "board.h"

#define UART_RX_FULL 2u

static void put(board_uart_t* uart, char c) {
    while (uart->state & BOARD_UART_TX_FULL) {
    }
    uart->data = (uint8_t)c;
}

int main(void) {
    board_uart_t* uart = BOARD_UART0;
    uart->ctrl = BOARD_UART_TX_ENABLE | BOARD_UART_RX_ENABLE;
    for (const char* s = "echo ready\n"; *s; ++s) put(uart, *s);
    // The characters of the current line so far, up to the four that "end" and its line end
    // take.
    char line[4];
    unsigned length = 0;
    for (;;) {
        while (!(uart->state & UART_RX_FULL)) {
        }
        const char c = (char)uart->data;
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

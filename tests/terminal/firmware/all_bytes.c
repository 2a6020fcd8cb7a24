// Every byte value, 0x00 to 0xFF, once, between the markers "<<" and ">>", written to UART0 as
// they are (no line-end conversion); then the image waits for a character from the terminal
// and writes "#end#" (the run's shutdown tag: the end-of-transmission byte is among the bytes).
#include <stdint.h>

#include "board.h"

#define UART_RX_FULL 2u

static void put(char c) { board_uart_putc(BOARD_UART0, c); }

int main(void) {
    board_uart_init(BOARD_UART0);
    put('<');
    put('<');
    for (unsigned i = 0; i <= 0xFF; ++i) put((char)i);
    put('>');
    put('>');
    BOARD_UART0->ctrl |= BOARD_UART_RX_ENABLE;
    while (!(BOARD_UART0->state & UART_RX_FULL)) {
    }
    (void)BOARD_UART0->data;
    for (const char* s = "#end#"; *s; ++s) put(*s);
    for (;;) {
    }
}

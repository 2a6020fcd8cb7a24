// Linked with -Wl,--wrap=_exit beside an image of its own: the image's end waits until its
// terminal has sent a character, so that a client connecting late still finds the run going
// (what UART0 sent before the client came waits in the terminal for it).
#include <stdio.h>

#include "board.h"

#define UART_RX_FULL 2u

void __real__exit(int status);

__attribute__((noreturn)) void __wrap__exit(int status) {
    fflush(stdout);
    BOARD_UART0->ctrl |= BOARD_UART_RX_ENABLE;
    while (!(BOARD_UART0->state & UART_RX_FULL)) {
    }
    (void)BOARD_UART0->data;
    __real__exit(status);
    for (;;) {
    }
}

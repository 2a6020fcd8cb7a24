// UART0's receive interrupt by board.h's names: every line enabled, so that the line the board
// wires shows beside the one board.h names; the character that raised it, then the end.
#include <stdio.h>

#include "board.h"

#define LINES 64

static volatile int taken = -1;

void board_on_irq(unsigned line) {
    BOARD_UART0->ctrl &= ~BOARD_UART_RX_IRQ_ENABLE;
    BOARD_UART0->intstatus = BOARD_UART_INT_RX;
    BOARD_NVIC_ICPR[line / 32] = 1u << (line % 32);
    taken = (int)line;
}

int main(void) {
    for (unsigned line = 0; line < LINES; ++line) board_irq_enable(line);
    board_enable_interrupts();
    BOARD_UART0->ctrl = BOARD_UART_RX_ENABLE | BOARD_UART_RX_IRQ_ENABLE;
    while (taken < 0) board_wait_for_interrupt();
    const unsigned state = BOARD_UART0->state;
    const char c = (char)BOARD_UART0->data;
    BOARD_UART0->ctrl = 0;
    printf("'%c' (receive buffer %s) on line %d, BOARD_IRQ_UART0_RX %u\n", c,
           state & BOARD_UART_RX_FULL ? "full" : "empty", taken, BOARD_IRQ_UART0_RX);
    return 0;
}

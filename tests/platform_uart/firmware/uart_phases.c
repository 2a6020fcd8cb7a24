// A transmitter written at every phase of its character time: before each character the image
// computes for a little longer than before the last, writes the character and counts its polls
// of State until the character has gone. It prints the counts, so that where a processor meets
// the character's end (how many times it still sees the transmitter full) shows in its output.
// First with the transmitter left on, then turned on for each character and off after it, as a
// console that turns its port on only while it writes. UART1 is on and idle throughout, as a
// driver leaves a second port.
#include <stdint.h>
#include <stdio.h>

#include "board.h"

#define CHARACTERS 240

static uint16_t polls[CHARACTERS];

int main(void) {
    board_uart_t* uart = BOARD_UART0;
    BOARD_UART1->ctrl = BOARD_UART_TX_ENABLE;
    uart->bauddiv = 16;
    uart->ctrl = BOARD_UART_TX_ENABLE;
    for (unsigned k = 0; k < CHARACTERS; ++k) {
        for (volatile unsigned i = 0; i < k; ++i) {
        }
        uart->data = (uint8_t)('a' + k % 26);
        unsigned n = 0;
        while (uart->state & BOARD_UART_TX_FULL) ++n;
        polls[k] = (uint16_t)n;
    }
    printf("\n");
    for (unsigned k = 0; k < CHARACTERS; ++k) printf("%u%c", polls[k], k % 16 == 15 ? '\n' : ' ');
    // The same with the transmitter turned off after each character and on again for the next,
    // as a console that turns its port on only while it writes.
    for (unsigned k = 0; k < CHARACTERS; ++k) {
        for (volatile unsigned i = 0; i < k; ++i) {
        }
        uart->ctrl = BOARD_UART_TX_ENABLE;
        uart->data = (uint8_t)('a' + k % 26);
        unsigned n = 0;
        while (uart->state & BOARD_UART_TX_FULL) ++n;
        uart->ctrl = 0;
        polls[k] = (uint16_t)n;
    }
    uart->ctrl = BOARD_UART_TX_ENABLE;
    printf("\n");
    for (unsigned k = 0; k < CHARACTERS; ++k) printf("%u%c", polls[k], k % 16 == 15 ? '\n' : ' ');
    return 0;
}

// Every byte value, 0x00 to 0xFF, once, between the markers "<<" and ">>", written to UART0's
// data register as they are (no line-end conversion); then the image waits for a character
// from the terminal and writes "#end#" (the run's shutdown tag: the end-of-transmission byte is
// among the bytes).
#include <stdint.h>

#include "board.h"

// UART State: transmit buffer full, receive buffer full; Ctrl: transmitter, receiver enabled.
#define TX_FULL 1u
#define RX_FULL 2u
#define TX_ENABLE 1u
#define RX_ENABLE 2u

static void put(char c) {
    while (BOARD_UART0->state & TX_FULL) {
    }
    BOARD_UART0->data = (uint8_t)c;
}

int main(void) {
    BOARD_UART0->bauddiv = 16;
    BOARD_UART0->ctrl = TX_ENABLE | RX_ENABLE;
    put('<');
    put('<');
    for (unsigned i = 0; i <= 0xFF; ++i) put((char)i);
    put('>');
    put('>');
    while (!(BOARD_UART0->state & RX_FULL)) {
    }
    (void)BOARD_UART0->data;
    for (const char* s = "#end#"; *s; ++s) put(*s);
    for (;;) {
    }
}

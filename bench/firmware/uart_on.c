// Linked beside the CRC loop: UART0's transmitter and receiver are on from start-up to the end,
// as a driver that enables them once leaves them (the C library's output restores them after
// each write).
#include "board.h"

__attribute__((constructor)) static void uart_on(void) {
    BOARD_UART0->ctrl = BOARD_UART_TX_ENABLE | BOARD_UART_RX_ENABLE;
}

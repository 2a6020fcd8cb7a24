// The board's first example: a greeting on UART0, three ticks of the system timer on the 25 kHz
// reference clock (reload 2499: one interrupt every 2500 ticks, a tenth of a second), a
// farewell. Returning from main sends the end-of-transmission byte (examples/board/syscalls.c).
#include <stdio.h>

#include "board.h"

static volatile unsigned ticks;

void board_on_systick(void) {
    ++ticks;
    printf("tick %u\n", ticks);
}

int main(void) {
    printf("Hello from the KDR_TQB2 board: cpu0 is running.\n");
    BOARD_SYST_RVR = 2499;
    BOARD_SYST_CVR = 0;
    BOARD_SYST_CSR = BOARD_SYST_ENABLE | BOARD_SYST_TICKINT;
    while (ticks < 3) board_wait_for_interrupt();
    BOARD_SYST_CSR = 0;
    printf("Goodbye.\n");
    return 0;
}

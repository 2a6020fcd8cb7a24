// The front panel from firmware: lights LED 0 and the rightmost user LED, then, woken by the
// system timer every 10 ms, follows the push buttons: each change is printed and PB0 lights
// LED 1 and the leftmost user LED while it is pushed.
#include <stdio.h>

#include "board.h"

static volatile unsigned ticks;

void board_on_systick(void) { ++ticks; }

int main(void) {
    BOARD_FPGA_LED = 1;
    BOARD_USER_LEDS = 0x01;
    printf("leds on\n");
    BOARD_SYST_RVR = 249;  // 10 ms on the 25 kHz reference clock
    BOARD_SYST_CVR = 0;
    BOARD_SYST_CSR = BOARD_SYST_ENABLE | BOARD_SYST_TICKINT;
    unsigned shown = 0;
    for (;;) {
        board_wait_for_interrupt();
        const unsigned buttons = BOARD_FPGA_BUTTON & 3u;
        if (buttons == shown) continue;
        shown = buttons;
        const unsigned pb0 = buttons & 1u;
        BOARD_FPGA_LED = 1u | pb0 << 1;
        BOARD_USER_LEDS = 0x01u | pb0 << 7;
        printf("buttons %u\n", buttons);
    }
}

// Ten interrupts of the system timer, each a tenth of a second: reload 2499 on the 25 kHz
// reference clock (stclk), or, built with SYSTICK_CORE_CLOCK, reload 2499999 on the processor
// clock (25 MHz). The run's simulated time then shows the clock's rate.
#include <stdio.h>

#include "board.h"

#ifdef SYSTICK_CORE_CLOCK
#define RELOAD 2499999u
#define SOURCE BOARD_SYST_CORECLK
#else
#define RELOAD 2499u
#define SOURCE 0u
#endif

static volatile unsigned ticks;

void board_on_systick(void) { ++ticks; }

int main(void) {
    BOARD_SYST_RVR = RELOAD;
    BOARD_SYST_CVR = 0;
    BOARD_SYST_CSR = BOARD_SYST_ENABLE | BOARD_SYST_TICKINT | SOURCE;
    while (ticks < 10) board_wait_for_interrupt();
    BOARD_SYST_CSR = 0;
    printf("%u interrupts, reload %lu, %s clock\n", ticks, (unsigned long)BOARD_SYST_RVR,
           (SOURCE ? "processor" : "reference"));
    return 0;
}

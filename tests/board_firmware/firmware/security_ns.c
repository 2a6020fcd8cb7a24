// The non-secure image of the two-state runs, entered by the secure one. What it does is chosen
// when it is built:
//   NS_CALLS_SECURE    prints through UART0's non-secure alias, calls the secure entry and
//                      prints what it returned;
//   NS_READS_SECURE    reads UART0's secure alias (the secure image's SecureFault ends the run);
//   NS_WRITES_UART=R   writes UART0 while it is still secure, refusals answered as R says
//                      (0: ignored, 1: bus error), and has the secure image report;
//   NS_WRITES_SECURE   writes the board's secure block (platform type 0).
#include <stdint.h>
#include <stdio.h>

#include "board.h"

int s_entry(int value);
void s_arm(uint32_t response);
void s_report(void);

int main(void) {
#if defined(NS_CALLS_SECURE)
    printf("ns: running at 0x%08lx\n", (unsigned long)(uintptr_t)&main & ~1ul);
    const int value = s_entry(41);
    printf("ns: secure entry returned %d\n", value);
    return 0;
#elif defined(NS_READS_SECURE)
    printf("ns: reading 0x%08lx\n", (unsigned long)(BOARD_UART0_BASE | 0x10000000u));
    const uint32_t data = ((volatile board_uart_t*)(BOARD_UART0_BASE | 0x10000000u))->data;
    printf("ns: read 0x%08lx\n", (unsigned long)data);
    return 1;
#elif defined(NS_WRITES_UART)
    s_arm(NS_WRITES_UART);
    BOARD_UART0->data = 'X';
    s_report();
    return 1;
#elif defined(NS_WRITES_SECURE)
    printf("ns: writing 0 to 0x58007000\n");
    *(volatile uint32_t*)0x58007000u = 0;
    printf("ns: write returned\n");
    return 1;
#else
#error "no case chosen"
#endif
}

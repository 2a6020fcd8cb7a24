// Counts for ever in R4 and prints the count in hex on UART0 every 16384 counts. Once the loop
// is entered nothing runs outside [live_count_loop, live_count_end): it calls nothing and writes
// the UART itself, so a debugger that samples the PC at any time finds it there.
#include <stdio.h>

#include "board.h"

__attribute__((noreturn)) void live_count_forever(board_uart_t* uart);

__asm__(
    "    .section .text.live_count, \"ax\", %progbits\n"
    "    .syntax unified\n"
    "    .thumb\n"
    "    .global live_count_forever, live_count_loop, live_count_end\n"
    "    .type live_count_forever, %function\n"
    "    .thumb_func\n"
    "live_count_forever:\n"
    "    mov r5, r0\n"
    "    movs r4, #0\n"
    "live_count_loop:\n"
    "    adds r4, r4, #1\n"
    "    lsls r0, r4, #18\n"  // a line when the low 14 bits are 0
    "    bne live_count_loop\n"
    "    movs r6, #28\n"
    "1:  lsr r0, r4, r6\n"  // the hex digits, most significant first
    "    and r0, r0, #15\n"
    "    cmp r0, #10\n"
    "    ite lo\n"
    "    addlo r0, r0, #'0'\n"
    "    addhs r0, r0, #('a' - 10)\n"
    "    bl 2f\n"
    "    subs r6, r6, #4\n"
    "    bpl 1b\n"
    "    movs r0, #'\\n'\n"
    "    bl 2f\n"
    "    b live_count_loop\n"
    "2:  ldr r1, [r5, #4]\n"  // waits while the transmit buffer is full, then sends r0
    "    lsls r1, r1, #31\n"
    "    bne 2b\n"
    "    str r0, [r5]\n"
    "    bx lr\n"
    "live_count_end:\n"
    "    .size live_count_forever, . - live_count_forever\n"
    "    .text\n");

int main(void) {
    printf("counting\n");
    // The console turns the transmitter on only while it writes: the loop's own writes need it.
    BOARD_UART0->ctrl |= BOARD_UART_TX_ENABLE;
    live_count_forever(BOARD_UART0);
}

// An image of the C library's semihosting variant: its output goes out by BKPT 0xAB, to a
// debugger's semihosting, which the board's processor does not offer. Its UART is not used.
#include <stdio.h>

void board_uart_init(void) {}

int main(void) {
    printf("over semihosting\n");
    return 0;
}

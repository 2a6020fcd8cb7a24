// A store to an address where the board has nothing: the bus fault it raises is escalated to
// a hard fault, which the start-up code's default handler reports.
#include <stdint.h>
#include <stdio.h>

int main(void) {
    printf("storing to 0x90000000\n");
    *(volatile uint32_t*)0x90000000u = 1;
    printf("stored\n");
    return 0;
}

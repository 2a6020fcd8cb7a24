// Lines on UART0 through the C library, then the end of the run.
#include <stdio.h>

int main(void) {
    printf("hello from the board\n");
    for (int i = 1; i <= 3; ++i) printf("line %d of 3\n", i);
    printf("done\n");
    return 0;
}

// Prints numbered lines through the C library's console on UART0 ("line 1" to "line
// LINE_COUNT"), then ends: a run saved while it prints, and the run restored from it, show
// together every line once.
#include <stdio.h>

#ifndef LINE_COUNT
#define LINE_COUNT 300
#endif

int main(void) {
    for (int i = 1; i <= LINE_COUNT; ++i) printf("line %d\n", i);
    return 0;
}

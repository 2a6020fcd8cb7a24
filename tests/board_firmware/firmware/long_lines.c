// Numbered lines on UART0 for ever, each long enough to take a while on the wire, so that
// whatever else the program prints has many lines under way to land in.
#include <stdio.h>

int main(void) {
    for (unsigned n = 0;; ++n)
        printf("line %08u: the quick brown fox jumps over the lazy dog %08u\n", n, n);
}

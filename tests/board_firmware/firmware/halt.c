// A line, a BKPT at the label halt_bkpt, a line that only a debugger that moves the PC past the
// BKPT lets it print, and the end.
#include <stdio.h>

int main(void) {
    printf("before the BKPT\n");
    __asm volatile(".global halt_bkpt\nhalt_bkpt: bkpt #1");
    printf("after the BKPT\n");
    return 0;
}

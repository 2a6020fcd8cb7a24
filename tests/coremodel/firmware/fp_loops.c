// The float programs built at -O2 with the floating-point extension: their printout equals
// the native build's.
#include "fp_kernels.h"

// As a board's start-up does: the extension is off after reset until CPACR grants access.
__attribute__((constructor)) static void enable_fp(void) {
    *(volatile uint32_t*)0xE000ED88u |= 0xFu << 20;
}

int main(void) {
    static char text[1024];
    fp_kernels_report(text, sizeof text);
    fputs(text, stdout);
    return 0;
}

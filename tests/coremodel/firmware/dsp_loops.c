// The DSP kernels built at -O2 for the extension: their printout equals the native build's.
#include "dsp_kernels.h"

int main(void) {
    static char text[1024];
    dsp_kernels_report(text, sizeof text);
    fputs(text, stdout);
    return 0;
}

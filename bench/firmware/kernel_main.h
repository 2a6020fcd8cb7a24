// The frame the straight-run kernels share: each defines kernel_run(), which does its work
// `rounds` times over and returns the value it ended with, and kernel_check(), which tests a
// small known case first; main prints the result and whether it is the known answer. Built
// for the processor's test platform, and for the host (KERNEL_HOST) to see the same answer.
#include <stdint.h>
#include <stdio.h>

static uint32_t kernel_run(unsigned rounds);
static int kernel_check(void);

int main(void) {
    if (!kernel_check()) {
        printf("%s FAIL: known case\n", KERNEL_NAME);
        return 1;
    }
    const uint32_t got = kernel_run(KERNEL_ROUNDS);
    const int ok = got == (uint32_t)KERNEL_ANSWER;
    printf("%s %08lx %s\n", KERNEL_NAME, (unsigned long)got, ok ? "ok" : "FAIL");
    return ok ? 0 : 1;
}

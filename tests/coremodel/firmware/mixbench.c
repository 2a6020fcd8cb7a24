// The mixed workload: MIX_ROUNDS rounds of every kernel, each answer checked; the exit status
// is the number of wrong answers.
#include "mix_kernels.h"

#ifndef MIX_ROUNDS
#define MIX_ROUNDS 1
#endif

static struct mix_state state;

int main(void) {
    static char text[512];
    const int wrong = mix_run(&state, MIX_ROUNDS, text, sizeof text);
    fputs(text, stdout);
    return wrong;
}

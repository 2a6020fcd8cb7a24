// The DSP benchmark's loop: a dot product of two 16-bit signal blocks (halfword multiply-
// accumulates into 64 bits), repeated; the result folded into the exit status.
#include <stdint.h>

static int16_t a[16384], b[16384];

int main(void) {
    for (uint32_t i = 0; i < 16384; ++i) {
        a[i] = (int16_t)(i * 131u + 7u);
        b[i] = (int16_t)(i * 197u + 3u);
    }
    int64_t sum = 0;
    for (int round = 0; round < 32; ++round) {
        int64_t s = 0;
        for (uint32_t i = 0; i < 16384; ++i) s += a[i] * b[i];
        sum += s ^ round;
    }
    return (int)(uint32_t)(sum ^ (sum >> 32));
}

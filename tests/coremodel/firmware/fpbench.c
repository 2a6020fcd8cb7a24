// The floating-point benchmark's loop: a dot product of two float blocks and a scaled sum,
// repeated; the result folded into the exit status.
#include <stdint.h>
#include <string.h>

static float a[8192], b[8192];

int main(void) {
    for (uint32_t i = 0; i < 8192; ++i) {
        a[i] = (float)(int32_t)(i * 131u % 1000u) * 0.001f - 0.5f;
        b[i] = (float)(int32_t)(i * 197u % 1000u) * 0.002f + 0.25f;
    }
    float sum = 0.0f;
    for (int round = 0; round < 32; ++round) {
        float s = 0.0f, t = 0.0f;
        for (uint32_t i = 0; i < 8192; ++i) {
            s += a[i] * b[i];
            t += a[i] - b[i] * 0.5f;
        }
        sum += s / (t + 1.0f);
    }
    uint32_t bits;
    memcpy(&bits, &sum, 4);
    return (int)bits;
}

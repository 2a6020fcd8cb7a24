// Half-precision data on the board's cpu0 (__fp16, IEEE format): samples stored as halves,
// weights held as halves, a weighted sum of them back into a half, the conversions at the
// format's edges, and one in FPSCR's round-towards-plus-infinity mode.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#define SAMPLES 32

static volatile float gain = 0.37f;
static __fp16 samples[SAMPLES];
static const __fp16 weights[SAMPLES] = {
    0.5, -0.25, 0.125, 1.0,  -1.5, 2.0,  0.0625, -0.03125, 3.140625, -2.71875, 0.1,
    0.2, 0.3,   -0.4,  0.5,  -0.6, 0.7,  -0.8,   0.9,      -1.0,     1.1,      -1.2,
    1.3, -1.4,  1.5,   -1.6, 1.7,  -1.8, 1.9,    -2.0,     2.1,      -2.2};

// The edges, through a volatile so that the conversions happen on the board.
static volatile float edges[] = {
    65504.0f,       65519.0f,       65520.0f, 1e6f,  6.1035156e-05f, 6.0e-05f,    5.9604645e-08f,
    2.9802322e-08f, 2.9802326e-08f, 1e-9f,    -0.0f, 0.1f,           -1.0f / 3.0f};

static unsigned bits(__fp16 h) {
    uint16_t b;
    memcpy(&b, &h, sizeof b);
    return b;
}

static uint32_t fpscr(void) {
    uint32_t v;
    __asm volatile("vmrs %0, fpscr" : "=r"(v));
    return v;
}

static void setFpscr(uint32_t v) { __asm volatile("vmsr fpscr, %0" : : "r"(v) : "memory"); }

int main(void) {
    // A ramp through the gain, stored as halves.
    float x = -4.0f;
    for (int i = 0; i < SAMPLES; ++i) {
        samples[i] = x * gain;
        x += 0.3f;
    }
    float sum = 0.0f;
    for (int i = 0; i < SAMPLES; ++i) sum += samples[i] * weights[i];
    const __fp16 stored = sum;
    printf("sum %.6f stored %04x %.6f\n", (double)sum, bits(stored), (double)stored);
    unsigned check = 0;
    for (int i = 0; i < SAMPLES; ++i) check = check * 31 + bits(samples[i]);
    printf("samples %08x first %.6f last %.6f\n", check, (double)samples[0],
           (double)samples[SAMPLES - 1]);

    printf("edges");
    for (unsigned i = 0; i < sizeof edges / sizeof edges[0]; ++i) {
        const __fp16 h = edges[i];
        printf(" %04x", bits(h));
    }
    printf("\n");

    // Round towards plus infinity for one conversion, then back to nearest.
    const uint32_t saved = fpscr();
    setFpscr((saved & ~(3u << 22)) | 1u << 22);
    volatile __fp16 up = edges[11];
    setFpscr(saved);
    volatile __fp16 nearest = edges[11];
    printf("rounding up %04x nearest %04x\n", bits(up), bits(nearest));
    return 0;
}

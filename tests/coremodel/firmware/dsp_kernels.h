/* Plain C signal-processing loops that the compiler turns into DSP instructions at -O2
 * (halfword multiply-accumulates, saturation). Built into the firmware dsp_loops.c and
 * natively into the host test: both must print the same. C and C++ alike. */
#ifndef DSP_KERNELS_H
#define DSP_KERNELS_H

#include <stdint.h>
#include <stdio.h>

#define DSP_SAMPLES 256

static inline int32_t dsp_dot32(const int16_t* a, const int16_t* b, int n) {
    int32_t s = 0;
    for (int i = 0; i < n; ++i) s += a[i] * b[i];
    return s;
}

static inline int64_t dsp_dot64(const int16_t* a, const int16_t* b, int n) {
    int64_t s = 0;
    for (int i = 0; i < n; ++i) s += a[i] * b[i];
    return s;
}

static inline int16_t dsp_clip16(int32_t v) {
    return (int16_t)(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
}

/* Two channels, each scaled by a Q15 gain, summed with saturation. */
static inline void dsp_mix(int16_t* out, const int16_t* a, const int16_t* b, int16_t ga, int16_t gb,
                           int n) {
    for (int i = 0; i < n; ++i) out[i] = dsp_clip16(((a[i] * ga) >> 15) + ((b[i] * gb) >> 15));
}

static inline void dsp_mix_add(int16_t* out, const int16_t* a, const int16_t* b, int n) {
    for (int i = 0; i < n; ++i) out[i] = dsp_clip16(a[i] + b[i]);
}

/* Samples: pseudo-random, with the extremes among them; `small` keeps them within +-4095
 * so that a 32-bit dot product cannot overflow. */
static inline void dsp_fill(int16_t* v, int n, uint32_t seed, int small) {
    for (int i = 0; i < n; ++i) {
        seed = seed * 1664525u + 1013904223u;
        int16_t x = (int16_t)(seed >> 16);
        if (i % 17 == 3) x = -32768;
        if (i % 19 == 5) x = 32767;
        v[i] = small ? (int16_t)(x / 8) : x;
    }
}

static inline uint32_t dsp_hash(const int16_t* v, int n) {
    uint32_t h = 2166136261u;
    for (int i = 0; i < n; ++i) h = (h ^ (uint16_t)v[i]) * 16777619u;
    return h;
}

/* Runs the loops and writes their results to `text` (at most `size` bytes with the NUL). */
static inline void dsp_kernels_report(char* text, size_t size) {
    size_t used = 0;
#define DSP_PRINT(...)                                                           \
    do {                                                                         \
        int k = snprintf(text + used, size - used, __VA_ARGS__);                 \
        if (k > 0) used = used + (size_t)k < size ? used + (size_t)k : size - 1; \
    } while (0)
    static int16_t a[DSP_SAMPLES], b[DSP_SAMPLES], sa[DSP_SAMPLES], sb[DSP_SAMPLES],
        out[DSP_SAMPLES];
    dsp_fill(a, DSP_SAMPLES, 1, 0);
    dsp_fill(b, DSP_SAMPLES, 2, 0);
    dsp_fill(sa, DSP_SAMPLES, 3, 1);
    dsp_fill(sb, DSP_SAMPLES, 4, 1);
    DSP_PRINT("dot32 %ld\n", (long)dsp_dot32(sa, sb, DSP_SAMPLES));
    int64_t d = dsp_dot64(a, b, DSP_SAMPLES);
    DSP_PRINT("dot64 %08lx%08lx\n", (unsigned long)((uint64_t)d >> 32),
              (unsigned long)((uint64_t)d & 0xFFFFFFFFu));
    static const int16_t gains[][2] = {{32767, 32767}, {16384, -16384}, {-32768, -32768}};
    for (unsigned g = 0; g < sizeof gains / sizeof gains[0]; ++g) {
        dsp_mix(out, a, b, gains[g][0], gains[g][1], DSP_SAMPLES);
        DSP_PRINT("mix %d %d %08lx %d %d\n", gains[g][0], gains[g][1],
                  (unsigned long)dsp_hash(out, DSP_SAMPLES), out[3], out[5]);
    }
    dsp_mix_add(out, a, b, DSP_SAMPLES);
    DSP_PRINT("mixadd %08lx %d %d\n", (unsigned long)dsp_hash(out, DSP_SAMPLES), out[3], out[5]);
#undef DSP_PRINT
}

#endif

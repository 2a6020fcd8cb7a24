/* Plain C float programs (a matrix multiply, a biquad filter, square roots, an iteration that
 * converges), built at -O2 into the firmware fp_loops.c for the floating-point extension and
 * natively into the host test: both must print the same. C and C++ alike. */
#ifndef FP_KERNELS_H
#define FP_KERNELS_H

#include <math.h>
#include <stdint.h>
#include <stdio.h>

#define FP_N 8
#define FP_SAMPLES 200

static inline void fp_matmul(float* c, const float* a, const float* b, int n) {
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            float s = 0.0f;
            for (int k = 0; k < n; ++k) s += a[i * n + k] * b[k * n + j];
            c[i * n + j] = s;
        }
}

/* A second-order low-pass section, direct form I. */
static inline void fp_biquad(float* y, const float* x, int n) {
    const float b0 = 0.0674553f, b1 = 0.1349106f, b2 = 0.0674553f, a1 = -1.1429805f,
                a2 = 0.4128016f;
    float x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (int i = 0; i < n; ++i) {
        const float v = b0 * x[i] + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1, x1 = x[i], y2 = y1, y1 = v;
        y[i] = v;
    }
}

static inline int fp_kernels_report(char* out, int size) {
    static float a[FP_N * FP_N], b[FP_N * FP_N], c[FP_N * FP_N];
    static float x[FP_SAMPLES], y[FP_SAMPLES];
    for (int i = 0; i < FP_N * FP_N; ++i) {
        a[i] = (float)(i % 7) * 0.37f - 1.1f;
        b[i] = 1.0f / (float)(i + 3);
    }
    fp_matmul(c, a, b, FP_N);
    float trace = 0.0f;
    for (int i = 0; i < FP_N; ++i) trace += c[i * FP_N + i];
    uint32_t seed = 12345u;
    for (int i = 0; i < FP_SAMPLES; ++i) {
        seed = seed * 1103515245u + 12345u;
        x[i] =
            (float)((int)(seed >> 16 & 0x7FFF) - 16384) / 16384.0f + ((i / 20) % 2 ? 0.5f : -0.5f);
    }
    fp_biquad(y, x, FP_SAMPLES);
    float energy = 0.0f, peak = 0.0f;
    for (int i = 0; i < FP_SAMPLES; ++i) {
        energy += y[i] * y[i];
        if (fabsf(y[i]) > peak) peak = fabsf(y[i]);
    }
    float roots = 0.0f;
    for (int i = 1; i <= 100; ++i) roots += sqrtf((float)i);
    /* Newton's iteration for the cube root of 10, to a fixed point. */
    float r = 2.0f;
    for (int i = 0; i < 30; ++i) r = r - (r * r * r - 10.0f) / (3.0f * r * r);
    const int sat = (int)(c[3] * 1e9f); /* a conversion that saturates */
    return snprintf(out, (size_t)size,
                    "trace %f c01 %.9g c77 %e\nenergy %f peak %.7f y199 %.9g\nroots %f\n"
                    "cbrt %.9g\nsat %d round %ld\n",
                    (double)trace, (double)c[1], (double)c[63], (double)energy, (double)peak,
                    (double)y[FP_SAMPLES - 1], (double)roots, (double)r, sat, lrintf(roots * 3.5f));
}

#endif

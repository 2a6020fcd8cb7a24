// The work both images of the two-state scheduler do: a mix of a seed over a buffer on the
// stack, the same in either image so that the Non-secure side can check the Secure one.
#pragma once
#include <stdint.h>

static inline uint32_t sched_work(uint32_t seed, uint32_t rounds) {
    volatile uint32_t buf[16];
    for (uint32_t i = 0; i < 16; ++i) buf[i] = seed ^ (i * 0x9E3779B9u);
    for (uint32_t r = 0; r < rounds; ++r)
        for (uint32_t i = 0; i < 16; ++i) buf[i] = buf[i] * 1103515245u + buf[(i + 1) & 15] + r;
    uint32_t v = 0;
    for (uint32_t i = 0; i < 16; ++i) v = (v << 5 | v >> 27) ^ buf[i];
    return v;
}

#define SCHED_THREADS 2u

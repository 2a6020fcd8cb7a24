// CRC-32 (the reflected 0xEDB88320 polynomial) by eight tables, eight bytes a step and four
// steps to a pass of the loop: each pass one straight stretch of 32 table loads. Over a 16 KiB
// buffer `rounds` times, each going on from the last one's CRC; checks "123456789" first.
#define KERNEL_NAME "crc32"
#ifndef KERNEL_ROUNDS
#define KERNEL_ROUNDS 1600
#endif
#define KERNEL_ANSWER 0x78680189u
#include "kernel_main.h"

static uint32_t table[8][256];

static void makeTables(void) {
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[0][i] = c;
    }
    for (uint32_t i = 0; i < 256; ++i)
        for (int t = 1; t < 8; ++t)
            table[t][i] = table[0][table[t - 1][i] & 0xFF] ^ (table[t - 1][i] >> 8);
}

static uint32_t load32(const uint8_t* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

#define STEP(p)                                                                          \
    do {                                                                                 \
        const uint32_t lo = load32(p) ^ c, hi = load32((p) + 4);                         \
        c = table[7][lo & 0xFF] ^ table[6][lo >> 8 & 0xFF] ^ table[5][lo >> 16 & 0xFF] ^ \
            table[4][lo >> 24] ^ table[3][hi & 0xFF] ^ table[2][hi >> 8 & 0xFF] ^        \
            table[1][hi >> 16 & 0xFF] ^ table[0][hi >> 24];                              \
    } while (0)

static uint32_t crc32(uint32_t crc, const uint8_t* p, uint32_t n) {
    uint32_t c = ~crc;
    for (; n >= 32; n -= 32, p += 32) {
        STEP(p);
        STEP(p + 8);
        STEP(p + 16);
        STEP(p + 24);
    }
    for (; n > 0; --n) c = table[0][(c ^ *p++) & 0xFF] ^ (c >> 8);
    return ~c;
}

static int kernel_check(void) {
    makeTables();
    return crc32(0, (const uint8_t*)"123456789", 9) == 0xCBF43926u;
}

static uint8_t buffer[16384];

static uint32_t kernel_run(unsigned rounds) {
    for (uint32_t i = 0; i < sizeof buffer; ++i) buffer[i] = (uint8_t)(i * 131u + 7u);
    uint32_t crc = 0;
    for (unsigned r = 0; r < rounds; ++r) crc = crc32(crc, buffer, sizeof buffer);
    return crc;
}

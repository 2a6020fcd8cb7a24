// A load/store loop for the benchmarks: two 32 KiB word buffers, each pass reading one and
// writing the other, repeated; a checksum of the result is the exit status.
#include <stdint.h>

#define WORDS 8192

static uint32_t a[WORDS], b[WORDS];

int main(void) {
    for (uint32_t i = 0; i < WORDS; ++i) a[i] = i * 2654435761u;
    for (uint32_t round = 0; round < 64; ++round) {
        for (uint32_t i = 0; i < WORDS; ++i) b[i] = a[i] * 3u + round;
        for (uint32_t i = 0; i < WORDS; ++i) a[i] = b[i] ^ (a[i] >> 1);
    }
    uint32_t sum = 0;
    for (uint32_t i = 0; i < WORDS; ++i) sum = (sum << 1 | sum >> 31) ^ a[i];
    return (int)(sum & 0x7F);
}

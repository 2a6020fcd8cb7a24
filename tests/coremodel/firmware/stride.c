// Reads a 4 KiB-aligned buffer of 4 KiB word by word, twice (after filling it the same way):
// loads at one stride through whole lines, for the data prefetcher.
#include <stdint.h>
#include <stdio.h>

enum { kWords = 1024 };
static uint32_t buffer[kWords] __attribute__((aligned(4096)));

int main(void) {
    for (uint32_t i = 0; i < kWords; ++i) buffer[i] = i * 2654435761u;
    uint32_t sums[2] = {0, 0};
    for (int pass = 0; pass < 2; ++pass) {
        const volatile uint32_t* words = buffer;
        for (uint32_t i = 0; i < kWords; ++i) sums[pass] += words[i];
    }
    printf("stride read 2 x %d words at %p, sums %08lx %08lx\n", kWords, (void*)buffer,
           (unsigned long)sums[0], (unsigned long)sums[1]);
    return sums[0] == sums[1] ? 0 : 1;
}

// The board benchmark's workload: CRC-32 over 64 KiB of RAM, 256 rounds (about 120 million
// instructions), the result printed. Each round goes on from the last one's CRC: the result is
// the CRC-32 of the buffer 256 times over, which depends on every round. The same source runs on
// the processor's test platform and on the board, each with its own start-up code.
#include <stdint.h>
#include <stdio.h>

static uint8_t buffer[65536];
static uint32_t table[256];

int main(void) {
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    for (uint32_t i = 0; i < sizeof buffer; ++i) buffer[i] = (uint8_t)(i * 131u + 7u);
    uint32_t crc = 0;
    for (int round = 0; round < 256; ++round) {
        uint32_t c = crc ^ 0xFFFFFFFFu;
        for (uint32_t i = 0; i < sizeof buffer; ++i) c = table[(c ^ buffer[i]) & 0xFF] ^ (c >> 8);
        crc = c ^ 0xFFFFFFFFu;
    }
    printf("crc %08lx\n", (unsigned long)crc);
    return 0;
}

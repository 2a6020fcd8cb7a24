// CRC-32 (reflected, polynomial 0xEDB88320) by table and bit by bit.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

static uint32_t table[256];

// Must run before crc_table, which would otherwise look up zeros. Entry i is byte i after eight
// shift steps.
static void make_table(void) {
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
}

static uint32_t crc_table(const uint8_t* p, size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    while (n--) c = table[(c ^ *p++) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

static uint32_t crc_bits(const uint8_t* p, size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    while (n--) {
        c ^= *p++;
        // -(c & 1) is all ones or zero, which applies the polynomial without a branch.
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & -(c & 1));
    }
    return ~c;
}

int main(void) {
    const char* s = "123456789";
    make_table();
    // Both values should be cbf43926, the well-known check value for this string.
    printf("crc32 %08lx %08lx\n", (unsigned long)crc_table((const uint8_t*)s, strlen(s)),
           (unsigned long)crc_bits((const uint8_t*)s, strlen(s)));
    return 0;
}

// Fills the first TOUCH_MIB MiB of the board's PSRAM (0x21000000, 32 MiB with the extra part the
// board enables by default), then reads one word of every KiB back and prints their sum: every
// 4 KiB page of the range written, so each has storage of its own on the host. Built with
// READ_FIRST, each page's first word is read before the page is written (what it held before,
// summed and printed too), as a program does that looks at memory before it sets it up.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#ifndef TOUCH_MIB
#define TOUCH_MIB 1
#endif

#define PSRAM ((uint32_t*)0x21000000)

int main(void) {
    const uint32_t words = TOUCH_MIB * 1024u * 1024u / 4u;
#ifdef READ_FIRST
    uint32_t before = 0;
#endif
    for (uint32_t page = 0; page < words; page += 1024) {
#ifdef READ_FIRST
        before += *(volatile uint32_t*)&PSRAM[page];
#endif
        memset(&PSRAM[page], 0, 4096);
        for (uint32_t i = 0; i < 1024; i += 256) PSRAM[page + i] = page + i;
    }
    uint32_t sum = 0;
    for (uint32_t i = 0; i < words; i += 256) sum += PSRAM[i];
    printf("psram %u MiB sum %08lx\n", (unsigned)TOUCH_MIB, (unsigned long)sum);
#ifdef READ_FIRST
    printf("read before %08lx\n", (unsigned long)before);
#endif
    return 0;
}

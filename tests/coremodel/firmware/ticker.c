// Counts SysTick interrupts (every 2500 core cycles) while asleep in WFI between them, and
// prints "tick N" for every 10th; ends after 100000 ticks. The counter lives in RAM and the
// handler's frame on the stack, so a run that stops and goes on from a checkpoint prints
// the numbers on from where it stopped.
#include <stdint.h>

#include "sysregs.h"

static volatile uint32_t ticks;

static void put(const char* s) {
    while (*s) *(volatile uint8_t*)0x40000000u = (uint8_t)*s++;
}

static void putNumber(uint32_t n) {
    char text[12];
    int i = 11;
    text[i] = 0;
    do {
        text[--i] = (char)('0' + n % 10);
        n /= 10;
    } while (n);
    put(text + i);
}

void on_exception(unsigned exc, uint32_t sp, uint32_t lr) {
    (void)sp;
    (void)lr;
    if (exc == 15) ++ticks;
}

int main(void) {
    SYST_RVR = 2499;
    SYST_CVR = 0;
    SYST_CSR = 7;  // enabled, interrupt, core clock
    uint32_t seen = 0;
    while (seen < 100000) {
        __asm__ volatile("wfi");
        const uint32_t now = ticks;
        if (now / 10 != seen / 10) {
            put("tick ");
            putNumber(now - now % 10);
            put("\n");
        }
        seen = now;
    }
    return 0;
}

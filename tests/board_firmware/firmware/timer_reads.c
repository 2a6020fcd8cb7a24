// Reads each peripheral timer's count 24 times, a short busy loop apart, beside the system
// timer's (which counts the processor's own cycles), and prints the steps of both: one line a
// timer, "NAME: a/b a/b ...", a the peripheral's step and b the system timer's, each in cycles of
// the 25 MHz clock both count on. All five count down. Then starts the dual timer's first
// counter as a one-shot of 1000 cycles eight times, each after a different stretch of work, and
// prints the cycles from the start to its interrupt: "one-shot: c1 c2 ...".
#include <stdint.h>
#include <stdio.h>

#include "board.h"

#define READS 24
#define WATCHDOG_VALUE (*(volatile uint32_t*)BOARD_ALIAS(0x40008004u))

static volatile unsigned spin;

static void __attribute__((noinline)) pause(void) {
    for (unsigned i = 0; i < 8; ++i) spin = i;
}

static uint32_t peripheral[READS], processor[READS];
static volatile uint32_t fired_at;
static volatile int fired;

void board_on_irq(unsigned line) {
    fired_at = BOARD_SYST_CVR;
    BOARD_DUALTIMER[0].intclr = 1;
    BOARD_NVIC_ICPR[line / 32] = 1u << (line % 32);
    fired = 1;
}

#define ONE_SHOT 1000u
#define TRIALS 8

static void one_shot(void) {
    uint32_t took[TRIALS];
    board_irq_enable(BOARD_IRQ_DUALTIMER);
    board_enable_interrupts();
    for (unsigned n = 0; n < TRIALS; ++n) {
        for (unsigned k = 0; k < 37 * n + 5; ++k) pause();
        fired = 0;
        const uint32_t start = BOARD_SYST_CVR;
        BOARD_DUALTIMER[0].load = ONE_SHOT;
        BOARD_DUALTIMER[0].ctrl = BOARD_DUALTIMER_ENABLE | BOARD_DUALTIMER_ONESHOT |
                                  BOARD_DUALTIMER_IRQ_ENABLE | BOARD_DUALTIMER_32BIT;
        while (!fired) board_wait_for_interrupt();
        took[n] = (start - fired_at) & 0xFFFFFFu;
    }
    BOARD_DUALTIMER[0].ctrl = 0;
    printf("one-shot:");
    for (unsigned n = 0; n < TRIALS; ++n) printf(" %lu", (unsigned long)took[n]);
    printf("\n");
}

static void sample(const char* name, volatile uint32_t* counter) {
    for (unsigned n = 0; n < READS; ++n) {
        processor[n] = BOARD_SYST_CVR;
        peripheral[n] = *counter;
        pause();
    }
    printf("%s:", name);
    for (unsigned n = 1; n < READS; ++n)
        printf(" %lu/%lu", (unsigned long)(peripheral[n - 1] - peripheral[n]),
               (unsigned long)((processor[n - 1] - processor[n]) & 0xFFFFFFu));
    printf("\n");
}

int main(void) {
    BOARD_SYST_RVR = 0xFFFFFFu;
    BOARD_SYST_CVR = 0;
    BOARD_SYST_CSR = BOARD_SYST_ENABLE | BOARD_SYST_CORECLK;

    BOARD_TIMER0->reload = 0xFFFFFFFFu;
    BOARD_TIMER0->value = 0xFFFFFFFFu;
    BOARD_TIMER0->ctrl = BOARD_TIMER_ENABLE;
    BOARD_TIMER1->reload = 0xFFFFFFFFu;
    BOARD_TIMER1->value = 0xFFFFFFFFu;
    BOARD_TIMER1->ctrl = BOARD_TIMER_ENABLE;
    for (unsigned n = 0; n < 2; ++n) {
        BOARD_DUALTIMER[n].load = 0xFFFFFFFFu;
        BOARD_DUALTIMER[n].ctrl =
            BOARD_DUALTIMER_ENABLE | BOARD_DUALTIMER_PERIODIC | BOARD_DUALTIMER_32BIT;
    }

    sample("timer0", &BOARD_TIMER0->value);
    sample("timer1", &BOARD_TIMER1->value);
    sample("dual timer 1", &BOARD_DUALTIMER[0].value);
    sample("dual timer 2", &BOARD_DUALTIMER[1].value);
    // The watchdog counts from reset.
    sample("watchdog", &WATCHDOG_VALUE);
    one_shot();
    return 0;
}

// IT blocks that cross into the next page and go back (itpages.S): every case called with
// its condition holding and failing, in ascending and descending order, first without
// interrupts and then with SysTick ticking every few dozen cycles, so that ticks arrive at every
// record of every block. Prints a line per wrong answer and "itpages ok" at the end.
#include <stdint.h>
#include <stdio.h>

#include "sysregs.h"

struct Case {
    int (*entry)(int);
    uint32_t records;
    uint32_t number;
};
extern const struct Case itpage_cases[];
extern const uint32_t itpage_count;

static volatile uint32_t ticks;
static unsigned wrong;

void on_exception(unsigned exc, uint32_t sp, uint32_t lr) {
    (void)sp;
    (void)lr;
    if (exc == 15) {
        ++ticks;
        return;
    }
    printf("exception %u\n", exc);
    _exit(90);
}

static void run_case(const struct Case* c, int condition) {
    const int expected = (int)(c->number << 16) + (condition > 0 ? (int)c->records - 1 : 0);
    const int got = c->entry(condition);
    if (got != expected && wrong++ < 20)
        printf("case %lu (%lu records) condition %d: got %08x, expected %08x\n",
               (unsigned long)c->number, (unsigned long)c->records, condition, (unsigned)got,
               (unsigned)expected);
}

static void run_all(void) {
    for (unsigned round = 0; round < 3; ++round) {
        for (uint32_t k = 0; k < itpage_count; ++k) {
            run_case(&itpage_cases[k], 1);
            run_case(&itpage_cases[k], 0);
        }
        for (uint32_t k = itpage_count; k-- > 0;) {
            run_case(&itpage_cases[k], 5);
            run_case(&itpage_cases[k], -1);
        }
    }
}

int main(void) {
    run_all();
    // SysTick on the core's clock, every 60 to 102 cycles (the handler takes about 40).
    for (uint32_t period = 60; period < 104; period += 7) {
        SYST_CSR = 0;
        SYST_RVR = period - 1;
        SYST_CVR = 0;
        SYST_CSR = 7;  // processor clock, interrupt, enabled
        run_all();
    }
    SYST_CSR = 0;
    if (ticks == 0) printf("no ticks\n");
    printf("itpages %s\n", wrong ? "wrong" : "ok");
    return wrong ? 1 : 0;
}

// Calls in and out of a code page split by protection boundaries (splitpages.S: pages t, s
// and u, s in the middle), from the thread and from the SysTick handler, first without
// ticks and then with SysTick every few dozen cycles, so that ticks arrive while the split page
// runs. SCENARIO: 0 no boundary, 1 MPU regions on 32-byte boundaries inside page s, 2 SAU
// regions (Non-secure callable stretches) inside it, 3 both. Prints a line per wrong answer
// and "splitpages ok" at the end.
#include <stdint.h>
#include <stdio.h>

#include "sysregs.h"

#define MPU_CTRL REG(0xE000ED94u)
#define MPU_RNR REG(0xE000ED98u)
#define MPU_RBAR REG(0xE000ED9Cu)
#define MPU_RLAR REG(0xE000EDA0u)
#define MPU_MAIR0 REG(0xE000EDC0u)
#define SAU_CTRL REG(0xE000EDD0u)
#define SAU_RNR REG(0xE000EDD8u)
#define SAU_RBAR REG(0xE000EDDCu)
#define SAU_RLAR REG(0xE000EDE0u)

typedef int (*fn0)(void);
typedef int (*fn1)(int);
#define DECLARE(p)             \
    int callee_##p(void);      \
    int caller_##p(fn0);       \
    int caller2_##p(fn1, int); \
    int loop_##p(int);
DECLARE(t)
DECLARE(s)
DECLARE(u)

static volatile uint32_t ticks;
static volatile unsigned wrong;

static void expect(const char* what, int got, int expected) {
    if (got != expected && wrong++ < 20)
        printf("%s: got %08x, expected %08x\n", what, (unsigned)got, (unsigned)expected);
}

static int sum(int n) { return n * (n + 1) / 2; }

static void calls(void) {
    expect("t(s)", caller_t(callee_s), 0x2211);
    expect("s(t)", caller_s(callee_t), 0x1122);
    expect("u(s)", caller_u(callee_s), 0x2233);
    expect("s(s)", caller_s(callee_s), 0x2222);
    expect("s(u)", caller_s(callee_u), 0x3322);
    expect("t(u)", caller_t(callee_u), 0x3311);
    expect("t(s(u))", caller2_t((fn1)caller_s, (int)callee_u), 0x332211);
    expect("s(t(s))", caller2_s((fn1)caller_t, (int)callee_s), 0x221122);
    expect("u(s(t))", caller2_u((fn1)caller_s, (int)callee_t), 0x112233);
    expect("s(loop t)", caller2_s(loop_t, 40), ((sum(40) + (0x11 << 24)) << 8) | 0x22);
    expect("t(loop s)", caller2_t(loop_s, 60), ((sum(60) + (0x22 << 24)) << 8) | 0x11);
    expect("loop s", loop_s(100), sum(100) + (0x22 << 24));
    expect("loop t", loop_t(7), sum(7) + (0x11 << 24));
}

void on_exception(unsigned exc, uint32_t sp, uint32_t lr) {
    (void)sp;
    (void)lr;
    if (exc == 15) {
        // Every 32nd tick the handler calls through the pages too.
        if ((++ticks & 31) == 0) calls();
        return;
    }
    printf("exception %u cfsr %08lx\n", exc, (unsigned long)CFSR);
    _exit(90);
}

static void region(unsigned n, uint32_t base, uint32_t last) {
    MPU_RNR = n;
    MPU_RLAR = 0;
    MPU_RBAR = base | (1u << 1);  // read-write at any privilege, executable
    MPU_RLAR = (last & ~31u) | 1u;
}

static void sau_region(unsigned n, uint32_t base, uint32_t last) {
    SAU_RNR = n;
    SAU_RBAR = base;
    SAU_RLAR = (last & ~31u) | 3u;  // Non-secure callable, enabled
}

int main(void) {
    const uint32_t s = (uint32_t)callee_s & ~0xFFFu;
    const unsigned scenario = SCENARIO;
    if (scenario & 1) {
        MPU_MAIR0 = 0xFF;  // attribute 0: normal memory, write-back
        // The RAM in eight regions (they may not overlap), seven boundaries inside page s,
        // around and between its functions.
        const uint32_t bounds[9] = {0,         s + 0x0E0, s + 0x120, s + 0x200,  s + 0x220,
                                    s + 0x320, s + 0x400, s + 0x420, 0x00100000u};
        for (unsigned n = 0; n < 8; ++n) region(n, bounds[n], bounds[n + 1] - 1);
        MPU_CTRL = 5;  // enabled, background map for privileged code
        __asm__ volatile("dsb\n\tisb");
    }
    if (scenario & 2) {
        sau_region(0, s + 0x100, s + 0x11F);
        sau_region(1, s + 0x300, s + 0x31F);
        sau_region(2, s + 0x800, s + 0xFFF);
        SAU_CTRL = 1;
        __asm__ volatile("dsb\n\tisb");
    }
    for (int k = 0; k < 4; ++k) calls();
    for (uint32_t period = 60; period < 130; period += 9) {
        SYST_CSR = 0;
        SYST_RVR = period - 1;
        SYST_CVR = 0;
        SYST_CSR = 7;  // processor clock, interrupt, enabled
        for (int k = 0; k < 8; ++k) calls();
    }
    SYST_CSR = 0;
    if (ticks == 0) printf("no ticks\n");
    printf("splitpages %s\n", wrong ? "wrong" : "ok");
    return wrong ? 1 : 0;
}

// Exceptions, interrupts, SysTick, faults, sleep and reset: the bench picks the scenario.
#include <stdint.h>
#include <stdio.h>

#include "scenarios.h"
#include "sysregs.h"

// Runs one processor scenario per start, picked by SCENARIO: main sets up the system registers,
// raises a line or exception and prints what it sees afterwards. on_exception and on_irq print and
// count their entries in volatile variables that main reads back. Fault handlers end the program
// with the exception number as status (3, 5 or 6), so a return of 1 means the expected fault did
// not come. Priorities and masks are set before a line is asserted, because its interrupt may be
// taken at once.
static volatile unsigned ticks;
static volatile unsigned entries[128];
static volatile uint32_t entry_sp[128];
// The first eight interrupt numbers in order of entry; later ones still count in entries but are
// not recorded here.
static volatile unsigned order[8], order_len;

// Bits 16 to 18 enable MemManage, BusFault and UsageFault. While they are clear such a fault
// escalates to HardFault, which is what separates kBusFault from kBusFaultDisabled.
static void fault_handlers_on(void) { SHCSR |= 7u << 16; }

void on_exception(unsigned exc, uint32_t sp, uint32_t lr) {
    (void)sp;
    switch (exc) {
        case 2:
            printf("nmi\n");
            NMI_RELEASE();
            return;
        case 3:
            if (SCENARIO == kLockup) {
                printf("in hardfault\n");
                __asm__ volatile("udf #1");  // a fault at HardFault priority
            }
            printf("hardfault hfsr %08lx cfsr %08lx\n", (unsigned long)HFSR, (unsigned long)CFSR);
            _exit(3);
        case 5:
            printf("busfault cfsr %08lx bfar %08lx\n", (unsigned long)CFSR, (unsigned long)BFAR);
            _exit(5);
        case 6:
            printf("usagefault cfsr %08lx\n", (unsigned long)CFSR);
            _exit(6);
        case 11:
            printf("svc lr %08lx\n", (unsigned long)lr);
            ICSR = 1u << 28;  // PendSV, taken after this handler
            printf("svc done\n");
            return;
        case 14:
            printf("pendsv\n");
            return;
        case 15:
            ++ticks;
            if (SCENARIO != kSleep) printf("tick %u\n", ticks);
            return;
        default:
            printf("unexpected exception %u\n", exc);
            _exit(90);
    }
}

void on_irq(unsigned n, uint32_t sp, uint32_t lr) {
    ++entries[n];
    entry_sp[n] = sp;
    if (order_len < 8) order[order_len++] = n;
    switch (SCENARIO) {
        case kHeldLine:
            // The line stays asserted through the first two returns, so the interrupt is entered
            // again each time; releasing it on the third entry ends the chain.
            if (entries[n] == 3) LINE_RELEASE(n);
            return;
        case kPreempt:
            if (n == 5) {
                printf("irq 5 start\n");
                LINE_ASSERT(7);
                printf("irq 5 end\n");
            } else {
                printf("irq %u lr %08lx\n", n, (unsigned long)lr);
            }
            LINE_RELEASE(n);
            return;
        case kProcessStack:
            printf("irq %u lr %08lx\n", n, (unsigned long)lr);
            LINE_RELEASE(n);
            return;
        default:
            printf("irq %u\n", n);
            LINE_RELEASE(n);
            return;
    }
}

// Gives up after a million rounds, so that a lost interrupt shows in the caller's printout instead
// of hanging the run.
static void wait_order(unsigned n) {
    for (unsigned spin = 0; order_len < n && spin < 1000000; ++spin) {
    }
}

int main(void) {
    switch (SCENARIO) {
        case kSysTick:
            printf("tenms %lu\n", (unsigned long)(SYST_CALIB & 0xFFFFFF));
            SYST_RVR = 24;  // 25 kHz / 25: 1 kHz
            SYST_CVR = 0;
            SYST_CSR = 3;  // the reference clock, interrupt, enable
            while (ticks < 3) {
            }
            SYST_CSR = 0;
            printf("thread ipsr %u\n", read_ipsr());
            return 0;
        case kIrq5:
            ISER(0) = 1u << 5;
            LINE_ASSERT(5);
            printf("back ipsr %u\n", read_ipsr());
            return 0;
        case kTailChain:
            IPR8(7) = 0x40;
            IPR8(5) = 0x80;
            ISER(0) = 1u << 5 | 1u << 7;
            // With PRIMASK set both lines only become pending. cpsie then lets in 7 first, for its
            // lower priority value, though 5 was asserted first; equal entry_sp values show the
            // second entry went no deeper.
            __asm__ volatile("cpsid i");
            LINE_ASSERT(5);
            LINE_ASSERT(7);
            printf("pending %08lx\n", (unsigned long)ISPR(0));
            __asm__ volatile("cpsie i");
            wait_order(2);
            printf("order %u %u same sp %d\n", order[0], order[1], entry_sp[5] == entry_sp[7]);
            return 0;
        case kHeldLine:
            ISER(0) = 1u << 3;
            LINE_ASSERT(3);
            wait_order(3);
            printf("irq 3 entries %u\n", entries[3]);
            return 0;
        case kNmi:
            NMI_ASSERT();
            printf("after nmi\n");
            return 0;
        case kDivZero: {
            fault_handlers_on();
            // Bit 4 makes a division by zero trap; without it the divide gives 0. Volatile
            // operands stop the compiler from folding it.
            CCR |= 1u << 4;
            volatile int a = 7, b = 0;
            printf("q %d\n", a / b);
            return 1;
        }
        case kUndefined:
            fault_handlers_on();
            __asm__ volatile("udf #0");
            return 1;
        case kBusFault:
            fault_handlers_on();
            (void)REG(0xE0040000u);
            return 1;
        case kBusFaultDisabled:
        case kLockup:
            (void)REG(0xE0040000u);
            return 1;
        case kSysReset:
            // The count has to outlive the reset: starting from 0, the first pass prints boot 1
            // and resets, the second prints boot 2 and returns.
            BOOTS = BOOTS + 1;
            printf("boot %lu\n", (unsigned long)BOOTS);
            if (BOOTS >= 2) return 0;
            AIRCR = 0x05FA0004u;
            for (;;) {
            }
        case kSleep:
            SYST_RVR = 24;
            SYST_CVR = 0;
            SYST_CSR = 3;
            while (ticks < 1000) __asm__ volatile("wfi");
            SYST_CSR = 0;
            printf("slept %u ticks\n", ticks);
            return 0;
        case kSvcPendSv:
            __asm__ volatile("svc #1");
            printf("after svc\n");
            return 0;
        case kNumIrq64:
            for (int w = 0; w < 4; ++w) ISER(w) = 0xFFFFFFFFu;
            printf("iser3 %lx ictr %lu\n", (unsigned long)ISER(3), (unsigned long)(ICTR & 15));
            LINE_ASSERT(100);
            printf("ispr3 %lx\n", (unsigned long)ISPR(3));
            LINE_ASSERT(40);
            return 0;
        case kPreempt:
            IPR8(7) = 0x40;
            IPR8(5) = 0x80;
            ISER(0) = 1u << 5 | 1u << 7;
            LINE_ASSERT(5);
            return 0;
        case kBasepri: {
            IPR8(7) = 0x40;
            IPR8(5) = 0x80;
            ISER(0) = 1u << 5 | 1u << 7;
            uint32_t v = 0x80;
            __asm__ volatile("msr basepri, %0" ::"r"(v));
            LINE_ASSERT(5);
            printf("masked %u\n", entries[5]);
            LINE_ASSERT(7);
            printf("seven %u\n", entries[7]);
            v = 0;
            __asm__ volatile("msr basepri, %0" ::"r"(v));
            printf("five %u\n", entries[5]);
            return 0;
        }
        // PSP must be valid before CONTROL selects it, and MSP is lowered only once thread code
        // has left it, so handler frames stay clear of live data.
        case kProcessStack: {
            // Thread code goes on with the same stack as PSP; handlers get MSP 16 KiB lower.
            __asm__ volatile(
                "mrs r0, msp\n\tmsr psp, r0\n\tmovs r1, #2\n\tmsr control, r1\n\tisb\n\t"
                "sub r0, r0, #16384\n\tmsr msp, r0" ::
                    : "r0", "r1", "memory");
            ISER(0) = 1u << 9;
            LINE_ASSERT(9);
            __asm__ volatile("svc #0");
            uint32_t control;
            __asm__ volatile("mrs %0, control" : "=r"(control));
            printf("control %lu\n", (unsigned long)control);
            // MSP takes over the current PSP before the switch back, so main returns on the stack
            // it is using.
            __asm__ volatile(
                "mrs r0, psp\n\tmsr msp, r0\n\tmovs r1, #0\n\tmsr control, r1\n\tisb" ::
                    : "r0", "r1", "memory");
            return 0;
        }
        case kDelayedLine:
            ISER(0) = 1u << 12;
            TEST_LINE_DELAY = 5000;
            LINE_ASSERT(12);
            TEST_LINE_DELAY = 0;
            printf("waiting\n");
            __asm__ volatile("wfi");
            printf("woken %u\n", entries[12]);
            return 0;
        default:
            printf("no scenario %lu\n", (unsigned long)SCENARIO);
            return 2;
    }
}

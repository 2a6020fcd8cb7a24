// Interrupts taken in the middle of floating-point code: the thread keeps all 32 registers
// live over a loop while SysTick fires every few dozen cycles. Its handler uses floating
// point (and must find FPDSCR's rounding in a new context); it pends a high-priority
// interrupt that does not, and a low-priority one that does not but is preempted by one that
// does. Built with lazy preservation on (LAZY 1) or off (LAZY 0), and without the interrupts
// (TICKS 0): the thread's results must be the same in all three.
#include <stdio.h>

#include "sysregs.h"

#define CPACR REG(0xE000ED88u)
#define FPCCR REG(0xE000EF34u)
#define FPDSCR REG(0xE000EF3Cu)
#define SHPR3 REG(0xE000ED20u)

static volatile unsigned ticks, fast_irqs, slow_irqs, nested_fp_irqs, extended, basic, wrong;
static volatile float handler_sum;

__attribute__((constructor)) static void enable_fp(void) {
    CPACR |= 0xFu << 20;              // CP10 and CP11: full access
    if (!LAZY) FPCCR &= ~(1u << 30);  // LSPEN
    FPDSCR = 3u << 22;                // new contexts round towards zero
}

// A handler's floating point: a new context, rounding as FPDSCR says.
static void use_fp(void) {
    volatile float one = 1.0f, three = 3.0f;
    const float q = one / three;
    uint32_t bits;
    __builtin_memcpy(&bits, &q, 4);
    if (bits != 0x3EAAAAAAu) ++wrong;  // towards zero; to nearest gives ...AB
    handler_sum += q;
}

static void count_frame(uint32_t lr) {
    if (lr & 0x10)
        ++basic;
    else
        ++extended;
}

void on_exception(unsigned exc, uint32_t sp, uint32_t lr) {
    (void)sp;
    if (exc != 15) {
        printf("exception %u\n", exc);
        _exit(80);
    }
    count_frame(lr);
    ++ticks;
    use_fp();
    if (ticks % 3 == 0) ISPR(0) = 1u << 0;  // the fast one, at once
    if (ticks % 5 == 0) ISPR(0) = 1u << 1;  // the slow one, after this handler
}

void on_irq(unsigned n, uint32_t sp, uint32_t lr) {
    (void)sp;
    count_frame(lr);
    if (n == 0) {
        ++fast_irqs;  // no floating point
    } else if (n == 1) {
        ++slow_irqs;  // no floating point, but preempted by one that has some
        ISPR(0) = 1u << 2;
    } else {
        ++nested_fp_irqs;
        use_fp();
    }
}

// The thread: s0-s15 accumulate s16-s31 for `iterations` rounds (rounding to nearest), then
// all 32 and FPSCR are stored.
static void kernel(uint32_t* regs, unsigned iterations) {
    __asm__ volatile(
        "vldm %[r], {s0-s31}\n\t"
        "movs r1, #0\n\tvmsr fpscr, r1\n"
        "1:\n\t"
        "vadd.f32 s0, s0, s16\n\tvadd.f32 s1, s1, s17\n\tvmul.f32 s2, s2, s18\n\t"
        "vadd.f32 s3, s3, s19\n\tvadd.f32 s4, s4, s20\n\tvmul.f32 s5, s5, s21\n\t"
        "vadd.f32 s6, s6, s22\n\tvadd.f32 s7, s7, s23\n\tvfma.f32 s8, s24, s25\n\t"
        "vadd.f32 s9, s9, s25\n\tvdiv.f32 s10, s10, s26\n\tvadd.f32 s11, s11, s27\n\t"
        "vsub.f32 s12, s12, s28\n\tvadd.f32 s13, s13, s29\n\tvsqrt.f32 s14, s30\n\t"
        "vadd.f32 s15, s15, s31\n\t"
        "subs %[n], %[n], #1\n\tbne 1b\n\t"
        "vstm %[r], {s0-s31}\n\t"
        "vmrs r1, fpscr\n\tstr r1, [%[r], #128]"
        : [n] "+r"(iterations)
        : [r] "r"(regs)
        : "r1", "memory", "cc", "s0", "s1", "s2", "s3", "s4", "s5", "s6", "s7", "s8", "s9", "s10",
          "s11", "s12", "s13", "s14", "s15", "s16", "s17", "s18", "s19", "s20", "s21", "s22", "s23",
          "s24", "s25", "s26", "s27", "s28", "s29", "s30", "s31");
}

int main(void) {
    static uint32_t regs[33];
    for (unsigned k = 0; k < 32; ++k) {
        const float v = k < 16 ? 1.0f + (float)k * 0.125f : 0.1f * (float)(k - 15) + 0.0001f;
        __builtin_memcpy(&regs[k], &v, 4);
    }
    IPR8(0) = 0x40;       // fast: above SysTick
    IPR8(1) = 0xC0;       // slow: below SysTick
    IPR8(2) = 0x20;       // nested, with floating point: above everything
    SHPR3 = 0x80u << 24;  // SysTick
    ISER(0) = 7;
    if (TICKS) {
        SYST_RVR = 299;
        SYST_CVR = 0;
        SYST_CSR = 7;  // core clock, interrupt, enable
    }
    kernel(regs, 3000);
    SYST_CSR = 0;
    uint32_t fold = 0;
    for (unsigned k = 0; k < 33; ++k) fold = (fold << 5 | fold >> 27) ^ regs[k];
    printf("thread %08lx s0 %08lx s16 %08lx s31 %08lx fpscr %08lx\n", (unsigned long)fold,
           (unsigned long)regs[0], (unsigned long)regs[16], (unsigned long)regs[31],
           (unsigned long)regs[32]);
    printf("ticks %u fast %u slow %u nested %u extended %u basic %u wrong %u\n", ticks, fast_irqs,
           slow_irqs, nested_fp_irqs, extended, basic, wrong);
    return 0;
}

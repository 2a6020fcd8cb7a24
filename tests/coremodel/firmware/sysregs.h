// Registers of the system control space and of the test device, for the test firmware.
#pragma once
#include <stdint.h>

extern void _exit(int) __attribute__((noreturn));

#define REG(a) (*(volatile uint32_t*)(a))
#define ICTR REG(0xE000E004u)
#define SYST_CSR REG(0xE000E010u)
#define SYST_RVR REG(0xE000E014u)
#define SYST_CVR REG(0xE000E018u)
#define SYST_CALIB REG(0xE000E01Cu)
#define ISER(n) REG(0xE000E100u + 4 * (n))
#define ICER(n) REG(0xE000E180u + 4 * (n))
#define ISPR(n) REG(0xE000E200u + 4 * (n))
#define ICPR(n) REG(0xE000E280u + 4 * (n))
#define IABR(n) REG(0xE000E300u + 4 * (n))
#define IPR8(n) (*(volatile uint8_t*)(0xE000E400u + (n)))
#define CPUID REG(0xE000ED00u)
#define ICSR REG(0xE000ED04u)
#define VTOR REG(0xE000ED08u)
#define AIRCR REG(0xE000ED0Cu)
#define SCR REG(0xE000ED10u)
#define CCR REG(0xE000ED14u)
#define SHPR8(n) (*(volatile uint8_t*)(0xE000ED18u + (n)-4))
#define SHCSR REG(0xE000ED24u)
#define CFSR REG(0xE000ED28u)
#define HFSR REG(0xE000ED2Cu)
#define BFAR REG(0xE000ED38u)
#define STIR REG(0xE000EF00u)

// The test device: line changes (bit 31 asserts, bit 8 is NMI, bits 6:0 the line), after
// the delay in cycles written before (0: at once).
#define TEST_LINES REG(0x40000008u)
#define TEST_LINE_DELAY REG(0x4000000Cu)
#define LINE_ASSERT(n) (TEST_LINES = 0x80000000u | (n))
#define LINE_RELEASE(n) (TEST_LINES = (n))
#define NMI_ASSERT() (TEST_LINES = 0x80000100u)
#define NMI_RELEASE() (TEST_LINES = 0x100u)

// Words the test bench sets before the run and that survive a reset.
#define SCENARIO REG(0x00080000u)
#define BOOTS REG(0x00080004u)

static inline unsigned read_ipsr(void) {
    unsigned v;
    __asm__ volatile("mrs %0, ipsr" : "=r"(v));
    return v;
}

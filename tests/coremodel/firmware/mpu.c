// The memory protection unit seen by firmware: an unprivileged thread writing a read-only
// region, running code from an execute-never region and from Device memory, reading where no
// region is with and without the background map, two regions over one address, the Non-secure
// MPU through its alias, and last a fault while the exception frame is stacked (MSTKERR).
#include <stdint.h>
#include <stdio.h>

#include "sysregs.h"

#define MMFAR REG(0xE000ED34u)
#define MPU_TYPE REG(0xE000ED90u)
#define MPU_CTRL REG(0xE000ED94u)
#define MPU_RNR REG(0xE000ED98u)
#define MPU_RBAR REG(0xE000ED9Cu)
#define MPU_RLAR REG(0xE000EDA0u)
#define MPU_RBAR_A(n) REG(0xE000ED9Cu + 8 * (n))
#define MPU_RLAR_A(n) REG(0xE000EDA0u + 8 * (n))
#define MPU_MAIR0 REG(0xE000EDC0u)
#define MPU_CTRL_NS REG(0xE002ED94u)
#define MPU_RNR_NS REG(0xE002ED98u)
#define MPU_RBAR_NS REG(0xE002ED9Cu)

// RBAR: AP and XN; RLAR: attribute index and enable.
#define RW_PRIV (0u << 1)
#define RW_ANY (1u << 1)
#define RO_ANY (3u << 1)
#define XN 1u
#define ATTR(n) ((n) << 1)
#define EN 1u

#define READ_ONLY 0x00090000u   // 2 KiB read-only region; the rest of its page has none
#define NO_REGION 0x00092000u   // a page without a region
#define EXEC_NEVER 0x00091000u  // read-write, execute-never
#define DEVICE_MEM 0x00093000u  // read-write Device memory (never executable)
#define RO_PAGE 0x00094000u     // a whole page read-only

static volatile uint32_t faults, seen_cfsr, seen_mmfar, seen_pc;

// The region is disabled while it changes: a half-written one may overlap another.
static void set_region(unsigned n, uint32_t base, uint32_t limit, uint32_t rbar, uint32_t rlar) {
    MPU_RNR = n;
    MPU_RLAR = 0;
    MPU_RBAR = base | rbar;
    MPU_RLAR = (limit & ~31u) | rlar;
}

void on_exception(unsigned exc, uint32_t sp, uint32_t lr) {
    uint32_t* frame;
    if (lr & 4)
        __asm__ volatile("mrs %0, psp" : "=r"(frame));
    else
        frame = (uint32_t*)sp;
    if (exc == 11) {  // SVC: Thread mode privileged again
        uint32_t c;
        __asm__ volatile("mrs %0, control" : "=r"(c));
        c &= ~1u;
        __asm__ volatile("msr control, %0\n\tisb" ::"r"(c));
        return;
    }
    if (exc != 4) {
        printf("unexpected exception %u cfsr %08lx hfsr %08lx pc %08lx\n", exc, (unsigned long)CFSR,
               (unsigned long)HFSR, (unsigned long)frame[6]);
        _exit(90);
    }
    const uint32_t cfsr = CFSR;
    CFSR = cfsr;
    if (cfsr & (1u << 4)) {  // MSTKERR: the frame is not there to return on
        printf("stacking: cfsr %08lx psp %08lx\n", (unsigned long)cfsr, (unsigned long)frame);
        printf("mpu ok\n");
        _exit(0);
    }
    ++faults;
    seen_cfsr = cfsr;
    seen_mmfar = (cfsr & (1u << 7)) ? MMFAR : 0;
    seen_pc = frame[6];
    // An instruction fetch resumes at the caller, a data access after its 16-bit instruction.
    frame[6] = (cfsr & 1u) ? frame[5] & ~1u : frame[6] + 2;
}

static void unprivileged(void) {
    uint32_t c;
    __asm__ volatile("mrs %0, control" : "=r"(c));
    c |= 1u;
    __asm__ volatile("msr control, %0\n\tisb" ::"r"(c) : "memory");
}

static void privileged(void) { __asm__ volatile("svc 0" ::: "memory"); }

static void store(uint32_t address, uint32_t value) {
    __asm__ volatile("str %1, [%0]" ::"l"(address), "l"(value) : "memory");
}

static uint32_t load(uint32_t address) {
    uint32_t v = 0xDEADu;
    __asm__ volatile("ldr %0, [%1]" : "+l"(v) : "l"(address) : "memory");
    return v;
}

static void call(uint32_t address) { ((void (*)(void))(address | 1u))(); }

static void report(const char* what) {
    printf("%s: faults %lu cfsr %08lx mmfar %08lx", what, (unsigned long)faults,
           (unsigned long)seen_cfsr, (unsigned long)seen_mmfar);
    if (seen_cfsr & 1u) printf(" pc %08lx", (unsigned long)seen_pc);
    printf("\n");
    faults = seen_cfsr = seen_mmfar = seen_pc = 0;
}

int main(void) {
    printf("type %08lx\n", (unsigned long)MPU_TYPE);
    // Code to run: a return in the read-only region, the execute-never one and Device memory.
    REG(READ_ONLY + 0x100) = 0x47704770u;  // bx lr
    REG(EXEC_NEVER) = 0x47704770u;
    REG(DEVICE_MEM) = 0x47704770u;
    REG(READ_ONLY + 0x10) = 0x1234u;
    MPU_MAIR0 = 0x00FFu;  // attribute 0: Normal memory, 1: Device-nGnRnE
    set_region(0, 0x00000000u, 0x0008FFFFu, RW_ANY, ATTR(0) | EN);  // program and data
    set_region(1, READ_ONLY, READ_ONLY + 0x7FFu, RO_ANY, ATTR(0) | EN);
    set_region(3, 0x000F0000u, 0x000FFFFFu, RW_ANY | XN, ATTR(0) | EN);  // the stack
    // Regions 4 to 7 through the alias registers.
    MPU_RNR = 4;
    MPU_RBAR_A(0) = EXEC_NEVER | RW_ANY | XN;
    MPU_RLAR_A(0) = (EXEC_NEVER + 0xFE0u) | ATTR(0) | EN;
    MPU_RBAR_A(1) = DEVICE_MEM | RW_ANY;
    MPU_RLAR_A(1) = (DEVICE_MEM + 0xFE0u) | ATTR(1) | EN;
    MPU_RBAR_A(2) = 0x40000000u | RW_ANY | XN;  // the test device
    MPU_RLAR_A(2) = 0x40000FE0u | ATTR(1) | EN;
    set_region(7, RO_PAGE, RO_PAGE + 0xFFFu, RO_ANY | XN, ATTR(0) | EN);
    MPU_RNR = 5;
    printf("region 5 %08lx %08lx\n", (unsigned long)MPU_RBAR, (unsigned long)MPU_RLAR);
    SHCSR |= 1u << 16;  // MEMFAULTENA
    MPU_CTRL = 1;       // no background map
    __asm__ volatile("dsb\n\tisb" ::: "memory");

    unprivileged();
    store(READ_ONLY + 0x10, 5);
    report("unprivileged write, read-only region");
    printf("read back %lx\n", (unsigned long)load(READ_ONLY + 0x10));
    load(RO_PAGE + 0x10);      // the page is read through its host pointer...
    store(RO_PAGE + 0x10, 6);  // ...which does not write it
    report("unprivileged write after a read, read-only page");
    call(READ_ONLY + 0x100);
    report("unprivileged run, read-only region");
    call(EXEC_NEVER);
    report("unprivileged run, execute-never region");
    call(DEVICE_MEM);
    report("unprivileged run, Device memory");
    load(READ_ONLY + 0x800);
    report("unprivileged read, no region in the page");
    privileged();

    load(NO_REGION + 0x44);
    report("privileged read, no region, no background");
    MPU_CTRL = 5;  // PRIVDEFENA
    __asm__ volatile("dsb\n\tisb" ::: "memory");
    load(NO_REGION + 0x44);
    report("privileged read, no region, background");
    unprivileged();
    load(NO_REGION + 0x48);
    report("unprivileged read, no region, background");
    privileged();

    // Two regions over one granule: a fault whatever each allows.
    set_region(2, READ_ONLY, READ_ONLY + 0x1Fu, RW_ANY, ATTR(0) | EN);
    load(READ_ONLY + 0x10);
    report("read in two regions");
    load(READ_ONLY + 0x20);
    report("read next to them");
    set_region(2, 0, 0, 0, 0);

    // The Non-secure MPU through its alias: its own registers, nothing of the Secure one.
    MPU_RNR_NS = 2;
    MPU_RBAR_NS = 0x00012340u;
    MPU_CTRL_NS = 1;
    MPU_RNR = 2;
    printf("ns ctrl %lx rnr %lu rbar %08lx; s ctrl %lx rbar %08lx\n", (unsigned long)MPU_CTRL_NS,
           (unsigned long)MPU_RNR_NS, (unsigned long)MPU_RBAR_NS, (unsigned long)MPU_CTRL,
           (unsigned long)MPU_RBAR);
    MPU_CTRL_NS = 0;

    // An unprivileged thread whose process stack is read-only takes an SVC.
    __asm__ volatile(
        "ldr r0, =0x00090400\n\t"
        "msr psp, r0\n\t"
        "movs r0, #3\n\t"
        "msr control, r0\n\t"
        "isb\n\t"
        "svc 0\n\t"
        "b ." ::
            : "r0", "memory");
    return 1;
}

// The Secure image of the Non-secure port: it gives the Non-secure image its memory, the test
// device, the device interrupt and the service's veneers, and starts it. The service
// (kern_service.c) is linked in here.
#include <arm_cmse.h>
#include <stdint.h>

#define REG(a) (*(volatile uint32_t*)(a))
#define EXIT REG(0x40000004u)
#define SHCSR REG(0xE000ED24u)
#define SAU_CTRL REG(0xE000EDD0u)
#define SAU_RNR REG(0xE000EDD8u)
#define SAU_RBAR REG(0xE000EDDCu)
#define SAU_RLAR REG(0xE000EDE0u)
#define NVIC_ITNS0 REG(0xE000E380u)
#define VTOR_NS REG(0xE002ED08u)

extern char __sg_start[], __sg_end[], __stack_top[];
#define NS_IMAGE 0x00080000u

static void region(uint32_t n, uint32_t first, uint32_t last, int nsc) {
    SAU_RNR = n;
    SAU_RBAR = first & ~31u;
    SAU_RLAR = (last & ~31u) | (nsc ? 2u : 0u) | 1u;
}

typedef void __attribute__((cmse_nonsecure_call)) ns_entry(void);

__attribute__((noreturn)) void s_reset(void) {
    region(0, NS_IMAGE, 0x000FFFFFu, 0);
    region(1, 0x40000000u, 0x40000FFFu, 0);
    region(2, (uint32_t)__sg_start, (uint32_t)__sg_end - 1, 1);
    SAU_CTRL = 1;
    SHCSR |= 0xFu << 16;  // MemManage, BusFault, UsageFault, SecureFault
    NVIC_ITNS0 = 1u;      // the device's interrupt is the Non-secure image's
    VTOR_NS = NS_IMAGE;
    __asm__ volatile("msr msp_ns, %0" ::"r"(REG(NS_IMAGE)));
    ns_entry* entry = (ns_entry*)cmse_nsfptr_create(REG(NS_IMAGE + 4));
    entry();
    EXIT = 0x80000000u | 0x20000000u;  // the Non-secure image returned
    for (;;) {
    }
}

static void s_fault(void) {
    EXIT = 0x80000000u | 0x10000000u;
    for (;;) {
    }
}

#define V(x) ((void*)(x))
__attribute__((section(".vectors"), used)) static void* const vectors[16] = {
    __stack_top, V(s_reset), V(s_fault), V(s_fault), V(s_fault), V(s_fault),
    V(s_fault),  V(s_fault), 0,          0,          0,          V(s_fault),
    0,           0,          V(s_fault), V(s_fault)};

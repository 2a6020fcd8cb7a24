// What every Secure image of a two-state pair does the same way: the attribution unit opens
// the Non-secure image's memory (NS_IMAGE to the end of the first megabyte), the test device's
// page and the entry veneers (non-secure callable), and the Non-secure image is entered at its
// reset handler, with VTOR_NS and MSP_NS taken from its vector table.
#ifndef SECURE_SIDE_H
#define SECURE_SIDE_H

#include <arm_cmse.h>
#include <stdint.h>

#define REG(a) (*(volatile uint32_t*)(a))
#define EXIT REG(0x40000004u)
#define SHCSR REG(0xE000ED24u)
#define SAU_CTRL REG(0xE000EDD0u)
#define SAU_RNR REG(0xE000EDD8u)
#define SAU_RBAR REG(0xE000EDDCu)
#define SAU_RLAR REG(0xE000EDE0u)
#define VTOR_NS REG(0xE002ED08u)

extern char __sg_start[], __sg_end[], __stack_top[];
#define NS_IMAGE 0x00080000u

// SAU region `n`: `first` to `last` Non-secure, or non-secure callable.
static inline void region(uint32_t n, uint32_t first, uint32_t last, int nsc) {
    SAU_RNR = n;
    SAU_RBAR = first & ~31u;
    SAU_RLAR = (last & ~31u) | (nsc ? 2u : 0u) | 1u;
}

// Regions 0 to 2 and the unit on.
static inline void open_non_secure(void) {
    region(0, NS_IMAGE, 0x000FFFFFu, 0);
    region(1, 0x40000000u, 0x40000FFFu, 0);
    region(2, (uint32_t)__sg_start, (uint32_t)__sg_end - 1, 1);
    SAU_CTRL = 1;
}

// Full access to the floating-point unit for both states.
static inline void fp_for_both_states(void) {
    REG(0xE000ED88u) |= 0xFu << 20;  // CPACR: full access, Secure
    REG(0xE002ED88u) |= 0xFu << 20;  // and Non-secure
    REG(0xE000ED8Cu) |= 3u << 10;    // NSACR: CP10 and CP11 for Non-secure state
}

typedef void __attribute__((cmse_nonsecure_call)) ns_entry(void);

// Returns when the Non-secure image's reset handler does.
static inline void enter_non_secure(void) {
    VTOR_NS = NS_IMAGE;
    __asm__ volatile("msr msp_ns, %0" ::"r"(REG(NS_IMAGE)));
    ns_entry* entry = (ns_entry*)cmse_nsfptr_create(REG(NS_IMAGE + 4));
    entry();
}

// The vector table of an image whose every fault goes to `fault`.
#define V(x) ((void*)(x))
#define SECURE_VECTORS(reset, fault)                                                       \
    __attribute__((section(".vectors"), used)) static void* const vectors[16] = {          \
        __stack_top, V(reset), V(fault), V(fault), V(fault), V(fault), V(fault), V(fault), \
        0,           0,        0,        V(fault), 0,        0,        V(fault), V(fault)}

#endif

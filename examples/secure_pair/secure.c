// The secure half of the pair: it makes the non-secure image's memory and UART0 non-secure,
// points the non-secure state's vector table and stack at that image and starts it at its reset
// handler, then serves its calls of secure_accumulate, the one function it lets it call.
#include <arm_cmse.h>
#include <stdint.h>
#include <stdio.h>

#include "board.h"

// Where nonsecure.ld (or subsystem_nonsecure.ld) puts the non-secure image.
#define NS_CODE 0x00200000u
#define NS_CODE_SIZE 0x00100000u
#if BOARD_PLATFORM_TYPE == 0
#define NS_DATA 0x20200000u
#define NS_CODE_OFFSET (NS_CODE % BOARD_MPC_SPAN)
#define NS_DATA_OFFSET (NS_DATA % BOARD_MPC_SPAN)
#else
#define NS_DATA 0x28100000u
#define NS_CODE_OFFSET NS_CODE
#define NS_DATA_OFFSET (NS_DATA - 0x28000000u)
#endif
#define NS_DATA_SIZE 0x00100000u

// The entry veneers' region of secure.ld: non-secure callable.
extern char __veneers_start__[], __veneers_end__[];

// Secure state the non-secure side changes only through the entry function.
static int total;

int __attribute__((cmse_nonsecure_entry)) secure_accumulate(int value) {
    total += value;
    return total;
}

// Makes [first, last] non-secure (non-secure callable with nsc) as region n of the SAU.
static void sau_region(uint32_t n, uint32_t first, uint32_t last, int nsc) {
    BOARD_SAU_RNR = n;
    BOARD_SAU_RBAR = first & ~31u;
    BOARD_SAU_RLAR = (last & ~31u) | (nsc ? BOARD_SAU_RLAR_NSC : 0u) | BOARD_SAU_RLAR_ENABLE;
}

typedef void __attribute__((cmse_nonsecure_call)) nonsecure_reset_t(void);

int main(void) {
    printf("secure: starting the non-secure image at 0x%08lx\n", (unsigned long)NS_CODE);
    sau_region(0, NS_CODE, NS_CODE + NS_CODE_SIZE - 1u, 0);
    sau_region(1, NS_DATA, NS_DATA + NS_DATA_SIZE - 1u, 0);
    sau_region(2, 0x40000000u, 0x4FFFFFFFu, 0);  // the peripherals' non-secure aliases
    sau_region(3, (uint32_t)__veneers_start__, (uint32_t)__veneers_end__ - 1u, 1);
    BOARD_SAU_CTRL = BOARD_SAU_CTRL_ENABLE;

    board_mpc_open(BOARD_MPC_SSRAM1, NS_CODE_OFFSET, NS_CODE_SIZE);
    board_mpc_open(BOARD_MPC_SSRAM2, NS_DATA_OFFSET, NS_DATA_SIZE);
#if BOARD_PLATFORM_TYPE != 0
    // 0x10000000-0x1FFFFFFF, the veneers' region with it, non-secure callable (on the
    // board's own map only the top's -C NSC_CFG_0=true makes it so).
    BOARD_NSCCFG |= 1u;
    // From here on UART0 answers only at its non-secure alias: this side prints no more.
    BOARD_APBNSPPCEXP(BOARD_PPC_UART_APBEXP) |= BOARD_PPC_UART(0);
#endif
    BOARD_NSACR |= BOARD_NSACR_FP;

    const volatile uint32_t* vectors = (const volatile uint32_t*)NS_CODE;
    BOARD_VTOR_NS = NS_CODE;
    __asm__ volatile("msr msp_ns, %0" ::"r"(vectors[0]));
    nonsecure_reset_t* reset = (nonsecure_reset_t*)cmse_nsfptr_create(vectors[1]);
    reset();  // the non-secure image ends the run
    return 1;
}

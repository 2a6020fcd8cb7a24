// The secure image of the two-state runs: it makes the non-secure image's code and data and the
// peripherals' non-secure aliases non-secure, its entry veneers non-secure callable, opens the
// non-secure image's memory and UART0 to non-secure accesses (on the subsystem's map, platform
// type 2, in the memory protection controllers' tables and the expansion peripheral protection
// controller; on the board's own, type 0, in the board's secure block), points VTOR_NS and
// MSP_NS at the non-secure image and enters it with BLXNS.
//
// It prints through its own routines, never the C library's: once UART0 is non-secure, only
// its non-secure alias reaches it, for secure code too. Faults taken on the non-secure image's
// behalf print their status registers and end the run.
//
// Built with UART_STAYS_SECURE, it leaves UART0 secure, so that the non-secure image's accesses
// to it are refused; with DEFAULT_HANDLER, the start-up code's default handler reports the
// faults; with KEEP_DATA_SECURE, it leaves the non-secure image's data blocks in
// ssram2 secure, their controller answering refusals with a bus error, so that the non-secure
// image's first store faults.
#include <arm_cmse.h>
#include <stdint.h>

#include "board.h"

#define REG(a) (*(volatile uint32_t*)(a))
#define SHCSR REG(0xE000ED24u)
#define CFSR REG(0xE000ED28u)
#define BFAR REG(0xE000ED38u)
#define SAU_CTRL REG(0xE000EDD0u)
#define SAU_RNR REG(0xE000EDD8u)
#define SAU_RBAR REG(0xE000EDDCu)
#define SAU_RLAR REG(0xE000EDE0u)
#define SFSR REG(0xE000EDE4u)
#define SFAR REG(0xE000EDE8u)
#define VTOR_NS REG(0xE002ED08u)

#define SHCSR_BUSFAULTENA (1u << 17)
#define SHCSR_SECUREFAULTENA (1u << 19)

#define NS_IMAGE 0x00200000u
#define NS_CODE_SIZE 0x00100000u

#if BOARD_PLATFORM_TYPE == 2
#define NS_DATA 0x28100000u
// The subsystem's secure control registers.
#define SECRESPCFG REG(0x50080010u)
#define SECPPCINTSTAT REG(0x50080020u)
#define SECPPCINTCLR REG(0x50080024u)
#define SECPPCINTEN REG(0x50080028u)
#define APBNSPPCEXP1 REG(0x50080084u)
#define UART0_PPC_BIT (1u << 5)
// The memory protection controllers of ssram1 and ssram2: 256-byte blocks, one bit a block
// (1: non-secure), 32 blocks a table word.
#define MPC_SSRAM1 0x58007000u
#define MPC_SSRAM2 0x58008000u
#define MPC_CTRL 0x000u
#define MPC_CTRL_ERROR_RESPONSE (1u << 4)
#define MPC_BLK_IDX 0x018u
#define MPC_BLK_LUT 0x01Cu
#define MPC_WORD_SPAN 0x2000u
#else
#define NS_DATA 0x20200000u
// The board's secure block: its first register, which non-secure code must not reach, the
// peripheral slots open to non-secure accesses and the non-secure windows of ssram1 and ssram2
// (offsets in their 4 MiB, range checks on).
#define BOARD_SECURE_CTRL REG(0x58007000u)
#define APBSELCTRL0 REG(0x58007030u)
#define UART0_APB_SLOT (1u << 4)
#define FLASH_GATE 0x58008000u
#define SRAM_GATE 0x5800A000u
#define GATE_CTRL 0x000u
#define GATE_WMK_RBAR 0x008u
#define GATE_WMK_RLAR 0x00Cu
#define GATE_RANGE_ENABLE (1u << 1)
#endif
#define NS_DATA_SIZE 0x00100000u

extern char __veneers_start__[], __veneers_end__[];

// Where output goes: the secure alias until UART0 is made non-secure.
static board_uart_t* console = BOARD_UART0;

static void put(const char* s) {
    while (*s) board_uart_putc(console, *s++);
}

__attribute__((unused)) static void putHex(uint32_t v) {
    put("0x");
    for (int i = 28; i >= 0; i -= 4) board_uart_putc(console, "0123456789abcdef"[(v >> i) & 15]);
}

static void putDec(int v) {
    char text[12];
    int n = 0;
    unsigned u = v < 0 ? 0u - (unsigned)v : (unsigned)v;
    do text[n++] = (char)('0' + u % 10);
    while ((u /= 10) != 0);
    if (v < 0) board_uart_putc(console, '-');
    while (n) board_uart_putc(console, text[--n]);
}

__attribute__((noreturn)) static void end(void) {
    board_uart_putc(console, 0x04);
    for (;;) board_wait_for_interrupt();
}

static void region(uint32_t n, uint32_t first, uint32_t last, int nsc) {
    SAU_RNR = n;
    SAU_RBAR = first & ~31u;
    SAU_RLAR = (last & ~31u) | (nsc ? 2u : 0u) | 1u;
}

#if BOARD_PLATFORM_TYPE == 0
// Opens [offset, offset + size) of a memory's 4 MiB to non-secure accesses at the gate whose
// registers start at `gate`.
static void openWindow(uint32_t gate, uint32_t offset, uint32_t size) {
    REG(gate + GATE_WMK_RBAR) = offset;
    REG(gate + GATE_WMK_RLAR) = offset + size - 1;
    REG(gate + GATE_CTRL) = GATE_RANGE_ENABLE;
}
#else
// Marks [base, base + size) non-secure in the controller whose window starts at `mpc`;
// `offset` is where the range starts in the memory behind it.
static void openBlocks(uint32_t mpc, uint32_t offset, uint32_t size) {
    REG(mpc + MPC_BLK_IDX) = offset / MPC_WORD_SPAN;
    // The index counts up by itself after each table write.
    for (uint32_t n = 0; n < size / MPC_WORD_SPAN; ++n) REG(mpc + MPC_BLK_LUT) = 0xFFFFFFFFu;
}
#endif

// ---- The entries non-secure code calls ----

int __attribute__((cmse_nonsecure_entry)) s_entry(int value) {
    put("s: secure entry called with ");
    putDec(value);
#ifdef SECPPCINTSTAT
    // Nothing refused so far: the secure image's own output took UART0's non-secure alias.
    put(", SECPPCINTSTAT ");
    putHex(SECPPCINTSTAT);
#endif
    put("\n");
    return value + 1;
}

#if BOARD_PLATFORM_TYPE == 2
// Starts a refusal test: forgets what was refused so far and sets the response to refusals.
void __attribute__((cmse_nonsecure_entry)) s_arm(uint32_t response) {
    SECPPCINTCLR = UART0_PPC_BIT;
    SECRESPCFG = response;
    put("s: SECRESPCFG ");
    putHex(SECRESPCFG);
    put(" SECPPCINTSTAT ");
    putHex(SECPPCINTSTAT);
    put("\n");
}

void __attribute__((cmse_nonsecure_entry, noreturn)) s_report(void) {
    put("s: SECPPCINTSTAT ");
    putHex(SECPPCINTSTAT);
    put("\n");
    end();
}
#endif

// ---- Faults ----

#ifndef DEFAULT_HANDLER
void board_on_exception(unsigned exc, uint32_t sp, uint32_t lr) {
    (void)sp;
    (void)lr;
    if (exc == 7) {
        put("s: SecureFault SFSR ");
        putHex(SFSR);
        put(" SFAR ");
        putHex(SFAR);
        put("\n");
#ifdef BOARD_SECURE_CTRL
        put("s: CTRL ");
        putHex(BOARD_SECURE_CTRL);
        put("\n");
#endif
    } else if (exc == 5) {
        put("s: BusFault CFSR ");
        putHex(CFSR);
        put(" BFAR ");
        putHex(BFAR);
        put("\n");
#ifdef SECPPCINTSTAT
        put("s: SECPPCINTSTAT ");
        putHex(SECPPCINTSTAT);
        put("\n");
#endif
    } else {
        put("s: unexpected exception ");
        putDec((int)exc);
        put("\n");
    }
    end();
}
#endif

typedef void __attribute__((cmse_nonsecure_call)) ns_entry(void);

int main(void) {
    put("s: secure boot\n");
    region(0, NS_IMAGE, NS_IMAGE + NS_CODE_SIZE - 1, 0);
    region(1, NS_DATA, NS_DATA + NS_DATA_SIZE - 1, 0);
    region(2, 0x40000000u, 0x4FFFFFFFu, 0);
    region(3, (uint32_t)__veneers_start__, (uint32_t)__veneers_end__ - 1, 1);
    SAU_CTRL = 1;
    SHCSR |= SHCSR_SECUREFAULTENA | SHCSR_BUSFAULTENA;
#if BOARD_PLATFORM_TYPE == 0
    openWindow(FLASH_GATE, NS_IMAGE, NS_CODE_SIZE);
    openWindow(SRAM_GATE, NS_DATA - 0x20000000u, NS_DATA_SIZE);
#ifndef UART_STAYS_SECURE
    APBSELCTRL0 = UART0_APB_SLOT;
#endif
#else
    openBlocks(MPC_SSRAM1, NS_IMAGE, NS_CODE_SIZE);
#ifdef KEEP_DATA_SECURE
    REG(MPC_SSRAM2 + MPC_CTRL) |= MPC_CTRL_ERROR_RESPONSE;
#else
    openBlocks(MPC_SSRAM2, NS_DATA - 0x28000000u, NS_DATA_SIZE);
#endif
    SECPPCINTEN = UART0_PPC_BIT;
#ifndef UART_STAYS_SECURE
    APBNSPPCEXP1 = UART0_PPC_BIT;
    console = (board_uart_t*)(BOARD_UART0_BASE & ~0x10000000u);
#endif
#endif
    VTOR_NS = NS_IMAGE;
    __asm__ volatile("msr msp_ns, %0" ::"r"(REG(NS_IMAGE)));
    put("s: entering the non-secure image\n");
    ns_entry* entry = (ns_entry*)cmse_nsfptr_create(REG(NS_IMAGE + 4));
    entry();
    put("s: the non-secure image returned\n");
    end();
}

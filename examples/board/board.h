// The board as firmware sees it: the UARTs, the timers, the panel and the registers the start-up
// code and the examples use, for the platform type the image is built for (BOARD_PLATFORM_TYPE:
// 0 the board's own map, the default; 1, 2 or 3 the security subsystem's) and the security state
// it runs in (BOARD_NONSECURE: the non-secure aliases).
#pragma once

#include <stdint.h>

#ifndef BOARD_PLATFORM_TYPE
#define BOARD_PLATFORM_TYPE 0
#endif

// Peripherals appear twice: at 0x4xxxxxxx for non-secure and at 0x5xxxxxxx for secure accesses.
#ifdef BOARD_NONSECURE
#define BOARD_ALIAS(address) (address)
#else
#define BOARD_ALIAS(address) ((address) | 0x10000000u)
#endif

#if BOARD_PLATFORM_TYPE == 0
#define BOARD_UART0_BASE BOARD_ALIAS(0x40004000u)
#define BOARD_UART1_BASE BOARD_ALIAS(0x40005000u)
#define BOARD_UART2_BASE BOARD_ALIAS(0x40006000u)
#else
#define BOARD_UART0_BASE BOARD_ALIAS(0x40200000u)
#define BOARD_UART1_BASE BOARD_ALIAS(0x40201000u)
#define BOARD_UART2_BASE BOARD_ALIAS(0x40202000u)
#endif

// A serial port: data (write: the byte to send; read: the byte received, which empties the
// receive buffer), state, control, interrupt status (write 1 to clear) and the baud-rate divider
// (16 at least); the bits below.
typedef struct {
    volatile uint32_t data;
    volatile uint32_t state;
    volatile uint32_t ctrl;
    volatile uint32_t intstatus;
    volatile uint32_t bauddiv;
} board_uart_t;

#if BOARD_PLATFORM_TYPE == 0
// The front panel: LED 0 and LED 1 (bits 0 and 1), the push buttons PB0 and PB1 as read (bits 0
// and 1, 1 while pushed: a click on the panel pushes a button, the next click releases it), the
// eight user LEDs (bit 0 the rightmost) and the eight DIP switches as read (bit 0 the
// rightmost, 1 while set).
#define BOARD_FPGA_LED (*(volatile uint32_t*)BOARD_ALIAS(0x40028000u))
#define BOARD_FPGA_BUTTON (*(volatile uint32_t*)BOARD_ALIAS(0x40028008u))
#define BOARD_USER_LEDS (*(volatile uint32_t*)BOARD_ALIAS(0x4002F004u))
#define BOARD_USER_SWITCHES (*(volatile uint32_t*)BOARD_ALIAS(0x4002F00Cu))
#define BOARD_LED0 1u
#define BOARD_LED1 2u
#define BOARD_BUTTON_PB0 1u
#define BOARD_BUTTON_PB1 2u
#endif

#define BOARD_UART0 ((board_uart_t*)BOARD_UART0_BASE)
#define BOARD_UART1 ((board_uart_t*)BOARD_UART1_BASE)
#define BOARD_UART2 ((board_uart_t*)BOARD_UART2_BASE)

// state: the transmit buffer holds a byte not yet sent; the receive buffer holds a byte not yet
// read; and, as read, the overrun interrupts (the same bits as intstatus). A byte received
// while the receive buffer is full takes its place and stops reception until state is written.
#define BOARD_UART_TX_FULL 1u
#define BOARD_UART_RX_FULL 2u
#define BOARD_UART_TX_OVERRUN 4u
#define BOARD_UART_RX_OVERRUN 8u
// ctrl: the transmitter and the receiver, and the interrupt of each event.
#define BOARD_UART_TX_ENABLE 1u
#define BOARD_UART_RX_ENABLE 2u
#define BOARD_UART_TX_IRQ_ENABLE 4u
#define BOARD_UART_RX_IRQ_ENABLE 8u
#define BOARD_UART_TX_OVERRUN_IRQ_ENABLE 16u
#define BOARD_UART_RX_OVERRUN_IRQ_ENABLE 32u
// intstatus: a byte sent, a byte received, and the two overruns.
#define BOARD_UART_INT_TX 1u
#define BOARD_UART_INT_RX 2u
#define BOARD_UART_INT_TX_OVERRUN 4u
#define BOARD_UART_INT_RX_OVERRUN 8u

// The interrupt lines of the UARTs (the n of board_irq_enable and board_on_irq): each port's
// receive and transmit interrupts, and one line for the overruns of UART0, UART1 and UART2.
#if BOARD_PLATFORM_TYPE == 0
#define BOARD_IRQ_UART_BASE 0u
#define BOARD_IRQ_UART_OVERRUN 12u
#else
#define BOARD_IRQ_UART_BASE 32u
#define BOARD_IRQ_UART_OVERRUN 47u
#endif
#define BOARD_IRQ_UART0_RX (BOARD_IRQ_UART_BASE + 0u)
#define BOARD_IRQ_UART0_TX (BOARD_IRQ_UART_BASE + 1u)
#define BOARD_IRQ_UART1_RX (BOARD_IRQ_UART_BASE + 2u)
#define BOARD_IRQ_UART1_TX (BOARD_IRQ_UART_BASE + 3u)
#define BOARD_IRQ_UART2_RX (BOARD_IRQ_UART_BASE + 4u)
#define BOARD_IRQ_UART2_TX (BOARD_IRQ_UART_BASE + 5u)

// The timers, at the same addresses on every platform type: two interval timers and a dual
// timer (two counters). Each counts on the peripheral clock, 25 MHz (25000 ticks a ms).
#define BOARD_TIMER0_BASE BOARD_ALIAS(0x40000000u)
#define BOARD_TIMER1_BASE BOARD_ALIAS(0x40001000u)
#define BOARD_DUALTIMER_BASE BOARD_ALIAS(0x40002000u)

// An interval timer: value counts down; at zero it is loaded again from reload and, with its
// interrupt enabled, intstatus bit 0 is set (write 1 to clear) and the interrupt raised.
typedef struct {
    volatile uint32_t ctrl;
    volatile uint32_t value;
    volatile uint32_t reload;
    volatile uint32_t intstatus;
} board_timer_t;
#define BOARD_TIMER0 ((board_timer_t*)BOARD_TIMER0_BASE)
#define BOARD_TIMER1 ((board_timer_t*)BOARD_TIMER1_BASE)
// ctrl: counting, and the interrupt at zero.
#define BOARD_TIMER_ENABLE 1u
#define BOARD_TIMER_IRQ_ENABLE 8u

// A counter of the dual timer (BOARD_DUALTIMER[0] and [1]): load (a write starts the count
// from it), value, control, intclr (any write clears the interrupt), the raw and the masked
// interrupt, and bgload (taken at the next reload only).
typedef struct {
    volatile uint32_t load;
    volatile uint32_t value;
    volatile uint32_t ctrl;
    volatile uint32_t intclr;
    volatile uint32_t ris;
    volatile uint32_t mis;
    volatile uint32_t bgload;
    uint32_t reserved;
} board_dualtimer_counter_t;
#define BOARD_DUALTIMER ((board_dualtimer_counter_t*)BOARD_DUALTIMER_BASE)
// ctrl: one shot, 32-bit counter, prescale (0: clock / 1, 4: / 16, 8: / 256), interrupt,
// periodic (from load again at zero; otherwise free running from 0xFFFFFFFF), enable.
#define BOARD_DUALTIMER_ONESHOT 1u
#define BOARD_DUALTIMER_32BIT 2u
#define BOARD_DUALTIMER_PRESCALE_16 4u
#define BOARD_DUALTIMER_PRESCALE_256 8u
#define BOARD_DUALTIMER_IRQ_ENABLE 0x20u
#define BOARD_DUALTIMER_PERIODIC 0x40u
#define BOARD_DUALTIMER_ENABLE 0x80u

// The timers' interrupt lines; the dual timer's two counters share one.
#if BOARD_PLATFORM_TYPE == 0
#define BOARD_IRQ_TIMER0 8u
#define BOARD_IRQ_TIMER1 9u
#define BOARD_IRQ_DUALTIMER 10u
#else
#define BOARD_IRQ_TIMER0 3u
#define BOARD_IRQ_TIMER1 4u
#define BOARD_IRQ_DUALTIMER 5u
#endif

// ---- Security: the attribution unit, the memory and peripheral protection controllers ----
//
// After reset everything is secure: the attribution unit (SAU) is off, so every address but
// the veneer region the top's NSC_CFG_0 / NSC_CFG_1 make non-secure callable counts as secure,
// and the memory protection controllers (MPCs) in front of ssram1-3 hold every block secure. A
// non-secure image needs the secure one to make its code, its data and the peripherals it uses
// non-secure in the SAU, to open its blocks in the MPCs (board_mpc_open) and, from platform
// type 1 on, its peripherals in the peripheral protection controllers (PPCs: the
// BOARD_*NSPPCEXP registers), and to set VTOR_NS and MSP_NS before it enters it. A block of an
// MPC is either secure or non-secure: once opened, it answers only accesses through the
// non-secure alias, and a secure access to it through the secure alias is refused.
//
// A refused access reads as zero and its write is dropped, without a fault, unless the
// security response says otherwise: the MPCs' BOARD_MPC_CTRL_SEC_RESP for their memory and,
// from type 1 on, BOARD_SECRESPCFG for the peripherals. A non-secure image that runs through
// zeros or prints nothing is usually refused this way; set those bits while debugging and a
// refused access is a bus error (a BusFault, or a HardFault where the BusFault is not enabled).

// The attribution unit: region n (BOARD_SAU_RNR) covers BOARD_SAU_RBAR..BOARD_SAU_RLAR (32-byte
// granules, the limit inclusive: write its granule's base) as non-secure, or as non-secure
// callable with BOARD_SAU_RLAR_NSC; BOARD_SAU_CTRL_ENABLE turns the unit on.
#define BOARD_SAU_CTRL (*(volatile uint32_t*)0xE000EDD0u)
#define BOARD_SAU_RNR (*(volatile uint32_t*)0xE000EDD8u)
#define BOARD_SAU_RBAR (*(volatile uint32_t*)0xE000EDDCu)
#define BOARD_SAU_RLAR (*(volatile uint32_t*)0xE000EDE0u)
#define BOARD_SAU_CTRL_ENABLE 1u
#define BOARD_SAU_RLAR_ENABLE 1u
#define BOARD_SAU_RLAR_NSC 2u
// The non-secure state's vector table (the secure side's view of the non-secure VTOR) and the
// access the non-secure state has to the floating-point unit (NSACR bits 10 and 11: without
// them a non-secure image built for the unit faults at its first floating-point instruction).
#define BOARD_VTOR_NS (*(volatile uint32_t*)0xE002ED08u)
#define BOARD_NSACR (*(volatile uint32_t*)0xE000ED8Cu)
#define BOARD_NSACR_FP (3u << 10)

// A memory protection controller's registers (the board's own gates on type 0 have the same
// layout): ctrl; the watermark range (type 0's gates only); the table's highest word index and
// block size (a block is 1 << (blk_cfg + 5) bytes, 256 on this board); blk_idx selects the
// table word blk_lut reads and writes (one bit a block, 1: non-secure, 32 blocks a word); the
// interrupt of the first refusal (int_stat, int_clear, int_en, where it was in int_info1).
// Only secure privileged code reaches them.
typedef struct {
    volatile uint32_t ctrl;
    uint32_t reserved0;
    volatile uint32_t wmk_rbar;
    volatile uint32_t wmk_rlar;
    volatile uint32_t blk_max;
    volatile uint32_t blk_cfg;
    volatile uint32_t blk_idx;
    volatile uint32_t blk_lut;
    volatile uint32_t int_stat;
    volatile uint32_t int_clear;
    volatile uint32_t int_en;
    volatile uint32_t int_info1;
    volatile uint32_t int_info2;
    volatile uint32_t int_set;
} board_mpc_t;
// ctrl: type 0's gates use the table only with BOARD_MPC_CTRL_LUT_ENABLE (the subsystem's MPCs
// always do); BOARD_MPC_CTRL_SEC_RESP answers refusals with a bus error instead of zeros;
// on the subsystem's MPCs, BOARD_MPC_CTRL_AUTO_INCREMENT (set at reset) steps blk_idx after
// every blk_lut read or write, which board_mpc_open does not count on.
#define BOARD_MPC_CTRL_LUT_ENABLE 1u
#define BOARD_MPC_CTRL_RANGE_ENABLE 2u
#define BOARD_MPC_CTRL_SEC_RESP 0x10u
#define BOARD_MPC_CTRL_AUTO_INCREMENT 0x100u

#if BOARD_PLATFORM_TYPE == 0
// The board's secure control block: the memory gates of ssram1 (code, 0x00000000 and
// 0x10000000) and ssram2 (data, 0x20000000 and 0x30000000), each over the memory's 4 MiB (an
// offset is the address modulo 4 MiB), and the peripheral slots.
#define BOARD_MPC_SSRAM1 ((board_mpc_t*)0x58008000u)
#define BOARD_MPC_SSRAM2 ((board_mpc_t*)0x5800A000u)
#define BOARD_MPC_SPAN 0x00400000u
#define BOARD_SECCTRL_BASE 0x58007000u
#define BOARD_NSSECCTRL_BASE 0x48007000u
// CTRL bit 16 answers refusals outside the memories with a bus error (set at reset);
// BOARD_NSC_CFG shows the top's NSC_CFG_0 (bit 0) and NSC_CFG_1 (bit 1), which only the
// command line sets on this map; SECERRSTATE records refusals (write 1 to clear).
#define BOARD_SECCTRL_CTRL (*(volatile uint32_t*)(BOARD_SECCTRL_BASE + 0x000u))
#define BOARD_NSC_CFG (*(volatile uint32_t*)(BOARD_SECCTRL_BASE + 0x004u))
#define BOARD_SECERRSTATE (*(volatile uint32_t*)(BOARD_SECCTRL_BASE + 0x008u))
#define BOARD_SECCTRL_CTRL_SEC_RESP (1u << 16)
// The peripheral slots' non-secure alias is open where the select bit of the slot's 4 KiB
// (bit (address >> 12) & 15) is set: AHBSELCTRL0 for 0x40010000-0x4001FFFF (GPIO0-3),
// APBSELCTRL0 for 0x40020000-0x4002FFFF (the panel's FPGA I/O, slot 8, and the user LEDs and
// switches, slot 15); an unprivileged access also needs its bit in *SAPCTRL0 (secure) or in
// the non-secure block's *NSAPCTRL0. 0x40000000-0x4000FFFF (the timers, the UARTs, the
// watchdog) takes non-secure accesses at its non-secure alias as it is.
#define BOARD_AHBSELCTRL0 (*(volatile uint32_t*)(BOARD_SECCTRL_BASE + 0x020u))
#define BOARD_APBSELCTRL0 (*(volatile uint32_t*)(BOARD_SECCTRL_BASE + 0x030u))
#define BOARD_AHBSAPCTRL0 (*(volatile uint32_t*)(BOARD_SECCTRL_BASE + 0x040u))
#define BOARD_APBSAPCTRL0 (*(volatile uint32_t*)(BOARD_SECCTRL_BASE + 0x050u))
#define BOARD_AHBNSAPCTRL0 (*(volatile uint32_t*)(BOARD_NSSECCTRL_BASE + 0x030u))
#define BOARD_APBNSAPCTRL0 (*(volatile uint32_t*)(BOARD_NSSECCTRL_BASE + 0x040u))
#define BOARD_SLOT(address) (1u << (((address) >> 12) & 15u))
#else
// The security subsystem's MPCs of ssram1 (code: 0x00000000 and 0x10000000, offset = address
// modulo 8 MiB), ssram2 (0x28000000 and 0x38000000, offset from there, 2 MiB) and ssram3
// (0x28200000 and 0x38200000, 2 MiB), and of the subsystem's own SRAM (0x20000000 and
// 0x30000000: bank 0, 32 KiB, on every subsystem type; banks 1-3 on type 2).
#define BOARD_MPC_SSRAM1 ((board_mpc_t*)0x58007000u)
#define BOARD_MPC_SSRAM2 ((board_mpc_t*)0x58008000u)
#define BOARD_MPC_SSRAM3 ((board_mpc_t*)0x58009000u)
#define BOARD_MPC_ISRAM0 ((board_mpc_t*)0x50083000u)
#define BOARD_MPC_ISRAM1 ((board_mpc_t*)0x50084000u)
#define BOARD_MPC_ISRAM2 ((board_mpc_t*)0x50085000u)
#define BOARD_MPC_ISRAM3 ((board_mpc_t*)0x50086000u)
// The subsystem's secure control block (secure privileged code only) and its non-secure one.
#define BOARD_SECCTRL_BASE 0x50080000u
#define BOARD_NSSECCTRL_BASE 0x40080000u
#define BOARD_SECCTRL_REG(offset) (*(volatile uint32_t*)(BOARD_SECCTRL_BASE + (offset)))
#define BOARD_NSSECCTRL_REG(offset) (*(volatile uint32_t*)(BOARD_NSSECCTRL_BASE + (offset)))
// Bit 0: the PPCs and the subsystem's filter answer refusals with a bus error (0, at reset:
// read as zero, writes dropped).
#define BOARD_SECRESPCFG BOARD_SECCTRL_REG(0x010u)
// Bit 0 makes 0x10000000-0x1FFFFFFF non-secure callable, bit 1 0x30000000-0x3FFFFFFF (the
// top's NSC_CFG_0 and NSC_CFG_1 set them at start).
#define BOARD_NSCCFG BOARD_SECCTRL_REG(0x014u)
#define BOARD_SECMPCINTSTATUS BOARD_SECCTRL_REG(0x01Cu)
// The PPCs' refusals: status, clear (write 1), enable, one bit a PPC.
#define BOARD_SECPPCINTSTAT BOARD_SECCTRL_REG(0x020u)
#define BOARD_SECPPCINTCLR BOARD_SECCTRL_REG(0x024u)
#define BOARD_SECPPCINTEN BOARD_SECCTRL_REG(0x028u)
// The non-secure peripheral masks: a set bit makes the PPC's port n non-secure (its
// peripheral then answers only at the non-secure alias, secure code included); the
// *SPPPC* registers let unprivileged secure code through a secure port, the non-secure block's
// *NSPPPC* unprivileged non-secure code through a non-secure one.
#define BOARD_AHBNSPPC0 BOARD_SECCTRL_REG(0x050u)
#define BOARD_AHBNSPPCEXP(n) BOARD_SECCTRL_REG(0x060u + 4u * (n))
#define BOARD_APBNSPPC0 BOARD_SECCTRL_REG(0x070u)
#define BOARD_APBNSPPC1 BOARD_SECCTRL_REG(0x074u)
#define BOARD_APBNSPPCEXP(n) BOARD_SECCTRL_REG(0x080u + 4u * (n))
#define BOARD_AHBSPPPC0 BOARD_SECCTRL_REG(0x090u)
#define BOARD_AHBSPPPCEXP(n) BOARD_SECCTRL_REG(0x0A0u + 4u * (n))
#define BOARD_APBSPPPC0 BOARD_SECCTRL_REG(0x0B0u)
#define BOARD_APBSPPPC1 BOARD_SECCTRL_REG(0x0B4u)
#define BOARD_APBSPPPCEXP(n) BOARD_SECCTRL_REG(0x0C0u + 4u * (n))
#define BOARD_AHBNSPPPCEXP(n) BOARD_NSSECCTRL_REG(0x0A0u + 4u * (n))
#define BOARD_APBNSPPPCEXP(n) BOARD_NSSECCTRL_REG(0x0C0u + 4u * (n))
// The board's peripherals on the expansion PPCs: the PPC (the n of the registers above) and
// the port's bit. APB expansion 0 holds the MPCs' register windows: leave it secure.
#define BOARD_PPC_GPIO_AHBEXP 0u  // GPIO0-3: bits 1-4; the VGA interface: bit 0
#define BOARD_PPC_GPIO(n) (1u << (1u + (n)))
#define BOARD_PPC_DMA_AHBEXP 1u  // DMA0-3: bits 0-3
#define BOARD_PPC_DMA(n) (1u << (n))
#define BOARD_PPC_UART_APBEXP 1u  // UART0-2: bits 5-7
#define BOARD_PPC_UART(n) (1u << (5u + (n)))
#define BOARD_PPC_FPGA_IO_APBEXP 2u  // the FPGA I/O: bit 2
#define BOARD_PPC_FPGA_IO (1u << 2)
#endif

// Opens the blocks of [offset, offset + size) of the memory behind an MPC to non-secure
// accesses (the offset as the MPC sees it: see each MPC above), whole blocks, leaving every
// other block as it was; secure code then reaches them only through the non-secure alias.
// Each table word is selected before it is read and again before it is written, so the index
// auto-increment makes no difference.
static inline void board_mpc_open(board_mpc_t* mpc, uint32_t offset, uint32_t size) {
    if (size == 0) return;
    const uint32_t block = 1u << (mpc->blk_cfg + 5u);
    const uint32_t first = offset / block, last = (offset + size - 1u) / block;
    for (uint32_t word = first / 32u; word <= last / 32u && word <= mpc->blk_max; ++word) {
        uint32_t bits = 0;
        for (uint32_t b = 0; b < 32u; ++b)
            if (word * 32u + b >= first && word * 32u + b <= last) bits |= 1u << b;
        mpc->blk_idx = word;
        const uint32_t value = mpc->blk_lut;
        mpc->blk_idx = word;
        mpc->blk_lut = value | bits;
    }
    mpc->ctrl |= BOARD_MPC_CTRL_LUT_ENABLE;
}

// The processor's system control space.
#define BOARD_SYST_CSR (*(volatile uint32_t*)0xE000E010u)
#define BOARD_SYST_RVR (*(volatile uint32_t*)0xE000E014u)
#define BOARD_SYST_CVR (*(volatile uint32_t*)0xE000E018u)
#define BOARD_NVIC_ISER ((volatile uint32_t*)0xE000E100u)
#define BOARD_NVIC_ICPR ((volatile uint32_t*)0xE000E280u)
#define BOARD_VTOR (*(volatile uint32_t*)0xE000ED08u)

// The system timer on the reference clock (25 kHz): enabled, interrupting.
#define BOARD_SYST_ENABLE 1u
#define BOARD_SYST_TICKINT 2u
#define BOARD_SYST_CORECLK 4u

// The processor's faults: what its fault status and address registers say, and the controls
// that choose which faults are taken. The start-up code's default handler prints them.
// CCR: a divide by zero (SDIV, UDIV) and an unaligned load or store fault (UsageFault).
#define BOARD_CCR (*(volatile uint32_t*)0xE000ED14u)
#define BOARD_CCR_UNALIGN_TRP (1u << 3)
#define BOARD_CCR_DIV_0_TRP (1u << 4)
// SHCSR: MemManage, BusFault, UsageFault (and on the secure side SecureFault) are taken as
// themselves when enabled, as HardFault otherwise.
#define BOARD_SHCSR (*(volatile uint32_t*)0xE000ED24u)
#define BOARD_SHCSR_MEMFAULTENA (1u << 16)
#define BOARD_SHCSR_BUSFAULTENA (1u << 17)
#define BOARD_SHCSR_USGFAULTENA (1u << 18)
#define BOARD_SHCSR_SECUREFAULTENA (1u << 19)
// CFSR: the MemManage (bits 0-7), BusFault (8-15) and UsageFault (16-31) status; write 1 to
// clear. MMFAR holds the address of a MemManage fault while MMARVALID is set, BFAR that of a
// precise BusFault while BFARVALID is set.
#define BOARD_CFSR (*(volatile uint32_t*)0xE000ED28u)
#define BOARD_CFSR_IACCVIOL (1u << 0)
#define BOARD_CFSR_DACCVIOL (1u << 1)
#define BOARD_CFSR_MUNSTKERR (1u << 3)
#define BOARD_CFSR_MSTKERR (1u << 4)
#define BOARD_CFSR_MLSPERR (1u << 5)
#define BOARD_CFSR_MMARVALID (1u << 7)
#define BOARD_CFSR_IBUSERR (1u << 8)
#define BOARD_CFSR_PRECISERR (1u << 9)
#define BOARD_CFSR_IMPRECISERR (1u << 10)
#define BOARD_CFSR_UNSTKERR (1u << 11)
#define BOARD_CFSR_STKERR (1u << 12)
#define BOARD_CFSR_LSPERR (1u << 13)
#define BOARD_CFSR_BFARVALID (1u << 15)
#define BOARD_CFSR_UNDEFINSTR (1u << 16)
#define BOARD_CFSR_INVSTATE (1u << 17)
#define BOARD_CFSR_INVPC (1u << 18)
#define BOARD_CFSR_NOCP (1u << 19)
#define BOARD_CFSR_STKOF (1u << 20)
#define BOARD_CFSR_UNALIGNED (1u << 24)
#define BOARD_CFSR_DIVBYZERO (1u << 25)
// HFSR: a vector table read failed, a fault escalated to HardFault (its own bits in CFSR or
// SFSR), a debug event.
#define BOARD_HFSR (*(volatile uint32_t*)0xE000ED2Cu)
#define BOARD_HFSR_VECTTBL (1u << 1)
#define BOARD_HFSR_FORCED (1u << 30)
#define BOARD_HFSR_DEBUGEVT (1u << 31)
#define BOARD_MMFAR (*(volatile uint32_t*)0xE000ED34u)
#define BOARD_BFAR (*(volatile uint32_t*)0xE000ED38u)
// SFSR and SFAR, secure side only (non-secure code reads zero): the SecureFault status and,
// while SFARVALID is set, the address that faulted.
#define BOARD_SFSR (*(volatile uint32_t*)0xE000EDE4u)
#define BOARD_SFSR_INVEP (1u << 0)
#define BOARD_SFSR_INVIS (1u << 1)
#define BOARD_SFSR_INVER (1u << 2)
#define BOARD_SFSR_AUVIOL (1u << 3)
#define BOARD_SFSR_INVTRAN (1u << 4)
#define BOARD_SFSR_LSPERR (1u << 5)
#define BOARD_SFSR_SFARVALID (1u << 6)
#define BOARD_SFSR_LSERR (1u << 7)
#define BOARD_SFAR (*(volatile uint32_t*)0xE000EDE8u)

// Sets a serial port to the fastest rate, transmitter and receiver off. The C library on UART0
// turns the transmitter on while it writes and the receiver while it waits for a character, and
// puts back what it found, so it works on a port the firmware set up and on one fresh from
// reset. Each of its waits turns the enable it needs on again when it finds it off: a
// checkpoint's restore leaves UART0 at reset, and the console carries on in whatever wait it was
// saved (a write, fgets, getchar, scanf). Set the enables in ctrl to use a port directly, and
// BOARD_UART_RX_ENABLE to read; a driver of its own sets them again the same way after a
// restore. An enabled port that has nothing to do costs no speed.
void board_uart_init(board_uart_t* uart);
// Writes one byte, waiting while the transmit buffer is full; turns the transmitter on whenever
// it finds it off while it waits (and leaves it on).
void board_uart_putc(board_uart_t* uart, char c);

// Enables external interrupt line n in the interrupt controller.
static inline void board_irq_enable(unsigned n) { BOARD_NVIC_ISER[n / 32] = 1u << (n % 32); }

static inline void board_wait_for_interrupt(void) { __asm__ volatile("wfi" ::: "memory"); }
static inline void board_enable_interrupts(void) { __asm__ volatile("cpsie i" ::: "memory"); }

// Handlers the start-up code's vector table calls. Each has a default that reports the
// exception on the console ("unexpected exception 3", then for a fault a line with the stacked
// PC and LR and the fault registers above that hold anything, their bits named) and calls
// _exit with status 90 (91 an interrupt line, 92 SysTick). The system calls' _exit with a
// non-zero status prints "exit status 090" and stops at a BKPT: without a debugger the run
// ends there with the program's exit status 1; with a debug server (-S, -I) the simulation
// stops there for a debugger.
void board_on_irq(unsigned line);
void board_on_systick(void);
// exc: the exception number (in r0); sp (r1) points at the frame the exception stacked, on the
// stack it was taken from (the process or the main stack; from the secure side, the non-secure
// one for non-secure code): r0-r3, r12, LR, PC and xPSR, the PC at ((uint32_t*)sp)[6] (ten
// words further on while bit 5 of EXC_RETURN, DCRS, is clear); lr (r2) is EXC_RETURN.
void board_on_exception(unsigned exc, uint32_t sp, uint32_t lr);

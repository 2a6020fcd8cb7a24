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
// timer (two counters). Each counts on the peripheral clock.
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

// Which interrupt line each source takes: the timer at 0x50000000 (the board's tqb2_timer0 at
// platform type 0, the subsystem's timer0 at the others), then UART0's transmit interrupt. Each
// source is enabled on every line, so the line that fires is the one the board wires; the
// handler silences the source and prints the line it took.
#include <stdio.h>

#include "board.h"

typedef struct {
    volatile uint32_t ctrl;
    volatile uint32_t value;
    volatile uint32_t reload;
    volatile uint32_t intstatus;  // read: raw interrupt; write 1: clear
} interval_timer_t;

#define TIMER0 ((interval_timer_t*)0x50000000u)
#define TIMER_ENABLE 1u
#define TIMER_IRQ_ENABLE 8u
#define UART_TX_IRQ 1u
#define LINES 64

static volatile int taken = -1;
static const char* volatile source = "";

void board_on_irq(unsigned line) {
    // Silence the source first: the printing below goes through UART0.
    TIMER0->ctrl = 0;
    TIMER0->intstatus = 1;
    BOARD_UART0->ctrl &= ~BOARD_UART_TX_IRQ_ENABLE;
    BOARD_UART0->intstatus = UART_TX_IRQ;
    BOARD_NVIC_ICPR[line / 32] = 1u << (line % 32);
    taken = (int)line;
    printf("%s interrupt on line %u\n", source, line);
}

static void wait_for_interrupt_of(const char* name) {
    source = name;
    while (taken < 0) board_wait_for_interrupt();
    taken = -1;
}

int main(void) {
    for (unsigned line = 0; line < LINES; ++line) board_irq_enable(line);
    board_enable_interrupts();

    TIMER0->reload = 100;
    TIMER0->value = 100;
    TIMER0->ctrl = TIMER_ENABLE | TIMER_IRQ_ENABLE;
    wait_for_interrupt_of("timer0");

    // The interrupt comes once the byte (an empty line) has gone out.
    while (BOARD_UART0->state & BOARD_UART_TX_FULL) {
    }
    // The console turns the transmitter on only while it writes: this write needs it too.
    BOARD_UART0->ctrl |= BOARD_UART_TX_ENABLE | BOARD_UART_TX_IRQ_ENABLE;
    BOARD_UART0->data = '\n';
    wait_for_interrupt_of("UART0 transmit");
    return 0;
}

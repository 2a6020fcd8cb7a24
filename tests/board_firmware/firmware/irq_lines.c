// Which interrupt line each source takes: the two timers and the dual timer's two counters by
// board.h's addresses (the board's own at platform type 0, the subsystem's at the others), then
// UART0's transmit interrupt. Each source is enabled on every line, so the line that fires is
// the one the board wires; the handler silences the source and prints the line it took beside
// the one board.h names for it.
#include <stdio.h>

#include "board.h"

#define UART_TX_IRQ 1u
#define LINES 64

static volatile int taken = -1;
static const char* volatile source = "";
static volatile unsigned named;

static void silence(void) {
    BOARD_TIMER0->ctrl = 0;
    BOARD_TIMER0->intstatus = 1;
    BOARD_TIMER1->ctrl = 0;
    BOARD_TIMER1->intstatus = 1;
    for (int i = 0; i < 2; ++i) {
        BOARD_DUALTIMER[i].ctrl = 0;
        BOARD_DUALTIMER[i].intclr = 1;
    }
    BOARD_UART0->ctrl &= ~BOARD_UART_TX_IRQ_ENABLE;
    BOARD_UART0->intstatus = UART_TX_IRQ;
}

void board_on_irq(unsigned line) {
    // Silence the source first: the printing below goes through UART0.
    silence();
    BOARD_NVIC_ICPR[line / 32] = 1u << (line % 32);
    taken = (int)line;
    printf("%s interrupt on line %u, board.h %u\n", source, line, named);
}

static void wait_for_interrupt_of(const char* name, unsigned line) {
    named = line;
    source = name;
    while (taken < 0) board_wait_for_interrupt();
    taken = -1;
}

static void start_timer(board_timer_t* timer) {
    timer->reload = 100;
    timer->value = 100;
    timer->ctrl = BOARD_TIMER_ENABLE | BOARD_TIMER_IRQ_ENABLE;
}

static void start_counter(board_dualtimer_counter_t* counter) {
    counter->load = 100;
    counter->ctrl = BOARD_DUALTIMER_ENABLE | BOARD_DUALTIMER_PERIODIC | BOARD_DUALTIMER_IRQ_ENABLE |
                    BOARD_DUALTIMER_32BIT;
}

int main(void) {
    for (unsigned line = 0; line < LINES; ++line) board_irq_enable(line);
    board_enable_interrupts();

    source = "timer0";
    start_timer(BOARD_TIMER0);
    wait_for_interrupt_of("timer0", BOARD_IRQ_TIMER0);
    start_timer(BOARD_TIMER1);
    wait_for_interrupt_of("timer1", BOARD_IRQ_TIMER1);
    start_counter(&BOARD_DUALTIMER[0]);
    wait_for_interrupt_of("dual timer 1", BOARD_IRQ_DUALTIMER);
    start_counter(&BOARD_DUALTIMER[1]);
    wait_for_interrupt_of("dual timer 2", BOARD_IRQ_DUALTIMER);

    // The interrupt comes once the byte (an empty line) has gone out.
    while (BOARD_UART0->state & BOARD_UART_TX_FULL) {
    }
    // The console turns the transmitter on only while it writes: this write needs it too.
    BOARD_UART0->ctrl |= BOARD_UART_TX_ENABLE | BOARD_UART_TX_IRQ_ENABLE;
    BOARD_UART0->data = '\n';
    wait_for_interrupt_of("UART0 transmit", BOARD_IRQ_UART0_TX);
    return 0;
}

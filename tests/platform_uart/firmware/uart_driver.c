// A serial driver as users write one: UART0 is enabled once (transmitter, receiver and all four
// interrupts) and left on to the end; UART1 and UART2 are enabled once as well. The image talks
// to an input script: it prints prompts the script waits for, reads lines by polling and by
// interrupt, keeps the script waiting while nothing reads, provokes a transmit overrun, changes the
// baud rate while the port is busy, computes between the exchanges, and ends by printing the run's
// shutdown tag.
#include <stdint.h>
#include <stdio.h>

#include "board.h"

#define UART2 ((board_uart_t*)BOARD_ALIAS(0x40006000u))
#define RX_FULL 2u
#define RX_IRQ 2u
#define TX_IRQ 1u
#define TX_OVR_IRQ 4u
#define RX_OVR_IRQ 8u
#define CTRL_ALL 0x3Fu

static volatile unsigned rx_irqs, tx_irqs, ovr_irqs, other_irqs;
static volatile char irq_line[32];
static volatile unsigned irq_length;
static volatile int irq_reading;

void board_on_irq(unsigned line) {
    board_uart_t* uart = BOARD_UART0;
    const uint32_t pending = uart->intstatus;
    if (pending & RX_IRQ) {
        ++rx_irqs;
        const char c = (char)uart->data;
        if (irq_reading && irq_length < sizeof irq_line - 1) irq_line[irq_length++] = c;
        if (c == '\n') irq_reading = 0;
    }
    if (pending & TX_IRQ) ++tx_irqs;
    if (pending & (TX_OVR_IRQ | RX_OVR_IRQ)) ++ovr_irqs;
    if (!pending) ++other_irqs;
    uart->intstatus = pending;
    BOARD_NVIC_ICPR[line / 32] = 1u << (line % 32);
}

static void put(board_uart_t* uart, char c) {
    while (uart->state & BOARD_UART_TX_FULL) {
    }
    uart->data = (uint8_t)c;
}

static void puts_on(board_uart_t* uart, const char* s) {
    while (*s) put(uart, *s++);
}

// Reads a line by polling, echoing it; returns its length without the line end.
static unsigned read_line(char* line, unsigned size) {
    board_uart_t* uart = BOARD_UART0;
    unsigned n = 0;
    for (;;) {
        while (!(uart->state & RX_FULL)) {
        }
        const char c = (char)uart->data;
        put(uart, c);
        if (c == '\n') break;
        if (n < size - 1) line[n++] = c;
    }
    line[n] = 0;
    return n;
}

// Processor cycles since start-up, from the system timer on the processor's clock.
static unsigned long stamp(void) { return 0xFFFFFFu - BOARD_SYST_CVR; }

static uint32_t crc_work(unsigned rounds) {
    uint32_t c = 0xFFFFFFFFu;
    for (unsigned r = 0; r < rounds; ++r)
        for (unsigned i = 0; i < 256; ++i) {
            c ^= (uint8_t)(i * 131u + r);
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        }
    return ~c;
}

int main(void) {
    board_uart_t* uart = BOARD_UART0;
    BOARD_SYST_RVR = 0xFFFFFFu;
    BOARD_SYST_CVR = 0;
    BOARD_SYST_CSR = BOARD_SYST_ENABLE | BOARD_SYST_CORECLK;
    for (unsigned line = 0; line < 64; ++line) board_irq_enable(line);
    uart->bauddiv = 16;
    uart->ctrl = BOARD_UART_TX_ENABLE | BOARD_UART_RX_ENABLE;
    BOARD_UART1->ctrl = BOARD_UART_TX_ENABLE | BOARD_UART_RX_ENABLE;
    UART2->ctrl = BOARD_UART_TX_ENABLE | BOARD_UART_RX_ENABLE;
    printf("uart driver\n");
    printf("work %08lx\n", (unsigned long)crc_work(40));

    // Polled lines behind prompts.
    char line[40];
    puts_on(uart, "login: ");
    read_line(line, sizeof line);
    printf("user <%s> at %lu\n", line, stamp());
    puts_on(uart, "$ ");
    read_line(line, sizeof line);
    printf("command <%s> at %lu\n", line, stamp());

    // A line by interrupt, the processor asleep between characters.
    irq_length = 0;
    irq_reading = 1;
    uart->ctrl = CTRL_ALL;
    board_enable_interrupts();
    puts_on(uart, "irq> ");
    while (irq_reading) board_wait_for_interrupt();
    uart->ctrl = BOARD_UART_TX_ENABLE | BOARD_UART_RX_ENABLE;
    while (uart->state & BOARD_UART_TX_FULL) {
    }
    irq_line[irq_length] = 0;
    printf("irq line <%s> rx %u tx %u at %lu\n", (const char*)irq_line, rx_irqs, tx_irqs, stamp());

    // Nothing reads for a while: the script holds its next character meanwhile.
    puts_on(uart, "late> ");
    const uint32_t spun = crc_work(6);
    const uint32_t state = uart->state;
    const char first = (char)uart->data;
    uart->state = 0;
    read_line(line, sizeof line);
    printf("late state %lx first %c rest <%s> %08lx at %lu\n", (unsigned long)state, first, line,
           (unsigned long)spun, stamp());

    // A transmit overrun, its interrupt on.
    uart->ctrl = CTRL_ALL & ~(TX_IRQ << 2);
    uart->data = '[';
    uart->data = ']';
    const uint32_t overrun = uart->intstatus;
    while (uart->state & BOARD_UART_TX_FULL) {
    }
    uart->intstatus = 0xF;
    uart->ctrl = BOARD_UART_TX_ENABLE | BOARD_UART_RX_ENABLE;
    printf("\ntx overrun int %lx ovr irqs %u\n", (unsigned long)overrun, ovr_irqs);

    // A slower rate while a character waits, then back.
    uart->data = '<';
    uart->bauddiv = 217;
    puts_on(uart, "slow>");
    uart->bauddiv = 16;
    printf("\nrates done at %lu, work %08lx\n", stamp(), (unsigned long)crc_work(20));

    // The other ports, each sending a line.
    puts_on(BOARD_UART1, "uart1 line\n");
    puts_on(UART2, "uart2 line\n");
    while ((BOARD_UART1->state | UART2->state) & BOARD_UART_TX_FULL) {
    }
    printf("other irqs %u at %lu\n", other_irqs, stamp());
    printf("all done END-OF-TEST\n");
    for (;;) board_wait_for_interrupt();
}

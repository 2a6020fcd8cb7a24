// cpu1's image: it prints on UART1 (UART0 is cpu0's console) where it started and, at platform
// type 2, which processor the identity register says it is; there it then waits for mhu0's
// doorbell. It never ends the run: cpu0 does.
#include "board.h"
#include "cpu1_mailbox.h"

static void put(const char* s) {
    while (*s) board_uart_putc(BOARD_UART1, *s++);
}

static void putHex(uint32_t v) {
    put("0x");
    for (int i = 28; i >= 0; i -= 4)
        board_uart_putc(BOARD_UART1, "0123456789abcdef"[(v >> i) & 15]);
}

#ifdef MHU0_CPU1INTR_SET
void board_on_irq(unsigned line) {
    MHU0_CPU1INTR_CLR = 1;
    put("cpu1: interrupt on line ");
    if (line >= 10) board_uart_putc(BOARD_UART1, (char)('0' + line / 10 % 10));
    board_uart_putc(BOARD_UART1, (char)('0' + line % 10));
    put("\n");
    CPU1_MAILBOX->rung = line + 1;
}
#endif

int main(void) {
    cpu1_mailbox_t* mailbox = CPU1_MAILBOX;
    mailbox->started = 1;
    board_uart_init(BOARD_UART1);
    put("cpu1: started with VTOR ");
    putHex(BOARD_VTOR);
    put("\n");
#ifdef CPU_IDENTITY
    put("cpu1: CPU_IDENTITY ");
    putHex(CPU_IDENTITY);
    put("\n");
    board_irq_enable(MHU0_CPU1_LINE);
    board_enable_interrupts();
#endif
    mailbox->ready = 1;
    for (;;) board_wait_for_interrupt();
}

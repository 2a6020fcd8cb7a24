// The C library's system calls on the board: the console is UART0. Output turns each line feed
// into carriage return and line feed, as a serial terminal needs; input is read a line at a
// time and echoed; the end of the program sends the end-of-transmission byte (0x04), which ends
// the run when the UART is told to stop on it; a non-zero exit status stops at a BKPT first.
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/stat.h>

#include "board.h"
#include "syscall_stubs.h"

void board_uart_init(board_uart_t* uart) {
    uart->bauddiv = 16;
    uart->ctrl = 0;
}

// Each wait looks at the enable again: a checkpoint's restore leaves the UART at reset, its
// transmitter off, while the processor carries on inside the wait (or just after the check
// before it), and a byte written to a port whose transmitter and receiver are both off never
// goes. Turned on again, the port sends what it holds.
void board_uart_putc(board_uart_t* uart, char c) {
    do {
        if (!(uart->ctrl & BOARD_UART_TX_ENABLE)) uart->ctrl |= BOARD_UART_TX_ENABLE;
    } while (uart->state & BOARD_UART_TX_FULL);
    uart->data = (uint8_t)c;
}

// The console's transmitter is turned on for a write and its receiver for a read that waits for
// a character, and each put back as it was found: the console works whether the firmware left
// UART0 on or off. Every wait turns the enable it needs on again when it finds it off, so the
// console carries on after a checkpoint's restore in whatever wait it was saved (a write,
// fgets, getchar, scanf). What arrives while the receiver is off waits in the terminal or the
// input file.
static void console_write(const char* buf, int len) {
    // The last byte sent, so that a line feed that follows a carriage return of its own (text
    // written with CR LF line ends) is not given a second one.
    static char last;
    board_uart_t* uart = BOARD_UART0;
    const uint32_t ctrl = uart->ctrl;
    for (int i = 0; i < len; ++i) {
        if (buf[i] == '\n' && last != '\r') board_uart_putc(uart, '\r');
        board_uart_putc(uart, buf[i]);
        last = buf[i];
    }
    do {
        if (!(uart->ctrl & BOARD_UART_TX_ENABLE)) uart->ctrl |= BOARD_UART_TX_ENABLE;
    } while (uart->state & BOARD_UART_TX_FULL);
    uart->ctrl = ctrl;
}

static char console_getc(void) {
    board_uart_t* uart = BOARD_UART0;
    const uint32_t ctrl = uart->ctrl;
    do {
        if (!(uart->ctrl & BOARD_UART_RX_ENABLE)) uart->ctrl |= BOARD_UART_RX_ENABLE;
    } while (!(uart->state & BOARD_UART_RX_FULL));
    const char c = (char)uart->data;
    uart->ctrl = ctrl;
    return c;
}

int _write(int fd, const char* buf, int len) {
    (void)fd;
    console_write(buf, len);
    return len;
}

// Waits for the first character, then takes characters up to the end of the line (returned as
// a line feed) or of the buffer: what fgets, getchar and scanf on stdin need. Every character
// is echoed, since the terminal echoes nothing. A carriage return ends the line as a line feed
// does (a line feed or NUL right after it is dropped: a terminal's Enter sends CR, CR LF or
// CR NUL); backspace and delete take back the last character of the line.
int _read(int fd, char* buf, int len) {
    static int after_return;
    (void)fd;
    int n = 0;
    while (n < len) {
        char c = console_getc();
        if (after_return && (c == '\n' || c == '\0')) {
            after_return = 0;
            continue;
        }
        after_return = c == '\r';
        if (c == '\r') c = '\n';
        if (c == '\b' || c == 0x7F) {
            if (n > 0) {
                --n;
                console_write("\b \b", 3);
            }
            continue;
        }
        buf[n++] = c;
        console_write(&c, 1);
        if (c == '\n') break;
    }
    return n;
}

__attribute__((noreturn)) void _exit(int status) {
    fflush(stdout);
    if (status != 0) {
        // The status has no other way out: say it before the end.
        char text[] = "exit status 000\n";
        unsigned s = (unsigned)status & 0xFF;
        text[12] = (char)('0' + s / 100);
        text[13] = (char)('0' + s / 10 % 10);
        text[14] = (char)('0' + s % 10);
        _write(1, text, (int)sizeof text - 1);
        // A failure stops here, before the end-of-transmission byte could end the run as a
        // success: without a debugger the run ends with an error (the program's exit status
        // 1); a debugger sees the processor stopped here, and it goes on to the end once the
        // PC is moved past the BKPT.
        __asm__ volatile("bkpt #0" ::: "memory");
    }
    const char eot = 0x04;
    console_write(&eot, 1);
    for (;;) board_wait_for_interrupt();
}

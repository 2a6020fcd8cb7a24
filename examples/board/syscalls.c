// The C library's system calls on the board: output goes to UART0, the end of the program sends
// the end-of-transmission byte (0x04), which ends the run when the UART is told to stop on it.
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/stat.h>

#include "board.h"

extern char end[];
static char* heap_end = end;

void board_uart_init(board_uart_t* uart) {
    uart->bauddiv = 16;
    uart->ctrl = 0;
}

void board_uart_putc(board_uart_t* uart, char c) {
    if (!(uart->ctrl & BOARD_UART_TX_ENABLE)) uart->ctrl |= BOARD_UART_TX_ENABLE;
    while (uart->state & BOARD_UART_TX_FULL) {
    }
    uart->data = (uint8_t)c;
}

// The console's transmitter is on only while a write is under way: an enabled UART keeps its
// character timer running, one event every character time, which costs simulation speed.
static void console_write(const char* buf, int len) {
    board_uart_t* uart = BOARD_UART0;
    const uint32_t ctrl = uart->ctrl;
    for (int i = 0; i < len; ++i) board_uart_putc(uart, buf[i]);
    while (uart->state & BOARD_UART_TX_FULL) {
    }
    uart->ctrl = ctrl;
}

int _write(int fd, const char* buf, int len) {
    (void)fd;
    console_write(buf, len);
    return len;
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
    }
    const char eot = 0x04;
    console_write(&eot, 1);
    for (;;) board_wait_for_interrupt();
}

void* _sbrk(int incr) {
    char* sp;
    __asm__ volatile("mov %0, sp" : "=r"(sp));
    if (heap_end + incr > sp - 4096) {
        errno = ENOMEM;
        return (void*)-1;
    }
    char* prev = heap_end;
    heap_end += incr;
    return prev;
}

int _close(int fd) {
    (void)fd;
    return -1;
}
int _fstat(int fd, struct stat* st) {
    (void)fd;
    st->st_mode = S_IFCHR;
    return 0;
}
int _isatty(int fd) {
    (void)fd;
    return 1;
}
int _lseek(int fd, int off, int whence) {
    (void)fd;
    (void)off;
    (void)whence;
    return 0;
}
int _read(int fd, char* buf, int len) {
    (void)fd;
    (void)buf;
    (void)len;
    return 0;
}
int _kill(int pid, int sig) {
    (void)pid;
    (void)sig;
    errno = EINVAL;
    return -1;
}
int _getpid(void) { return 1; }

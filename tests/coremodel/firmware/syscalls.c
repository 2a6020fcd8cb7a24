// The C library's system calls on the test output device: a byte written at +0 is printed,
// a word written at +4 ends the run with that exit status.
#include <errno.h>
#include <stdint.h>
#include <sys/stat.h>

#include "../../../examples/board/syscall_stubs.h"

#define TEST_OUT ((volatile uint8_t*)0x40000000u)
#define TEST_EXIT ((volatile uint32_t*)0x40000004u)

int _write(int fd, const char* buf, int len) {
    (void)fd;
    for (int i = 0; i < len; ++i) *TEST_OUT = (uint8_t)buf[i];
    return len;
}

__attribute__((noreturn)) void _exit(int status) {
    *TEST_EXIT = (uint32_t)status;
    for (;;) {
    }
}

int _read(int fd, char* buf, int len) {
    (void)fd;
    (void)buf;
    (void)len;
    return 0;
}

// The C library's system calls on the test output device: a byte written at +0 is printed,
// a word written at +4 ends the run with that exit status.
#include <errno.h>
#include <stdint.h>
#include <sys/stat.h>

#define TEST_OUT ((volatile uint8_t*)0x40000000u)
#define TEST_EXIT ((volatile uint32_t*)0x40000004u)

extern char end[];
static char* heap_end = end;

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

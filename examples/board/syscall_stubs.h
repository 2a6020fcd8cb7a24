// The system calls every image of ours has alike, whatever its console: the heap up to 4 KiB
// below the stack, and files that are all one character device. Included by the console's own
// system calls (examples/board/syscalls.c, the core tests' firmware/syscalls.c), which define
// _write, _read and _exit.
#pragma once

#include <errno.h>
#include <sys/stat.h>

extern char end[];
static char* heap_end = end;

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
int _kill(int pid, int sig) {
    (void)pid;
    (void)sig;
    errno = EINVAL;
    return -1;
}
int _getpid(void) { return 1; }

// 64-bit division and remainder through the C library's helpers.
#include <stdint.h>
#include <stdio.h>

static void hex64(const char* name, uint64_t v) {
    printf("%s %08lx%08lx\n", name, (unsigned long)(v >> 32), (unsigned long)v);
}

int main(void) {
    // volatile keeps the compiler from working out the quotients at build time.
    volatile uint64_t a = 0x123456789ABCDEF0ull, b = 12345;
    volatile int64_t c = -0x0FEDCBA987654321ll, d = 1000003;
    hex64("udiv", a / b);
    hex64("umod", a % b);
    hex64("sdiv", (uint64_t)(c / d));
    // C division truncates toward zero, so this remainder is negative like c.
    hex64("smod", (uint64_t)(c % d));
    return 0;
}

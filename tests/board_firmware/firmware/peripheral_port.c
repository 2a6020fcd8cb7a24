// A read through the processor's peripheral port, where nothing is mapped: the access is
// refused (a fault the start-up code reports) and the user is warned of it.
#include <stdint.h>
#include <stdio.h>

int main(void) {
    printf("reading the peripheral port\n");
    volatile uint32_t value = *(volatile uint32_t*)0xE0040000u;
    printf("read 0x%08lx\n", (unsigned long)value);
    return 0;
}

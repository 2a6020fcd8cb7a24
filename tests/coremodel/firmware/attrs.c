// One privileged data load from the test device's attribute register: the device prints the
// attributes the access reached it with.
#include <stdint.h>

int main(void) {
    (void)*(volatile uint32_t*)0x40000010u;
    return 0;
}

// The Secure image of the Non-secure port: it gives the Non-secure image its memory, the test
// device, the device interrupt and the service's veneers, and starts it. The service
// (kern_service.c) is linked in here.
#include "secure_side.h"

#define NVIC_ITNS0 REG(0xE000E380u)

__attribute__((noreturn)) void s_reset(void) {
    open_non_secure();
    SHCSR |= 0xFu << 16;  // MemManage, BusFault, UsageFault, SecureFault
    NVIC_ITNS0 = 1u;      // the device's interrupt is the Non-secure image's
    enter_non_secure();
    EXIT = 0x80000000u | 0x20000000u;  // the Non-secure image returned
    for (;;) {
    }
}

static void s_fault(void) {
    EXIT = 0x80000000u | 0x10000000u;
    for (;;) {
    }
}

SECURE_VECTORS(s_reset, s_fault);

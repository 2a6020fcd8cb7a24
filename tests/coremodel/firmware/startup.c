// Start-up of the test firmware: stack, zeroed .bss, constructors, main, exit.
#include <stdint.h>
#include <string.h>

extern char __stack_top[], __bss_start__[], __bss_end__[];
extern int main(void);
extern void __libc_init_array(void);
extern void _exit(int);

void _start(void);

// Kept for the exception model: initial SP and the reset handler.
__attribute__((section(".vectors"), used)) static void* const vectors[2] = {__stack_top,
                                                                            (void*)_start};

__attribute__((noreturn, used)) static void start_c(void) {
    memset(__bss_start__, 0, (size_t)(__bss_end__ - __bss_start__));
    __libc_init_array();
    _exit(main());
}

__attribute__((naked, noreturn, section(".text.start"))) void _start(void) {
    __asm__ volatile("ldr r0, =__stack_top\n\tmov sp, r0\n\tb start_c\n\t.ltorg");
}

void _init(void) {}
void _fini(void) {}

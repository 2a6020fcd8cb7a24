// An image whose only segment lies at 0x70000000, where the board has no memory.
__attribute__((naked, noreturn)) void _start(void) { __asm__ volatile("b _start"); }

@ A loop over 16-bit LDR and STR immediates, then the test device's exit. Nothing else in
@ the program is a 16-bit LDR or STR immediate (the exit's store is a 32-bit one), so the
@ program's counts of each are the loop's times its iterations.
    .syntax unified
    .thumb

    .section .vectors, "a"
    .word __stack_top
    .word _start

    .section .text.start, "ax"
    .global _start
    .global mix_loop
    .type _start, %function
    .thumb_func
_start:
    ldr r0, =buffer
    movs r2, #100
mix_loop:
    ldr r1, [r0, #0]
    ldr r3, [r0, #4]
    str r1, [r0, #8]
    ldr r1, [r0, #12]
    str r3, [r0, #16]
    subs r2, #1
    bne mix_loop
    ldr r0, =0x40000004
    movs r1, #0
    str.w r1, [r0]
1:  b 1b
    .ltorg

    .bss
    .align 2
buffer:
    .space 32

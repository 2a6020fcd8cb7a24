@ The same four instructions run 4,000,000 times, unconditionally or inside an IT block whose
@ condition holds (CONDITIONAL); the sum they leave is the exit status.
    .syntax unified
    .thumb

    .section .vectors, "a"
    .word __stack_top
    .word _start

    .section .text.start, "ax"
    .global _start
    .type _start, %function
    .thumb_func
_start:
    ldr r0, =4000000
    movs r1, #0
    movs r2, #1
1:
    cmp r2, #1
#ifdef CONDITIONAL
    itttt eq
    addeq.w r1, r1, r2
    eoreq.w r3, r1, r2
    addeq.w r4, r3, r1
    subeq.w r1, r4, r3
#else
    add.w r1, r1, r2
    eor.w r3, r1, r2
    add.w r4, r3, r1
    sub.w r1, r4, r3
#endif
    subs r0, #1
    bne 1b
    ldr r6, =0x40000004
    str.w r1, [r6]
2:  b 2b

@ Start-up on the board: says "board up" on UART0 (secure alias), then counts in R0 for ever.
@ The counting loop sits at a fixed address (0x10000040: "adds r0, #1", 0x10000042: "b") so
@ that a debugger can tell where the processor stopped.
    .syntax unified
    .thumb
    .section .vectors, "a"
    .word 0x30010000          @ initial stack pointer: ssram2, secure alias
    .word reset + 1

    .text
    .global reset
    .thumb_func
reset:
    ldr r1, =0x50004000       @ UART0
    movs r2, #16
    str r2, [r1, #16]         @ baud divider
    movs r2, #1
    str r2, [r1, #8]          @ transmitter on
    adr r3, text
1:  ldrb r2, [r3], #1
    cbz r2, 2f
3:  ldr r4, [r1, #4]          @ wait while the transmit buffer is full
    lsls r4, r4, #31
    bne 3b
    str r2, [r1]
    b 1b
2:  movs r0, #0
    b loop
    .align 2
text:
    .asciz "board up\n"
    .ltorg

    .org 0x38                 @ 0x10000008 + 0x38
    .thumb_func
loop:
    adds r0, #1
    b loop

@ An image that ends at once on the board at platform type 0: it prints "H" on UART0 and sends
@ the end of transmission (0x04), which ends the run when UART0's shutdown_on_eot is set.
    .syntax unified
    .thumb

    .section .vectors, "a"
    .word 0x30008000            @ initial stack pointer, in ssram2
    .word reset

    .text
    .equ UART0, 0x50004000      @ Data +0, State +4 (bit 0: transmit full), Ctrl +8
    .thumb_func
    .global reset
reset:
    ldr r0, =UART0
    movs r1, #1                 @ transmit enable
    str r1, [r0, #8]
    movs r1, #'H'
    bl put
    movs r1, #'\n'
    bl put
    movs r1, #4
    bl put
1:  wfi
    b 1b

    .thumb_func
put:
    ldr r2, [r0, #4]
    lsls r2, r2, #31
    bne put
    str r1, [r0, #0]
    bx lr

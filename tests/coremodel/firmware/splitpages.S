// Three code pages of the same layout (splitpages.c splits the middle one by MPU regions or
// SAU regions on 32-byte boundaries): each page's functions answer with its number, so code
// run from another page's instructions gives another page's answer.
//   callee_P()        P
//   caller_P(f)       f() << 8 | P
//   caller2_P(f, x)   f(x) << 8 | P
//   loop_P(n)         1 + 2 + ... + n, plus P << 24
    .syntax unified
    .thumb
    .section .pages, "ax", %progbits

.macro PAGE index, name, number
    .org \index * 4096 + 0x100
    .global callee_\name
    .thumb_func
callee_\name:
    movw r0, #\number
    bx lr
    .org \index * 4096 + 0x200
    .global caller_\name
    .thumb_func
caller_\name:
    push {r4, lr}
    blx r0
    movw r1, #\number
    orr.w r0, r1, r0, lsl #8
    pop {r4, pc}
    .org \index * 4096 + 0x300
    .global caller2_\name
    .thumb_func
caller2_\name:
    push {r4, lr}
    mov r4, r0
    mov r0, r1
    blx r4
    movw r1, #\number
    orr.w r0, r1, r0, lsl #8
    pop {r4, pc}
    .org \index * 4096 + 0x400
    .global loop_\name
    .thumb_func
loop_\name:
    movs r1, #0
1:  adds r1, r1, r0
    subs r0, #1
    bne 1b
    movw r2, #\number
    add.w r0, r1, r2, lsl #24
    bx lr
.endm

    PAGE 0, t, 0x11
    PAGE 1, s, 0x22
    PAGE 2, u, 0x33
    .org 3 * 4096

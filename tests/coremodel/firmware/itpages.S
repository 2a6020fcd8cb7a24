// IT blocks that run from the end of one 4 KiB page into the next and go back into the
// first: one page per case, each case's block at the end of its page and running into the
// next one's start. Every page holds its case at the same offsets, so code run from the
// wrong page's instructions returns the wrong page's number.
//
// A case is called with r0 > 0 (the block's condition holds) or r0 <= 0 (it fails) and
// returns its number << 16 plus the records of the block that ran (one each but the last).
// itpage_cases: per case its entry, the records in its block and its number.
    .syntax unified
    .thumb

// CASE n, records, wide, last, before
//   records  the block's instructions after the IT (1-4); the last goes back to the first
//            page: 0 popgt {r4, pc}, 1 bgt (16-bit), 2 bgt.w
//   wide     the ones before the last are 32-bit (1) or 16-bit (0)
//   before   bytes of the block, from its IT, on the case's own page
.macro CASE n, records, wide, last, before
    .section .pages, "ax", %progbits
    .org \n * 4096 + 0x100
    .thumb_func
case_\n:
    push {r4, lr}
    movs r1, #0
    bl inner_\n
    movw r2, #\n            // the same offset on every page
    add.w r0, r1, r2, lsl #16
    pop {r4, pc}
    .thumb_func
inner_\n:
    push {r4, lr}
    cmp r0, #0
    b.w block_\n
    .org \n * 4096 + 0x900
back_\n:
    movs r4, r4
    pop {r4, pc}
    .org (\n + 1) * 4096 - \before
block_\n:
    .if \records == 1
    it gt
    .elseif \records == 2
    itt gt
    .elseif \records == 3
    ittt gt
    .else
    itttt gt
    .endif
    .rept \records - 1
    .if \wide
    addgt.w r1, r1, #1
    .else
    addgt r1, #1
    .endif
    .endr
    .if \last == 0
    popgt {r4, pc}
    .elseif \last == 1
    bgt.n back_\n
    .else
    bgt.w back_\n
    .endif
    pop {r4, pc}
    .section .rodata.itpages, "a", %progbits
    .word case_\n, \records, \n
.endm

    .section .rodata.itpages, "a", %progbits
    .balign 4
    .global itpage_cases
itpage_cases:

// Every placement of every block: the page's end after the IT's first halfword... after the
// block's last but one halfword, and before the IT (the whole block on the next page).
.macro PLACEMENTS records, wide, last
    .set bytes, 2 + (\records - 1) * (2 + 2 * \wide) + 2 + ((\last == 2) & 2)
    .set before, 0
    .rept bytes / 2
    CASE %case, \records, \wide, \last, %before
    .set case, case + 1
    .set before, before + 2
    .endr
.endm

    .altmacro
    .set case, 0
    .irp records, 1, 2, 3, 4
    .irp last, 0, 1, 2
    PLACEMENTS \records, 0, \last
    .if \records > 1
    PLACEMENTS \records, 1, \last
    .endif
    .endr
    .endr
    .noaltmacro

    .section .rodata.itpages, "a", %progbits
    .global itpage_count
itpage_count:
    .word case

/* The image at the board's reset vector table (INITVTOR_S, the secure alias of ssram1). */
ENTRY(reset)
SECTIONS {
  . = 0x10000000;
  .text : { KEEP(*(.vectors)) *(.text*) *(.rodata*) }
}

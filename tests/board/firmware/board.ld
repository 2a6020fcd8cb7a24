/* Code in ssram1 through its secure alias, the vector table first. */
ENTRY(reset)
SECTIONS {
  . = 0x10000000;
  .vectors : { KEEP(*(.vectors)) }
  .text : { *(.text*) }
}

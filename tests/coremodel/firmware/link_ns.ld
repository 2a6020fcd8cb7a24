/* The Non-secure image: everything from 0x00080000, its vector table first, the stack at
   the top of the RAM. */
MEMORY { RAM (rwx) : ORIGIN = 0x00080000, LENGTH = 0x80000 }
ENTRY(ns_reset)
SECTIONS
{
  .text : { KEEP(*(.vectors)) *(.text*) *(.rodata*) . = ALIGN(4); } > RAM
  .data : { . = ALIGN(4); *(.data*) . = ALIGN(4); } > RAM
  .bss : { __bss_start__ = .; *(.bss*) *(COMMON) . = ALIGN(4); __bss_end__ = .; } > RAM
  __stack_top = 0x00100000;
}
